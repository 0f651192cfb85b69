// The ePDG flag, the operator lookup and the Wi-Fi-calling check over the
// property combinations a device can have.
#include "psreg/op_profile.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "entity/nwmngr.h"
#include "platform/cutils/property_host.h"
#include "platform/log/log_host.h"

namespace {

// Tests here share process-wide state: the property store, the cached flags and g_opid. Clearing
// the properties alone would not be enough, because a flag that was already read keeps its value
// until nwmngr_op_profile_reset, so both are cleared around each test.
class OpProfile : public testing::Test {
  protected:
    void SetUp() override {
        property_clear_all();
        nwmngr_op_profile_reset();
    }
    void TearDown() override {
        property_clear_all();
        nwmngr_op_profile_reset();
    }

    // A null value is passed for an unset property and must be accepted too. The assertion sits in
    // a helper, so a failure marks the test as failed but returns only from here; the test body
    // goes on.
    static void set(const char *key, const char *value) {
        ASSERT_EQ(property_set(key, value), 0) << key;
    }
};

// The message of a debug line, without the function and line decoration.
std::string nwmngr_message(const alog_line &l) {
    // Cuts out the text between the tag and the last '(' of the line: "[NWMNGR] op id 8/8(...)"
    // gives "op id 8/8". Searching for the '(' from the end lets the message itself contain one.
    const std::string tag = "[NWMNGR] ";
    size_t begin = l.msg.find(tag);
    size_t end = l.msg.rfind('(');
    // begin still points at the tag here. The tag holds no '(', so an end past begin is also past
    // the whole tag, and the subtraction below cannot wrap. A line of another shape comes back
    // marked, so the comparison fails with the full text in view.
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return "<undecorated> " + l.msg;
    begin += tag.size();
    return l.msg.substr(begin, end - begin);
}

// The 0 of an unset property is cached like a value that was read, so setting the property later
// changes nothing until the reset.
TEST_F(OpProfile, EpdgFlagUnsetIsZeroAndStaysCached) {
    EXPECT_EQ(nwmngr_is_epdg_support(), 0);
    set("ro.ruv_epdg_support", "1");
    EXPECT_EQ(nwmngr_is_epdg_support(), 0) << "a value set after the first read must not be seen";

    nwmngr_op_profile_reset();
    EXPECT_EQ(nwmngr_is_epdg_support(), 1) << "the reset forgets the cached flag";
}

// The number is returned as it stands, so 2 stays 2, where the 5GS flag below turns it into 1. The
// later "0" is not seen because 2 is already cached.
TEST_F(OpProfile, EpdgFlagKeepsItsValue) {
    set("ro.ruv_epdg_support", "2");
    EXPECT_EQ(nwmngr_is_epdg_support(), 2);
    set("ro.ruv_epdg_support", "0");
    EXPECT_EQ(nwmngr_is_epdg_support(), 2);
}

// persist.nwmngr.c5greg_support: on for a leading number other than 0, read
// once (also -1, unlike the ePDG flag), silent.
TEST_F(OpProfile, FiveGsFlagReadOnceAsAFlag) {
    // The last row shows how the number is read: the leading space is skipped and reading stops at
    // the 'x', which leaves 1. "on" has no leading number and counts as 0.
    const std::pair<const char *, int32_t> cases[] = {
        {nullptr, 0}, {"0", 0}, {"1", 1}, {"2", 1}, {"-1", 1}, {"on", 0}, {" 1x", 1},
    };
    for (const auto &[value, on] : cases) {
        SCOPED_TRACE(value != nullptr ? value : "unset");
        // Without a reset for each row, the 0 cached by the first row would answer for the rest.
        nwmngr_op_profile_reset();
        set("persist.nwmngr.c5greg_support", value);
        // Capture starts before the first read, so the check for silence covers both the read of
        // the property and the cached answer.
        alog_capture_start();
        EXPECT_EQ(nwmngr_is_5gs_reg_support(), on);
        set("persist.nwmngr.c5greg_support", on != 0 ? "0" : "1");
        // The property now holds the opposite setting, so a second read of it would flip the
        // answer. For "-1" this proves that the 1 is kept, although the ePDG flag reads again
        // after -1.
        EXPECT_EQ(nwmngr_is_5gs_reg_support(), on) << "the first read stays";
        EXPECT_TRUE(alog_capture_take().empty());
    }
}

// -1 is returned but does not stay: the next call goes back to the property and gets 1, while 0
// and 2 in the tests above are kept.
TEST_F(OpProfile, EpdgFlagMinusOneIsReadAgain) {
    set("ro.ruv_epdg_support", "-1");
    EXPECT_EQ(nwmngr_is_epdg_support(), -1);
    set("ro.ruv_epdg_support", "1");
    EXPECT_EQ(nwmngr_is_epdg_support(), 1);
}

TEST_F(OpProfile, EpdgFlagWithoutNumberIsZero) {
    set("ro.ruv_epdg_support", "yes");
    EXPECT_EQ(nwmngr_is_epdg_support(), 0);
}

// One set of device properties and what a lookup must make of it. The sources have a fixed order:
// sbp when dsbp is on, else custom, else optr.
struct lookup_case {
    const char *name;
    const char *dsbp; // null: unset
    // The number read from dsbp, not an on/off value: "2" logs 2 and "-1" logs -1, both meaning
    // on, while "on" and an unset property log 0.
    int32_t dsbp_logged;
    // Used only while dsbp is on, and then final: an unset or unreadable value gives -1 without
    // trying custom or optr.
    const char *sbp;
    // Decimal, or hex after a lower-case "0x". Exactly "0" and "0x0" pass the lookup on to optr;
    // "0x00" and "0X10" also read as 0 but are taken as the answer, so the text decides, not the
    // number.
    const char *custom;
    // The number follows an upper-case "OP", and a sign is allowed: "OP+7" gives 7, "op07" gives
    // -1.
    const char *optr;
    // Expected in g_opid and from nwmngr_get_sbpid; -1 when the chosen source yields no number.
    int32_t id;
    int32_t wfc;
    // Holds the property text unchanged, then the id and the property it came from. " +8"
    // therefore shows as "op id  +8/8" with two spaces.
    std::string op_line;
};

// Expected for numbers beyond 32 bits, which must clamp and not wrap. Cut to its low 32 bits,
// 0xFFFFFFFFFF would become -1 and look like a failed lookup.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Rows on precedence give the unused sources other numbers. In the first, sbp, custom and optr
// stand for 8, 16 and 7, all of them listed, so wfc would be 1 for any of them and only the id and
// the log line show which was used. Names must be unique and hold only letters, digits and
// underscores, as they become test names.
const lookup_case kLookupCases[] = {
    {.name = "dsbp_sbp_8",
     .dsbp = "1",
     .dsbp_logged = 1,
     .sbp = "8",
     .custom = "0x10",
     .optr = "OP07",
     .id = 8,
     .wfc = 1,
     .op_line = "op id 8/8 from persist.radio.sim.sbp"},
    {.name = "dsbp_sbp_empty_reads_nothing_else",
     .dsbp = "1",
     .dsbp_logged = 1,
     .sbp = nullptr,
     .custom = "0x10",
     .optr = "OP07",
     .id = -1,
     .wfc = 0,
     .op_line = "op id /-1 from persist.radio.sim.sbp"},
    {.name = "dsbp_sbp_not_a_number",
     .dsbp = "1",
     .dsbp_logged = 1,
     .sbp = "abc",
     .custom = nullptr,
     .optr = "OP07",
     .id = -1,
     .wfc = 0,
     .op_line = "op id abc/-1 from persist.radio.sim.sbp"},
    {.name = "dsbp_any_nonzero_is_on",
     .dsbp = "2",
     .dsbp_logged = 2,
     .sbp = "1004",
     .custom = nullptr,
     .optr = nullptr,
     .id = 1004,
     .wfc = 1,
     .op_line = "op id 1004/1004 from persist.radio.sim.sbp"},
    {.name = "dsbp_sbp_not_listed",
     .dsbp = "1",
     .dsbp_logged = 1,
     .sbp = "9",
     .custom = nullptr,
     .optr = nullptr,
     .id = 9,
     .wfc = 0,
     .op_line = "op id 9/9 from persist.radio.sim.sbp"},
    {.name = "dsbp_sbp_too_large_saturates",
     .dsbp = "1",
     .dsbp_logged = 1,
     .sbp = "99999999999",
     .custom = nullptr,
     .optr = nullptr,
     .id = kMax,
     .wfc = 0,
     .op_line = "op id 99999999999/2147483647 from persist.radio.sim.sbp"},
    {.name = "dsbp_negative_is_on",
     .dsbp = "-1",
     .dsbp_logged = -1,
     .sbp = "8",
     .custom = "16",
     .optr = nullptr,
     .id = 8,
     .wfc = 1,
     .op_line = "op id 8/8 from persist.radio.sim.sbp"},
    {.name = "dsbp_sbp_space_and_sign",
     .dsbp = "1",
     .dsbp_logged = 1,
     .sbp = " +8",
     .custom = nullptr,
     .optr = nullptr,
     .id = 8,
     .wfc = 1,
     .op_line = "op id  +8/8 from persist.radio.sim.sbp"},
    {.name = "dsbp_sbp_negative",
     .dsbp = "1",
     .dsbp_logged = 1,
     .sbp = "-7",
     .custom = nullptr,
     .optr = nullptr,
     .id = -7,
     .wfc = 0,
     .op_line = "op id -7/-7 from persist.radio.sim.sbp"},
    {.name = "dsbp_off_ignores_sbp",
     .dsbp = "0",
     .dsbp_logged = 0,
     .sbp = "8",
     .custom = "16",
     .optr = nullptr,
     .id = 16,
     .wfc = 1,
     .op_line = "op id 16/16 from ro.ruv_md_sbp_custom_value"},
    {.name = "dsbp_not_a_number_is_off",
     .dsbp = "on",
     .dsbp_logged = 0,
     .sbp = "8",
     .custom = nullptr,
     .optr = "OP07",
     .id = 7,
     .wfc = 1,
     .op_line = "op id OP07/7 from ro.operator.optr"},
    {.name = "custom_hex",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "0x10",
     .optr = "OP1001",
     .id = 16,
     .wfc = 1,
     .op_line = "op id 0x10/16 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_decimal",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "16",
     .optr = nullptr,
     .id = 16,
     .wfc = 1,
     .op_line = "op id 16/16 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_capital_x_reads_decimal_zero",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "0X10",
     .optr = "OP07",
     .id = 0,
     .wfc = 0,
     .op_line = "op id 0X10/0 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_hex_zero",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "0x00",
     .optr = "OP07",
     .id = 0,
     .wfc = 0,
     .op_line = "op id 0x00/0 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_hex_too_large_saturates",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "0xFFFFFFFFFF",
     .optr = nullptr,
     .id = kMax,
     .wfc = 0,
     .op_line = "op id 0xFFFFFFFFFF/2147483647 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_decimal_stops_at_a_letter",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "16abc",
     .optr = "OP09",
     .id = 16,
     .wfc = 1,
     .op_line = "op id 16abc/16 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_hex_stops_at_a_non_digit",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "0x7g",
     .optr = "OP09",
     .id = 7,
     .wfc = 1,
     .op_line = "op id 0x7g/7 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_not_a_number",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "x1",
     .optr = "OP07",
     .id = -1,
     .wfc = 0,
     .op_line = "op id x1/-1 from ro.ruv_md_sbp_custom_value"},
    {.name = "custom_zero_falls_through",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "0",
     .optr = "OP07",
     .id = 7,
     .wfc = 1,
     .op_line = "op id OP07/7 from ro.operator.optr"},
    {.name = "custom_hex_zero_falls_through",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = "0x0",
     .optr = "OP1001",
     .id = 1001,
     .wfc = 1,
     .op_line = "op id OP1001/1001 from ro.operator.optr"},
    {.name = "optr_op07",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = "OP07",
     .id = 7,
     .wfc = 1,
     .op_line = "op id OP07/7 from ro.operator.optr"},
    {.name = "optr_op1001",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = "OP1001",
     .id = 1001,
     .wfc = 1,
     .op_line = "op id OP1001/1001 from ro.operator.optr"},
    {.name = "optr_op_alone",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = "OP",
     .id = -1,
     .wfc = 0,
     .op_line = "op id OP/-1 from ro.operator.optr"},
    {.name = "optr_lower_case",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = "op07",
     .id = -1,
     .wfc = 0,
     .op_line = "op id op07/-1 from ro.operator.optr"},
    {.name = "optr_no_digits",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = "OPX",
     .id = -1,
     .wfc = 0,
     .op_line = "op id OPX/-1 from ro.operator.optr"},
    {.name = "optr_signed",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = "OP+7",
     .id = 7,
     .wfc = 1,
     .op_line = "op id OP+7/7 from ro.operator.optr"},
    {.name = "optr_not_listed",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = "OP09",
     .id = 9,
     .wfc = 0,
     .op_line = "op id OP09/9 from ro.operator.optr"},
    {.name = "nothing_set",
     .dsbp = nullptr,
     .dsbp_logged = 0,
     .sbp = nullptr,
     .custom = nullptr,
     .optr = nullptr,
     .id = -1,
     .wfc = 0,
     .op_line = "op id /-1 from ro.operator.optr"},
};

class OperatorLookup : public testing::TestWithParam<lookup_case> {
  protected:
    void SetUp() override {
        property_clear_all();
        nwmngr_op_profile_reset();
        const lookup_case &c = GetParam();
        const std::pair<const char *, const char *> props[] = {
            {"persist.radio.ruv_dsbp_support", c.dsbp},
            {"persist.radio.sim.sbp", c.sbp},
            {"ro.ruv_md_sbp_custom_value", c.custom},
            {"ro.operator.optr", c.optr},
        };
        for (const auto &[key, value] : props) {
            // Null members are skipped, so the property stays unset after the clear above. A
            // failed assertion in SetUp keeps the test body from running on a half-built device.
            if (value != nullptr) {
                ASSERT_EQ(property_set(key, value), 0) << key;
            }
        }
    }
    void TearDown() override {
        property_clear_all();
        nwmngr_op_profile_reset();
    }
};

TEST_P(OperatorLookup, IdListMembershipAndTwoDebugLines) {
    const lookup_case &c = GetParam();
    // Stands for the operator a previous lookup found: every lookup rewrites it.
    g_opid = 183;

    // Started after the properties are set, so the count of two lines covers the lookup alone.
    alog_capture_start();
    int32_t wfc = nwmngr_is_wfc_support();
    std::vector<alog_line> lines = alog_capture_take();

    EXPECT_EQ(wfc, c.wfc);
    EXPECT_EQ(g_opid, c.id);
    // Fatal, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nwmngr_message(lines[0]), "dsbp support " + std::to_string(c.dsbp_logged));
    EXPECT_EQ(nwmngr_message(lines[1]), c.op_line);
    for (const alog_line &l : lines) {
        EXPECT_EQ(alog_prio_letter(l.prio), 'D') << l.msg;
    }

    // Put back so that nwmngr_get_sbpid has to write the id itself and cannot pass on what the
    // Wi-Fi-calling check left. 183 is a listed operator and no row expects it, so a stale value
    // would show.
    g_opid = 183;
    EXPECT_EQ(nwmngr_get_sbpid(), c.id);
    EXPECT_EQ(g_opid, c.id);
}

INSTANTIATE_TEST_SUITE_P(Properties, OperatorLookup, testing::ValuesIn(kLookupCases),
                         [](const testing::TestParamInfo<lookup_case> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(OpProfile, EveryListedOperatorQualifies) {
    const int32_t listed[] = {3,   5,   6,   7,   8,   11,   15,   16,   18,  19,  107, 110,
                              112, 113, 117, 120, 122, 124,  125,  127,  128, 130, 131, 132,
                              134, 135, 136, 137, 140, 141,  144,  146,  149, 152, 155, 158,
                              159, 162, 163, 178, 183, 1001, 1002, 1003, 1004};
    set("persist.radio.ruv_dsbp_support", "1");
    // No reset between rounds: unlike the cached flags, the operator properties are read again on
    // each lookup.
    for (int32_t id : listed) {
        set("persist.radio.sim.sbp", std::to_string(id).c_str());
        EXPECT_EQ(nwmngr_is_wfc_support(), 1) << id;
    }
    // Mostly neighbours of listed ids, such as 108 after 107, 184 after 183, and 1000 and 1005
    // around 1001 to 1004, to catch a list treated as ranges.
    for (int32_t id : {0, 1, 2, 4, 9, 10, 100, 108, 184, 1000, 1005}) {
        set("persist.radio.sim.sbp", std::to_string(id).c_str());
        EXPECT_EQ(nwmngr_is_wfc_support(), 0) << id;
    }
}

// There is no reset between the lookups, so the failed one must itself replace 7 with -1.
TEST_F(OpProfile, FailedLookupForgetsThePreviousOperator) {
    set("ro.operator.optr", "OP07");
    EXPECT_EQ(nwmngr_get_sbpid(), 7);
    EXPECT_EQ(g_opid, 7);

    set("ro.operator.optr", "");
    EXPECT_EQ(nwmngr_get_sbpid(), -1);
    EXPECT_EQ(g_opid, -1);
}

TEST_F(OpProfile, ResetForgetsTheOperator) {
    set("ro.operator.optr", "OP07");
    // Fatal, since the -1 below proves something only if an operator was stored first. The
    // property still holds "OP07", so the change comes from the reset and not from a new lookup.
    ASSERT_EQ(nwmngr_get_sbpid(), 7);
    nwmngr_op_profile_reset();
    EXPECT_EQ(g_opid, -1);
}

TEST_F(OpProfile, LongestValueIsLoggedWhole) {
    // PROPERTY_VALUE_MAX counts the terminating zero, and 6 is the length of "OP1001", so the
    // value fills the property to its last usable character.
    std::string longest = "OP1001" + std::string(PROPERTY_VALUE_MAX - 1 - 6, 'x');
    set("ro.operator.optr", longest.c_str());

    alog_capture_start();
    // Reading stops at the first 'x', which leaves 1001, a listed operator.
    EXPECT_EQ(nwmngr_is_wfc_support(), 1);
    std::vector<alog_line> lines = alog_capture_take();
    ASSERT_EQ(lines.size(), 2u);
    // The line adds a prefix, the id and the property name to the longest value, so a log buffer
    // sized for the value alone would cut it short.
    EXPECT_EQ(nwmngr_message(lines[1]), "op id " + longest + "/1001 from ro.operator.optr");
}

} // namespace
