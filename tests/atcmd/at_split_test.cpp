// Field splitting and registration-line picking on texts as modems send them.
#include "atcmd/at_split.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/tafe.h"
#include "platform/log/log_host.h"

namespace {

using namespace std::string_literals;

// One text run through both split forms: nwmngr_split_argv, which cuts the text in place, and
// nwmngr_split_fields, which only reads it. The size of fields is also the expected count, so an
// empty list expects 0.
struct split_case {
    const char *name;
    std::string text;
    // At most 8 in this table, because both tests offer ten entries; a case with a limit above ten
    // needs larger arrays there.
    int32_t max_fields;
    std::vector<std::string> fields;
    // The whole text after the call, terminator included, where the bytes
    // left in place matter.
    std::optional<std::string> text_after = std::nullopt;
};

// Texts with zeros inside need the s suffix, because a plain literal would end at its first zero
// when made into a string. Before a digit the zero is written with three octal digits, so that the
// digit isn't taken into the escape. In the first case the space and the comma after 2 both become
// zeros, while the space before it stays and the field starts behind it.
const split_case kSplitCases[] = {
    {.name = "spaces around fields",
     .text = "1, 2 ,3",
     .max_fields = 8,
     .fields = {"1", "2", "3"},
     .text_after = "1\0 2\0\0003\0"s},
    {.name = "quoted fields lose their quotes",
     .text = "2,\"1A2B\",\"01C3\",7",
     .max_fields = 8,
     .fields = {"2", "1A2B", "01C3", "7"}},
    {.name = "empty middle field", .text = "a,,b", .max_fields = 8, .fields = {"a", "", "b"}},
    {.name = "empty first field", .text = ",a", .max_fields = 8, .fields = {"", "a"}},
    {.name = "comma at the very end opens nothing", .text = "a,", .max_fields = 8, .fields = {"a"}},
    {.name = "space after the last comma opens an empty field",
     .text = "a, ",
     .max_fields = 8,
     .fields = {"a", ""}},
    {.name = "spaces only", .text = "   ", .max_fields = 8, .fields = {""}},
    {.name = "comma strips trailing spaces, the end keeps them",
     .text = "a ,b ",
     .max_fields = 8,
     .fields = {"a", "b "}},
    {.name = "characters after a closing quote are dropped",
     .text = "\"ab\"xy,c",
     .max_fields = 8,
     .fields = {"ab", "c"}},
    {.name = "unterminated quote runs to the end",
     .text = "\"ab,c",
     .max_fields = 8,
     .fields = {"ab,c"}},
    {.name = "comma inside quotes stays",
     .text = "\"a,b\",c",
     .max_fields = 8,
     .fields = {"a,b", "c"}},
    {.name = "quote inside an unquoted field is ordinary",
     .text = "a\"b,c",
     .max_fields = 8,
     .fields = {"a\"b", "c"}},
    {.name = "empty quoted field", .text = "\"\",x", .max_fields = 8, .fields = {"", "x"}},
    {.name = "closing quote at the end", .text = "\"ab\"", .max_fields = 8, .fields = {"ab"}},
    {.name = "spaces around a quoted field",
     .text = "1 , \"x\" ,2",
     .max_fields = 8,
     .fields = {"1", "x", "2"}},
    {.name = "largest number reached leaves the rest",
     .text = "1,2,3",
     .max_fields = 2,
     .fields = {"1", "2"},
     .text_after = "1\0002\0003\0"s},
    {.name = "largest number reached after a quoted field",
     .text = "\"a\",\"b\"",
     .max_fields = 1,
     .fields = {"a"},
     .text_after = "\"a\0,\"b\"\0"s},
    {.name = "empty text", .text = "", .max_fields = 8, .fields = {}},
    {.name = "no field wanted still cuts the line",
     .text = "1,2\r\nOK",
     .max_fields = 0,
     .fields = {},
     .text_after = "1,2\0\nOK\0"s},
    {.name = "line break ends the text",
     .text = "2,1\r\nOK",
     .max_fields = 8,
     .fields = {"2", "1"}},
    {.name = "line feed alone ends the text", .text = "a\nb,c", .max_fields = 8, .fields = {"a"}},
    {.name = "leading tab belongs to the field",
     .text = "\t1,2",
     .max_fields = 8,
     .fields = {"\t1", "2"}},
    {.name = "largest number reached still cuts the line",
     .text = "1,2\r\n3",
     .max_fields = 1,
     .fields = {"1"},
     .text_after = "1\0002\0\n3\0"s},
    {.name = "line break ends an open quote",
     .text = "\"ab\r\ncd\"",
     .max_fields = 8,
     .fields = {"ab"},
     .text_after = "\"ab\0\ncd\"\0"s},
    {.name = "comma after the line break opens nothing",
     .text = "\"ab\"x\n,c",
     .max_fields = 8,
     .fields = {"ab"},
     .text_after = "\"ab\0x\0,c\0"s},
    {.name = "spaces up to the line break are an empty field",
     .text = "a, \r\n",
     .max_fields = 8,
     .fields = {"a", ""},
     .text_after = "a\0 \0\n\0"s},
};

// Both tests take the same table, which holds the two forms to the same rules for quotes, spaces,
// limits and line breaks.
class SplitArgv : public testing::TestWithParam<split_case> {};

TEST_P(SplitArgv, FieldsInPlaceWithinTheText) {
    const split_case &c = GetParam();

    // 0xFF after the text's zero shows any write past it.
    char buf[128];
    memset(buf, 0xFF, sizeof(buf));
    // Leaves room for the text, its zero and at least one guard byte; a longer case would make the
    // copy below overrun the buffer.
    ASSERT_LT(c.text.size() + 1, sizeof(buf));
    memcpy(buf, c.text.c_str(), c.text.size() + 1);

    // Each entry starts out pointing at this char, which lies outside buf, so an entry the call
    // didn't write can't be mistaken for a field.
    char sentinel = 0;
    char *argv[10];
    for (char *&a : argv)
        a = &sentinel;

    int32_t count = nwmngr_split_argv(buf, c.max_fields, argv);

    // Fatal, because the loop below indexes c.fields by this count.
    ASSERT_EQ(count, static_cast<int32_t>(c.fields.size()));
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_GE(argv[i], buf) << "field " << i;
        // The bound includes the text's own zero, since an empty last field, as in "a, ", may
        // point right at it.
        ASSERT_LE(argv[i], buf + c.text.size()) << "field " << i;
        EXPECT_EQ(std::string(argv[i]), c.fields[i]) << "field " << i;
    }
    for (size_t i = count; i < std::size(argv); ++i) {
        EXPECT_EQ(argv[i], &sentinel) << "entry " << i << " beyond the count was written";
    }
    for (size_t i = c.text.size() + 1; i < sizeof(buf); ++i)
        ASSERT_EQ(static_cast<unsigned char>(buf[i]), 0xFF) << "write past the text at " << i;
    // Compared by length, not as a C string, because the zeros inside are what is checked. With a
    // limit of 1, a quoted first field has its closing quote replaced by a zero while the comma
    // after it stays.
    if (c.text_after) {
        EXPECT_EQ(std::string(buf, c.text.size() + 1), *c.text_after);
    }
}

