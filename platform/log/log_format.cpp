// printf-style formatting for the log stand-in.  Every conversion handled
// here prints what glibc's vsnprintf prints; a format that needs anything
// more goes to vsnprintf whole, from its first byte, so a line is never
// made of two formatters' pieces.
//
// A format is first compiled into steps (a run of literal text, then one
// conversion), and the steps are then run with the arguments.  Log formats
// are a few constant texts used again and again, so each thread keeps the
// steps of the formats it used last: a format whose text is still the same
// (compared whole, since a caller may reuse a buffer for another format)
// is not read again.
#include "platform/log/log_format.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <atomic>

namespace {

// Widths and precisions past this are left to the C library, which knows
// how to fail on the absurd ones.
constexpr int kFieldMax = 1 << 20;
// Conversions per format that the steps hold; a format with more goes to
// the C library.
constexpr size_t kMaxSteps = 24;
// Formats up to this length (zero included) are kept; longer ones are
// compiled for each call.
constexpr size_t kKeptFormatMax = 192;
constexpr size_t kKeptFormats = 32;

// What a short copy moves at once; sources that allow it keep this much
// readable room behind their bytes.
constexpr size_t kSlack = 32;

std::atomic<long> g_fallbacks{0};

// The text written so far: bytes go to at while it is short of end (where
// the zero goes); total counts what the whole text would take.
struct out_text {
    char *at;
    char *end;
    char *start;
    size_t dropped = 0;       /* bytes past end */
    bool zero_inside = false; /* a "%c" wrote a zero */

