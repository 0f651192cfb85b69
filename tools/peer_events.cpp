#include "tools/peer_events.h"

#include <string.h>

#include <array>
#include <optional>

#include "atcmd/atcmd_codec.h"
#include "base/hex_digit.h"
#include "base/nwmngr_ids.h"
#include "tools/event_decoder.h"

namespace nwhost {

namespace {

enum class Kind : uint8_t {
    u8,
    u32,
    i32,
    text
};

struct PayloadField {
    const char *name;
    Kind kind;
    size_t offset; // where the row has no encoder of its own
};

constexpr size_t kMaxFields = 3;

// What a send step gives the fields, by their place in the row.
struct FieldValues {
    std::array<std::optional<int64_t>, kMaxFields> numbers;
    std::optional<std::string> text;
};

struct PeerEventLayout {
    uint32_t id;
    int32_t from;
    int32_t to;
    size_t len; // the payload before any field is set
    std::array<PayloadField, kMaxFields> fields;
    size_t field_count;
    // The record's codec, for a record that has one; null: each value goes
    // in at its field's offset.
    std::vector<uint8_t> (*encode)(const FieldValues &values);
};

// The code's fields, in the order its row lists them.
enum CodeField : size_t {
    code_text,
    code_mode,
    code_seq
};

uint32_t word_of(const std::optional<int64_t> &value) {
    return static_cast<uint32_t>(value.value_or(0));
}

// With a text: the header, the text and its zero; without: the header
// alone, as a peer may send it.
std::vector<uint8_t> code_payload(const FieldValues &v) {
    return nwmngr_encode_urc_bytes(v.text.value_or(""), word_of(v.numbers[code_mode]),
                                   word_of(v.numbers[code_seq]), v.text.has_value());
}

// Payload lengths are those the entity's handlers demand; `len=` makes a
// wrong one on purpose.
constexpr PeerEventLayout kPeerEventLayouts[] = {
    {EVENT_WIFI_STATE_IND,
     kHostTaskId,
     TASK_ID_NWMNGR,
     WIFI_STATE_IND_LEN,
     {{{"wifi", Kind::u8, 0}}},
     1,
     nullptr},
    {EVENT_RU_NM_CGREG_REQ,
     TASK_ID_RU,
     TASK_ID_NWMNGR,
     RU_NM_CGREG_REQ_LEN,
     {{{"value", Kind::u8, 0}}},
     1,
     nullptr},
    {EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     kHostTaskId,
     TASK_ID_NWMNGR,
     4,
     {{{"mode", Kind::u32, 0}}},
     1,
     nullptr},
    {EVENT_NWMNGR_GET_PS_REG_STATE, kHostTaskId, TASK_ID_NWMNGR, 0, {}, 0, nullptr},
    {EVENT_NWMNGR_SET_DATA_STATE,
     kHostTaskId,
     TASK_ID_NWMNGR,
     4,
     {{{"data", Kind::u32, 0}}},
     1,
     nullptr},
    {EVENT_NWMNGR_TRIGGER_GET_CELL_INFO,
     kHostTaskId,
     TASK_ID_NWMNGR_CELL_INFO,
     8,
     {{{"rat", Kind::i32, 0}, {"serial", Kind::i32, 4}}},
     2,
     nullptr},
    {EVENT_NWMNGR_GET_CELL_INFO, kHostTaskId, TASK_ID_NWMNGR_CELL_INFO, 0, {}, 0, nullptr},
    {EVENT_EPDGA_QUERY_AP_MAC_RSP,
     kHostTaskId,
     TASK_ID_NWMNGR_CELL_INFO,
     0,
     {{{"mac", Kind::text, 0}}},
     1,
     nullptr},
    {EVENT_NWMNGR_URC,
     kHostTaskId,
     TASK_ID_NWMNGR,
     0,
     {{{"text", Kind::text, 0}, {"mode", Kind::u32, 0}, {"seq", Kind::u32, 0}}},
     3,
     code_payload},
};

// Null is an ordinary result: the caller then goes without defaults and without named fields.
const PeerEventLayout *find_layout(uint32_t id) {
    for (const PeerEventLayout &s : kPeerEventLayouts)
        if (s.id == id)
            return &s;
    return nullptr;
}

std::string field_list(const PeerEventLayout *layout) {
    std::string out;
    if (layout != nullptr)
        for (size_t i = 0; i < layout->field_count; ++i)
            out += std::string(layout->fields[i].name) + ", ";
    return out + "from, to, len, hex";
}

// Writes v in the host's byte order. The payload grows with zeros when it is too short and is not
// cut when longer: offset 4 on a 4-byte payload gives 8 bytes. memcpy is used because offset need
// not be aligned.
void put_word(std::vector<uint8_t> &p, size_t offset, uint32_t v) {
    if (p.size() < offset + 4)
        p.resize(offset + 4);
    memcpy(p.data() + offset, &v, 4);
}

// The numbers at their offsets, then a text with its zero at its own.
std::vector<uint8_t> laid_out(const PeerEventLayout &layout, const FieldValues &values) {
    std::vector<uint8_t> payload(layout.len, 0);
    const PayloadField *text_field = nullptr;
    for (size_t i = 0; i < layout.field_count; ++i) {
        const PayloadField &field = layout.fields[i];
        const std::optional<int64_t> &v = values.numbers[i];
        if (field.kind == Kind::text) {
            text_field = &field;
        } else if (v && field.kind == Kind::u8) {
            if (payload.size() <= field.offset)
                payload.resize(field.offset + 1);
            payload[field.offset] = static_cast<uint8_t>(*v);
        } else if (v) {
            put_word(payload, field.offset, static_cast<uint32_t>(*v));
        }
    }
    if (text_field != nullptr && values.text) {
        payload.resize(text_field->offset);
        payload.insert(payload.end(), values.text->begin(), values.text->end());
        payload.push_back(0);
    }
    return payload;
}

} // namespace

// Two digits make a byte, the high one first: "1F" is 1 * 16 + 15 = 31. Empty text gives no bytes
// and true. An odd count leaves *out alone, but a bad digit leaves it holding the bytes read
// before it.
bool parse_hex(std::string_view text, std::vector<uint8_t> *out) {
    if (text.size() % 2 != 0)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit_value(text[i]), low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// The sender message in build_outgoing_event spells these tasks out, so a change here needs one
// there.
bool is_sending_peer(int32_t task_id) {
    return task_id == kHostTaskId || task_id == TASK_ID_RU || task_id == TASK_ID_PS_REG_LISTENER;
}

int build_outgoing_event(uint32_t event_id, const std::vector<Assignment> &args, OutgoingEvent *out,
                         std::string *error) {
    const PeerEventLayout *layout = find_layout(event_id);
    OutgoingEvent ev;
    ev.id = event_id;
    ev.from = layout != nullptr ? layout->from : kHostTaskId;
    ev.to = layout != nullptr ? layout->to : 0;

    const Assignment *len = nullptr;
    const Assignment *hex = nullptr;
    FieldValues values;
    for (const Assignment &a : args) {
        if (a.name == "from" || a.name == "to") {
            auto task = task_by_name(a.value.text);
            if (!task) {
                *error = "unknown task '" + a.value.text + "'";
                return -1;
            }
            (a.name == "from" ? ev.from : ev.to) = *task;
            continue;
        }
        if (a.name == "len") {
            if (!a.value.numeric || a.value.number < 0 || a.value.number > 65536) {
                *error = "len must be a number from 0 to 65536";
                return -1;
            }
            len = &a;
            continue;
        }
        if (a.name == "hex") {
            hex = &a;
            continue;
        }
        const PayloadField *field = nullptr;
        size_t place = 0;
        if (layout != nullptr)
            for (size_t i = 0; i < layout->field_count; ++i)
                if (a.name == layout->fields[i].name) {
                    field = &layout->fields[i];
                    place = i;
                }
        if (field == nullptr) {
            *error = "event " + std::to_string(event_id) + " has no field '" + a.name +
                     "' (fields: " + field_list(layout) + ")";
            return -1;
        }
        if (field->kind == Kind::text) {
            values.text = a.value.text;
            continue;
        }
        if (!a.value.numeric) {
            *error = "field '" + a.name + "' takes a number, not '" + a.value.text + "'";
            return -1;
        }
        int64_t v = a.value.number;
        bool fits = field->kind == Kind::u8    ? v >= 0 && v <= 255
                    : field->kind == Kind::u32 ? v >= 0 && v <= UINT32_MAX
                                               : v >= INT32_MIN && v <= INT32_MAX;
        if (!fits) {
            *error = "value " + std::to_string(v) + " does not fit field '" + a.name + "'";
            return -1;
        }
        values.numbers[place] = v;
    }
    if (layout != nullptr)
        ev.payload = layout->encode != nullptr ? layout->encode(values) : laid_out(*layout, values);
    if (hex != nullptr && !parse_hex(hex->value.text, &ev.payload)) {
        *error = "hex takes an even number of hexadecimal digits";
        return -1;
    }
    if (len != nullptr)
        ev.payload.resize(static_cast<size_t>(len->value.number), 0);
    if (ev.to == 0) {
        *error = "event " + std::to_string(event_id) +
                 " has no usual destination; name one with to=TASK";
        return -1;
    }
    if (!is_sending_peer(ev.from)) {
        *error = "this host cannot send from task " + std::to_string(ev.from) +
                 " (from: HOST 900, RU 602, LISTENER 201)";
        return -1;
    }
    *out = std::move(ev);
    return 0;
}

} // namespace nwhost
