// The timeline as a user reads it: stamped, filtered, coloured on request,
// with failures last and on standard error, from standard input, ending a
// wait early when nothing more can come, and with the environment's log
// file honoured.
#include <gtest/gtest.h>
#include <time.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

// Starts the host program as a separate process for each check and judges it by its exit status,
// its two output streams and, in one test, a log file. Every run goes through host(), which puts
// the program's path ahead of the arguments and passes the setup on to run_process. The captured
// text is then cut into lines or JSON objects and matched against expected text. The tests share
// no state, and scenario or log files live in a TempDir that has to outlast the run using them.
ProcessResult host(std::vector<std::string> args, const ProcessSetup &setup = {}) {
    args.insert(args.begin(), NWMNGR_HOST_PATH);
    return run_process(args, setup);
}

TEST(Timeline, EveryLineHasItsTimeSinceTheStart) {
    ProcessResult r = host({"--json", "demo"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Starting from 0 rejects a negative first stamp, and the comparison is "not less", so several
    // lines may carry the same millisecond.
    int64_t last = 0;
    size_t events = 0;
    for (const json &j : json_lines(r.out)) {
        ASSERT_TRUE(j.contains("t_ms")) << j.dump();
        EXPECT_GE(j["t_ms"].get<int64_t>(), last) << j.dump();
        last = j["t_ms"].get<int64_t>();
        // The comparison adds 0 or 1, so only event lines count; the total checked after the loop
        // keeps near-empty output from passing.
        events += j["type"] == "event";
    }
    EXPECT_GT(events, 50u);

    ProcessResult text = host({"demo"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const std::string &line : text_lines(text.out)) {
        if (line.empty())
            continue;
        // The stamp is what stands before the first " ms  ": "   12 ms  ..." gives "   12". Two
        // checks are needed, because a stamp of blanks alone would pass the one that allows only
        // blanks and digits.
        size_t ms = line.find(" ms  ");
        ASSERT_NE(ms, std::string::npos) << line;
        const std::string stamp = line.substr(0, ms);
        EXPECT_EQ(stamp.find_first_not_of(" 0123456789"), std::string::npos) << line;
        EXPECT_NE(stamp.find_first_of("0123456789"), std::string::npos) << line;
    }
}

TEST(Timeline, FiltersChooseWhatIsPrintedNotWhatRuns) {
    struct Case {
        std::vector<std::string> options;
        std::function<bool(const json &)> allowed;
    };
    // Each predicate tests the type before any other field. The objects are const, and nlohmann's
    // operator[] on a const object must not be given a missing key, so a line without "prio" or
    // "tag" has to be let through first.
    const Case cases[] = {
        {{"--no-log"}, [](const json &j) { return j["type"] != "log"; }},
        {{"--log-level", "W"},
         [](const json &j) { return j["type"] != "log" || j["prio"] == "W" || j["prio"] == "E"; }},
        {{"--log-level", "error", "--no-at"},
         [](const json &j) {
             // Log lines go by priority and events by id, while other types pass. An event with id
             // 101 fails the inner test, which shows that --no-at let it through.
             return j["type"] == "log" ? j["prio"] == "E" || j["prio"] == "F"
                                       : j["type"] != "event" || (j["id"] != 101 && j["id"] != 102);
         }},
        {{"--tag", "MDMNGR"},
         [](const json &j) { return j["type"] != "log" || j["tag"] == "MDMNGR"; }},
        {{"--task", "listener", "--task", "602"},
         [](const json &j) {
             // Giving --task twice widens the choice: an event passes when either end is 201 (the
             // listener) or 602. One from 900 to 201 passes, one from 900 to 101 does not. Log
             // lines are not held to this filter.
             return j["type"] != "event" || j["to"] == 201 || j["from"] == 201 || j["to"] == 602 ||
                    j["from"] == 602;
         }},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--json", "demo"});
        ProcessResult r = host(args);
        ASSERT_EQ(r.exit_code, 0) << args[0] << "\n" << r.err;
        size_t shown = 0;
        for (const json &j : json_lines(r.out)) {
            EXPECT_TRUE(c.allowed(j)) << args[0] << ": " << j.dump();
            // Without this count, a filter that hid every event and log line would satisfy the
            // predicate trivially.
            shown += j["type"] == "event" || j["type"] == "log";
        }
        EXPECT_GT(shown, 0u) << args[0];
        EXPECT_EQ(json_lines(r.out).back()["type"], "ok") << args[0];
    }
}

TEST(Timeline, FailuresComeLastAndOnStandardError) {
    std::string file = std::string(SCENARIO_DIR) + "/failing/mismatch.scenario";
    for (bool json_out : {false, true}) {
        std::vector<std::string> args = {"run", file};
        if (json_out)
            args.insert(args.begin(), "--json");
        ProcessResult r = host(args);
        EXPECT_EQ(r.exit_code, 1);
        std::vector<std::string> err = text_lines(r.err);
        ASSERT_FALSE(err.empty()) << r.err;
        // rfind with position 0 can match only at the start, so this is a prefix test. The 10 is
        // the line of the failing step in mismatch.scenario; adding or removing lines above that
        // step means changing it here and below.
        EXPECT_EQ(err.back().rfind("nwmngr-host: fail: " + file + ":10: event #", 0), 0u) << r.err;
        std::vector<std::string> out = text_lines(r.out);
        ASSERT_FALSE(out.empty());
        const std::string &last = out.back();
        // The same search serves plain text and raw JSON, which works only while the path holds no
        // character that JSON would escape.
        EXPECT_NE(last.find(file + ":10: event #"), std::string::npos) << last;
        if (json_out) {
            EXPECT_EQ(json::parse(last)["type"], "fail") << last;
        }
    }
}

TEST(Timeline, ColourOnlyWhenAskedOrOnATerminal) {
    ProcessResult plain = host({"version"});
    EXPECT_EQ(plain.out.find('\033'), std::string::npos) << "a pipe is no terminal";
    ProcessResult never = host({"--color=never", "version"});
    EXPECT_EQ(never.out.find('\033'), std::string::npos);
    ProcessResult always = host({"--color=always", "version"});
    EXPECT_NE(always.out.find("\033[32m"), std::string::npos) << always.out;
    EXPECT_NE(host({"--color=sometimes", "version"}).exit_code, 0);

    // On a real terminal: colour unless NO_COLOR is set (an empty one counts
    // as unset) or the terminal is dumb; a choice on the command line wins.
    struct OnTerminal {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        bool colour;
    };
    const OnTerminal cases[] = {
        {.what = "auto by default", .args = {"version"}, .env = {}, .colour = true},
        {.what = "auto", .args = {"--color=auto", "version"}, .env = {}, .colour = true},
        {.what = "NO_COLOR", .args = {"version"}, .env = {{"NO_COLOR", "1"}}, .colour = false},
        {.what = "an empty NO_COLOR",
         .args = {"version"},
         .env = {{"NO_COLOR", ""}},
         .colour = true},
        {.what = "a dumb terminal",
         .args = {"version"},
         .env = {{"TERM", "dumb"}},
         .colour = false},
        {.what = "never", .args = {"--color=never", "version"}, .env = {}, .colour = false},
        {.what = "always despite NO_COLOR",
         .args = {"--color=always", "version"},
         .env = {{"NO_COLOR", "1"}},
         .colour = true},
    };
    for (const OnTerminal &c : cases) {
        ProcessSetup terminal;
        terminal.stdout_is_terminal = true;
        // A fixed TERM and a removed NO_COLOR keep the environment of whoever runs the tests from
        // deciding the result.
        terminal.env = {{"TERM", "xterm"}};
        terminal.env_unset = {"NO_COLOR"};
        for (const auto &[name, value] : c.env) {
            terminal.env.emplace_back(name, value);
            // A case that sets NO_COLOR must also take it off the removal list, or the child would
            // be asked to both set and unset it. For TERM the list then holds two pairs, "xterm"
            // and "dumb", and the case relies on the later one taking effect.
            std::erase(terminal.env_unset, name);
        }
        ProcessResult r = host(c.args, terminal);
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find("NWMNGR Version : "), std::string::npos) << c.what << "\n" << r.out;
        // Comparing two booleans checks both directions: an escape sequence must appear where
        // colour is expected and must be absent where it is not.
        EXPECT_EQ(r.out.find("\033[") != std::string::npos, c.colour) << c.what << "\n" << r.out;
    }
}

TEST(Timeline, AScenarioFromStandardInput) {
    ProcessSetup setup;
    setup.stdin_is_text = true;
    setup.stdin_text = "send 806 data=1\nexpect host 807 data=1\nexpect host 807 data=2\n";
    ProcessResult r = host({"run", "-"}, setup);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("<stdin>:3: "), std::string::npos) << r.err;
    setup.stdin_text = "send 806 data=1\nexpect host 807 data=1\n";
    r = host({"run", "-"}, setup);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("<stdin>: 2 steps held"), std::string::npos) << r.out;
}