    void put(const char *s, size_t n) {
        if (n == 0)
            return;
        if (n <= static_cast<size_t>(end - at)) {
            memcpy(at, s, n);
            at += n;
            return;
        }
        const size_t k = static_cast<size_t>(end - at);
        memcpy(at, s, k);
        at += k;
        dropped += n - k;
    }
    void fill(char c, size_t n) {
        if (n == 0)
            return;
        // A short run of padding in one fixed-size store.
        if (n <= kSlack && static_cast<size_t>(end - at) >= kSlack) {
            memset(at, c, kSlack);
            at += n;
            return;
        }
        const size_t k = n <= static_cast<size_t>(end - at) ? n : static_cast<size_t>(end - at);
        memset(at, c, k);
        at += k;
        dropped += n - k;
    }
    size_t total() const { return static_cast<size_t>(at - start) + dropped; }
};

enum class length : uint8_t {
    none,
    hh,
    h,
    l,
    ll,
    z,
    j,
    t
};

enum class kind : uint8_t {
    end,        /* the literal text is the format's last */
    plain_int,  /* "%d": no flags, width, precision or length */
    plain_text, /* "%s" */
    wide_int,   /* "%4d": a width alone */
    sized_text, /* "%24.24s": a width, a precision or both, no flags */
    integer,
    text,
    character,
    pointer,
    percent
};

enum flag : uint8_t {
    kLeft = 1,
    kPlus = 2,
    kSpace = 4,
    kAlt = 8,
    kZero = 16,
    kStarWidth = 32,
    kStarPrecision = 64
};

// A literal run of the format and the conversion that follows it.
struct step {
    const char *literal; /* in the format's text, or in a copy of it */
    uint16_t literal_len;
    kind what;
    char conv; /* d i u x X o for integers */
    length len;
    uint8_t flags;
    int32_t width;
    int32_t precision; /* -1: none */
};

struct program {
    size_t count;
    step steps[kMaxSteps];
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal field; false when it is too large to be ours.
bool read_number(const char *&f, int32_t *out) {
    int32_t n = 0;
    for (; is_digit(*f); ++f) {
        n = n * 10 + (*f - '0');
        if (n > kFieldMax)
            return false;
    }
    *out = n;
    return true;
}

// One conversion, from behind its '%'; false when it is not one of ours.
bool compile_conversion(const char *&f, step &s) {
    s.flags = 0;
    s.width = 0;
    s.precision = -1;
    s.len = length::none;
    const char *const first = f;
    for (;; ++f) {
        if (*f == '-')
            s.flags |= kLeft;
        else if (*f == '+')
            s.flags |= kPlus;
        else if (*f == ' ')
            s.flags |= kSpace;
        else if (*f == '#')
            s.flags |= kAlt;
        else if (*f == '0')
            s.flags |= kZero;
        else
            break;
    }
    if (*f == '*') {
        ++f;
        s.flags |= kStarWidth;
    } else if (!read_number(f, &s.width)) {
        return false;
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            ++f;
            s.flags |= kStarPrecision;
        } else if (!read_number(f, &s.precision)) {
            return false;
        }
    }
    switch (*f) {
    case 'h':
        s.len = f[1] == 'h' ? length::hh : length::h;
        f += s.len == length::hh ? 2 : 1;
        break;
    case 'l':
        s.len = f[1] == 'l' ? length::ll : length::l;
        f += s.len == length::ll ? 2 : 1;
        break;
    case 'z':
        s.len = length::z;
        ++f;
        break;
    case 'j':
        s.len = length::j;
        ++f;
        break;
    case 't':
        s.len = length::t;
        ++f;
        break;
    default:
        break;
    }
    const bool bare = f == first;
    const bool only_left = (s.flags & (kPlus | kSpace | kAlt | kZero)) == 0;
    const bool no_length = s.len == length::none;
    s.conv = *f++;
    switch (s.conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        s.what = kind::integer;
        if (s.conv == 'd' && no_length && s.precision < 0 && s.flags == 0)
            s.what = bare ? kind::plain_int : kind::wide_int;
        return true;
    case 'c':
        s.what = kind::character;
        return only_left && no_length && s.precision < 0 && (s.flags & kStarPrecision) == 0;
    case 's':
        s.what = kind::text;
        if (bare)
            s.what = kind::plain_text;
        else if (s.flags == 0 && no_length)
            s.what = kind::sized_text;
        return only_left && no_length;
    case 'p':
        // Flags and widths on a pointer are the C library's business.
        s.what = kind::pointer;
        return bare;
    case '%':
        // So is anything between the two characters of "%%".
        s.what = kind::percent;
        return bare;
    default:
        return false;
    }
}

// The format's steps; false when it needs the C library.  The literal runs
// point into text, the format itself or a copy of it.
bool compile(const char *fmt, const char *text, program &p) {
    p.count = 0;
    const char *f = fmt;
    for (;;) {
        if (p.count == kMaxSteps)
            return false;
        step &s = p.steps[p.count++];
        const char *percent = strchrnul(f, '%');
        if (percent - f > UINT16_MAX)
            return false;
        s.literal = text + (f - fmt);
        s.literal_len = static_cast<uint16_t>(percent - f);
        if (*percent == '\0') {
            s.what = kind::end;
            return true;
        }
        f = percent + 1;
        if (!compile_conversion(f, s))
            return false;
    }
}

// The digits of v, written backwards ending at end; their first byte.
char *digits_of(uintmax_t v, char conv, char *end) {
    char *d = end;
    switch (conv) {
    case 'x':
    case 'X': {
        const char *alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        for (; v != 0; v >>= 4)
            *--d = alphabet[v & 15];
        break;
    }
    case 'o':
        for (; v != 0; v >>= 3)
            *--d = static_cast<char>('0' + (v & 7));
        break;
    default:
        for (; v != 0; v /= 10)
            *--d = static_cast<char>('0' + v % 10);
        break;
    }
    return d;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// The digits of v and its sign, written backwards ending at end; their
// first byte.
[[gnu::always_inline]] inline char *int_digits(int v, char *end) {
    uint32_t m = v < 0 ? 0U - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    char *d = end;
    // Two digits a step: half the divisions.
    while (m >= 100) {
        const uint32_t pair = m % 100;
        m /= 100;
        d -= 2;
        memcpy(d, kDigitPairs + 2 * pair, 2);
    }
    if (m >= 10) {
        d -= 2;
        memcpy(d, kDigitPairs + 2 * m, 2);
    } else {
        *--d = static_cast<char>('0' + m);
    }
    if (v < 0)
        *--d = '-';
    return d;
}

// Width on one side, sign and base prefix, the precision's zeros, the digits.
void put_integer(out_text &out, const step &s, size_t width, int32_t precision, uintmax_t magnitude,
                 bool negative) {
    const char conv = s.conv;
    char buf[3 * sizeof(uintmax_t)];
    char *const buf_end = buf + sizeof buf;
    const char *digits = digits_of(magnitude, conv, buf_end);
    const size_t n = static_cast<size_t>(buf_end - digits);

    const size_t min_digits = precision < 0 ? 1 : static_cast<size_t>(precision);
    size_t zeros = min_digits > n ? min_digits - n : 0;
    // '#' with 'o': the first digit is a zero, added only when there is none.
    if ((s.flags & kAlt) != 0 && conv == 'o' && zeros == 0 && (n == 0 || *digits != '0'))
        zeros = 1;

    char prefix[2];
    size_t prefix_len = 0;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[prefix_len++] = '-';
        else if ((s.flags & kPlus) != 0)
            prefix[prefix_len++] = '+';
        else if ((s.flags & kSpace) != 0)
            prefix[prefix_len++] = ' ';
    } else if ((s.flags & kAlt) != 0 && (conv == 'x' || conv == 'X') && magnitude != 0) {
        prefix[prefix_len++] = '0';
        prefix[prefix_len++] = conv;
    }

    const size_t body = prefix_len + zeros + n;
    const size_t pad = width > body ? width - body : 0;
    if ((s.flags & kLeft) != 0) {
        out.put(prefix, prefix_len);
        out.fill('0', zeros);
        out.put(digits, n);
        out.fill(' ', pad);
    } else if ((s.flags & kZero) != 0 && precision < 0) {
        out.put(prefix, prefix_len);
        out.fill('0', zeros + pad);
        out.put(digits, n);
    } else {
        out.fill(' ', pad);
        out.put(prefix, prefix_len);
        out.fill('0', zeros);
        out.put(digits, n);
    }
}

void put_padded(out_text &out, bool left, size_t width, const char *s, size_t n) {
    const size_t pad = width > n ? width - n : 0;
    if (!left)
        out.fill(' ', pad);
    out.put(s, n);
    if (left)
        out.fill(' ', pad);
}

intmax_t signed_argument(length len, va_list &ap) {
    switch (len) {
    case length::hh:
        return static_cast<signed char>(va_arg(ap, int));
    case length::h:
        return static_cast<short>(va_arg(ap, int));
    case length::none:
        return va_arg(ap, int);
    case length::l:
        return va_arg(ap, long);
    case length::ll:
        return va_arg(ap, long long);
    case length::z:
        return va_arg(ap, ssize_t);
    case length::j:
        return va_arg(ap, intmax_t);
    case length::t:
        return va_arg(ap, ptrdiff_t);
    }
    return 0;
}

uintmax_t unsigned_argument(length len, va_list &ap) {
    switch (len) {
    case length::hh:
        return static_cast<unsigned char>(va_arg(ap, unsigned));
    case length::h:
        return static_cast<unsigned short>(va_arg(ap, unsigned));
    case length::none:
        return va_arg(ap, unsigned);
    case length::l:
        return va_arg(ap, unsigned long);
    case length::ll:
        return va_arg(ap, unsigned long long);
    case length::z:
        return va_arg(ap, size_t);
    case length::j:
        return va_arg(ap, uintmax_t);
    case length::t:
        return static_cast<size_t>(va_arg(ap, ptrdiff_t));
    }
    return 0;
}

// One conversion with its arguments; false when they make it the C
// library's after all (a null text, a width out of bounds).
bool run_conversion(out_text &out, const step &s, va_list &ap) {
    size_t width = static_cast<size_t>(s.width);
    bool left = (s.flags & kLeft) != 0;
    if ((s.flags & kStarWidth) != 0) {
        const int w = va_arg(ap, int);
        if (w < -kFieldMax || w > kFieldMax)
            return false;
        // A negative width is a '-' flag and its magnitude.
        left = left || w < 0;
        width = static_cast<size_t>(w < 0 ? -w : w);
    }
    int32_t precision = s.precision;
    if ((s.flags & kStarPrecision) != 0) {
        const int p = va_arg(ap, int);
        if (p > kFieldMax)
            return false;
        precision = p < 0 ? -1 : p; // a negative one is none
    }
    step adjusted = s;
    if (left)
        adjusted.flags |= kLeft;

    switch (s.what) {
    case kind::integer:
        if (s.conv == 'd' || s.conv == 'i') {
            const intmax_t v = signed_argument(s.len, ap);
            put_integer(out, adjusted, width, precision,
                        v < 0 ? 0 - static_cast<uintmax_t>(v) : static_cast<uintmax_t>(v), v < 0);
        } else {
            put_integer(out, adjusted, width, precision, unsigned_argument(s.len, ap), false);
        }
        return true;
    case kind::text: {
        const char *text = va_arg(ap, const char *);
        if (text == nullptr)
            return false; // "(null)" or nothing, by the precision: the C library's rule
        const size_t n =
            precision < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(precision));
        put_padded(out, left, width, text, n);
        return true;
    }
    case kind::character: {
        const char c = static_cast<char>(va_arg(ap, int));
        out.zero_inside = out.zero_inside || c == '\0';
        put_padded(out, left, width, &c, 1);
        return true;
    }
    case kind::pointer: {
        const void *p = va_arg(ap, const void *);
        if (p == nullptr) {
            out.put("(nil)", 5);
            return true;
        }
        step hex = s;
        hex.conv = 'x';
        hex.flags = kAlt;
        put_integer(out, hex, 0, -1, reinterpret_cast<uintptr_t>(p), false);
        return true;
    }
    case kind::percent:
        out.put("%", 1);
        return true;
    case kind::end:
    case kind::plain_int:
    case kind::plain_text:
    case kind::wide_int:
    case kind::sized_text:
        break;
    }
    return false;
}

