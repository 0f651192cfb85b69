// A received event's data as the framework hands it out: the address (null
// when there is none) and the length, both as given, for the log line of a
// request that is refused; and its readings as a word or a text, which never
// pass its end.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string_view>

#include "base/tafe.h"

struct event_payload {
    const void *data;
    size_t len;

    // A request whose senders fix its length is taken only at that length.
    bool has_length(size_t want) const { return data != nullptr && len == want; }

    // The first 32-bit word, in the native byte order of event payloads; 0
    // when the payload holds fewer bytes.
    uint32_t first_word() const {
        uint32_t word = 0;
        if (data != nullptr && len >= sizeof(word))
            memcpy(&word, data, sizeof(word));
        return word;
    }

    // The payload's text: up to its first zero, or all of it when it holds
    // none; empty when there is no payload.
    std::string_view text() const {
        if (data == nullptr)
            return {};
        const char *chars = static_cast<const char *>(data);
        return {chars, strnlen(chars, len)};
    }
};

inline event_payload nwmngr_event_payload(tafe_event_t *event) {
    event_payload payload{nullptr, 0};
    payload.data = event_get_data(event, &payload.len);
    return payload;
}
