// The simulated modem against the forms of 3GPP TS 27.007 (+CGREG, +CEREG,
// +C5GREG),
// its modem-specific commands and its knobs, without the framework.
#include <gtest/gtest.h>

#include <thread>

#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/sim_control.h"
#include "tests/mdmngr/code_sink.h"

namespace {

using mdmngr::RegCode;
using mdmngr::RegState;
using mdmngr::SimModem;
using mdmngr_test::CodeSink;
using namespace std::chrono_literals;

// Uses answer(), which runs the line and reports a delay without waiting for it. The response
// lines are joined with "|", as in "+CGREG: 1,0|+CEREG: 2,0", so one string checks both their
// number and their order; "" means an OK with no lines.
std::string run_ok(SimModem &sim, std::string_view cmd) {
    auto a = sim.answer(cmd);
    EXPECT_TRUE(a.outcome.answered) << cmd;
    EXPECT_TRUE(a.outcome.ok) << cmd << " -> " << a.outcome.final_line;
    EXPECT_EQ(a.outcome.final_line, "OK") << cmd;
    std::string joined;
    for (const auto &l : a.outcome.lines)
        joined += (joined.empty() ? "" : "|") + l;
    return joined;
}

// Expects the plain ERROR that +CMEE=0, the default, gives, so it does not fit a modem set to 1 or
// 2. No lines may come with it, even when earlier parts of the command line did run.
void expect_error(SimModem &sim, std::string_view cmd) {
    auto a = sim.answer(cmd);
    EXPECT_TRUE(a.outcome.answered) << cmd;
    EXPECT_FALSE(a.outcome.ok) << cmd;
    EXPECT_EQ(a.outcome.final_line, "ERROR") << cmd;
    EXPECT_TRUE(a.outcome.lines.empty()) << cmd;
}

// The fields run stat, lac or tac, ci, act, rac, cause type and reject cause; an eighth, left at
// its default here, is the allowed NSSAI. The empty lac and ci are what make an answer leave the
// location out.
const RegState kNoLocation{0, "", "", 0, "", 0, 0};

// Read answers: the fields follow the mode in force.
struct ReadCase {
    // This name becomes the last part of the test's name, and gtest takes only letters, digits and
    // underscores there, each name once.
    const char *name;
    RegCode code;
    int mode;
    std::optional<RegState> state; // the default state when none
    const char *answer;
};

// In modes 0 to 2 a missing location or rac simply ends the line early. In mode 3 the cause fields
// follow, so a missing field keeps its comma: with no location +CGREG reads "3,0,,,,,0,0", still
// eight places. The NSSAI's length is not its count of characters: "01.000001:02" has 12 and is
// sent with 7.
const ReadCase kReadCases[] = {
    {.name = "cgreg_n0", .code = RegCode::cgreg, .mode = 0, .state = {}, .answer = "+CGREG: 0,1"},
    {.name = "cgreg_n1", .code = RegCode::cgreg, .mode = 1, .state = {}, .answer = "+CGREG: 1,1"},
    {.name = "cgreg_n2",
     .code = RegCode::cgreg,
     .mode = 2,
     .state = {},
     .answer = "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\""},
    {.name = "cgreg_n2_no_rac",
     .code = RegCode::cgreg,
     .mode = 2,
     .state = RegState{5, "00C3", "0000A13F", 2, "", 0, 0},
     .answer = "+CGREG: 2,5,\"00C3\",\"0000A13F\",2"},
    {.name = "cgreg_n2_no_location",
     .code = RegCode::cgreg,
     .mode = 2,
     .state = kNoLocation,
     .answer = "+CGREG: 2,0"},
    {.name = "cgreg_n3",
     .code = RegCode::cgreg,
     .mode = 3,
     .state = {},
     .answer = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0"},
    {.name = "cgreg_n3_rejected",
     .code = RegCode::cgreg,
     .mode = 3,
     .state = RegState{3, "1A2B", "01C3A1F0", 2, "3F", 0, 13},
     .answer = "+CGREG: 3,3,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,13"},
    {.name = "cgreg_n3_no_rac",
     .code = RegCode::cgreg,
     .mode = 3,
     .state = RegState{1, "1A2B", "01C3A1F0", 6, "", 0, 0},
     .answer = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",6,,0,0"},
    {.name = "cgreg_n3_no_location",
     .code = RegCode::cgreg,
     .mode = 3,
     .state = kNoLocation,
     .answer = "+CGREG: 3,0,,,,,0,0"},
    {.name = "cereg_n0", .code = RegCode::cereg, .mode = 0, .state = {}, .answer = "+CEREG: 0,1"},
    {.name = "cereg_n1", .code = RegCode::cereg, .mode = 1, .state = {}, .answer = "+CEREG: 1,1"},
    {.name = "cereg_n2",
     .code = RegCode::cereg,
     .mode = 2,
     .state = {},
     .answer = "+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7"},
    {.name = "cereg_n2_no_location",
     .code = RegCode::cereg,
     .mode = 2,
     .state = RegState{2, "", "", 7, "", 0, 0},
     .answer = "+CEREG: 2,2"},
    {.name = "cereg_n3",
     .code = RegCode::cereg,
     .mode = 3,
     .state = {},
     .answer = "+CEREG: 3,1,\"2B3C\",\"0A1B2C3D\",7,0,0"},
    {.name = "cereg_n3_no_location_cause",
     .code = RegCode::cereg,
     .mode = 3,
     .state = RegState{3, "", "", 7, "", 1, 15},
     .answer = "+CEREG: 3,3,,,,1,15"},
    // +C5GREG: the allowed NSSAI's length and list where +CGREG has rac.
    {.name = "c5greg_n0",
     .code = RegCode::c5greg,
     .mode = 0,
     .state = {},
     .answer = "+C5GREG: 0,0"},
    {.name = "c5greg_n1",
     .code = RegCode::c5greg,
     .mode = 1,
     .state = {},
     .answer = "+C5GREG: 1,0"},
    {.name = "c5greg_n2",
     .code = RegCode::c5greg,
     .mode = 2,
     .state = {},
     .answer = "+C5GREG: 2,0,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\""},
    {.name = "c5greg_n2_no_nssai",
     .code = RegCode::c5greg,
     .mode = 2,
     .state = RegState{1, "00A1B2", "00A1B2C3D", 11, "", 0, 0, ""},
     .answer = "+C5GREG: 2,1,\"00A1B2\",\"00A1B2C3D\",11"},
    {.name = "c5greg_n2_two_slices",
     .code = RegCode::c5greg,
     .mode = 2,
     .state = RegState{5, "00A1B2", "00A1B2C3D", 11, "", 0, 0, "01.000001:02"},
     .answer = "+C5GREG: 2,5,\"00A1B2\",\"00A1B2C3D\",11,7,\"01.000001:02\""},
    {.name = "c5greg_n2_no_location",
     .code = RegCode::c5greg,
     .mode = 2,
     .state = kNoLocation,
     .answer = "+C5GREG: 2,0"},
    {.name = "c5greg_n3",
     .code = RegCode::c5greg,
     .mode = 3,
     .state = {},
     .answer = "+C5GREG: 3,0,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\",0,0"},
    {.name = "c5greg_n3_no_nssai",
     .code = RegCode::c5greg,
     .mode = 3,
     .state = RegState{1, "00A1B2", "00A1B2C3D", 11, "", 0, 0, ""},
     .answer = "+C5GREG: 3,1,\"00A1B2\",\"00A1B2C3D\",11,,,0,0"},
    {.name = "c5greg_n3_no_location_cause",
     .code = RegCode::c5greg,
     .mode = 3,
     .state = RegState{3, "", "", 11, "", 0, 7, ""},
     .answer = "+C5GREG: 3,3,,,,,,0,7"},
};

class ReadAnswer : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnswer, FollowsTheModeInForce) {
    const auto &c = GetParam();
    SimModem sim;
    // Without a state of its own a case reads the default one, which is stat 1 for +CGREG and
    // +CEREG but 0 for +C5GREG.
    if (c.state)
        sim.set_registration(c.code, *c.state);
    // The name includes its plus sign, so "AT" and "=" or "?" around it make the whole command.
    const std::string name(mdmngr::reg_code_name(c.code));
    EXPECT_EQ(run_ok(sim, "AT" + name + "=" + std::to_string(c.mode)), "");
    EXPECT_EQ(sim.report_mode(c.code), c.mode);
    EXPECT_EQ(run_ok(sim, "AT" + name + "?"), c.answer);
}

// Names each run after its row, so that a failure or a filter shows for instance cgreg_n3_no_rac
// and not an index.
INSTANTIATE_TEST_SUITE_P(Modes, ReadAnswer, ::testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Unsolicited codes: sent on the changes the mode reports, in its form.
enum class Change {
    // Sets stat to 5, which differs from the default of each code, 1 or 0. A code is due in modes
    // 1 to 3.
    stat,
    // Sets a new area, cell, access technology and rac with stat left alone; mode 1 says nothing
    // of it, mode 2 does.
    location,
    // Sets reject cause 13 alone, which mode 3 reports and mode 2 does not.
    cause,
    // Changes stat and cause in one call, so that a single code must carry both.
    stat_and_cause,
    // Sets the registration to what it already is, for which no code may come even in mode 3.
    same
};

struct CodeCase {
    const char *name;
    RegCode code;
    int mode;
    Change change;
    const char *code_line; // "" when no code is due
};

// The lines lack the leading mode number that the answers to a read have: mode 2 answers "+CGREG:
// 2,1,..." but sends "+CGREG: 5,...". +C5GREG starts from stat 0, so its location case reports 0
// where the other two report 1.
const CodeCase kCodeCases[] = {
    {.name = "cgreg_n0_stat",
     .code = RegCode::cgreg,
     .mode = 0,
     .change = Change::stat,
     .code_line = ""},
    {.name = "cgreg_n1_stat",
     .code = RegCode::cgreg,
     .mode = 1,
     .change = Change::stat,
     .code_line = "+CGREG: 5"},
    {.name = "cgreg_n1_location",
     .code = RegCode::cgreg,
     .mode = 1,
     .change = Change::location,
     .code_line = ""},
    {.name = "cgreg_n2_stat",
     .code = RegCode::cgreg,
     .mode = 2,
     .change = Change::stat,
     .code_line = "+CGREG: 5,\"1A2B\",\"01C3A1F0\",2,\"3F\""},
    {.name = "cgreg_n2_location",
     .code = RegCode::cgreg,
     .mode = 2,
     .change = Change::location,
     .code_line = "+CGREG: 1,\"00C3\",\"0000A13F\",3,\"A1\""},
    {.name = "cgreg_n2_cause",
     .code = RegCode::cgreg,
     .mode = 2,
     .change = Change::cause,
     .code_line = ""},
    {.name = "cgreg_n3_cause",
     .code = RegCode::cgreg,
     .mode = 3,
     .change = Change::cause,
     .code_line = "+CGREG: 1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,13"},
    {.name = "cgreg_n3_denied",
     .code = RegCode::cgreg,
     .mode = 3,
     .change = Change::stat_and_cause,
     .code_line = "+CGREG: 3,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,13"},
    {.name = "cgreg_n3_same",
     .code = RegCode::cgreg,
     .mode = 3,
     .change = Change::same,
     .code_line = ""},
    {.name = "cereg_n0_stat",
     .code = RegCode::cereg,
     .mode = 0,
     .change = Change::stat,
     .code_line = ""},
    {.name = "cereg_n1_stat",
     .code = RegCode::cereg,
     .mode = 1,
     .change = Change::stat,
     .code_line = "+CEREG: 5"},
    {.name = "cereg_n2_stat",
     .code = RegCode::cereg,
     .mode = 2,
     .change = Change::stat,
     .code_line = "+CEREG: 5,\"2B3C\",\"0A1B2C3D\",7"},
    {.name = "cereg_n2_location",
     .code = RegCode::cereg,
     .mode = 2,
     .change = Change::location,
     .code_line = "+CEREG: 1,\"00C3\",\"0000A13F\",3"},
    {.name = "cereg_n2_cause",
     .code = RegCode::cereg,
     .mode = 2,
     .change = Change::cause,
     .code_line = ""},
    {.name = "cereg_n3_denied",
     .code = RegCode::cereg,
     .mode = 3,
     .change = Change::stat_and_cause,
     .code_line = "+CEREG: 3,\"2B3C\",\"0A1B2C3D\",7,0,13"},
    {.name = "c5greg_n0_stat",
     .code = RegCode::c5greg,
     .mode = 0,
     .change = Change::stat,
     .code_line = ""},
    {.name = "c5greg_n1_stat",
     .code = RegCode::c5greg,
     .mode = 1,
     .change = Change::stat,
     .code_line = "+C5GREG: 5"},
    {.name = "c5greg_n2_stat",
     .code = RegCode::c5greg,
     .mode = 2,
     .change = Change::stat,
     .code_line = "+C5GREG: 5,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\""},
    // rac is +CGREG's alone; the allowed NSSAI stays.
    {.name = "c5greg_n2_location",
     .code = RegCode::c5greg,
     .mode = 2,
     .change = Change::location,
     .code_line = "+C5GREG: 0,\"00C3\",\"0000A13F\",3,2,\"01\""},
    {.name = "c5greg_n2_cause",
     .code = RegCode::c5greg,
     .mode = 2,
     .change = Change::cause,
     .code_line = ""},
    {.name = "c5greg_n3_denied",
     .code = RegCode::c5greg,
     .mode = 3,
     .change = Change::stat_and_cause,
     .code_line = "+C5GREG: 3,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\",0,13"},
};

class UnsolicitedCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(UnsolicitedCode, FormattedByTheModeInForce) {
    const auto &c = GetParam();
    SimModem sim;
    CodeSink sink;
    // Attached before the mode is set, so a code sent by the setting itself would be caught and
    // fail the count below.
    sim.attach(&sink);
    const std::string name(mdmngr::reg_code_name(c.code));
    run_ok(sim, "AT" + name + "=" + std::to_string(c.mode));
    switch (c.change) {
    case Change::stat:
        sim.set_stat(c.code, 5);
        break;
    case Change::location:
        // A rac is passed for each code, though only +CGREG may show it; the +CEREG and +C5GREG
        // rows check that it does not leak into theirs.
        sim.set_location(c.code, "00C3", "0000A13F", 3, "A1");
        break;
    case Change::cause:
        sim.set_cause(c.code, 0, 13);
        break;
    case Change::stat_and_cause: {
        // Works on a copy and puts it back whole. With set_stat and set_cause in turn, mode 3
        // would have two changes to report and the check for one line would fail.
        RegState s = sim.registration(c.code);
        s.stat = 3;
        s.reject_cause = 13;
        sim.set_registration(c.code, s);
        break;
    }
    case Change::same:
        sim.set_registration(c.code, sim.registration(c.code));
        break;
    }
    auto lines = sink.take_all();
    if (*c.code_line == '\0') {
        // gtest evaluates the message only when the check fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.code_line);
    }
    // sink is declared after sim and destroyed before it, so the modem must let go of its pointer
    // first.
    sim.attach(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnsolicitedCode, ::testing::ValuesIn(kCodeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SimModem, RefusesModeThreeWhenTold) {
    SimModem sim;
    sim.set_reject_mode3(RegCode::cgreg, true);
    expect_error(sim, "AT+CGREG=3");
    // The refused first part ends the line, so the read behind it gives no answer line, and the
    // mode stays at its default of 2.
    expect_error(sim, "AT+CGREG=3;+CGREG?");
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 2);
    // The range offered by the test form follows the refusal: (0-2) here against (0-3) for +CEREG.
    EXPECT_EQ(run_ok(sim, "AT+CGREG=?"), "+CGREG: (0-2)");
    EXPECT_EQ(run_ok(sim, "AT+CGREG=2"), "");
    // The other code keeps taking mode 3.
    EXPECT_EQ(run_ok(sim, "AT+CEREG=?"), "+CEREG: (0-3)");
    EXPECT_EQ(run_ok(sim, "AT+CEREG=3"), "");
    EXPECT_EQ(sim.report_mode(RegCode::cereg), 3);
    sim.set_reject_mode3(RegCode::cgreg, false);
    EXPECT_EQ(run_ok(sim, "AT+CGREG=3;+CGREG?"), "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0");
}

// A standalone 5G network: +CGREG and +CEREG say not registered while +C5GREG
// says what 5GS holds; entering and leaving the state are changes they report.
TEST(SimModem, FiveGsOnlyState) {
    SimModem sim;
    CodeSink sink;
    sim.attach(&sink);
    // Each code gets a mode set explicitly, so the lines below can be told apart by their form:
    // short for +CGREG in mode 1, with location for the two in mode 2.
    EXPECT_EQ(run_ok(sim, "AT+CGREG=1;+CEREG=2;+C5GREG=2"), "");
    sim.set_5gs_only(true);
    EXPECT_TRUE(sim.only_5gs());
    // +CEREG is in mode 2 and still sends only "0", as no location is shown in this state. +C5GREG
    // sends nothing because its own registration has not changed.
    EXPECT_EQ(sink.take_all(), (std::vector<std::string>{"+CGREG: 0", "+CEREG: 0"}));
    EXPECT_EQ(run_ok(sim, "AT+CGREG?;+CEREG?"), "+CGREG: 1,0|+CEREG: 2,0");
    EXPECT_EQ(run_ok(sim, "AT+CSQ"), "+CSQ: 99,99") << "registered nowhere yet";

    sim.set_stat(RegCode::c5greg, 1);
    EXPECT_EQ(sink.take_all(),
              (std::vector<std::string>{"+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\""}));
    EXPECT_EQ(run_ok(sim, "AT+CSQ"), "+CSQ: 20,99");
    // Their own state changes underneath, unseen while the state lasts.
    sim.set_stat(RegCode::cgreg, 5);
    EXPECT_TRUE(sink.take_all().empty());
    EXPECT_EQ(run_ok(sim, "AT+CGREG?"), "+CGREG: 1,0");

    // Leaving brings back what each code holds underneath: 5 for +CGREG, set meanwhile, and the
    // untouched 1 with its location for +CEREG.
    sim.set_5gs_only(false);
    EXPECT_EQ(sink.take_all(),
              (std::vector<std::string>{"+CGREG: 5", "+CEREG: 1,\"2B3C\",\"0A1B2C3D\",7"}));
    sim.set_5gs_only(false);
    EXPECT_TRUE(sink.take_all().empty()) << "no change, no code";
    sim.reset();
    EXPECT_FALSE(sim.only_5gs());
    sim.attach(nullptr);
}

TEST(SimModem, WithoutFiveGsKnowsNoC5greg) {
    SimModem sim;
    CodeSink sink;
    sim.attach(&sink);
    sim.set_5gs_support(false);
    // The last line fails as a whole although +CEREG=2 alone is valid, since its second part is
    // not known to this modem.
    for (const char *cmd :
         {"AT+C5GREG=2", "AT+C5GREG=3", "AT+C5GREG?", "AT+C5GREG=?", "AT+CEREG=2;+C5GREG=2"})
        expect_error(sim, cmd);
    // The registration is stored without a code. The read after support returns shows stat 1, and
    // mode 2 shows that the refused +C5GREG=3 did not take effect.
    sim.set_stat(RegCode::c5greg, 1);
    EXPECT_TRUE(sink.take_all().empty());
    EXPECT_EQ(run_ok(sim, "AT+CGREG=2;+CEREG=2"), "");

    sim.set_5gs_support(true);
    EXPECT_EQ(run_ok(sim, "AT+C5GREG?"), "+C5GREG: 2,1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"");
    sim.reset();
    sim.set_reject_mode3(RegCode::c5greg, true);
    expect_error(sim, "AT+C5GREG=3");
    EXPECT_EQ(run_ok(sim, "AT+C5GREG=?"), "+C5GREG: (0-2)");
    sim.attach(nullptr);
}

TEST(SimModem, CommandLineForms) {
    SimModem sim;
    // A bare AT, and ATE0, are accepted with an OK and no response lines.
    EXPECT_EQ(run_ok(sim, "AT"), "");
    EXPECT_EQ(run_ok(sim, "ATE0"), "");
    EXPECT_EQ(run_ok(sim, "AT+CGREG="), ""); // 27.007: <n> omitted is 0
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 0);
    // Commands are taken in lower case too, while the answer keeps the capitals.
    EXPECT_EQ(run_ok(sim, "at+cgreg?"), "+CGREG: 0,1");
    EXPECT_EQ(run_ok(sim, "AT+CGREG?;+CEREG?"), "+CGREG: 0,1|+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7");
    // A failing part stops the line; the parts before it have run.
    expect_error(sim, "AT+CGREG=1;+FOO;+CGREG=2");
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 1);
    // Covers unknown names, values out of range, digits followed by other text, forms a command
    // does not have, a line not starting with AT and an empty one. The check after the loop shows
    // that none of the bad +CGREG values changed the mode; "2x" is not read as 2.
    for (const char *bad :
         {"AT+FOO", "ATD123;", "AT+CGREG=4", "AT+CGREG=-1", "AT+CGREG=2x", "AT+CEREG", "AT+ECSRA=2",
          "AT+ECSRA?", "AT+EC2KCELL=1", "AT+EOPS=1,2,\"46692\"", "AT+EOPS=3,7", "XYZ", ""})
        expect_error(sim, bad);
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 1);
}

TEST(SimModem, ModemSpecificCommands) {
    SimModem sim;
    // Before a format is chosen the operator comes in long alphanumeric form.
    EXPECT_EQ(run_ok(sim, "AT+EOPS?"), "+EOPS: 0,0,\"Sim Telecom\",7");
    // The 3 only sets the format of later reads and 2 is the numeric form, so the name "Sim
    // Telecom" becomes "46692" within the same line. The last field is the access technology,
    // which set_operator below changes to 2.
    EXPECT_EQ(run_ok(sim, "AT+EOPS=3,2;+EOPS?"), "+EOPS: 0,2,\"46692\",7");
    sim.set_operator("310260", 2);
    EXPECT_EQ(run_ok(sim, "AT+EOPS=3,2;+EOPS?"), "+EOPS: 0,2,\"310260\",2");

    // The number stands 8 characters in, after "+ECSRA: ".
    EXPECT_EQ(run_ok(sim, "AT+ECSRA=3"), "+ECSRA: 4");
    // 4 is the default and was checked above; these values show that the answer follows the
    // setting.
    for (int n : {2, 3, 5}) {
        sim.set_csra(n);
        EXPECT_EQ(run_ok(sim, "AT+ECSRA=3").substr(8), std::to_string(n));
    }

    // "+EC2KCELL: " then 8 fields that fit the cell record's widths.
    const std::string c2k = run_ok(sim, "AT+EC2KCELL?");
    ASSERT_EQ(c2k.substr(0, 11), "+EC2KCELL: ");
    std::vector<std::string> fields;
    // Splits at the commas. On the last field find() gives npos, and substr() cuts the resulting
    // huge count to the end of the string, so that field is stored before the loop ends.
    for (size_t start = 11;;) {
        size_t comma = c2k.find(',', start);
        fields.push_back(c2k.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_TRUE(fields[0] == "1" || fields[0] == "2" || fields[0] == "3");
    // One upper limit for each field in its order on the line, the first being the single-digit
    // rat.
    const size_t widths[] = {1, 7, 7, 3, 7, 35, 3, 7};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_FALSE(fields[i].empty()) << i;
        EXPECT_LE(fields[i].size(), widths[i]) << "field " << i << " " << fields[i];
    }
    // rat and the seven texts together make the eight fields of the line.
    mdmngr::C2kCell cell;
    cell.rat = 3;
    cell.fields = {"1", "2", "3", "4", "5", "6", "7"};
    sim.set_c2k_cell(cell);
    EXPECT_EQ(run_ok(sim, "AT+EC2KCELL?"), "+EC2KCELL: 3,1,2,3,4,5,6,7");
}

// What a terminal user types first gets a modem's answer, not ERROR.
TEST(SimModem, IdentificationAndStatusCommands) {
    SimModem sim;
    // ATI answers in four response lines, which run_ok joins with "|". The single values match
    // those of +CGMI, +CGMM, +CGMR and +CGSN below.
    EXPECT_EQ(run_ok(sim, "ATI"), "Manufacturer: NWMNGR|Model: nwmngr-simmodem|Revision: 1.0|"
                                  "IMEI: 352099001761481");
    EXPECT_EQ(run_ok(sim, "AT+CGMI"), "NWMNGR");
    EXPECT_EQ(run_ok(sim, "AT+CGMM"), "nwmngr-simmodem");
    EXPECT_EQ(run_ok(sim, "AT+CGMR"), "1.0");
    EXPECT_EQ(run_ok(sim, "AT+CGSN"), "352099001761481");
    // The test form only confirms that the command exists: OK with no line.
    EXPECT_EQ(run_ok(sim, "AT+CGSN=?"), "");
    EXPECT_EQ(run_ok(sim, "AT+COPS?"), "+COPS: 0,0,\"Sim Telecom\",7");
    // +COPS and +EOPS read the same operator but keep a format each, so choosing the numeric one
    // here leaves the +EOPS read below with the long name.
    EXPECT_EQ(run_ok(sim, "AT+COPS=3,2;+COPS?"), "+COPS: 0,2,\"46692\",7");
    EXPECT_EQ(run_ok(sim, "AT+EOPS?"), "+EOPS: 0,0,\"Sim Telecom\",7") << "a format of its own";
    EXPECT_EQ(run_ok(sim, "AT+COPS=?"),
              "+COPS: (2,\"Sim Telecom\",\"SimTel\",\"46692\",7),,(0-4),(0-2)");
    EXPECT_EQ(run_ok(sim, "AT+CSQ"), "+CSQ: 20,99");
    EXPECT_EQ(run_ok(sim, "AT+CSQ=?"), "+CSQ: (0-31,99),(0-7,99)");
    // Not registered on either: no operator, no signal.
    sim.set_stat(RegCode::cgreg, 2);
    sim.set_stat(RegCode::cereg, 0);
    EXPECT_EQ(run_ok(sim, "AT+COPS?"), "+COPS: 0");
    EXPECT_EQ(run_ok(sim, "AT+CSQ"), "+CSQ: 99,99");
    sim.set_stat(RegCode::cereg, 5);
    EXPECT_EQ(run_ok(sim, "AT+CSQ"), "+CSQ: 20,99") << "roaming counts as registered";
    for (const char *bad : {"AT+CGMI?", "AT+CSQ?", "AT+COPS=3,9", "ATI7"})
        expect_error(sim, bad);
}

// 27.007 clause 9: +CMEE chooses how an error is told; what the modem does
// not know at all stays a plain ERROR whatever it says.
TEST(SimModem, ErrorsAsCmeeAsksAndReset) {
    SimModem sim;
    // Holds the final line expected under +CMEE=1 and +CMEE=2; under 0 each of these commands
    // gives plain ERROR.
    struct Case {
        const char *cmd;
        const char *numeric;
        const char *verbose;
    };
    // The loops rely on AT+CMEE=3 being refused without changing the setting, as AT+FOO and
    // AT+CGREG are run after it. Those two give ERROR in both columns: an unknown name, and a
    // known one without "=" or "?".
    const Case cases[] = {
        {"AT+CGREG=7", "+CME ERROR: 50", "+CME ERROR: incorrect parameters"},
        {"AT+EOPS=3,7", "+CME ERROR: 50", "+CME ERROR: incorrect parameters"},
        {"AT+CMEE=3", "+CME ERROR: 50", "+CME ERROR: incorrect parameters"},
        {"AT+FOO", "ERROR", "ERROR"},
        {"AT+CGREG", "ERROR", "ERROR"},
    };
    EXPECT_EQ(run_ok(sim, "AT+CMEE?"), "+CMEE: 0");
    for (const Case &c : cases)
        expect_error(sim, c.cmd);
    // error_result turns a reason into the final line that the current +CMEE setting asks for. The
    // same text gives ERROR under 0, "+CME ERROR: 100" under 1 and the text itself under 2.
    EXPECT_EQ(sim.error_result("unknown control command: x"), "ERROR");
    EXPECT_EQ(run_ok(sim, "AT+CMEE=1;+CMEE?"), "+CMEE: 1");
    for (const Case &c : cases)
        EXPECT_EQ(sim.answer(c.cmd).outcome.final_line, c.numeric) << c.cmd;
    EXPECT_EQ(sim.error_result("unknown control command: x"), "+CME ERROR: 100");
    EXPECT_EQ(run_ok(sim, "AT+CMEE=2"), "");
    for (const Case &c : cases)
        EXPECT_EQ(sim.answer(c.cmd).outcome.final_line, c.verbose) << c.cmd;
    EXPECT_EQ(sim.error_result("unknown control command: x"),
              "+CME ERROR: unknown control command: x");
    // A refused mode 3 is told apart from a value out of range: +CGREG=7 says "incorrect
    // parameters", this says "operation not supported".
    sim.set_reject_mode3(RegCode::cgreg, true);
    EXPECT_EQ(sim.answer("AT+CGREG=3").outcome.final_line, "+CME ERROR: operation not supported");
    EXPECT_EQ(run_ok(sim, "AT+CMEE=?"), "+CMEE: (0-2)");

    // reset: the power-on state again, the record of commands emptied.
    sim.set_stat(RegCode::cgreg, 0);
    sim.fail_next("AT", 5);
    std::string reply;
    EXPECT_GT(sim.changes(), 0u);
    ASSERT_EQ(mdmngr::sim_control(sim, "reset", &reply), 0) << reply;
    EXPECT_TRUE(sim.commands().empty());
    // Asking for the count does not raise it, so the 0 left by the reset is still 0 here and the
    // csra line below brings it to 1.
    ASSERT_EQ(mdmngr::sim_control(sim, "changes", &reply), 0);
    EXPECT_EQ(reply, "0\n") << "a modem as at power-on";
    ASSERT_EQ(mdmngr::sim_control(sim, "csra 3", &reply), 0);
    ASSERT_EQ(mdmngr::sim_control(sim, "changes", &reply), 0);
    EXPECT_EQ(reply, "1\n") << "a control line that takes effect counts, asking does not";
    sim.reset();
    // Checks what the test changed: errors are plain again and +CGREG is back at mode 2 and stat 1
    // with its default location.
    EXPECT_EQ(run_ok(sim, "AT+CMEE?;+CGREG?"),
              "+CMEE: 0|+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"");
    EXPECT_EQ(run_ok(sim, "AT+CGREG=3"), "") << "mode 3 no longer refused";
}

TEST(SimModem, KnobsFailDelayDropAndCommandLog) {
    SimModem sim;
    // Knobs match the start of a command line and are used up by count. This prefix ends in "=",
    // so the read AT+CGREG? passes without using up either of the two failures.
    sim.fail_next("AT+CGREG=", 2, "+CME ERROR: 30");
    sim.drop_next("AT+CEREG?");
    sim.delay_next("AT+ECSRA", 250ms);

    for (int i = 0; i < 2; ++i) {
        auto a = sim.answer("AT+CGREG=3");
        EXPECT_FALSE(a.outcome.ok);
        EXPECT_EQ(a.outcome.final_line, "+CME ERROR: 30");
    }
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 2) << "a failed line is not run";
    EXPECT_EQ(run_ok(sim, "AT+CGREG?"), "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"")
        << "no prefix match";
    EXPECT_EQ(run_ok(sim, "AT+CGREG=3"), "") << "used up after two";

    // A dropped line gives an outcome with answered false; the knob had one use, so the same
    // command is answered the next time.
    EXPECT_FALSE(sim.answer("AT+CEREG?").outcome.answered);
    EXPECT_TRUE(sim.answer("AT+CEREG?").outcome.answered);

    auto delayed = sim.answer("AT+ECSRA=3");
    // answer() only reports the delay and leaves the waiting to the caller, so this check takes no
    // time; execute() is what waits. One use is the default, and the next call has no delay.
    EXPECT_EQ(delayed.delay, 250ms);
    EXPECT_TRUE(delayed.outcome.ok);
    EXPECT_EQ(sim.answer("AT+ECSRA=3").delay, 0ms);

    // The empty prefix matches any line.
    sim.fail_next("", 1);
    expect_error(sim, "AT");
    // Three failures are set and cleared unused; without clear_knobs the AT below would be the
    // first to fail.
    sim.fail_next("AT", 3);
    sim.clear_knobs();
    run_ok(sim, "AT");

    // The log holds the ten lines in the order given, with the failed and the dropped ones, and
    // clear_knobs has not touched it.
    const std::vector<std::string> expected = {
        "AT+CGREG=3", "AT+CGREG=3", "AT+CGREG?",  "AT+CGREG=3", "AT+CEREG?",
        "AT+CEREG?",  "AT+ECSRA=3", "AT+ECSRA=3", "AT",         "AT"};
    EXPECT_EQ(sim.commands(), expected);
    sim.clear_commands();
    EXPECT_TRUE(sim.commands().empty());
}

TEST(SimModem, ExecuteWaitsTheDelayWithinTheTimeLimit) {
    SimModem::Config config;
    config.command_timeout = 200ms;
    SimModem sim(config);

    // Longer than the time limit: the command runs out of time.
    sim.delay_next("AT+CGREG?", 1h);
    // The wait ends at 200 ms and not after the hour, and the response lines are withheld, so a
    // late answer cannot be taken for a good one.
    auto late = sim.execute("AT+CGREG?");
    EXPECT_TRUE(late.timed_out);
    EXPECT_FALSE(late.ok);
    EXPECT_TRUE(late.lines.empty());

    // A dropped answer does not wait at all.
    sim.drop_next("AT");
    EXPECT_FALSE(sim.execute("AT").answered);

    // Interrupted: returns at once, also the next ones, until lifted.
    sim.set_interrupted(true);
    // An interrupted wait is reported as a time-out as well; the flag stays set until it is
    // lifted, after which the same command succeeds.
    EXPECT_TRUE(sim.execute("AT").timed_out);
    sim.set_interrupted(false);
    EXPECT_TRUE(sim.execute("AT").ok);
}

TEST(SimModem, ReleaseAndResetEndAHeldAnswer) {
    for (const bool by_reset : {false, true}) {
        SimModem::Config config;
        // The time limit is longer than the 30 minutes of delay, so a time-out cannot end the wait
        // in place of release_delayed() or reset().
        config.command_timeout = 1h;
        SimModem sim(config);
        sim.delay_next("AT+CEREG?", 30min);
        mdmngr::AtOutcome out;
        std::thread runner([&] { out = sim.execute("AT+CEREG?"); });
        // The command is logged once the modem has it; releasing earlier could come before there
        // is anything to release. The outcome is read only after join(), as the other thread
        // writes it.
        while (sim.commands().empty())
            std::this_thread::sleep_for(1ms);
        if (by_reset)
            sim.reset();
        else
            sim.release_delayed();
        runner.join();
        // Both ways end the delay and not the command: the held answer comes out whole and with
        // OK, also after a reset.
        EXPECT_TRUE(out.ok) << by_reset;
        ASSERT_EQ(out.lines.size(), 1u);
        EXPECT_EQ(out.lines[0], "+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7");
    }
}

// The control language drives the same modem.
TEST(SimControl, LinesAndErrors) {
    SimModem sim;
    CodeSink sink;
    sim.attach(&sink);
    std::string reply;
    struct Step {
        const char *line;
        int result;
    };
    // The steps act on one modem in this order, and the checks after the loop rely on what they
    // leave behind: the knobs, the operator, the refused mode 3 and the registrations. The lines
    // expected to fail come last and must change nothing.
    const Step steps[] = {
        {.line = "cgreg stat=5 lac=00C3 ci=0000A13F act=3 rac=", .result = 0},
        {.line = "mode cereg 1", .result = 0},
        {.line = "cereg stat=2", .result = 0},
        {.line = "reject-mode3 cereg on", .result = 0},
        {.line = "operator 46601 2", .result = 0},
        {.line = "csra 5", .result = 0},
        {.line = "c2k 2,1,2,3,4,5,6,7", .result = 0},
        {.line = "fail 1 AT+CGREG? +CME ERROR: 3", .result = 0},
        {.line = "delay 5 AT+EOPS 2", .result = 0},
        {.line = "drop 1 *", .result = 0},
        {.line = "urc +CGEV: ME DETACH", .result = 0},
        {.line = "c5greg stat=1 tac=00C3A1 ci=0012345AB act=11 nssai=01.000001:02", .result = 0},
        {.line = "mode c5greg 1", .result = 0},
        {.line = "5gs-only on", .result = 0},
        {.line = "5gs-only off", .result = 0},
        {.line = "5gs off", .result = 0},
        {.line = "c5greg stat=5", .result = 0},
        {.line = "c5greg nssai=0g", .result = -1},
        {.line = "5gs-only maybe", .result = -1},
        {.line = "5gs", .result = -1},
        {.line = "mode c4greg 1", .result = -1},
        {.line = "cgreg stat=x", .result = -1},
        {.line = "cgreg lac=XYZ", .result = -1},
        {.line = "cgreg bogus=1", .result = -1},
        {.line = "mode cgreg 4", .result = -1},
        {.line = "reject-mode3 cgreg maybe", .result = -1},
        {.line = "c2k 1,2,3", .result = -1},
        {.line = "fail 0 AT", .result = -1},
        {.line = "drop 1", .result = -1},
        {.line = "delay x AT", .result = -1},
        {.line = "urc", .result = -1},
        {.line = "frobnicate", .result = -1},
        {.line = "", .result = -1},
    };
    // reply is not cleared between steps, so the check for an empty one only means something as
    // long as no earlier step has left text in it.
    for (const auto &s : steps) {
        EXPECT_EQ(mdmngr::sim_control(sim, s.line, &reply), s.result) << s.line << ": " << reply;
        if (s.result != 0) {
            EXPECT_FALSE(reply.empty()) << s.line;
        }
    }
    const auto codes = sink.take_all();
    // One control line gives at most one code for each registration, however many fields it sets:
    // the first step changes five and sends one line, without the empty rac. "5gs-only on" sends
    // the two zeros and "off" brings the earlier states back. Nothing comes from +C5GREG after
    // "5gs off".
    const std::vector<std::string> expected = {
        "+CGREG: 5,\"00C3\",\"0000A13F\",3",
        "+CEREG: 2",
        "+CGEV: ME DETACH",
        "+C5GREG: 1,\"00C3A1\",\"0012345AB\",11,7,\"01.000001:02\"",
        "+CGREG: 0",
        "+CEREG: 0",
        "+CGREG: 5,\"00C3\",\"0000A13F\",3",
        "+CEREG: 2",
    };
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(sim.registration(RegCode::cgreg).stat, 5) << "a failing line changes nothing";
    EXPECT_EQ(sim.registration(RegCode::c5greg).stat, 5) << "kept without 5GS, not reported";
    EXPECT_EQ(sim.registration(RegCode::c5greg).nssai, "01.000001:02");

    // This must be the first command after the steps: "drop 1 *" matches any line and is used up
    // by it, otherwise the +CGREG read below would be the one lost.
    EXPECT_FALSE(sim.answer("AT").outcome.answered);
    EXPECT_EQ(sim.answer("AT+CGREG?").outcome.final_line, "+CME ERROR: 3");
    // "delay 5 AT+EOPS 2" means 5 ms for the next two lines that start so. This is the first and
    // the read below the second, which passes because answer() does not wait.
    EXPECT_EQ(sim.answer("AT+EOPS=3,2;+EOPS?").delay, 5ms);
    EXPECT_EQ(run_ok(sim, "AT+EOPS?"), "+EOPS: 0,2,\"46601\",2");
    EXPECT_EQ(run_ok(sim, "AT+ECSRA=3"), "+ECSRA: 5");
    EXPECT_EQ(run_ok(sim, "AT+EC2KCELL?"), "+EC2KCELL: 2,1,2,3,4,5,6,7");
    expect_error(sim, "AT+CEREG=3");
    ASSERT_EQ(mdmngr::sim_control(sim, "commands", &reply), 0);
    // The reply lists the logged commands one to a line, beginning with the dropped AT.
    EXPECT_EQ(reply.substr(0, 4), "AT\nA");
    sim.attach(nullptr);
}

// Values 27.007 has no room for are refused, with the reason, unless the
// line says it means them; a delay is bounded whatever the line says.
TEST(SimControl, ValuesOutsideWhat27007AllowsAreRefusedUnlessMalformed) {
    SimModem sim;
    struct Step {
        const char *line;
        int result;
    };
    // Order matters here too. The refused lines come first; the accepted ones then go to the upper
    // limits. "clear" takes away the ten-minute delay before the last knob is set. The word
    // "malformed" lifts the checks on values and final lines but not the limit on a delay, and it
    // is not accepted before reset or alone.
    const Step steps[] = {
        {"cgreg stat=-1", -1},
        {"cgreg stat=12", -1},
        {"cereg act=17", -1},
        {"cgreg cause_type=2", -1},
        {"cgreg reject_cause=-1", -1},
        {"cgreg lac=1A2B3", -1},
        {"cereg ci=0A1B2C3D4", -1},
        {"cgreg rac=3F0", -1},
        {"c5greg tac=00A1B2C3", -1},
        {"operator 4\"692", -1},
        {"operator 4669 7", -1},
        {"operator 46692 17", -1},
        {"fail 1 AT+CGREG? HELLO", -1},
        {"delay 600001 AT+CSQ", -1},
        {"delay 2147483647 AT+CSQ 1", -1},
        {"malformed delay 2147483647 AT+CSQ 1", -1},
        {"malformed reset", -1},
        {"malformed", -1},
        {"cgreg stat=11 act=16 cause_type=1 reject_cause=255 lac=FFFF ci=FFFFFFFF rac=FF", 0},
        {"c5greg tac=FFFFFF ci=FFFFFFFFF", 0},
        {"operator 310260 16", 0},
        {"delay 600000 AT+CSQ", 0},
        {"clear", 0},
        {"malformed cgreg stat=-1 lac=1A2B3", 0},
        {"malformed operator 4\"692", 0},
        {"malformed fail 1 AT+CEREG? HELLO", 0},
    };
    std::string reply;
    for (const auto &s : steps)
        EXPECT_EQ(mdmngr::sim_control(sim, s.line, &reply), s.result) << s.line << ": " << reply;
    // Each kind of refusal names what 27.007 allows and the way round it.
    struct Reason {
        const char *line;
        const char *reply;
    };
    // The hint about "malformed" is in each reason but the last, since that word does not lift the
    // bound on a delay.
    const Reason reasons[] = {
        {"cgreg stat=-1",
         "stat is 0 to 11 in 27.007 ('malformed' before the line sends it all the same)"},
        {"cereg act=17",
         "act is 0 to 16 in 27.007 ('malformed' before the line sends it all the same)"},
        {"c5greg ci=0123456789",
         "ci has at most 9 hexadecimal digits in 27.007 ('malformed' before the line sends it "
         "all the same)"},
        {"operator 4669 7",
         "a PLMN is 5 or 6 digits in 27.007 ('malformed' before the line sends it all the same)"},
        {"operator 46692 17",
         "act is 0 to 16 in 27.007 ('malformed' before the line sends it all the same)"},
        {"fail 1 AT+CGREG? HELLO",
         "not a final result code: HELLO ('malformed' before the line sends it all the same)"},
        {"delay 600001 AT", "delay is 0 to 600000 ms"},
    };
    for (const auto &r : reasons) {
        // Emptied before each line so that the text of the line before cannot pass for this one's.
        reply.clear();
        EXPECT_EQ(mdmngr::sim_control(sim, r.line, &reply), -1) << r.line;
        EXPECT_EQ(reply, r.reply) << r.line;
    }

    // The read shows two accepted steps together: ci, act and rac at their limits from the first,
    // then stat -1 and a lac of five digits from the malformed one, which leaves the other fields
    // alone.
    EXPECT_EQ(run_ok(sim, "AT+CGREG?"), "+CGREG: 2,-1,\"1A2B3\",\"FFFFFFFF\",16,\"FF\"");
    // The quote inside the operator is sent as it is, without an escape. The malformed line names
    // no access technology, and 7 stands there instead of the 16 set before it.
    EXPECT_EQ(run_ok(sim, "AT+EOPS=3,2;+EOPS?"), "+EOPS: 0,2,\"4\"692\",7");
    EXPECT_EQ(sim.answer("AT+CEREG?").outcome.final_line, "HELLO");
}

} // namespace