// The tasks are idle and the simulated modem sends only when told: a wait
// for what never comes ends long before its limit, and fails all the same.
TEST(Timeline, AWaitForWhatCannotComeEndsWhenAllIsIdle) {
    TempDir dir;
    struct Case {
        const char *step;
        const char *message;
    };
    // The messages stop before the elapsed time, which differs from run to run; the end of the
    // text, with the allowed limit, is checked separately.
    const Case cases[] = {
        {"expect listener 803",
         "expected EVENT_NWMNGR_PS_REG_STATE_NOTIFY (803) to LISTENER (201); "
         "none came (every task idle and nothing pending after "},
        {"wait host 807 data=5", "waited for EVENT_NWMNGR_SET_DATA_STATE_RSP (807) to HOST (900) "
                                 "with the given fields; none came (every task idle"},
        {"expect-seen ru 611", "no EVENT_RU_NM_CGREG_RSP (611) to RU (602) came (every task idle"},
        {"expect-log no such line", "no log line holding \"no such line\" came (every task idle"},
    };
    for (const Case &c : cases) {
        std::string file =
            dir.write("never.scenario", std::string("send 806 data=1\n") + c.step + "\n");
        // Taken as milliseconds, 600000 is ten minutes, far beyond the 120 seconds run_process
        // allows by default. A run that sat out its wait would be killed and could not return the
        // expected 1.
        ProcessResult r = host({"--timeout", "600000", "run", file});
        EXPECT_EQ(r.exit_code, 1) << c.step << "\n" << r.out;
        EXPECT_NE(r.err.find(file + ":2: " + c.message), std::string::npos) << c.step << "\n"
                                                                            << r.err;
        EXPECT_NE(r.err.find("of the 600000 allowed)"), std::string::npos) << r.err;
    }
}

