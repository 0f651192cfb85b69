#include "bench/one_pass.h"

#include <array>

namespace {

// A byte's kind as bits, so each scan below stops on a set of kinds with
// one test: a table lookup a byte, the least a byte-at-a-time pass can do.
constexpr uint8_t kBlank = 1;
constexpr uint8_t kComma = 2;
constexpr uint8_t kQuote = 4;
constexpr uint8_t kColon = 8;
constexpr uint8_t kEnd = 16; // the zero, CR or LF

constexpr std::array<uint8_t, 256> kKinds = [] {
    std::array<uint8_t, 256> k{};
    k[' '] = kBlank;
    k[','] = kComma;
    k['"'] = kQuote;
    k[':'] = kColon;
    k['\0'] = kEnd;
    k['\r'] = kEnd;
    k['\n'] = kEnd;
    return k;
}();

uint8_t kind_of(char c) {
    return kKinds[static_cast<uint8_t>(c)];
}

// The first byte at or after p of one of the kinds.
template <uint8_t Kinds> const char *to(const char *p) {
    while ((kind_of(*p) & Kinds) == 0)
        ++p;
    return p;
}

uint32_t leading_digits(std::string_view field) {
    uint32_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

bool starts_with(const char *p, std::string_view name) {
    for (const char c : name)
        if (*p++ != c)
            return false;
    return true;
}

} // namespace

one_pass_result one_pass_line(const char *line, std::span<std::string_view> fields,
                              int32_t status_field) {
    const auto max = static_cast<int32_t>(fields.size());
    int32_t n = 0;
    const char *p = to<kColon | kEnd>(line);
    if (*p == ':') {
        ++p;
        while (n < max && (kind_of(*p) & kEnd) == 0) {
            while (*p == ' ')
                ++p;
            const uint8_t k = kind_of(*p);
            if ((k & kEnd) != 0) {
                fields[n++] = std::string_view(p, 0); // blanks after a comma
                break;
            }
            if ((k & kQuote) != 0) {
                const char *begin = p + 1;
                p = to<kQuote | kEnd>(begin);
                fields[n++] = std::string_view(begin, static_cast<size_t>(p - begin));
                if ((kind_of(*p) & kEnd) != 0)
                    break;
                p = to<kComma | kEnd>(p + 1);
            } else {
                const char *begin = p;
                p = to<kComma | kEnd>(p);
                const char *last = p;
                if (*p == ',')
                    while (last > begin && last[-1] == ' ')
                        --last;
                fields[n++] = std::string_view(begin, static_cast<size_t>(last - begin));
            }
            if (*p == ',')
                ++p;
        }
    }
    p = to<kEnd>(p);
    return {n, status_field < n ? leading_digits(fields[status_field]) : 0, p};
}

one_pass_result one_pass_answer(const char *answer, std::span<std::string_view> fields) {
    const char *cereg = nullptr;
    for (const char *p = answer; *p != '\0'; ++p) {
        if (*p != '+')
            continue;
        if (starts_with(p, "+CGREG"))
            return one_pass_line(p, fields, 1);
        if (cereg == nullptr && starts_with(p, "+CEREG"))
            cereg = p;
    }
    if (cereg != nullptr)
        return one_pass_line(cereg, fields, 1);
    return {0, 0, nullptr};
}
