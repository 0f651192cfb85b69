// Walks a run of IEEE 802.11 elements: one identifier byte, one length byte,
// then that many bytes of information.  An element with identifier 255 is an
// extension element, named by the extension identifier in its first
// information byte (HE Capabilities is 255 with extension 35).
#include "base/nwmngr_log.h"
#include "supplicant/control_client.h"

namespace {

constexpr uint8_t kExtensionEid = 255;

// The first whole element of ies[0..len) that wanted(element) takes, or
// null.  wanted only ever sees an element whose information lies inside
// the count.
template <typename Wanted>
const uint8_t *walk_elements(const uint8_t *ies, int32_t len, Wanted wanted) {
    if (ies == nullptr)
        return nullptr;
    int32_t pos = 0;
    while (len - pos >= 2) {
        const int32_t info_len = ies[pos + 1];
        // A damaged or cut element ends the search: past it nothing can be
        // trusted to start on an element boundary.
        if (info_len + 2 > len - pos)
            break;
        if (wanted(ies + pos))
            return ies + pos;
        pos += info_len + 2;
    }
    return nullptr;
}

} // namespace

const uint8_t *nwmngr_wsl_find_ie(const uint8_t *ies, int32_t len, uint8_t eid) {
    const uint8_t *found =
        walk_elements(ies, len, [eid](const uint8_t *element) { return element[0] == eid; });
    if (found != nullptr) {
        NWMNGR_LOGD("find eid = %d", eid);
    } else if (ies != nullptr) {
        NWMNGR_LOGD("not find eid = %d", eid);
    }
    return found;
}

const uint8_t *nwmngr_wsl_find_ext_ie(const uint8_t *ies, int32_t len, uint8_t ext_id) {
    // An extension element of length 0 has no extension identifier: it is
    // no element the search can want, and nothing past it is read for it.
    const uint8_t *found = walk_elements(ies, len, [ext_id](const uint8_t *element) {
        return element[0] == kExtensionEid && element[1] >= 1 && element[2] == ext_id;
    });
    if (found != nullptr) {
        NWMNGR_LOGD("find eid = %d, ext id = %d", kExtensionEid, ext_id);
    } else if (ies != nullptr) {
        NWMNGR_LOGD("not find eid = %d, ext id = %d", kExtensionEid, ext_id);
    }
    return found;
}
