// Reads the records that travel between the entity and its peers, by event
// identifier and by whether the event is a reply, into named fields: for the
// timeline, its JSON form, and the expect steps of a scenario.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nwhost {

// The scenario's own task: requests that no peer of the stack makes in this
// host (Wi-Fi state, report mode, registration read, data switch, cell
// information) come from it, and its replies return to it.
inline constexpr int32_t kHostTaskId = 900;

struct Field {
    std::string name;
    bool numeric = false;
    int64_t number = 0;
    std::string text;
    // Shown in the text timeline even when 0 or empty.
    bool key = false;
    // What a number stands for, where its value alone tells ("802.11ax" for
    // rat_type 14); shown after it in the text forms, empty for most.
    std::string meaning = {};
};

struct DecodedEvent {
    std::string name;          // EVENT_... , or "event <id>"
    std::string record;        // record type; empty when the payload is not read
    std::vector<Field> fields; // in the record's order
    std::string note;          // why a payload was not read, when it was not
};

// A task's name in the timeline ("NWMNGR", "LISTENER", ...), or its number.
std::string task_name(int32_t task_id);

DecodedEvent decode_event(uint32_t event_id, bool is_reply, std::span<const uint8_t> data);

// A task by its timeline name (any case: "listener", "RU") or number.
std::optional<int32_t> task_by_name(std::string_view name);
// An event by its number or EVENT_ name.
std::optional<uint32_t> event_by_name(std::string_view name);

// Every field name an event of that identifier can be tested on, request
// and reply forms together.
std::vector<std::string> field_names(uint32_t event_id);

// Whether that field of the event holds a number (from, reply and len
// among them); false for a text field and for a name it does not have.
bool numeric_field(uint32_t event_id, std::string_view name);

// The field of that name, or null.
const Field *find_field(const DecodedEvent &event, std::string_view name);

// The field's value as the text forms show it: the number, with its
// meaning in parentheses when it has one, or the text quoted and escaped.
std::string field_value_text(const Field &field);

// What the text forms show of an event's record: "name=value" for each
// field, two spaces apart, leaving out those 0 or empty that are not key,
// then the note in parentheses; "" when there is nothing to show.
std::string shown_fields_text(const DecodedEvent &event);

// A text with its control characters shown as \r, \n, \t or \xNN and
// quotes and backslashes escaped; the form scenario files quote values in.
std::string escape_text(std::string_view text);

// escape_text's text in double quotes, as a scenario file writes a value.
std::string quote_text(std::string_view text);

} // namespace nwhost
