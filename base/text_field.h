// The one way a text goes into a fixed text field of a record: the field is
// zero-filled and takes at most its size less one characters, so it always
// ends in zeros.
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

// A field that the splitter did not return is null; it reads as empty.
inline std::string_view nwmngr_field_text(const char *field) {
    return field != nullptr ? std::string_view(field) : std::string_view();
}
