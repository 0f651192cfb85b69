// Splitting of AT parameter lists and picking of the registration line out
// of an answer.  Both run on every registration code and read, so each
// looks at a character once and calls nothing per field: a line break is
// taken as the text's end where it is met, and zeroed there.
#include "atcmd/at_split.h"

#include <string.h>

#include <algorithm>
#include <array>

#include "base/nwmngr_log.h"

namespace {

// What a character means to the splitter, as bits of one table entry.
constexpr uint8_t kEnds = 1;  // the text's zero, or a line break
constexpr uint8_t kComma = 2; // ends an unquoted field
constexpr uint8_t kQuote = 4; // ends a quoted field
constexpr uint8_t kSpace = 8; // skipped before a field (a tab belongs to it)

constexpr std::array<uint8_t, 256> kCharClass = [] {
    std::array<uint8_t, 256> t{};
    t['\0'] = kEnds;
    t['\r'] = kEnds;
    t['\n'] = kEnds;
    t[','] = kComma;
    t['"'] = kQuote;
    t[' '] = kSpace;
    return t;
}();

uint8_t char_class(char c) {
    return kCharClass[static_cast<unsigned char>(c)];
}

// The first character at or after p that is of one of the classes; the
// classes are constants, so each scan is a four-instruction loop.
template <uint8_t Classes> const char *scan_to(const char *p) {
    while ((char_class(*p) & Classes) == 0)
        ++p;
    return p;
}

// Zeros the first line break after p; nothing before p holds one.  Needed
// only when the fields ran out before the line did.
[[gnu::cold, gnu::noinline]] void cut_at_line_break(char *p) {
    p[strcspn(p, "\r\n")] = '\0';
}

const char *skip_spaces(const char *p) {
    while (*p == ' ')
        ++p;
    return p;
}

// What ended a field: a comma after it, its closing quote, or the line.
enum class ended_by : uint8_t {
    COMMA,
    QUOTE,
    LINE
};

struct walk_end {
    int32_t count;  // fields found
    const char *at; // the line's end, or what follows the last field taken
};

// Where the walk goes on after a field, and whether the line goes on.
struct step {
    const char *at;
    bool more;
};

// A quoted field; quote is its opening quote.
template <class OnField> step quoted_field(const char *quote, int32_t i, const OnField &on_field) {
    const char *field = quote + 1;
    const char *close = scan_to<kQuote | kEnds>(field);
    // Read before on_field, which may write over the quote.
    const bool closed = (char_class(*close) & kQuote) != 0;
    on_field(i, field, close, close, closed ? ended_by::QUOTE : ended_by::LINE);
    if (!closed)
        return {close, false}; // unterminated: the rest of the line is the field
    const char *comma = scan_to<kComma | kEnds>(close + 1);
    return {(char_class(*comma) & kComma) != 0 ? comma + 1 : comma, true};
}

// An unquoted field whose first character is none of the splitter's, not
// even a space, so the spaces before its comma end at that character.
template <class OnField>
step unquoted_field(const char *field, int32_t i, const OnField &on_field) {
    const char *comma = scan_to<kComma | kEnds>(field + 1);
    if ((char_class(*comma) & kComma) == 0) {
        // The last field keeps its trailing spaces.
        on_field(i, field, comma, comma, ended_by::LINE);
        return {comma, false};
    }
    const char *end = comma;
    while (end[-1] == ' ')
        --end;
    on_field(i, field, end, comma, ended_by::COMMA);
    return {comma + 1, true};
}

// The one walk over a parameter list that both forms of the splitter make.
// Each field found goes to on_field(index, begin, end, stop, by): its
// characters are [begin, end), and stop is what ended it: the comma after
// it (with only spaces between end and stop), its closing quote (stop ==
// end), or the line's end.  on_field may write zeros from end to stop: the
// walk reads nothing there again.  A comma inside a quoted field is part
// of it; what stands between a closing quote and the next comma is no field's.
template <class OnField>
walk_end walk_fields(const char *p, int32_t max_fields, const OnField &on_field) {
    int32_t count = 0;
    while (count < max_fields) {
        // One look at the character that starts each field decides its case.
        uint8_t c = char_class(*p);
        if ((c & kEnds) != 0)
            break;
        if ((c & kSpace) != 0) {
            p = skip_spaces(p);
            c = char_class(*p);
            if ((c & kEnds) != 0) {
                // 'a, ': the comma opened a field that holds nothing.
                on_field(count++, p, p, p, ended_by::LINE);
                break;
            }
        }
        step next{p + 1, true};
        if ((c & kQuote) != 0) {
            next = quoted_field(p, count, on_field);
        } else if ((c & kComma) != 0) {
            on_field(count, p, p, p, ended_by::COMMA); // ',a': an empty field
        } else {
            next = unquoted_field(p, count, on_field);
        }
        ++count;
        p = next.at;
        if (!next.more)
            break;
    }
    return {count, p};
}

// Where the line that starts at begin ends: its first carriage return or
// line feed, or end.  An answer's lines end in "\r\n", so the line feed is
// looked for only before the first carriage return.
const char *line_end(const char *begin, const char *end) {
    const auto *cr =
        static_cast<const char *>(memchr(begin, '\r', static_cast<size_t>(end - begin)));
    if (cr != nullptr)
        end = cr;
    const auto *lf =
        static_cast<const char *>(memchr(begin, '\n', static_cast<size_t>(end - begin)));
    return lf != nullptr ? lf : end;
}

// Whether the text from p to end begins with the code's name.
bool names(const char *p, const char *end, std::string_view name) {
    return static_cast<size_t>(end - p) >= name.size() && memcmp(p, name.data(), name.size()) == 0;
}

constexpr std::string_view kCgreg = "+CGREG";
constexpr std::string_view kCereg = "+CEREG";

} // namespace

