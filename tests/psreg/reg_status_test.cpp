// The registration field number reader: it reads what strtoul reads in base
// 10 and keeps 32 bits of it, for every form a modem or a fault may send.
#include "psreg/reg_status.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(RegFieldNumber, ReadsAsStrtoulInBase10KeptIn32Bits) {
    const char *const fields[] = {
        "0",
        "5",
        "007",
        "12abc",
        "1,2",
        "",
        "abc",
        "+",
        "-",
        "+5",
        "-1",
        "-5",
        " -0",
        " \t\n\v\f\r7",
        "\x01"
        "7",
        "4294967295",
        "4294967296",
        "4294967298",
        "18446744073709551615",
        "18446744073709551616",
        "99999999999999999999999",
        "-18446744073709551615",
        "-18446744073709551616",
        "1844674407370955161",
        "18446744073709551609",
    };
    for (const char *field : fields) {
        SCOPED_TRACE(std::string("\"") + field + "\"");
        EXPECT_EQ(nwmngr_reg_field_number(field),
                  static_cast<uint32_t>(strtoul(field, nullptr, 10)));
    }
    EXPECT_EQ(nwmngr_reg_field_number(nullptr), 0u);
}

} // namespace
