// The log lines in logcat's forms, as logcat -v prints them: each form's
// layout to the column, and a message of several lines printed as several
// lines with the form's prefix each.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "tools/logcat_format.h"

namespace nwhost {
namespace {

// Pins the exact text logcat_lines gives for an entry. The fixture switches the process to UTC
// before each test and puts the old zone back after it, since the printed stamps are local time.
// Both tests share the instant kWhen, whose 678.9 ms must print as .678, cut and not rounded. One
// test looks each form up by name first; the other passes the form directly and varies the message
// and field widths.
class LogcatFormat : public testing::Test {
  protected:
    // logcat shows local time; UTC here, so the expected text is fixed.
    void SetUp() override {
        const char *tz = getenv("TZ");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        saved_tz_ = tz != nullptr ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library may keep the old zone until tzset rereads TZ.
        tzset();
    }

    // 2027-01-02 03:04:05.678 UTC
    static constexpr struct timespec kWhen = {1798859045, 678900000};

  private:
    std::string saved_tz_;
    // Tells an unset TZ from an empty one, as saved_tz_ is "" for both.
    bool had_tz_ = false;
};

// Short fields are padded: KEL to 8 columns, 1234 to 5.
TEST_F(LogcatFormat, EachFormLaysTheLineOutAsLogcatDoes) {
    const LogcatEntry entry{kWhen, 1234, 1240, 'D', "KEL", "NWMNGR Version : 1.0.151020"};
    const struct {
        const char *name;
        const char *line;
    } cases[] = {
        {"threadtime", "01-02 03:04:05.678  1234  1240 D KEL     : NWMNGR Version : 1.0.151020"},
        {"time", "01-02 03:04:05.678 D/KEL     ( 1234): NWMNGR Version : 1.0.151020"},
        {"brief", "D/KEL     ( 1234): NWMNGR Version : 1.0.151020"},
        {"tag", "D/KEL     : NWMNGR Version : 1.0.151020"},
        {"process", "D( 1234) NWMNGR Version : 1.0.151020  (KEL)"},
        {"thread", "D( 1234: 1240) NWMNGR Version : 1.0.151020"},
        {"raw", "NWMNGR Version : 1.0.151020"},
    };
    for (const auto &c : cases) {
        std::optional<LogcatForm> form = logcat_form_named(c.name);
        // Stops the test here, as the next line dereferences form.
        ASSERT_TRUE(form) << c.name;
        EXPECT_EQ(logcat_lines(*form, entry), std::vector<std::string>{c.line}) << c.name;
    }
    // An unsupported form and a wrong-case name both give no form.
    EXPECT_FALSE(logcat_form_named("long"));
    EXPECT_FALSE(logcat_form_named("Threadtime"));
    EXPECT_EQ(logcat_form_names(), "brief, process, tag, thread, raw, time, threadtime");
}

// A \r goes only with the \n after it, a final \n adds no line, and an empty message still prints
// its prefix. The six-digit 123456 overflows its 5 columns uncut.
TEST_F(LogcatFormat, EveryLineOfAMessageGetsThePrefixAndLongerFieldsWiden) {
    const struct {
        const char *msg;
        std::vector<std::string> lines;
    } cases[] = {
        {"data = +CGREG: 2,1\r\n, priv_data = 0x2",
         {"I/MDMNGR  (123456): data = +CGREG: 2,1", "I/MDMNGR  (123456): , priv_data = 0x2"}},
        {"ends in a line feed\n", {"I/MDMNGR  (123456): ends in a line feed"}},
        {"a\n\nb", {"I/MDMNGR  (123456): a", "I/MDMNGR  (123456): ", "I/MDMNGR  (123456): b"}},
        {"", {"I/MDMNGR  (123456): "}},
        {"a lone \r stays", {"I/MDMNGR  (123456): a lone \r stays"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(logcat_lines(LogcatForm::brief, {kWhen, 123456, 123460, 'I', "MDMNGR", c.msg}),
                  c.lines)
            << c.msg;
    // The 12-character tag passes its 8 columns whole, moving the colon right.
    EXPECT_EQ(logcat_lines(LogcatForm::threadtime, {kWhen, 7, 8, 'W', "A_LONGER_TAG", "m"}),
              std::vector<std::string>{"01-02 03:04:05.678     7     8 W A_LONGER_TAG: m"});
}

} // namespace
} // namespace nwhost