TEST(Timeline, TheEnvironmentsLogFileIsHonoured) {
    TempDir dir;
    std::string log = dir.path() + "/env.log";
    ProcessSetup setup;
    setup.env = {{"NWMNGR_LOG_FILE", log}};
    ProcessResult r = host({"version"}, setup);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The file is read only after the process has ended. If it was never created, the stream
    // yields an empty string and the searches below fail.
    std::ifstream in(log);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("NWMNGR Version : "), std::string::npos) << content;
    // The tag is padded to eight characters, so "KEL" is followed by five blanks before the colon.
    EXPECT_NE(content.find(" D KEL     : "), std::string::npos) << content;
}

// "MM-DD HH:MM:SS" of now, local time, as logcat's time begins.
std::string local_time_now() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // "MM-DD HH:MM:SS" takes 14 characters and the terminating zero, so 16 are enough. The fields
    // have fixed width and run from month to second, which lets plain string comparison order two
    // times within one year.
    char text[16];
    strftime(text, sizeof text, "%m-%d %H:%M:%S", &tm);
    return text;
}

TEST(Timeline, LogLinesInThreadtimeFormParseAsLogcatLaysThemOut) {
    const std::string before = local_time_now();
    ProcessResult r = host({"-v", "threadtime", "demo"});
    const std::string after = local_time_now();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // logcat's "MM-DD HH:MM:SS.mmm %5d %5d %c %-8s: message".
    const std::regex threadtime(
        R"(^((\d\d)-(\d\d) \d\d:\d\d:\d\d)\.\d{3} ( *\d+) ( *\d+) ([VDIWEF]) (.{8,}?): (.*)$)");
    // Lines with the timeline's own stamp, such as "   12 ms  ", are not in logcat form and are
    // skipped; every other non-empty line has to match the threadtime pattern.
    const std::regex timeline_stamp(R"(^ *\d+ ms  )");
    std::set<std::string> pids, tids, tags;
    size_t lines = 0;
    for (const std::string &line : text_lines(r.out)) {
        if (line.empty() || std::regex_search(line, timeline_stamp))
            continue;
        // The groups are 1 date and time, 2 month, 3 day, 4 process id, 5 thread id, 6 priority, 7
        // padded tag and 8 message.
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, threadtime)) << line;
        ++lines;
        // The id groups include their leading blanks, so 42 is captured as "   42", five
        // characters. Longer ids widen the column, hence "at least".
        EXPECT_GE(m[4].length(), 5) << line;
        EXPECT_GE(m[5].length(), 5) << line;
        pids.insert(m[4].str().substr(m[4].str().find_first_not_of(' ')));
        tids.insert(m[5].str().substr(m[5].str().find_first_not_of(' ')));
        // Cutting at the first blank removes the padding; a tag without one is kept whole, since
        // find then returns npos.
        tags.insert(m[7].str().substr(0, m[7].str().find(' ')));
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        const int month = std::stoi(m[2]), day = std::stoi(m[3]);
        EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << line;
        // The local time it was written; a run over New Year is not checked.
        if (before <= after) {
            // Both bounds are inclusive because the times carry whole seconds: a line written in
            // the same second as the start is equal to before.
            EXPECT_TRUE(m[1] >= before && m[1] <= after)
                << line << " not in " << before << " .. " << after;
        }
    }
    EXPECT_GT(lines, 50u) << r.out;
    // One process; the lines of each task's own thread.
    EXPECT_EQ(pids.size(), 1u);
    EXPECT_GE(tids.size(), 2u);
    EXPECT_EQ(tags.count("KEL"), 1u);

    ProcessResult unknown = host({"-v", "long", "version"});
    // Status 2 marks a usage error, distinct from the 1 that a failed scenario returns in the
    // tests above.
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("not a logcat format: long (brief, process, tag, thread, raw, "
                               "time, threadtime)"),
              std::string::npos)
        << unknown.err;
    ProcessResult both = host({"--logcat-format", "brief", "--json", "version"});
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_NE(both.err.find("--json and --logcat-format"), std::string::npos) << both.err;
}

} // namespace
} // namespace nwmngr_test
