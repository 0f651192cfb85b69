// The answer-field number reader, for every form a modem or a fault may
// send: every number that fits a 32-bit word reads as strtoul's low 32 bits
// did; every other saturates instead of wrapping.
#include "base/field_number.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

TEST(FieldNumber, ThirtyTwoBitNumbersReadAsStrtoulInBase10) {
    const char *const fields[] = {
        "0",
        "5",
        "42",
        "9\r",
        "12 ",
        "99\"",
        "123",
        "007",
        "12abc",
        "1,2",
        "",
        "abc",
        ",5",
        "+",
        "-",
        "+5",
        "-0",
        " -0",
        " \t\n\v\f\r7",
        // A control byte, then 7: an octal escape ends after three digits.
        "\0017",
        "1\r\n",
        "2147483647",
        "2147483648",
        "3000000000x",
        "4294967294",
        "4294967295",
        "-1",
        "-5",
        "-2147483647",
        " \t-2147483648",
    };
    for (const char *field : fields) {
        SCOPED_TRACE(std::string("\"") + field + "\"");
        EXPECT_EQ(nwmngr_field_number(field), static_cast<uint32_t>(strtoul(field, nullptr, 10)));
    }
    EXPECT_EQ(nwmngr_field_number(nullptr), 0u);
}

TEST(FieldNumber, OtherNumbersSaturate) {
    // With what they read as before: strtoul's low 32 bits.
    const struct {
        const char *field;
        uint32_t wrapped;
    } cases[] = {
        {.field = "4294967296", .wrapped = 0},
        {.field = "4294967297", .wrapped = 1}, // a registered status
        {.field = "4294967298", .wrapped = 2},
        {.field = "4294967301", .wrapped = 5}, // a roaming one
        {.field = "-4294967291", .wrapped = 5},
        {.field = "-4294967295", .wrapped = 1},
        {.field = "-2147483649", .wrapped = 0x7FFFFFFF},
        {.field = "1844674407370955161", .wrapped = 0x99999999},
        {.field = "18446744073709551609", .wrapped = 0xFFFFFFF9},
        {.field = "18446744073709551615", .wrapped = 0xFFFFFFFF},
        {.field = "18446744073709551616", .wrapped = 0xFFFFFFFF},
        {.field = "18446744073709551617", .wrapped = 0xFFFFFFFF},
        {.field = "-18446744073709551615", .wrapped = 1},
        {.field = "-18446744073709551616", .wrapped = 0xFFFFFFFF},
        {.field = "99999999999999999999999", .wrapped = 0xFFFFFFFF},
        {.field = "-99999999999999999999999", .wrapped = 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(static_cast<uint32_t>(strtoul(c.field, nullptr, 10)), c.wrapped);
        EXPECT_EQ(nwmngr_field_number(c.field), 0xFFFFFFFFu);
    }
}

// A field seen as a view into the line reads as that field alone would,
// whatever the line holds after it: more digits, or white space and a
// number on the next line, which strtoul would go on into.
TEST(FieldNumber, AViewReadsOnlyItsField) {
    const char *const fields[] = {"",   "7",    "42",         "007", "12 ",  "\t",
                                  " ",  "+",    "-",          "-1",  "4294", "429496729",
                                  "\r", "1A2B", "4294967295", "\"5"};
    for (const char *field : fields) {
        for (const char *after : {"9", "0000000000", "\r\n5", " 7", ",3", ""}) {
            SCOPED_TRACE(std::string("\"") + field + "\" then \"" + after + "\"");
            const std::string line = std::string(field) + after;
            EXPECT_EQ(nwmngr_field_number(std::string_view(line).substr(0, strlen(field))),
                      nwmngr_field_number(field));
        }
    }
    EXPECT_EQ(nwmngr_field_number(std::string_view()), 0u);
}

} // namespace
