// The log's formatter against the C library's vsnprintf: every format is
// run through both, into whole and into short buffers, and must give the
// same bytes and the same result.
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "platform/log/log_format.h"

namespace nwmngr_test {
namespace {

int ours(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = alog_vformat(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

int theirs(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

// The same text and the same result, whole and cut; nothing written past
// the buffer (the bytes between the zero and its end are free to change).
template <class... A> void expect_as_libc(const char *fmt, A... args) {
    for (size_t size : {size_t{200}, size_t{1}, size_t{4}, size_t{9}}) {
        char want[256];
        char got[256];
        memset(want, 0x5A, sizeof want);
        memset(got, 0x5A, sizeof got);
        const int w = theirs(want, size, fmt, args...);
        const int g = ours(got, size, fmt, args...);
        ASSERT_EQ(g, w) << "format \"" << fmt << "\", buffer " << size;
        // Up to the zero that ends the text, whatever it holds before.
        const size_t text = std::min(size - 1, static_cast<size_t>(w < 0 ? 0 : w)) + 1;
        ASSERT_EQ(memcmp(got, want, text), 0) << "format \"" << fmt << "\", buffer " << size
                                              << ": \"" << got << "\" against \"" << want << "\"";
        for (size_t i = size; i < sizeof got; i++)
            ASSERT_EQ(static_cast<unsigned char>(got[i]), 0x5A)
                << "format \"" << fmt << "\", buffer " << size << ": written at " << i;
    }
}

// The formats of these tests that are the formatter's own: none may reach
// the C library, or the comparison would prove nothing.
class OwnFormats {
  public:
    OwnFormats() : before_(alog_format_fallbacks()) {}
    ~OwnFormats() { EXPECT_EQ(alog_format_fallbacks(), before_) << "a format went to vsnprintf"; }

  private:
    long before_;
};

TEST(LogFormat, IntegersWithEveryFlagWidthAndPrecision) {
    OwnFormats own;
    const char *widths[] = {"", "1", "7", "*"};
    const char *precisions[] = {"", ".", ".0", ".4", ".*"};
    const int values[] = {0, 1, -1, 42, -98765, INT_MAX, INT_MIN};
    for (char conv : std::string("diuxXo")) {
        for (unsigned flag_set = 0; flag_set < 32; flag_set++) {
            std::string flags;
            for (unsigned b = 0; b < 5; b++)
                if (flag_set & (1u << b))
                    flags += "-+ #0"[b];
            for (const char *width : widths) {
                for (const char *precision : precisions) {
                    const std::string fmt =
                        "<%" + flags + width + precision + std::string(1, conv) + ">";
                    const bool star_w = width[0] == '*';
                    const bool star_p = precision[0] == '.' && precision[1] == '*';
                    for (int v : values) {
                        if (star_w && star_p)
                            expect_as_libc(fmt.c_str(), -9, 3, v);
                        else if (star_w)
                            expect_as_libc(fmt.c_str(), 9, v);
                        else if (star_p)
                            expect_as_libc(fmt.c_str(), -2, v);
                        else
                            expect_as_libc(fmt.c_str(), v);
                    }
                }
            }
        }
    }
}

TEST(LogFormat, IntegerLengths) {
    OwnFormats own;
    for (const char *shape : {"%", "%+", "%#", "%-12", "%012", "%.20"}) {
        const std::string s(shape);
        for (char conv : std::string("dux")) {
            const std::string c(1, conv);
            expect_as_libc((s + "hh" + c).c_str(), 0x1ff);
            expect_as_libc((s + "hh" + c).c_str(), -129);
            expect_as_libc((s + "h" + c).c_str(), 0x18000);
            expect_as_libc((s + "l" + c).c_str(), LONG_MIN);
            expect_as_libc((s + "l" + c).c_str(), LONG_MAX);
            expect_as_libc((s + "ll" + c).c_str(), LLONG_MIN);
            expect_as_libc((s + "ll" + c).c_str(), ULLONG_MAX);
            expect_as_libc((s + "z" + c).c_str(), SIZE_MAX);
            expect_as_libc((s + "z" + c).c_str(), static_cast<ssize_t>(-5));
            expect_as_libc((s + "j" + c).c_str(), INTMAX_MIN);
            expect_as_libc((s + "t" + c).c_str(), PTRDIFF_MIN);
        }
    }
}

TEST(LogFormat, TextsCharactersPointersAndPercent) {
    OwnFormats own;
    const char *word = "registration";
    for (const char *fmt : {"%s", "%20s", "%-20s", "%.5s", "%24.24s", "%-3.1s", "%.0s", "%.40s"})
        expect_as_libc(fmt, word);
    expect_as_libc("%.*s|%*s|%-*s", 3, word, 14, word, -14, word);
    expect_as_libc("(%s)", "");
    // A text that is not cut at its precision: only that many bytes are read.
    const char unterminated[3] = {'a', 'b', 'c'};
    expect_as_libc("%.3s", unterminated);
    for (const char *fmt : {"%c", "%5c", "%-5c", "[%c]"})
        expect_as_libc(fmt, 'Z');
    expect_as_libc("%c|%c", 0, 'x'); // the zero is written, the rest after it
    int object = 0;
    expect_as_libc("%p %p", static_cast<void *>(&object), static_cast<void *>(nullptr));
    expect_as_libc("100%% of %d%%", 3);
    expect_as_libc(" (%24.24s, %4d) [NWMNGR] data = (%s), argc = %d(%s:%d)",
                   "default_urc_cgreg_cereg_with_a_long_name", 123, "+CGREG: 1,\"1A2B\"", 4,
                   "default_urc_cgreg_cereg", 123);
    expect_as_libc("no conversion at all");
    expect_as_libc("");
}

TEST(LogFormat, FormatsOfTheCLibraryAreLeftToIt) {
    int object = 0;
    const long before = alog_format_fallbacks();
    expect_as_libc("%f %e %g %a", 1.5, -2.25e10, 0.0001, 3.0);
    expect_as_libc("%d then %.2f then %s", 7, 3.14159, "x");
    expect_as_libc("%2$s %1$s", "world", "hello");
    expect_as_libc("%s|%.3s|%10s", static_cast<const char *>(nullptr),
                   static_cast<const char *>(nullptr), static_cast<const char *>(nullptr));
    expect_as_libc("%05s|%+c|%#s", "ab", 'c', "d");
    expect_as_libc("%ls %lc", L"wide", static_cast<wint_t>(L'w'));
    expect_as_libc("%10p|%-20p|%#p", static_cast<void *>(&object), static_cast<void *>(nullptr),
                   static_cast<void *>(nullptr));
    expect_as_libc("%Lf %qd", 1.0L, 5LL);
    expect_as_libc("%5% and %-%", 1);
    expect_as_libc("%m");
    expect_as_libc("ends in a lone %");
    expect_as_libc("%2000000d", 1);
    expect_as_libc("%.2000000d", 1);
    // Each format above went to the C library for each of its four buffers.
    EXPECT_EQ(alog_format_fallbacks() - before, 4 * 13);
}

// The entity's kind of line cut at every length: the cut falls inside each
// literal run, padding and conversion in turn, where the short-cut copies
// give way to the careful ones.
TEST(LogFormat, AnEntityLineCutAtEveryLength) {
    OwnFormats own;
    const char *fmt = " (%24.24s, %4d) [NWMNGR] data = (%s), argc = %d, state = (%s), "
                      "entity_priv->wifi_state = %d, data_state = %d is_wfc_support = %d(%s:%d)";
    const char *line = "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7";
    char want[512];
    char got[512];
    const int whole = theirs(want, sizeof want, fmt, "fn", 7, line, 4, "1", 1, 0, 1, "fn", 7);
    ASSERT_GT(whole, 0);
    for (size_t size = 1; size <= static_cast<size_t>(whole) + 2; size++) {
        memset(want, 0x5A, sizeof want);
        memset(got, 0x5A, sizeof got);
        theirs(want, size, fmt, "fn", 7, line, 4, "1", 1, 0, 1, "fn", 7);
        ASSERT_EQ(ours(got, size, fmt, "fn", 7, line, 4, "1", 1, 0, 1, "fn", 7), whole);
        ASSERT_STREQ(got, want) << "buffer " << size;
        for (size_t i = size; i < sizeof got; i++)
            ASSERT_EQ(static_cast<unsigned char>(got[i]), 0x5A)
                << "buffer " << size << ", byte " << i;
    }
}

TEST(LogFormat, LongTextIsCutAtTheBufferButCountedWhole) {
    OwnFormats own;
    const std::string big(5000, 'q');
    char buf[64];
    memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(ours(buf, 17, "%s and %d", big.c_str(), 99), 5007);
    EXPECT_EQ(std::string(buf), std::string(16, 'q'));
    EXPECT_EQ(static_cast<unsigned char>(buf[17]), 0x5A);
    EXPECT_EQ(ours(buf, 5, "%-300d|", 12), 301);
    EXPECT_STREQ(buf, "12  ");
}

} // namespace
} // namespace nwmngr_test
