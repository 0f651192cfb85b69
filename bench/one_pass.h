// The baseline that parser benchmarks are measured against: one pass over
// the text that ends a field at every ':' and ',' and stores where each
// field starts.  No parser that reads the same fields can do much less.
#pragma once

#include <stddef.h>

// The number of fields; at most max pointers are stored in fields.
size_t one_pass_split(const char *text, const char **fields, size_t max);
