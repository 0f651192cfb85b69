// The registration-code table: what init subscribes at the AT manager, and
// how a delivered code finds its handler.
#include "psreg/urc.h"

#include <string.h>

#include <iterator>

#include "base/nwmngr_log.h"
#include "psreg/op_profile.h"

namespace {

// The codes carry the same leading status and share one handler.  The 5GS
// code's row comes last and is in force only with the 5GS setting on, so
// without it every loop sees exactly the first two rows.
constexpr urc_entry_t default_urc_table[] = {
    {"+CGREG", default_urc_cgreg_cereg, 0},
    {"+CEREG", default_urc_cgreg_cereg, 0},
    {"+C5GREG", default_urc_cgreg_cereg, 0},
};
constexpr int32_t kUrcRowsWithout5gs = 2;
static_assert(std::size(default_urc_table) == kUrcRowsWithout5gs + 1);

// Compared up to the first difference, so a row is told by the code's
// first few characters without measuring the text; a shorter text differs
// at its zero.  A longer name that begins with the prefix is taken.
bool bears_prefix(const char *text, const char *prefix) {
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (*text != *prefix)
            return false;
    }
    return true;
}

int32_t urc_rows_in_force() {
    return nwmngr_is_5gs_reg_support() != 0 ? kUrcRowsWithout5gs + 1 : kUrcRowsWithout5gs;
}

// The AT manager's subscription modes, picked by a row's flag.
constexpr int kUrcModeFlagged = 4;
constexpr int kUrcModePlain = 1;

constexpr size_t kUrcPrefixBufLen = 64;

} // namespace

extern "C" int32_t nw_get_default_urc_prefix(int32_t index, char *prefix_out, uint32_t *flag_out) {
    if (index < 0 || index >= urc_rows_in_force() || prefix_out == nullptr || flag_out == nullptr)
        return -1;
    const urc_entry_t &row = default_urc_table[index];
    memcpy(prefix_out, row.prefix, strlen(row.prefix) + 1);
    *flag_out = row.flag;
    return 0;
}

extern "C" void nw_register_urc(tafe_task_t *task, uint32_t event_id) {
    const int32_t rows = urc_rows_in_force();
    for (int32_t i = 0; i < rows; i++) {
        char prefix[kUrcPrefixBufLen] = {};
        uint32_t flag = 0;
        if (nw_get_default_urc_prefix(i, prefix, &flag) != 0) {
            NWMNGR_LOGE("get urc prefix error!!");
            continue;
        }
        tafe_atmngr_subscribe_urc(task, prefix, event_id,
                                  flag != 0 ? kUrcModeFlagged : kUrcModePlain);
    }
}

int32_t nw_handle_default_urc(tafe_task_t *task, nwmngr_priv_t *entity_priv, const char *text,
                              uint32_t word1, uint32_t word2, tafe_event_t *event) {
    // A code from the modem manager begins with its '+'.
    const char *start = text;
    if (start != nullptr && *start != '+')
        start = strchr(start, '+');
    if (start == nullptr) {
        NWMNGR_LOGE("starting point not found %s\n", text != nullptr ? text : "");
        return -1;
    }
    const int32_t rows = urc_rows_in_force();
    for (int32_t i = 0; i < rows; i++) {
        const urc_entry_t &row = default_urc_table[i];
        if (bears_prefix(start, row.prefix))
            return row.handler(task, entity_priv, start, word1, word2, event);
    }
    NWMNGR_LOGE("unknown urc %s\n", text);
    return -1;
}
