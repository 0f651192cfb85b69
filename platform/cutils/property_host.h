/*
 * Host-only side of the property store stand-in.  Keeps the device's limits:
 * a value must fit PROPERTY_VALUE_MAX with its zero, and an empty value is
 * the same as an unset key.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* 0; -1 when the key is empty or too long or the value too long.  An empty
 * or null value unsets the key. */
int property_set(const char *key, const char *value);
/* Loads "key=value" lines as build.prop has them (comments, blank lines).
 * The number of properties set, or -1 when the file cannot be read or a line
 * is malformed; then *bad_line (if given) is its number, 0 for an unreadable file. */
int property_load_file(const char *path, int *bad_line);
void property_clear_all(void);

#ifdef __cplusplus
}
#endif
