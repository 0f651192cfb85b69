/*
 * The log stand-in's message formatter: vsnprintf's output, byte for byte,
 * without the C library's cost for the conversions that log lines use.
 *
 * Done here: %d %i %u %x %X %o with the flags "-+ #0", a width and a
 * precision (numbers or '*') and the lengths hh h l ll z j t; %c and %s with
 * '-', a width and (for %s) a precision; %p alone; "%%".  Any other format
 * (floating point, %n, %m, wide characters, positional arguments, a null
 * %s, ...) is handed whole to vsnprintf, so the text is always the C
 * library's.  Allocates nothing.
 */
#pragma once

#include <stdarg.h>
#include <stddef.h>

/* As vsnprintf(buf, size, fmt, ap) with size > 0: the text, cut to size - 1
 * bytes, and a zero; the result is the length of the whole text, or
 * negative when vsnprintf refuses the format.  Unlike vsnprintf it may also
 * change the bytes between the zero and buf + size. */
int alog_vformat(char *buf, size_t size, const char *fmt, va_list ap);
/* The same; *text_len is then strlen(buf), known without reading it again. */
int alog_vformat(char *buf, size_t size, const char *fmt, va_list ap, size_t *text_len);

/* How many formats went to vsnprintf so far (for the formatter's tests). */
long alog_format_fallbacks(void);
