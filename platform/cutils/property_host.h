/*
 * Host-only side of the property store stand-in (property_get itself is
 * declared in base/tafe.h).  Keeps the device's limits:
 * a value must fit PROPERTY_VALUE_MAX with its zero, and an empty value is
 * the same as an unset key.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0; -1 when the key is empty or too long or the value too long.  An empty
 * or null value unsets the key.  A key is at most 255 characters of
 * letters, digits and "_-.@:", with dots only between parts (the device's
 * rule for legal names); a value at most PROPERTY_VALUE_MAX - 1 (91). */
int property_set(const char *key, const char *value);
/* 1 when the first len bytes of name are a key property_set and
 * property_load_file accept, 0 otherwise; for callers that check a name
 * before they set it. */
int property_name_legal(const char *name, size_t len);
/* Limits of a property file: a regular file (not a device or a FIFO) of at
 * most 1 MiB, lines of at most 4096 bytes, at most 8192 key=value lines. */
#define PROPERTY_FILE_SIZE_MAX 1048576
#define PROPERTY_FILE_LINE_MAX 4096
#define PROPERTY_FILE_ASSIGNMENTS_MAX 8192

/* Loads "key=value" lines as build.prop has them (comments, blank lines).
 * The number of properties set, or -1 when the file cannot be read, breaks a
 * limit above or a line is malformed; then *bad_line (if given) is its
 * number, 0 for a file that cannot be read or is too large.
 * Blank around key and value is trimmed; a line whose first character
 * past blanks is '#' is a comment; later lines win.  A malformed line is
 * one without '=', with an illegal key or with a value too long; the file
 * is read whole first, so a malformed one sets nothing.  The count is that
 * of the key=value lines (an empty value unsets its key). */
int property_load_file(const char *path, int *bad_line);
/* The same, with why it failed in *reason (a static text: "malformed
 * property line (no '=')", "not a regular file", strerror's text, ...). */
int property_load_file_report(const char *path, int *bad_line, const char **reason);
void property_clear_all(void);

#ifdef __cplusplus
}
#endif
