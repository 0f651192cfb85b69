// printf-style formatting for the log stand-in.  Every conversion handled
// here prints what glibc's vsnprintf prints; a format that needs anything
// more goes to vsnprintf whole, from its first byte, so a line is never
// made of two formatters' pieces.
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

std::atomic<long> g_fallbacks{0};

// The text written so far: at most room more bytes fit before the zero, and
// total counts what the whole text would take.
struct out_text {
    char *at;
    size_t room;
    size_t total = 0;

    void put(const char *s, size_t n) {
        const size_t k = n < room ? n : room;
        memcpy(at, s, k);
        at += k;
        room -= k;
        total += n;
    }
    void fill(char c, size_t n) {
        const size_t k = n < room ? n : room;
        memset(at, c, k);
        at += k;
        room -= k;
        total += n;
    }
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

struct conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    size_t width = 0;
    int precision = -1; /* none */
    length len = length::none;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal field; false when it is too large to be ours.
bool read_number(const char *&f, int *out) {
    int n = 0;
    for (; is_digit(*f); ++f) {
        n = n * 10 + (*f - '0');
        if (n > kFieldMax)
            return false;
    }
    *out = n;
    return true;
}

// Width on one side, sign and base prefix, the precision's zeros, the digits.
void put_integer(out_text &out, const conversion &c, char conv, uintmax_t magnitude,
                 bool negative) {
    const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char *alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[3 * sizeof(uintmax_t)];
    size_t n = 0;
    for (uintmax_t v = magnitude; v != 0; v /= base)
        digits[sizeof digits - ++n] = alphabet[v % base];

    const size_t min_digits = c.precision < 0 ? 1 : static_cast<size_t>(c.precision);
    size_t zeros = min_digits > n ? min_digits - n : 0;
    // '#' with 'o': the first digit is a zero, added only when there is none.
    if (c.alt && conv == 'o' && zeros == 0 && (n == 0 || digits[sizeof digits - n] != '0'))
        zeros = 1;

    char prefix[2];
    size_t prefix_len = 0;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[prefix_len++] = '-';
        else if (c.plus)
            prefix[prefix_len++] = '+';
        else if (c.space)
            prefix[prefix_len++] = ' ';
    } else if (c.alt && base == 16 && magnitude != 0) {
        prefix[prefix_len++] = '0';
        prefix[prefix_len++] = conv;
    }

    const size_t body = prefix_len + zeros + n;
    const size_t pad = c.width > body ? c.width - body : 0;
    if (c.left) {
        out.put(prefix, prefix_len);
        out.fill('0', zeros);
        out.put(digits + sizeof digits - n, n);
        out.fill(' ', pad);
    } else if (c.zero && c.precision < 0) {
        out.put(prefix, prefix_len);
        out.fill('0', zeros + pad);
        out.put(digits + sizeof digits - n, n);
    } else {
        out.fill(' ', pad);
        out.put(prefix, prefix_len);
        out.fill('0', zeros);
        out.put(digits + sizeof digits - n, n);
    }
}

void put_padded(out_text &out, const conversion &c, const char *s, size_t n) {
    const size_t pad = c.width > n ? c.width - n : 0;
    if (!c.left)
        out.fill(' ', pad);
    out.put(s, n);
    if (c.left)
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

// Formats one conversion that starts behind its '%'; false when it is not
// one of ours (nothing is then known about the rest of the arguments).
bool convert(out_text &out, const char *&f, va_list &ap) {
    conversion c;
    for (;; ++f) {
        if (*f == '-')
            c.left = true;
        else if (*f == '+')
            c.plus = true;
        else if (*f == ' ')
            c.space = true;
        else if (*f == '#')
            c.alt = true;
        else if (*f == '0')
            c.zero = true;
        else
            break;
    }
    if (*f == '*') {
        ++f;
        const int w = va_arg(ap, int);
        if (w < -kFieldMax || w > kFieldMax)
            return false;
        // A negative width is a '-' flag and its magnitude.
        c.left = c.left || w < 0;
        c.width = static_cast<size_t>(w < 0 ? -w : w);
    } else {
        int w = 0;
        if (!read_number(f, &w))
            return false;
        c.width = static_cast<size_t>(w);
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            ++f;
            const int p = va_arg(ap, int);
            if (p > kFieldMax)
                return false;
            c.precision = p < 0 ? -1 : p; // a negative one is none
        } else if (!read_number(f, &c.precision)) {
            return false;
        }
    }
    switch (*f) {
    case 'h':
        c.len = f[1] == 'h' ? length::hh : length::h;
        f += c.len == length::hh ? 2 : 1;
        break;
    case 'l':
        c.len = f[1] == 'l' ? length::ll : length::l;
        f += c.len == length::ll ? 2 : 1;
        break;
    case 'z':
        c.len = length::z;
        ++f;
        break;
    case 'j':
        c.len = length::j;
        ++f;
        break;
    case 't':
        c.len = length::t;
        ++f;
        break;
    default:
        break;
    }

    const char conv = *f++;
    const bool only_left = !c.plus && !c.space && !c.alt && !c.zero;
    switch (conv) {
    case 'd':
    case 'i': {
        const intmax_t v = signed_argument(c.len, ap);
        const uintmax_t magnitude = v < 0 ? 0 - static_cast<uintmax_t>(v) : v;
        put_integer(out, c, conv, magnitude, v < 0);
        return true;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        put_integer(out, c, conv, unsigned_argument(c.len, ap), false);
        return true;
    case 'c': {
        if (!only_left || c.precision >= 0 || c.len != length::none)
            return false;
        const char ch = static_cast<char>(va_arg(ap, int));
        put_padded(out, c, &ch, 1);
        return true;
    }
    case 's': {
        if (!only_left || c.len != length::none)
            return false;
        const char *s = va_arg(ap, const char *);
        if (s == nullptr)
            return false; // "(null)" or nothing, by the precision: the C library's rule
        const size_t n = c.precision < 0 ? strlen(s) : strnlen(s, c.precision);
        put_padded(out, c, s, n);
        return true;
    }
    case 'p': {
        if (!only_left || c.left || c.width != 0 || c.precision >= 0 || c.len != length::none)
            return false;
        const void *p = va_arg(ap, const void *);
        if (p == nullptr) {
            out.put("(nil)", 5);
            return true;
        }
        c.alt = true;
        put_integer(out, c, 'x', reinterpret_cast<uintptr_t>(p), false);
        return true;
    }
    case '%':
        // "%%" alone; anything between the two is the C library's business.
        if (f[-2] != '%')
            return false;
        out.put("%", 1);
        return true;
    default:
        return false;
    }
}

} // namespace

int alog_vformat(char *buf, size_t size, const char *fmt, va_list ap) {
    // Ours to consume; ap stays whole for the C library.
    va_list args;
    va_copy(args, ap);
    out_text out{buf, size - 1};
    const char *f = fmt;
    bool ours = true;
    while (ours) {
        const char *percent = strchrnul(f, '%');
        out.put(f, static_cast<size_t>(percent - f));
        if (*percent == '\0')
            break;
        f = percent + 1;
        ours = convert(out, f, args);
    }
    int result;
    if (ours && out.total <= INT_MAX) {
        *out.at = '\0';
        result = static_cast<int>(out.total);
    } else {
        g_fallbacks.fetch_add(1, std::memory_order_relaxed);
        result = vsnprintf(buf, size, fmt, ap);
    }
    va_end(args);
    return result;
}

long alog_format_fallbacks(void) {
    return g_fallbacks.load(std::memory_order_relaxed);
}
