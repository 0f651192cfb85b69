// The tty modem's line framing on any byte stream, cut into any chunks, with
// timeouts anywhere: the lines must be what a plain byte-at-a-time reading
// of the same stream gives, however it was cut, each within 4096 bytes and
// free of line ends and NUL bytes.  The line rules of at_lines run on every
// line too: the parts of a split command line lie inside it in order, and
// the response prefixes are "+" and capitals or digits, once each, those of
// the read parts among them in order, and every line's registration form is
// read.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_env.h"
#include "platform/mdmngr/at_lines.h"

namespace {

using mdmngr::AtLineFramer;
using mdmngr::kAtMaxLine;

// What came out of the framing: a line, an overlong line, or the bytes a
// timeout dropped.
struct Out {
    enum Kind {
        line,
        overlong,
        dropped
    } kind;
    std::string text;
    size_t count; // NUL bytes removed / bytes dropped
    bool operator==(const Out &o) const {
        return kind == o.kind && text == o.text && count == o.count;
    }
};

// The same rules one byte at a time.
class Reference {
  public:
    void byte(char c, std::vector<Out> &out) {
        if (c == '\r' || c == '\n') {
            if (!skip_ && !cur_.empty())
                out.push_back({Out::line, cur_, nuls_});
            cur_.clear();
            nuls_ = 0;
            skip_ = false;
        } else if (skip_) {
        } else if (c == '\0') {
            ++nuls_;
        } else if (cur_.size() == kAtMaxLine) {
            out.push_back({Out::overlong, "", 0});
            cur_.clear();
            nuls_ = 0;
            skip_ = true;
        } else {
            cur_.push_back(c);
        }
    }
    void timeout(std::vector<Out> &out) {
        const size_t n = skip_ ? 0 : cur_.size() + nuls_;
        out.push_back({Out::dropped, "", n});
        if (n > 0) {
            cur_.clear();
            nuls_ = 0;
            skip_ = true;
        }
    }

  private:
    std::string cur_;
    size_t nuls_ = 0;
    bool skip_ = false;
};

void check_line_rules(std::string_view line) {
    if (line.empty() || line.size() > kAtMaxLine ||
        line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        abort();
    (void)mdmngr::at_final_kind(line);
    // Parts in order, each inside the line, with only ';' between them.
    size_t at = 0;
    for (std::string_view part : mdmngr::at_split_command_line(line)) {
        if (part.data() != line.data() + at)
            abort();
        at += part.size();
        if (at < line.size() && line[at] != ';')
            abort();
        ++at;
    }
    if (at < line.size())
        abort();
    std::vector<std::string> prefixes = mdmngr::at_response_prefixes(line);
    for (size_t i = 0; i < prefixes.size(); ++i) {
        const std::string &p = prefixes[i];
        if (p.size() < 2 || p[0] != '+')
            abort();
        for (size_t k = 1; k < p.size(); ++k)
            if (!(std::isdigit(static_cast<unsigned char>(p[k])) ||
                  std::isupper(static_cast<unsigned char>(p[k]))))
                abort();
        for (size_t j = 0; j < i; ++j)
            if (prefixes[j] == p)
                abort();
    }
    // Those of its read parts are some of them, in their order.
    size_t next = 0;
    for (const std::string &p : mdmngr::at_read_prefixes(line)) {
        while (next < prefixes.size() && prefixes[next] != p)
            ++next;
        if (next == prefixes.size())
            abort();
        ++next;
    }
    (void)mdmngr::at_registration_form(line);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nwmngr_fuzz_env_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    AtLineFramer framer;
    Reference reference;
    std::vector<Out> got, want;
    auto feed = [&](std::string_view chunk) {
        for (char c : chunk)
            reference.byte(c, want);
        for (;;) {
            AtLineFramer::Took took = framer.take(chunk);
            if (took == AtLineFramer::Took::nothing)
                break;
            if (took == AtLineFramer::Took::overlong) {
                got.push_back({Out::overlong, "", 0});
                continue;
            }
            check_line_rules(framer.line());
            got.push_back({Out::line, std::string(framer.line()), framer.nuls_removed()});
        }
        if (!chunk.empty())
            abort(); // "nothing" only once the chunk is used up
    };
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: // a chunk of the stream as it stands in the input
        case 1:
            feed(in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 600)));
            break;
        case 2: { // one byte many times: long lines from a short input
            const char c = in.ConsumeIntegral<char>();
            feed(std::string(in.ConsumeIntegralInRange<size_t>(0, 2 * kAtMaxLine + 10), c));
            break;
        }
        case 3: // the command waiting for it ran out of time
            reference.timeout(want);
            got.push_back({Out::dropped, "", framer.drop_partial()});
            break;
        }
    }
    if (!(got == want))
        abort();
    return 0;
}