// The view form gives the same fields and leaves the text as it was.
TEST_P(SplitArgv, ViewsOfTheSameFieldsLeaveTheText) {
    const split_case &c = GetParam();
    const std::string text = c.text;
    std::string_view views[10];
    // Here the span's length is the field limit, so it must not exceed the array. A limit of 0
    // gives an empty span, and the count must then be 0.
    ASSERT_LE(c.max_fields, 10);
    const int32_t count = nwmngr_split_fields(
        text.c_str(), std::span<std::string_view>(views, static_cast<size_t>(c.max_fields)));

    EXPECT_EQ(text, c.text);
    ASSERT_EQ(count, static_cast<int32_t>(c.fields.size()));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(views[i], c.fields[i]) << "field " << i;
        // Empty fields must point into the text too: a default view holds a null pointer and would
        // fail here.
        EXPECT_GE(views[i].data(), text.c_str()) << "field " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitArgv, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<split_case> &info) {
                             // Test names may hold only letters, digits and underscores, so each
                             // other character becomes an underscore: "comma, end" would give
                             // "comma__end". Two case names must therefore differ in more than
                             // punctuation.
                             std::string n;
                             for (const char *p = info.param.name; *p; ++p)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

struct urc_case {
    const char *name;
    std::string response;
    const char *line; // null: no registration line
};

// The expected line starts at its prefix, even in the middle of a line, and stops before the first
// CR or LF or at the end of the text. A +CGREG line is taken even when a +CEREG line comes first.
const urc_case kUrcCases[] = {
    {"cgreg_between_line_breaks", "\r\n+CGREG: 2,1\r\n\r\nOK\r\n", "+CGREG: 2,1"},
    {"cgreg_wins_over_earlier_cereg", "\r\n+CEREG: 2,1\r\n+CGREG: 2,5,\"1A2B\"\r\nOK\r\n",
     "+CGREG: 2,5,\"1A2B\""},
    {"cereg_alone", "+CEREG: 1,\"00C3\"\nOK", "+CEREG: 1,\"00C3\""},
    {"line_without_break", "+CGREG: 1", "+CGREG: 1"},
    {"prefix_inside_a_line", "x+CGREG: 0\r", "+CGREG: 0"},
    {"ok_alone", "OK", nullptr},
    {"empty", "", nullptr},
    {"other_code", "\r\n+COPS: 0,2,\"46000\"\r\nOK\r\n", nullptr},
};

class UrcRawData : public testing::TestWithParam<urc_case> {};

// The line is a view into the text, which stays as it was; without one, an
// error line quotes the whole text.
TEST_P(UrcRawData, PicksTheRegistrationLineAndLeavesTheText) {
    const urc_case &c = GetParam();
    const std::string text = c.response;

    alog_capture_start();
    const std::optional<std::string_view> line = get_the_urc_raw_data(std::string_view(text));
    std::vector<alog_line> lines = alog_capture_take();

    EXPECT_EQ(text, c.response);
    if (c.line != nullptr) {
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
        EXPECT_GE(line->data(), text.data());
        // A line that is found logs nothing. The message is built only when this check fails, and
        // then lines has a first element to show.
        EXPECT_TRUE(lines.empty()) << lines.front().msg;
        return;
    }
    EXPECT_FALSE(line.has_value());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(alog_prio_letter(lines[0].prio), 'E');
    // The search stops after the second opening bracket, so what the log adds there is left open.
    // For the empty response the quoted part is just a pair of brackets.
    EXPECT_NE(lines[0].msg.find("[NWMNGR] can't parse the string (" + c.response + ")("),
              std::string::npos)
        << lines[0].msg;
}

INSTANTIATE_TEST_SUITE_P(Responses, UrcRawData, testing::ValuesIn(kUrcCases),
                         [](const testing::TestParamInfo<urc_case> &info) {
                             return std::string(info.param.name);
                         });

// A null text counts as no fields: the result is 0, nothing is logged and the entries of argv keep
// their values.
TEST(AtTextOperations, NoTextGivesNoField) {
    char sentinel = 0;
    char *argv[2] = {&sentinel, &sentinel};
    alog_capture_start();
    EXPECT_EQ(nwmngr_split_argv(nullptr, 2, argv), 0);
    EXPECT_TRUE(alog_capture_take().empty());
    EXPECT_EQ(argv[0], &sentinel);
    EXPECT_EQ(argv[1], &sentinel);
}

} // namespace
