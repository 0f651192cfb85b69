// The two ways a text goes into a buffer: a fixed text field of a record is
// zero-filled and takes at most its size less one characters, so it always
// ends in zeros; a caller's buffer of a given size takes the same cut text
// and one zero, and nothing past it is written.
#pragma once

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <string_view>

template <size_t N> void nwmngr_set_text_field(char (&field)[N], std::string_view text) {
    static_assert(N > 0);
    memset(field, 0, N);
    if (!text.empty())
        memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline void nwmngr_copy_text(char *buf, size_t size, std::string_view text) {
    if (size == 0)
        return;
    const size_t n = std::min(text.size(), size - 1);
    if (n > 0)
        memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// The same for a zero-terminated text, read no further than the buffer
// takes it.
inline void nwmngr_copy_text(char *buf, size_t size, const char *text) {
    if (size > 0)
        nwmngr_copy_text(buf, size, std::string_view(text, strnlen(text, size - 1)));
}

// A field that the splitter did not return is null; it reads as empty.
inline std::string_view nwmngr_field_text(const char *field) {
    return field != nullptr ? std::string_view(field) : std::string_view();
}