// Runs the steps; false when the arguments send the format to the C library.
// With Slack the literal runs lie in a copy of the format with kSlack bytes
// of room behind.  The common steps write through a local pointer and
// fixed-size moves while the buffer has room for them; anything else goes
// through out.
template <bool Slack> bool run(const program &p, out_text &out, va_list &ap) {
    char *at = out.at;
    char *const end = out.end;
    // Room for a fixed-size move of padding and then of a piece.
    auto roomy = [&at, end] { return static_cast<size_t>(end - at) >= 2 * kSlack; };
    // A piece after pad blanks: the blanks in one fixed-size move while the
    // buffer has room, and the piece too when kSlack bytes can be read
    // behind it (slack); else through out.
    auto put_right_aligned = [&](const char *piece, size_t n, size_t pad, bool slack) {
        if (roomy() && pad <= kSlack && (slack || n <= static_cast<size_t>(end - at) - kSlack)) {
            memset(at, ' ', kSlack);
            at += pad;
            memcpy(at, piece, slack ? kSlack : n);
            at += n;
        } else {
            out.at = at;
            out.fill(' ', pad);
            out.put(piece, n);
            at = out.at;
        }
    };
    for (const step *s = p.steps, *const last = p.steps + p.count; s != last; ++s) {
        const char *literal = s->literal;
        const size_t literal_len = s->literal_len;
        if (Slack && literal_len <= kSlack && roomy()) {
            memcpy(at, literal, kSlack);
            at += literal_len;
        } else {
            out.at = at;
            out.put(literal, literal_len);
            at = out.at;
        }
        switch (s->what) {
        case kind::end:
            out.at = at;
            return true;
        case kind::plain_int:
        case kind::wide_int: {
            char buf[12 + kSlack];
            const char *digits = int_digits(va_arg(ap, int), buf + 12);
            const size_t n = static_cast<size_t>(buf + 12 - digits);
            const size_t width = s->what == kind::wide_int ? static_cast<size_t>(s->width) : 0;
            put_right_aligned(digits, n, width > n ? width - n : 0, true);
            break;
        }
        case kind::plain_text:
        case kind::sized_text: {
            const char *t = va_arg(ap, const char *);
            if (t == nullptr) {
                out.at = at;
                return false;
            }
            const size_t n =
                s->precision < 0 ? strlen(t) : strnlen(t, static_cast<size_t>(s->precision));
            const size_t width = static_cast<size_t>(s->width);
            put_right_aligned(t, n, width > n ? width - n : 0, false);
            break;
        }
        default:
            out.at = at;
            if (!run_conversion(out, *s, ap))
                return false;
            at = out.at;
            break;
        }
    }
    out.at = at;
    return false;
}