// Input is the text behind a code's prefix, e.g. for "+CGREG: 2,1,\"1A2B\",\"01C3\",7"
// the text "2,1,\"1A2B\",\"01C3\",7" gives 2 | 1 | 1A2B | 01C3 | 7.  Each field
// is ended in place: a comma and the spaces before it, or a closing quote,
// become zeros.
int32_t nwmngr_split_argv(char *text, int32_t max_fields, char **argv) {
    if (text == nullptr)
        return 0;
    const auto writable = [text](const char *p) { return text + (p - text); };
    const walk_end walked = walk_fields(
        text, max_fields,
        [&](int32_t i, const char *begin, const char *end, const char *stop, ended_by by) {
            argv[i] = writable(begin);
            if (by == ended_by::COMMA) {
                // Only spaces stand between the field's end and its comma.
                for (char *space = writable(end); *space == ' '; ++space)
                    *space = '\0';
                *writable(stop) = '\0';
            } else if (by == ended_by::QUOTE) {
                *writable(stop) = '\0';
            }
        });
    // What follows the first line break is not a field, also when the
    // fields ran out before it; otherwise the walk stopped at the line's end.
    char *at = writable(walked.at);
    if ((char_class(*at) & kEnds) != 0) {
        *at = '\0';
    } else {
        cut_at_line_break(at);
    }
    return walked.count;
}

int32_t nwmngr_split_fields(const char *text, std::span<std::string_view> fields) {
    if (text == nullptr)
        return 0;
    const int32_t max_fields = static_cast<int32_t>(std::min<size_t>(fields.size(), INT32_MAX));
    return walk_fields(text, max_fields,
                       [&](int32_t i, const char *begin, const char *end, const char *, ended_by) {
                           fields[static_cast<size_t>(i)] =
                               std::string_view(begin, static_cast<size_t>(end - begin));
                       })
        .count;
}

int32_t nwmngr_split_after(char *text, size_t prefix_len, int32_t max_fields, char **argv) {
    if (strnlen(text, prefix_len) < prefix_len)
        return 0;
    return nwmngr_split_argv(text + prefix_len, max_fields, argv);
}

// Input is a whole answer, e.g. "\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",7\r\nOK\r\n",
// which yields "+CGREG: 2,1,\"1A2B\",\"01C3\",7".  A "+CGREG" line is taken
// even when a "+CEREG" line comes first; the text is walked from '+' to '+'
// once either way.
std::optional<std::string_view> get_the_urc_raw_data(std::string_view text) {
    const char *const end = text.data() + text.size();
    const char *found = nullptr;
    for (const char *p = text.data();; ++p) {
        p = static_cast<const char *>(memchr(p, '+', static_cast<size_t>(end - p)));
        if (p == nullptr)
            break;
        if (names(p, end, kCgreg)) {
            found = p;
            break;
        }
        if (found == nullptr && names(p, end, kCereg))
            found = p;
    }
    if (found == nullptr) {
        NWMNGR_LOGE("can't parse the string (%.*s)", static_cast<int>(text.size()), text.data());
        return std::nullopt;
    }
    return std::string_view(found, static_cast<size_t>(line_end(found, end) - found));
}
