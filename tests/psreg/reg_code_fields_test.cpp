// A registration code's fields read where the line lies: the same fields,
// and the same status, as the split in place of the line's private copy
// that the handler once made (from the eighth character, the ninth for
// "+C5GREG", at most four fields), with the line left as it came.
#include "psreg/reg_code_fields.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atcmd/at_split.h"
#include "base/field_number.h"

namespace {

struct split_copy {
    std::vector<std::string> fields;
    uint32_t status = 0;
};

// The design's way: a private copy, split in place.
split_copy split_a_copy(const std::string &line) {
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back('\0');
    const size_t params = line.compare(0, 7, "+C5GREG") == 0 ? 8 : 7;
    char *argv[PS_REG_CODE_MAX_FIELDS] = {};
    const int32_t argc = nwmngr_split_after(copy.data(), params, PS_REG_CODE_MAX_FIELDS, argv);
    split_copy s;
    for (int32_t i = 0; i < argc; i++)
        s.fields.emplace_back(argv[i]);
    s.status = argc > 0 ? nwmngr_field_number(argv[0]) : 0;
    return s;
}

TEST(RegCodeFields, TheFieldsOfASplitCopyWithTheLineUntouched) {
    const char *const lines[] = {
        "+CGREG: 1",
        "+CEREG: 5,\"B2C1\",\"081F6A02\",7",
        "+CGREG: 3,\"1A2B\",\"01C3E4F5\",7,\"3F\",0,11", // more fields than taken
        "+CGREG: 01,\"001A\",\"0000C3E4\",02",
        "+CGREG: 1 , \"1A2B\" , \"01C3E4F5\" , 7",
        "+CGREG:  2 ,\"FFFE\",\"0FFFFFFF\",2  ",
        "+CGREG:2,\"FFFE\"",
        "+CGREG: 1,1A2B,01C3E4F5,7",
        "+CGREG: 0,,,",
        "+CGREG: 1, ",
        "+CGREG: 1,\"1A2B\",\"01C3E4F5\",7\r\n",
        "+CGREG: 1,\"1A2B\r\n\",7", // a line break inside quotes ends the line
        "+CGREG: 1\r\n+CEREG: 5",   // two codes: the first line only
        "+CGREG: 0\n5",
        "+CGREG: \t\r\n5", // a status that ends at the line break
        "+CGREG: \t5",
        "+CGREG: \"5", // no closing quote
        "+CGREG: -1",
        "+CGREG:    ",
        "+CGREG:",
        "+CGREG",
        "+CGREGX: 1", // a longer name: split from the eighth all the same
        "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"",
        "+C5GREG:5",
        "+C5GRE",
        "",
    };
    for (const char *text : lines) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const std::string before = text;
        reg_code_fields fields;
        fields.argc = -1;
        ASSERT_TRUE(nwmngr_reg_code_fields(text, fields));
        const split_copy want = split_a_copy(before);
        std::vector<std::string> got;
        for (int32_t i = 0; i < fields.argc; i++)
            got.emplace_back(fields.argv[static_cast<size_t>(i)]);
        EXPECT_EQ(got, want.fields);
        EXPECT_EQ(nwmngr_reg_code_status(fields), want.status);
        EXPECT_EQ(text, before);
    }
}

// The private copy held the largest code text the modem manager delivers;
// a longer line is refused whole, as it was then.
TEST(RegCodeFields, ALineTheCopyCouldNotHoldIsRefused) {
    const std::string longest = "+CGREG: 5," + std::string(ATCMD_URC_TEXT_MAX - 1 - 10, 'A');
    ASSERT_EQ(longest.size(), PS_REG_CODE_MAX_CHARS);
    reg_code_fields fields;
    ASSERT_TRUE(nwmngr_reg_code_fields(longest.c_str(), fields));
    EXPECT_EQ(fields.argc, 2);
    EXPECT_EQ(nwmngr_reg_code_status(fields), 5u);

    const std::string too_long = longest + "A";
    fields.argc = -1;
    EXPECT_FALSE(nwmngr_reg_code_fields(too_long.c_str(), fields));
    EXPECT_EQ(fields.argc, 0);
    fields.argc = -1;
    EXPECT_FALSE(nwmngr_reg_code_fields(nullptr, fields));
    EXPECT_EQ(fields.argc, 0);
}

} // namespace
