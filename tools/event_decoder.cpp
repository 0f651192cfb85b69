/*
 * Turns an event's raw payload into named fields, renders them as text, and maps task and event
 * names back to ids. decode_event picks the record by event id, checks the payload's length where
 * the record has a fixed one, and adds the fields through Builder in the order they are printed.
 * field_names and numeric_field keep no list of their own: they run decode_event on zero-filled
 * payloads of canonical_length, so a record's case there and its length here have to change
 * together. The functions hold no state between calls.
 */
#include "tools/event_decoder.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/access_tech.h"
#include "base/nwmngr_ids.h"
#include "entity/nwmngr.h"
#include "psreg/ps_reg_wire.h"

namespace nwhost {

namespace {

struct Names {
    uint32_t id;
    const char *name;
};

// Read both ways: decode_event goes from id to name, event_by_name from name to id. An event left
// out still decodes, but is called by its number.
constexpr Names kEventNames[] = {
    {EVENT_MDMNGR_ATCMD_REQ, "EVENT_MDMNGR_ATCMD_REQ"},
    {EVENT_MDMNGR_ATCMD_RSP, "EVENT_MDMNGR_ATCMD_RSP"},
    {EVENT_NWMNGR_URC, "EVENT_NWMNGR_URC"},
    {EVENT_WIFI_STATE_IND, "EVENT_WIFI_STATE_IND"},
    {EVENT_RU_NM_CGREG_REQ, "EVENT_RU_NM_CGREG_REQ"},
    {EVENT_RU_NM_CGREG_RSP, "EVENT_RU_NM_CGREG_RSP"},
    {EVENT_EPDGA_QUERY_AP_MAC_REQ, "EVENT_EPDGA_QUERY_AP_MAC_REQ"},
    {EVENT_EPDGA_QUERY_AP_MAC_RSP, "EVENT_EPDGA_QUERY_AP_MAC_RSP"},
    {EVENT_NWMNGR_SET_PS_REG_STATE_MODE, "EVENT_NWMNGR_SET_PS_REG_STATE_MODE"},
    {EVENT_NWMNGR_GET_PS_REG_STATE, "EVENT_NWMNGR_GET_PS_REG_STATE"},
    {EVENT_NWMNGR_PS_REG_STATE_NOTIFY, "EVENT_NWMNGR_PS_REG_STATE_NOTIFY"},
    {EVENT_NWMNGR_SET_DATA_STATE, "EVENT_NWMNGR_SET_DATA_STATE"},
    {EVENT_NWMNGR_SET_DATA_STATE_RSP, "EVENT_NWMNGR_SET_DATA_STATE_RSP"},
    {EVENT_NWMNGR_TRIGGER_GET_CELL_INFO, "EVENT_NWMNGR_TRIGGER_GET_CELL_INFO"},
    {EVENT_NWMNGR_GET_CELL_INFO, "EVENT_NWMNGR_GET_CELL_INFO"},
    {EVENT_NWMNGR_GET_CELL_INFO_RSP, "EVENT_NWMNGR_GET_CELL_INFO_RSP"},
};

// These are the names printed and also accepted as input; task_by_name adds two shorter aliases to
// them.
constexpr struct {
    int32_t id;
    const char *name;
} kTaskNames[] = {
    {TASK_ID_MDMNGR, "MDMNGR5"}, {TASK_ID_PS_REG_LISTENER, "LISTENER"},
    {TASK_ID_RU, "RU"},          {TASK_ID_EPDGA, "EPDGA"},
    {TASK_ID_NWMNGR, "NWMNGR"},  {TASK_ID_NWMNGR_CELL_INFO, "NWMNGR_CELL_INFO"},
    {kHostTaskId, "HOST"},
};

// Records arrive as raw bytes; copying into the declared type keeps every
// read aligned and inside the payload.
template <typename T> T load(std::span<const uint8_t> data) {
    // Copies sizeof(T) bytes whatever the span holds, so the caller must have checked the size
    // first, as the calls here do through sized.
    T out;
    memcpy(&out, data.data(), sizeof(T));
    return out;
}

// The length is bounded by the array, so a field filled to its last byte without a terminating
// zero is still read within bounds.
template <size_t N> std::string text_of(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Appends fields to the event it refers to, which must outlive it. A field marked key is printed
// even when it is zero or empty; shown_fields_text drops the others in that case.
class Builder {
  public:
    explicit Builder(DecodedEvent &ev) : ev_(ev) {}
    Builder &num(const char *name, int64_t value, bool key = false) {
        // The 64-bit number holds both int32_t and uint32_t values unchanged, so signed and
        // unsigned record members share this one method.
        ev_.fields.push_back(Field{name, true, value, {}, key});
        return *this;
    }
    Builder &txt(const char *name, std::string value, bool key = false) {
        ev_.fields.push_back(Field{name, false, 0, std::move(value), key});
        return *this;
    }
    // What the field just added stands for; nothing when empty.
    Builder &meaning(std::string text) {
        // Applies to the last field added, so it must follow a num or txt; on an event without
        // fields back() would be undefined.
        ev_.fields.back().meaning = std::move(text);
        return *this;
    }

  private:
    DecodedEvent &ev_;
};

void decode_ps_reg_state(DecodedEvent &ev, std::span<const uint8_t> data, bool reply) {
    auto r = load<ps_reg_state_t>(data);
    ev.record = "ps_reg_state_t";
    Builder b(ev);
    // One layout serves the reply to a read and the notification. The result, data_state and
    // is_wfc_support fields are key only in the reply, so a notification prints them only when
    // they are not zero.
    b.num("result", r.result, reply)
        .num("n", r.n)
        .num("stat", r.stat, true)
        .txt("lac", text_of(r.lac))
        .txt("ci", text_of(r.ci))
        .num("act", r.act)
        .txt("rac", text_of(r.rac))
        .num("cause_type", r.cause_type)
        .num("reject_cause", r.reject_cause)
        .num("wifi_state", r.wifi_state, true)
        .num("data_state", r.data_state, reply)
        .num("is_wfc_support", r.is_wfc_support, reply)
        .txt("raw_data", text_of(r.raw_data), true);
}

// The cell-information record's rat_type where its value alone tells: the
// network asked for while a collection runs, the access technology found
// once it is done (3GPP's 1 to 4 would need the collection's kind).
std::string rat_type_meaning(int32_t status, int32_t rat) {
    static constexpr struct {
        int32_t rat;
        const char *asked; // while a collection runs
        const char *found; // once it is done
    } kMeanings[] = {
        {CELL_INFO_RAT_3GPP, "asked: 3GPP", ""},   {CELL_INFO_RAT_WIFI, "asked: Wi-Fi", ""},
        {CELL_INFO_RAT_C2K, "asked: C2K", ""},     {CELL_INFO_RAT_802_11, "", "802.11"},
        {IMC_RAT_TYPE_802_11a, "", "802.11a"},     {IMC_RAT_TYPE_802_11b, "", "802.11b"},
        {IMC_RAT_TYPE_802_11g, "", "802.11g"},     {IMC_RAT_TYPE_802_11n, "", "802.11n"},
        {IMC_RAT_TYPE_802_11ac, "", "802.11ac"},   {CELL_INFO_RAT_C2K_1, "", "C2K 1xRTT"},
        {CELL_INFO_RAT_C2K_1 + 1, "", "C2K EVDO"}, {CELL_INFO_RAT_C2K_1 + 2, "", "C2K eHRPD"},
        {IMC_RAT_TYPE_802_11ax, "", "802.11ax"},   {IMC_RAT_TYPE_802_11be, "", "802.11be"},
    };
    // A status other than 0 means the collection still runs and selects the asked text. An id that
    // is not listed, or has no text for that state, gives an empty meaning, which is not printed.
    for (const auto &m : kMeanings)
        if (m.rat == rat)
            return status != 0 ? m.asked : m.found;
    return "";
}

void decode_cell_info(DecodedEvent &ev, std::span<const uint8_t> data) {
    auto r = load<nw_rat_cell_info_t>(data);
    ev.record = "nw_rat_cell_info_t";
    bool reserved_zero = true;
    // Folds the reserved bytes into one flag: a single byte other than zero turns it to false for
    // good.
    for (uint8_t byte : r.reserved)
        reserved_zero = reserved_zero && byte == 0;
    Builder b(ev);
    b.num("status", r.status, true)
        .num("rat_type", r.rat_type, true)
        .meaning(rat_type_meaning(r.status, r.rat_type))
        .num("serrial_no", r.serrial_no, true)
        .txt("plmn", text_of(r.plmn))
        .txt("lac", text_of(r.lac))
        .txt("ci", text_of(r.ci))
        .num("reserved_zero", reserved_zero ? 1 : 0)
        .txt("c2k_field1", text_of(r.c2k_field1))
        .txt("c2k_field2", text_of(r.c2k_field2))
        .txt("c2k_field3", text_of(r.c2k_field3))
        .txt("c2k_field4", text_of(r.c2k_field4))
        .txt("c2k_field5", text_of(r.c2k_field5))
        .txt("c2k_field6", text_of(r.c2k_field6))
        .txt("c2k_field7", text_of(r.c2k_field7))
        .txt("ap_mac", text_of(r.ap_mac));
}

std::string hex64(uint64_t v) {
    // The longest result is 0x, 16 digits and the terminating zero, 19 bytes in all.
    char buf[24];
    snprintf(buf, sizeof(buf), "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Sets the note and returns false when the payload is not the record's size.
bool sized(DecodedEvent &ev, std::span<const uint8_t> data, size_t want) {
    if (data.size() == want)
        return true;
    // For example, 3 bytes where 4 are wanted give "payload of 3 bytes, not 4", and the event then
    // carries no fields.
    ev.note = "payload of " + std::to_string(data.size()) + " bytes, not " + std::to_string(want);
    return false;
}

} // namespace

std::string task_name(int32_t task_id) {
    // An id outside the table comes back as its decimal digits, which task_by_name reads again
    // when the id is positive.
    for (const auto &t : kTaskNames)
        if (t.id == task_id)
            return t.name;
    return std::to_string(task_id);
}

DecodedEvent decode_event(uint32_t event_id, bool is_reply, std::span<const uint8_t> data) {
    DecodedEvent ev;
    // Stays in place for an id the table lacks: 900 would read "event 900".
    ev.name = "event " + std::to_string(event_id);
    for (const auto &n : kEventNames)
        if (n.id == event_id)
            ev.name = n.name;
    // These two requests are answered under their own event id, so only the suffix tells the two
    // directions apart. The suffixed name is for display; event_by_name does not accept it.
    if (is_reply && (event_id == EVENT_NWMNGR_SET_PS_REG_STATE_MODE ||
                     event_id == EVENT_NWMNGR_GET_PS_REG_STATE))
        ev.name += " (reply)";
    Builder b(ev);

    switch (event_id) {
    case EVENT_MDMNGR_ATCMD_REQ:
        if (sized(ev, data, sizeof(atcmd_req_t))) {
            const atcmd_req_t r = nwmngr_request_from_payload(data.data(), data.size());
            ev.record = "atcmd_req_t";
            // The shown form of the command is printed rather than the record's raw bytes.
            // priv_data goes in as hexadecimal text, so numeric_field reports it as text.
            b.txt("cmd", std::string(nwmngr_request_cmd_shown(r)), true)
                .txt("priv_data", hex64(r.priv_data))
                .num("req_type", r.req_type);
        }
        break;
    case EVENT_MDMNGR_ATCMD_RSP:
        if (sized(ev, data, sizeof(atcmd_rsp_t))) {
            const atcmd_rsp_view_t r = nwmngr_answer_shown_from_payload(data.data(), data.size());
            ev.record = "atcmd_rsp_t";
            b.num("result", r.result, true)
                .txt("data", std::string(r.text), true)
                .txt("priv_data", hex64(r.priv_data));
        }
        break;
    case EVENT_NWMNGR_URC:
        // This payload varies in length, so there is no exact size to compare with; the helper
        // returns nothing when even the header does not fit.
        if (const auto code = nwmngr_urc_shown_from_payload(data.data(), data.size())) {
            ev.record = "atcmd_urc_t";
            b.txt("text", std::string(code->text), true)
                .num("text_len", code->text_len)
                .num("mode", code->mode)
                .num("seq", code->seq);
        } else {
            ev.note = "payload of " + std::to_string(data.size()) +
                      " bytes, shorter than the code header";
        }
        break;
    case EVENT_WIFI_STATE_IND:
        if (sized(ev, data, WIFI_STATE_IND_LEN)) {
            ev.record = "wifi_state_ind";
            b.num("wifi_state", data[0], true);
        }
        break;
    case EVENT_RU_NM_CGREG_REQ:
        if (sized(ev, data, RU_NM_CGREG_REQ_LEN)) {
            ev.record = "ru_nm_cgreg_req";
            b.num("value", data[0]);
        }
        break;
    case EVENT_RU_NM_CGREG_RSP:
        if (sized(ev, data, sizeof(ru_nm_cgreg_rsp_t))) {
            auto r = load<ru_nm_cgreg_rsp_t>(data);
            ev.record = "ru_nm_cgreg_rsp_t";
            b.num("result", r.result, true).txt("response", text_of(r.response), true);
        }
        break;
    // Carries no fields, so the payload is not looked at and a length of any size leaves no note.
    case EVENT_EPDGA_QUERY_AP_MAC_REQ:
        break;
    case EVENT_EPDGA_QUERY_AP_MAC_RSP: {
        ev.record = "ap_mac_text";
        // An empty payload has no bytes to read, not even its zero.
        auto p = reinterpret_cast<const char *>(data.data());
        // The text may fill the payload without a terminating zero, so the search for one ends at
        // the payload's size.
        b.txt("ap_mac", data.empty() ? std::string() : std::string(p, strnlen(p, data.size())),
              true);
        break;
    }
    case EVENT_NWMNGR_SET_PS_REG_STATE_MODE:
        if (sized(ev, data, 4)) {
            ev.record = is_reply ? "result" : "mode";
            int32_t v;
            memcpy(&v, data.data(), 4);
            // The same 4 bytes are signed in a reply and unsigned in a request: all bits set reads
            // as result=-1 in the one and mode=4294967295 in the other.
            if (is_reply)
                b.num("result", v, true);
            else
                b.num("mode", static_cast<uint32_t>(v), true);
        }
        break;
    case EVENT_NWMNGR_GET_PS_REG_STATE:
        // Only the reply has a record; the request passes without fields or a note, whatever its
        // size.
        if (is_reply && sized(ev, data, sizeof(ps_reg_state_t)))
            decode_ps_reg_state(ev, data, true);
        break;
    case EVENT_NWMNGR_PS_REG_STATE_NOTIFY:
        if (sized(ev, data, sizeof(ps_reg_state_t)))
            decode_ps_reg_state(ev, data, false);
        break;
    case EVENT_NWMNGR_SET_DATA_STATE:
    case EVENT_NWMNGR_SET_DATA_STATE_RSP:
        if (sized(ev, data, SET_DATA_STATE_LEN)) {
            uint32_t v;
            // Copies a fixed 4 bytes, so SET_DATA_STATE_LEN must not drop below that.
            memcpy(&v, data.data(), 4);
            ev.record = "data_state";
            b.num("data", v, true);
        }
        break;
    case EVENT_NWMNGR_TRIGGER_GET_CELL_INFO:
        // A minimum, not an exact size: the first two words are read and further bytes are
        // ignored.
        if (data.size() >= 8) {
            int32_t w[2];
            memcpy(w, data.data(), sizeof(w));
            ev.record = "cell_info_trigger";
            b.num("rat", w[0], true).num("serial", w[1], true);
        } else {
            ev.note = "payload of " + std::to_string(data.size()) + " bytes, shorter than 8";
        }
        break;
    case EVENT_NWMNGR_GET_CELL_INFO:
        break;
    case EVENT_NWMNGR_GET_CELL_INFO_RSP:
        if (sized(ev, data, sizeof(nw_rat_cell_info_t)))
            decode_cell_info(ev, data);
        break;
    // An unknown event keeps just its name, without fields and without a note.
    default:
        break;
    }
    return ev;
}

namespace {

std::optional<int64_t> whole_number(std::string_view s) {
    // Ten digits are enough for 4294967295, the largest uint32_t, and even 9999999999 can't
    // overflow the int64_t below. Callers still check their own range. Leading zeros count towards
    // the ten.
    if (s.empty() || s.size() > 10)
        return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // "42" gives 4, then 4 * 10 + 2 = 42. Signs and blanks were refused above.
        v = v * 10 + (c - '0');
    }
    return v;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for a negative char other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The canonical payload length of each form, for listing its fields.
size_t canonical_length(uint32_t event_id, bool reply) {
    // A length that decode_event refuses would yield no fields, and the event's names would vanish
    // from field_names without an error.
    switch (event_id) {
    case EVENT_MDMNGR_ATCMD_REQ:
        return sizeof(atcmd_req_t);
    case EVENT_MDMNGR_ATCMD_RSP:
        return sizeof(atcmd_rsp_t);
    case EVENT_NWMNGR_URC:
        // Encoding an empty text yields the length, so it follows the encoder's layout by itself.
        return nwmngr_encode_urc_bytes("", 0, 0).size();
    case EVENT_WIFI_STATE_IND:
        return WIFI_STATE_IND_LEN;
    case EVENT_RU_NM_CGREG_REQ:
        return RU_NM_CGREG_REQ_LEN;
    case EVENT_RU_NM_CGREG_RSP:
        return sizeof(ru_nm_cgreg_rsp_t);
    case EVENT_EPDGA_QUERY_AP_MAC_RSP:
        // One zero byte, which decodes as an empty address text.
        return 1;
    case EVENT_NWMNGR_SET_PS_REG_STATE_MODE:
        return 4;
    case EVENT_NWMNGR_GET_PS_REG_STATE:
        return reply ? sizeof(ps_reg_state_t) : 0;
    case EVENT_NWMNGR_PS_REG_STATE_NOTIFY:
        return sizeof(ps_reg_state_t);
    case EVENT_NWMNGR_SET_DATA_STATE:
    case EVENT_NWMNGR_SET_DATA_STATE_RSP:
        return SET_DATA_STATE_LEN;
    case EVENT_NWMNGR_TRIGGER_GET_CELL_INFO:
        return 8;
    case EVENT_NWMNGR_GET_CELL_INFO_RSP:
        return sizeof(nw_rat_cell_info_t);
    default:
        return 0;
    }
}

} // namespace

std::optional<int32_t> task_by_name(std::string_view name) {
    // Names match in either case and win over numbers. A number need not belong to a known task,
    // but has to lie between 1 and INT32_MAX.
    for (const auto &t : kTaskNames)
        if (same_name(name, t.name))
            return t.id;
    if (same_name(name, "mdmngr"))
        return TASK_ID_MDMNGR;
    if (same_name(name, "cellinfo"))
        return TASK_ID_NWMNGR_CELL_INFO;
    if (auto n = whole_number(name); n && *n > 0 && *n <= INT32_MAX)
        return static_cast<int32_t>(*n);
    return std::nullopt;
}

std::optional<uint32_t> event_by_name(std::string_view name) {
    // Unlike task names, event names must match in case too. Plain numbers are taken up to
    // UINT32_MAX, 0 and unknown events included.
    for (const auto &n : kEventNames)
        if (name == n.name)
            return n.id;
    if (auto n = whole_number(name); n && *n <= UINT32_MAX)
        return static_cast<uint32_t>(*n);
    return std::nullopt;
}

std::vector<std::string> field_names(uint32_t event_id) {
    std::vector<std::string> names;
    // Requests and replies may differ in their fields, so both are decoded and merged in order of
    // first appearance: EVENT_NWMNGR_SET_PS_REG_STATE_MODE gives mode, then result.
    for (bool reply : {false, true}) {
        std::vector<uint8_t> zeros(canonical_length(event_id, reply));
        // Works on zeros because decode_event adds fields whatever their value. The loop binds to
        // a member of the temporary event, which keeps that event alive until the loop ends.
        for (const Field &f : decode_event(event_id, reply, zeros).fields) {
            bool seen = false;
            for (const auto &n : names)
                seen = seen || n == f.name;
            if (!seen)
                names.push_back(f.name);
        }
    }
    return names;
}

bool numeric_field(uint32_t event_id, std::string_view name) {
    // These three names are not among the fields decode_event adds, so decoding could not tell
    // their kind.
    if (name == "from" || name == "reply" || name == "len")
        return true;
    for (bool reply : {false, true}) {
        std::vector<uint8_t> zeros(canonical_length(event_id, reply));
        // Kept in a variable because find_field returns a pointer into this event's fields.
        DecodedEvent ev = decode_event(event_id, reply, zeros);
        if (const Field *f = find_field(ev, name))
            return f->numeric;
    }
    return false;
}

// Returns the first match, or null. The pointer is good only while the event lives and its field
// list is not changed.
const Field *find_field(const DecodedEvent &event, std::string_view name) {
    for (const Field &f : event.fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Appended piece by piece: GCC 12 at -O3 takes a literal before a
// temporary string for an overlapping copy (-Wrestrict).
std::string field_value_text(const Field &field) {
    // A meaning is added to numbers only: 5 with the meaning "x" prints as 5 (x), without one as
    // plain 5.
    if (!field.numeric)
        return quote_text(field.text);
    std::string out = std::to_string(field.number);
    if (!field.meaning.empty()) {
        out += " (";
        out += field.meaning;
        out += ')';
    }
    return out;
}

std::string shown_fields_text(const DecodedEvent &event) {
    std::string out;
    for (const Field &f : event.fields) {
        // Leaves out zero numbers and empty texts unless the field is key: a key stat still prints
        // as stat=0, while an empty lac is dropped.
        if (!f.key && (f.numeric ? f.number == 0 : f.text.empty()))
            continue;
        if (!out.empty())
            out += "  ";
        out += f.name + "=" + field_value_text(f);
    }
    // The note comes last in parentheses, set off by two blanks only when fields stand before it.
    if (!event.note.empty())
        out += (out.empty() ? "(" : "  (") + event.note + ")";
    return out;
}

std::string escape_text(std::string_view text) {
    std::string out;
    // Taken as unsigned char, so bytes from 0x80 up are not negative and don't pass for control
    // characters below; UTF-8 text goes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        // The backslash is doubled so that a real one can't be mistaken for the start of an
        // escape.
        case '\\':
            out += "\\\\";
            break;
        default:
            // Control characters without a short form become two hexadecimal digits: 0x1a is
            // written as \x1a.
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                snprintf(buf, sizeof(buf), "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string quote_text(std::string_view text) {
    // Appended, not "\"" + escape_text(text): GCC 12 takes a literal put
    // before a temporary string for an overlapping copy (-Wrestrict at -O2).
    std::string out = "\"";
    // Quotes inside the text are escaped here, so the closing quote is the only bare one after the
    // opening quote.
    out += escape_text(text);
    out += '"';
    return out;
}

} // namespace nwhost
