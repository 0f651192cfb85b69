// nwmngr-host as its users run it: a separate process, with the library it
// loads at run time, its output read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

// Starts the host program as a child process for each case and checks its exit status and what it
// printed. A small helper puts the program's path before the arguments and returns the finished
// run. Most tests then search the output for fixed text, while the demo's test parses the JSON
// lines and walks them beside a list of expected events. The statuses tell the outcomes apart: 0
// for success, 1 for a scenario whose expectation failed, 2 for a run that could not start. Input
// files come from the scenario directory or are written to a temporary one, and no test relies on
// another having run.
ProcessResult host(std::vector<std::string> args) {
    args.insert(args.begin(), NWMNGR_HOST_PATH);
    return run_process(args);
}

// One event the demo must show: destination, identifier and fields.
struct Expected {
    int to;
    unsigned id;
    // Only the fields named here are compared, so an event may carry more. An empty object, as for
    // event 705, checks the destination and identifier alone.
    json fields;
};

TEST(HostTool, VersionStartsAndStopsTheEntityAndShowsItsLog) {
    ProcessResult r = host({"version"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The version number is written out, so a library with another number needs this line changed;
    // what follows the colon is left open.
    EXPECT_NE(r.out.find("[NWMNGR] NWMNGR Version : 1.0.151020(nwmngr_entity_version:"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("NWMNGR Build Time : "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no event leaked"), std::string::npos) << r.out;
}

TEST(HostTool, DemoTimelineHoldsEveryExpectedEventInOrder) {
    ProcessResult r = host({"--json", "demo"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<json> lines = json_lines(r.out);

    // The demo's story as the listener, the peers and the requester see it.
    const std::vector<Expected> story = {
        {.to = 201,
         .id = 803,
         .fields = {{"stat", -1}, {"wifi_state", 1}, {"raw_data", "+CGREG: 99"}}},
        {.to = 900, .id = 807, .fields = {{"data", 1}}},
        {.to = 201, .id = 803, .fields = {{"stat", 1}, {"raw_data", "+CGREG: 98"}}},
        {.to = 201,
         .id = 803,
         .fields = {{"stat", 1}, {"raw_data", "+CGREG: 1,\"1A2B\",\"01C3A1F0\",2,\"3F\""}}},
        {.to = 201,
         .id = 803,
         .fields = {{"stat", 0}, {"raw_data", "+CGREG: 0,\"1A2B\",\"01C3A1F0\",2,\"3F\""}}},
        {.to = 201, .id = 803, .fields = {{"stat", 0}, {"raw_data", "+CGREG: 99"}}},
        {.to = 201, .id = 803, .fields = {{"wifi_state", 0}, {"raw_data", "+CGREG: 98"}}},
        {.to = 201, .id = 803, .fields = {{"wifi_state", 1}, {"raw_data", "+CGREG: 99"}}},
        {.to = 201, .id = 803, .fields = {{"raw_data", "+CGREG: 98"}}},
        {.to = 900, .id = 807, .fields = {{"data", 0}}},
        {.to = 201, .id = 803, .fields = {{"raw_data", "+CGREG: 99"}}},
        {.to = 900, .id = 807, .fields = {{"data", 1}}},
        {.to = 201, .id = 803, .fields = {{"stat", 1}, {"raw_data", "+CGREG: 98"}}},
        {.to = 201, .id = 803, .fields = {{"stat", 1}}},
        {.to = 201, .id = 803, .fields = {{"stat", 5}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+CGREG=3"}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+CEREG=3"}}},
        {.to = 900, .id = 801, .fields = {{"result", 0}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+CGREG?"}}},
        {.to = 900,
         .id = 802,
         .fields = {{"result", 1}, {"n", 3}, {"stat", 1}, {"lac", "1A2B"}, {"ci", "01C3A1F0"}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+CGREG?"}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+CGREG?"}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+CGREG=3"}}},
        {.to = 602, .id = 611, .fields = {{"result", 0}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+EOPS=3,2;+EOPS?"}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+CGREG=3;+CGREG?"}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+ECSRA=3"}}},
        {.to = 900, .id = 810, .fields = {{"status", 0}, {"rat_type", 3}, {"plmn", "46692"}}},
        {.to = 105, .id = 101, .fields = {{"cmd", "AT+EC2KCELL?"}}},
        {.to = 900, .id = 810, .fields = {{"status", 0}, {"rat_type", 11}}},
        {.to = 704, .id = 705, .fields = json::object()},
        {.to = 802, .id = 706, .fields = {{"ap_mac", "00A0C6112233"}}},
        {.to = 900,
         .id = 810,
         .fields = {{"status", 0}, {"rat_type", 10}, {"ap_mac", "00A0C6112233"}}},
    };

    // Only events a story entry names count: the next such event must be
    // the next entry, so a missing, extra or reordered one shows.
    auto named = [&](const json &ev) {
        // The fields play no part in the match. An 803 to 201 with a wrong stat still counts as
        // named, and then fails in the field comparison instead of being skipped.
        for (const Expected &e : story)
            if (ev["to"] == e.to && ev["id"] == e.id)
                return true;
        return false;
    };
    // Index of the story entry that the next named event must match, and so also the number of
    // entries met so far.
    size_t next = 0;
    for (const json &line : lines) {
        // The type is tested first, so that named() reads "to" and "id" only from event lines: on
        // a const json, operator[] must not be given an absent key.
        if (line["type"] != "event" || !named(line))
            continue;
        // AT exchanges not in the story (the answers' 102s go to the entity,
        // not to 105) are named only by their commands.
        ASSERT_LT(next, story.size()) << "extra event " << line.dump();
        // The assertion above leaves the test once the story is used up, so the index is within
        // range here.
        const Expected &e = story[next];
        // Destination and identifier stop the test at the first difference, since every later
        // entry would be out of step too. If the 807 of entry 1 were missing, the 803 after it
        // would meet entry 1 and fail here.
        ASSERT_EQ(line["to"], e.to) << "story entry " << next << ", got " << line.dump();
        ASSERT_EQ(line["id"], e.id) << "story entry " << next << ", got " << line.dump();
        // A wrong field does not disturb the order, so the walk goes on and reports further
        // differences as well.
        for (const auto &[name, value] : e.fields.items())
            EXPECT_EQ(line["fields"][name], value)
                << "story entry " << next << " field " << name << ": " << line.dump();
        ++next;
    }
    // The loop cannot notice a timeline that is too short. Without the last 810, next would stop
    // one below the story's size.
    EXPECT_EQ(next, story.size()) << "the timeline ended before story entry " << next;

    // back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["type"], "ok") << lines.back().dump();
    // The entity's own log lines are part of the timeline.
    bool saw_log = false;
    // The short circuit reads "msg" from log lines only, and no longer searches once the text was
    // found.
    for (const json &line : lines)
        saw_log = saw_log ||
                  (line["type"] == "log" &&
                   line["msg"].get<std::string>().find(
                       "[NWMNGR] nwmngr_task_hdl(), receive event = 602") != std::string::npos);
    EXPECT_TRUE(saw_log);
}

TEST(HostTool, EveryShippedScenarioPasses) {
    size_t ran = 0;
    // The iterator does not go into subdirectories, so failing/, whose mismatch.scenario must not
    // pass, stays out of this loop.
    for (const auto &entry : std::filesystem::directory_iterator(SCENARIO_DIR)) {
        if (entry.path().extension() != ".scenario")
            continue;
        ProcessResult r = host({"run", entry.path().string()});
        EXPECT_EQ(r.exit_code, 0) << entry.path() << "\n" << r.out << r.err;
        ++ran;
    }
    // With an empty directory the loop would pass without running anything. A lower bound, not an
    // exact count, lets scenarios be added without a change here.
    EXPECT_GE(ran, 5u);
}

TEST(HostTool, AMismatchFailsWithItsPlaceAndWhatCame) {
    std::string file = std::string(SCENARIO_DIR) + "/failing/mismatch.scenario";
    ProcessResult r = host({"run", file});
    // Status 1, not 2: the file was read without error and an expectation failed while it ran.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(file + ":10: event #"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("raw_data is \"+CGREG: 98\", which does not hold \"+CGREG: 1,\""),
              std::string::npos)
        << r.out;
    // The steps after the failing one do not run, and the run still ends
    // cleanly: no leak is reported on top of the mismatch.
    EXPECT_EQ(r.out.find("still live"), std::string::npos) << r.out;
}

TEST(HostTool, FailuresNameTheirLine) {
    TempDir dir;
    struct Case {
        const char *name;
        std::string text;
        int exit_code;
        std::string message; // in standard output or error
    };
    const Case cases[] = {
        {.name = "bad_step.scenario",
         .text = "set ro.ruv_epdg_support 1\n\n  sned 602 wifi=1\n",
         .exit_code = 2,
         .message = ":3: unknown step 'sned'"},
        {.name = "bad_field.scenario",
         .text = "# comment\nexpect listener 803 stat=1 wifi=1\n",
         .exit_code = 2,
         .message = ":2: event 803 has no field 'wifi'"},
        {.name = "missing_event.scenario",
         .text = "send 602 wifi=1\nexpect listener 803\n",
         .exit_code = 1,
         .message =
             ":2: expected EVENT_NWMNGR_PS_REG_STATE_NOTIFY (803) to LISTENER (201); none came (every "
             "task idle and nothing pending after "},
        {.name = "leftover.scenario",
         .text = "expect-none host 807\nsend 806 data=1\nexpect-none host 807\n",
         .exit_code = 1,
         .message =
             ":3: event #1 EVENT_NWMNGR_SET_DATA_STATE_RSP from NWMNGR to HOST came, expected none"},
    };
    for (const Case &c : cases) {
        std::string file = dir.write(c.name, c.text);
        // A wait may last 300 ms here instead of the default 10000, which bounds the case whose
        // event never comes.
        ProcessResult r = host({"--timeout", "300", "run", file});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out << r.err;
        // Each message begins with the colon after the file name, so the text sought is the full
        // path, the line number and the error in one piece.
        EXPECT_NE((r.out + r.err).find(file + c.message), std::string::npos) << c.name << "\n"
                                                                             << r.out << r.err;
    }
}

TEST(HostTool, PropertiesFileAndLogFile) {
    TempDir dir;
    // Also tries the file's syntax: a comment, an empty line and spaces around the equals sign.
    // The log's "op id 0x8/8" further down shows that the spaced value was read as 8.
    std::string props = dir.write("device.prop", "# a device with ePDG, operator 8\n"
                                                 "ro.ruv_epdg_support=1\n"
                                                 "\n"
                                                 "ro.ruv_md_sbp_custom_value = 0x8\n");
    // With Wi-Fi on, stat=2 must reach the listener as it is, while for stat=1 the listener must
    // see the raw text "+CGREG: 98".
    std::string scenario =
        dir.write("wfc.scenario", "send 602 wifi=1\n"
                                  "modem cgreg stat=2\n"
                                  "expect listener 803 stat=2\n"
                                  "modem cgreg stat=1\n"
                                  "expect listener 803 raw_data=\"+CGREG: 98\"\n");
    std::string log = dir.path() + "/entity.log";
    ProcessResult r = host({"--properties", props, "--log", log, "run", scenario});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // If the program had written no log, the stream would fail to open, content would be empty and
    // the next check would fail.
    std::ifstream in(log);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The logcat form of a line: priority D, then the tag KEL padded to eight characters.
    EXPECT_NE(content.find(" D KEL     : "), std::string::npos) << content;
    EXPECT_NE(content.find("op id 0x8/8 from ro.ruv_md_sbp_custom_value"), std::string::npos)
        << content;

    std::string bad = dir.write("bad.prop", "ro.ruv_epdg_support=1\nno equals sign here\n");
    ProcessResult b = host({"--properties", bad, "demo"});
    EXPECT_EQ(b.exit_code, 2);
    EXPECT_NE(b.err.find(bad + ":2: malformed property line"), std::string::npos) << b.err;
}

TEST(HostTool, CommandLineErrors) {
    ProcessResult help = host({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char *word :
         {"version", "demo", "run", "--modem", "--json", "--properties", "--log", "--library"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << "\n" << help.out;
    // A program of the build tree names the tree's reference, not an install's.
    EXPECT_NE(help.out.find(SCENARIO_DIR "/README.md"), std::string::npos) << help.out;
    // Each option's value named once, with its default: what stands between
    // the option and its text.
    auto value_name = [&](const std::string &option) {
        // The line break, the indent and the space after the option pin the match to the option's
        // own entry, so "--log" does not find "--log-level".
        size_t at = help.out.find("\n  " + option + " ");
        if (at == std::string::npos)
            return std::string("(not in --help)");
        // Steps over the line break, two spaces of indent, the option and one space. For "--log
        // FILE" that is 4 + 5 = 9 characters, which lands on the F.
        at += 4 + option.size();
        // The value ends at the next space or line break, so a default stays attached, as in
        // "MS=10000".
        return help.out.substr(at, help.out.find_first_of(" \n", at) - at);
    };
    // The first pair spells out its type because a list of bare braces gives the compiler nothing
    // to deduce from; the others take the type from it.
    for (const auto &[option, value] : {std::pair{"--library", "FILE"},
                                        {"--modem", "DEVICE"},
                                        {"--supplicant", "DIR[:NAME]"},
                                        {"--properties", "FILE"},
                                        {"--log", "FILE"},
                                        {"--chart", "FILE"},
                                        {"--log-level", "LEVEL=V"},
                                        {"--tag", "TAG"},
                                        {"--task", "TASK"},
                                        {"--color", "WHEN=auto"},
                                        {"--speed", "FACTOR"},
                                        {"--timeout", "MS=10000"},
                                        {"--modem-timeout", "MS=3000"}})
        EXPECT_EQ(value_name(option), value) << option << "\n" << help.out;

    ProcessResult no_lib = host({"--library", "/nonexistent/libkel_nwmngr.so", "version"});
    EXPECT_EQ(no_lib.exit_code, 2);
    EXPECT_NE(no_lib.err.find("cannot load /nonexistent/libkel_nwmngr.so"), std::string::npos)
        << no_lib.err;

    ProcessResult no_file = host({"run", "/nonexistent.scenario"});
    EXPECT_EQ(no_file.exit_code, 2);
    EXPECT_NE(no_file.err.find("/nonexistent.scenario: No such file or directory"),
              std::string::npos)
        << no_file.err;

    ProcessResult no_tty = host({"--modem", "/nonexistent/tty", "demo"});
    EXPECT_EQ(no_tty.exit_code, 2);
    // Unlike the library and scenario errors above, this one is looked for in standard output.
    EXPECT_NE(no_tty.out.find("modem /nonexistent/tty: open: No such file or directory"),
              std::string::npos)
        << no_tty.out;

    TempDir dir;
    // A directory given as the log file: it exists but cannot be opened for writing.
    ProcessResult log_dir = host({"--log", dir.path(), "version"});
    EXPECT_EQ(log_dir.exit_code, 2);
    EXPECT_NE(log_dir.err.find("cannot open log file " + dir.path() + ": Is a directory"),
              std::string::npos)
        << log_dir.err;

    ProcessResult sim_bad = run_process({NWMNGR_SIMMODEM_PATH, "--bogus"});
    EXPECT_EQ(sim_bad.exit_code, 2);
    EXPECT_NE(sim_bad.err.find("nwmngr-simmodem: unknown option '--bogus'"), std::string::npos)
        << sim_bad.err;

    // A command without its argument and an unknown option end with the same status as a file that
    // cannot be opened.
    EXPECT_EQ(host({"run"}).exit_code, 2) << "run without a file";
    EXPECT_EQ(host({"--bogus"}).exit_code, 2);
}

} // namespace
} // namespace nwmngr_test