// A format this thread used, with its steps; the text is kept to tell
// whether the same address still holds the same format.
// Plain data, so a thread's copies start zeroed without a constructor.
struct kept_format {
    const char *fmt;
    bool ours; /* false: the C library's */
    char text[kKeptFormatMax + kSlack];
    program steps;
};

// Initial-exec: the stand-in is linked, never loaded later, so a thread's
// formats are reached without a call.
thread_local kept_format t_kept[kKeptFormats] __attribute__((tls_model("initial-exec")));

kept_format &kept_slot(const char *fmt) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(fmt);
    return t_kept[((a >> 3) ^ (a >> 11)) % kKeptFormats];
}

// Formats fmt when its steps are ours: from this thread's kept formats, or
// compiled for this call; false when the C library must.
bool format_ours(const char *fmt, out_text &out, va_list &ap) {
    kept_format &k = kept_slot(fmt);
    if (k.fmt != fmt || strcmp(k.text, fmt) != 0) {
        const size_t len = strlen(fmt);
        if (len >= kKeptFormatMax) {
            program scratch;
            return compile(fmt, fmt, scratch) && run<false>(scratch, out, ap);
        }
        memcpy(k.text, fmt, len + 1);
        k.fmt = fmt;
        k.ours = compile(fmt, k.text, k.steps);
    }
    return k.ours && run<true>(k.steps, out, ap);
}

} // namespace

int alog_vformat(char *buf, size_t size, const char *fmt, va_list ap, size_t *text_len) {
    // Ours to consume; ap stays whole for the C library.
    va_list args;
    va_copy(args, ap);
    out_text out{buf, buf + size - 1, buf};
    const bool ours = format_ours(fmt, out, args);
    va_end(args);
    const size_t total = out.total();
    if (ours && total <= INT_MAX) {
        *out.at = '\0';
        if (text_len != nullptr)
            *text_len = out.zero_inside ? strlen(buf) : static_cast<size_t>(out.at - buf);
        return static_cast<int>(total);
    }
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    const int n = vsnprintf(buf, size, fmt, ap);
    if (text_len != nullptr)
        *text_len = n >= 0 ? strlen(buf) : 0;
    return n;
}

int alog_vformat(char *buf, size_t size, const char *fmt, va_list ap) {
    return alog_vformat(buf, size, fmt, ap, nullptr);
}

long alog_format_fallbacks(void) {
    return g_fallbacks.load(std::memory_order_relaxed);
}
