// The field splitter and the registration-line finder on any text: the
// splitter writes into the text, so every field must stay inside it, and the
// field count inside the limit the caller gave; its view form leaves the text
// alone and agrees with it; the line finder only reads the text, and the line
// it finds lies inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "atcmd/at_split.h"
#include "fuzz/fuzz_env.h"

namespace {

constexpr int32_t kMaxFieldsTried = 12;

bool inside(const char *p, const std::vector<char> &text) {
    return p >= text.data() && p < text.data() + text.size();
}

void check_split(const std::string &bytes, int32_t max_fields) {
    // Sized to the text and its zero exactly, so a read or write past the
    // end lands outside the allocation and AddressSanitizer names it.
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');

    char *argv[kMaxFieldsTried + 1];
    for (char *&a : argv)
        a = nullptr;
    const int32_t count = nwmngr_split_argv(text.data(), max_fields, argv);
    if (count < 0 || count > max_fields)
        abort();
    for (int32_t i = 0; i < count; i++) {
        if (!inside(argv[i], text))
            abort();
        // Each field ends at a zero inside the text.
        if (memchr(argv[i], '\0', text.data() + text.size() - argv[i]) == nullptr)
            abort();
    }
    for (int32_t i = count; i <= kMaxFieldsTried; i++)
        if (argv[i] != nullptr)
            abort(); // entries beyond the count are never written

    // The view form finds the same fields in the text as it was, and leaves
    // that text alone.
    std::vector<char> untouched(bytes.begin(), bytes.end());
    untouched.push_back('\0');
    const std::vector<char> before = untouched;
    std::string_view views[kMaxFieldsTried];
    const int32_t view_count = nwmngr_split_fields(
        untouched.data(), std::span<std::string_view>(views, static_cast<size_t>(max_fields)));
    if (view_count != count || untouched != before)
        abort();
    for (int32_t i = 0; i < count; i++)
        if (views[i] != std::string_view(argv[i]))
            abort();
}

void check_raw_data(const std::string &bytes) {
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
    const std::vector<char> before = text;
    const std::string_view whole(text.data(), strlen(text.data()));
    const std::optional<std::string_view> line = get_the_urc_raw_data(whole);
    if (text != before)
        abort(); // read, never written
    if (!line)
        return;
    if (line->data() < whole.data() || line->data() + line->size() > whole.data() + whole.size())
        abort();
    if (!line->starts_with("+CGREG") && !line->starts_with("+CEREG"))
        abort();
    if (line->find_first_of("\r\n") != std::string_view::npos)
        abort(); // the line ends at its first break
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nwmngr_fuzz_env_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t max_fields = in.ConsumeIntegralInRange<int32_t>(0, kMaxFieldsTried);
    const std::string text = in.ConsumeRemainingBytesAsString();
    check_split(text, max_fields);
    check_raw_data(text);
    // The callers split behind a code's prefix: "+CGREG: " is 8 characters.
    if (text.size() > 7)
        check_split(text.substr(7), max_fields);
    return 0;
}
