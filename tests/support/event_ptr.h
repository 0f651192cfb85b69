// Ownership of framework events in tests: an EventPtr is the library's own
// owner (base/event_ptr.h), which frees its event with tafe_event_free, so a
// test leaks none whatever path it takes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/event_ptr.h"
#include "platform/tafe/tafe_host.h"

namespace nwmngr_test {

using EventPtr = event_ptr;

// A new event with id and a copy of data; null when none can be had.
inline EventPtr make_event(uint32_t id, std::span<const uint8_t> data = {}) {
    EventPtr event(tafe_event_alloc(nullptr));
    if (event == nullptr)
        return nullptr;
    event_set_id(event.get(), id);
    if (!data.empty() && event_set_data(event.get(), data.data(), data.size()) != 0)
        return nullptr;
    return event;
}

// The event's data as bytes (empty when it has none).
inline std::vector<uint8_t> event_bytes(tafe_event_t *event) {
    size_t len = 0;
    const auto *data = static_cast<const uint8_t *>(event_get_data(event, &len));
    return data != nullptr ? std::vector<uint8_t>(data, data + len) : std::vector<uint8_t>();
}

// The event's data up to its first zero, for text payloads.
inline std::string event_text(tafe_event_t *event) {
    size_t len = 0;
    const auto *data = static_cast<const char *>(event_get_data(event, &len));
    return data != nullptr ? std::string(data, strnlen(data, len)) : std::string();
}

// Bytes of a wire record, for send() and make_event().
template <class Record> std::span<const uint8_t> record_bytes(const Record &record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    return {reinterpret_cast<const uint8_t *>(&record), sizeof record};
}

// Copies the event's data into a record when its length is exactly the
// record's; false (record untouched) otherwise.
template <class Record> bool event_record(tafe_event_t *event, Record *out) {
    static_assert(std::is_trivially_copyable_v<Record>);
    size_t len = 0;
    const void *data = event_get_data(event, &len);
    if (data == nullptr || len != sizeof(Record))
        return false;
    memcpy(out, data, sizeof(Record));
    return true;
}

} // namespace nwmngr_test
