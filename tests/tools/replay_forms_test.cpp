// nwmngr-host replay over the shipped samples of the forms beyond
// ModemManager's and the plain capture (tools/scenarios/logs), as a user
// runs it: the form detected and named, the unsolicited codes reaching the
// entity in their recorded order and nothing else as a code, the entity's
// read answered from the recorded answer, unreadable lines named.  The
// samples are written after what each tool's documentation shows:
//
//   radio-threadtime.logcat  adb logcat -b radio -v threadtime, the
//                            reference RIL's AT channel (tag AT, "AT> "/"AT< ")
//   bugreport.txt            adb bugreport's dumpstate text, its RADIO LOG
//                            section as logcat -v threadtime -v printable -v uid
//   minicom.cap              minicom's capture file of a session with echo
//   embedded-trace.log       a library's trace of its port, no echo, times since boot
//   arrows.trace             a trace with ">>" and "<<" and line ends written out
//   ofono.log                ofonod's journal with OFONO_AT_DEBUG=1
//   gammu.log                gammu --debug textalldate on an AT connection
//   rig.log, rig.format      a trace of a tool of one's own, with its format file
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

const std::string kLogs = std::string(SCENARIO_DIR) + "/logs/";

struct Replayed {
    ProcessResult r;
    std::vector<std::string> codes; // the texts of the 104 events, in order
    std::vector<int> read_stats;    // of the entity's replies to 802
    std::string announced;          // the info line that names the form
};

// The replay of log (with extra options before "replay"), waiting for the
// listener to hear last_code, then asking the entity to read the registration.
Replayed replay(const std::vector<std::string> &options, const std::string &log,
                const std::string &last_code) {
    TempDir dir;
    std::string escaped;
    for (char c : last_code)
        escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    const std::string scenario =
        dir.write("read.scenario", "wait listener 803 raw_data=\"" + escaped +
                                       "\"\nsend 802\n"
                                       "wait host 802\n");
    std::vector<std::string> args = {NWMNGR_HOST_PATH, "--json", "--properties",
                                     dir.write("device.prop", "ro.ruv_epdg_support=1\n"
                                                              "ro.operator.optr=OP07\n")};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"replay", log, scenario});
    Replayed run;
    run.r = run_process(args);
    for (const json &j : json_lines(run.r.out)) {
        if (j["type"] == "event" && j["id"] == 104)
            run.codes.push_back(j["fields"]["text"]);
        if (j["type"] == "event" && j["id"] == 802 && j["to"] == 900)
            run.read_stats.push_back(j["fields"]["stat"]);
        if (j["type"] == "info" && j["text"].get<std::string>().rfind("replay of ", 0) == 0)
            run.announced = j["text"];
    }
    return run;
}

TEST(ReplayForms, EachSamplePlaysItsCodesInOrderAndAnswersFromTheLog) {
    const std::string cgreg2 = "+CGREG: 2,\"1A2B\",\"01C3A1F0\",7";
    const std::string cgreg1 = "+CGREG: 1,\"1A2B\",\"01C3A1F0\",7";
    const std::string cgreg5 = "+CGREG: 5,\"1A2B\",\"01C3A1F0\",7";
    const struct {
        std::vector<std::string> options;
        const char *file;
        const char *form;
        std::vector<std::string> codes;
        int read_stat;
        const char *bad_line; // "LINE: why", or ""
    } samples[] = {
        {.options = {},
         .file = "radio-threadtime.logcat",
         .form = "Android logcat, threadtime; detected",
         .codes = {cgreg2, cgreg1, "+CEREG: 5,\"2B3C\",\"0A1B2C3D\",7", "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = "15: not a logcat line (threadtime, time or brief)"},
        {.options = {},
         .file = "bugreport.txt",
         .form = "Android bugreport, its radio log in logcat's threadtime form; detected",
         .codes = {cgreg2, cgreg5, "+CEREG: 0"},
         .read_stat = 5,
         .bad_line = ""},
        {.options = {"--log-format", "logcat"},
         .file = "bugreport.txt",
         .form = "Android logcat, threadtime; as --log-format names it",
         .codes = {"+CGREG: 4", cgreg2, cgreg5, "+CEREG: 0"},
         .read_stat = 5,
         .bad_line = "1: not a logcat line (threadtime, time or brief)"},
        {.options = {},
         .file = "minicom.cap",
         .form = "terminal transcript; detected",
         .codes = {cgreg5, "+CEREG: 0"},
         .read_stat = 1,
         .bad_line = ""},
        {.options = {},
         .file = "embedded-trace.log",
         .form = "terminal transcript; detected",
         .codes = {"+CGREG: 2", "+CGREG: 5,\"00C3\",\"0000A13F\",2"},
         .read_stat = 5,
         .bad_line = "7: neither an AT command nor a code, with no command pending"},
        {.options = {},
         .file = "arrows.trace",
         .form = "arrow trace; detected",
         .codes = {cgreg2, cgreg1, "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = "9: no arrow (->, <-, -->, <--, >>, <<) at its start"},
        {.options = {},
         .file = "ofono.log",
         .form = "oFono AT debug log; detected",
         .codes = {cgreg2, cgreg1, "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = "10: a write without a command"},
        {.options = {},
         .file = "gammu.log",
         .form = "gammu debug log; detected",
         .codes = {cgreg2, cgreg1, "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = "37: the frame of line 36 ends after 0 of its 13 bytes"},
        {.options = {"--log-format-file", kLogs + "rig.format"},
         .file = "rig.log",
         .form = "bench rig trace (",
         .codes = {cgreg2, cgreg1, "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = "9: the command pattern matched, but no command"},
        {.options = {"--command-pattern", "TX (.*)", "--modem-pattern", "RX (.*)"},
         .file = "rig.log",
         .form = "the lines --command-pattern and --modem-pattern describe",
         .codes = {cgreg2, cgreg1, "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = ""},
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(std::string(s.file) + " " + (s.options.empty() ? "" : s.options[0]));
        const Replayed run = replay(s.options, kLogs + s.file, s.codes.back());
        EXPECT_EQ(run.r.exit_code, *s.bad_line == '\0' ? 0 : 1) << run.r.err;
        EXPECT_NE(run.announced.find(std::string("(") + s.form), std::string::npos)
            << run.announced;
        EXPECT_EQ(run.codes, s.codes) << "the log's unsolicited codes, and nothing else";
        EXPECT_EQ(run.read_stats, std::vector<int>{s.read_stat}) << run.r.err;
        if (*s.bad_line != '\0') {
            EXPECT_NE(run.r.err.find(kLogs + s.file + ":" + s.bad_line), std::string::npos)
                << run.r.err;
        }
    }
}

// A bugreport as adb bugreport writes it, a .zip whose main_entry.txt
// names the text: read through unzip, within the replay's limits.
TEST(ReplayForms, ABugreportZipIsReadThroughItsMainEntry) {
    TempDir dir;
    const std::string entry = "bugreport-sample-UQ1A.240105.004-2024-01-02-11-25-00.txt";
    std::filesystem::copy_file(kLogs + "bugreport.txt", dir.path() + "/" + entry);
    dir.write("main_entry.txt", entry);
    dir.write("version.txt", "2.0");
    auto zip = [&](const std::string &name, const std::vector<std::string> &files) {
        std::vector<std::string> args = {"/usr/bin/zip", "-q", "-j", dir.path() + "/" + name};
        for (const std::string &f : files)
            args.push_back(dir.path() + "/" + f);
        ProcessSetup native;
        native.native = true;
        const ProcessResult r = run_process(args, native);
        EXPECT_EQ(r.exit_code, 0) << "zip (Debian's zip package): " << r.err;
        return dir.path() + "/" + name;
    };
    const std::string report = zip("bugreport.zip", {"version.txt", entry, "main_entry.txt"});
    const Replayed run = replay({}, report, "+CEREG: 0");
    EXPECT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_NE(run.announced.find("(Android bugreport, its radio log in logcat's threadtime "
                                 "form, " +
                                 entry + " in the zip; detected)"),
              std::string::npos)
        << run.announced;
    EXPECT_EQ(run.codes.size(), 3u);
    EXPECT_EQ(run.read_stats, std::vector<int>{5});

    // Without main_entry.txt, the one bugreport-*.txt at the top.
    const Replayed unnamed = replay({}, zip("unnamed.zip", {"version.txt", entry}), "+CEREG: 0");
    EXPECT_EQ(unnamed.r.exit_code, 0) << unnamed.r.err;
    EXPECT_NE(unnamed.announced.find(", " + entry + " in the zip; detected)"), std::string::npos)
        << unnamed.announced;
    EXPECT_EQ(unnamed.codes, run.codes);

    // An entry past the replay's limit, of zeros that pack small: refused
    // once 256 MiB of it are read, not unpacked whole.
    const std::string big = "bugreport-big.txt";
    std::filesystem::resize_file(dir.write(big, ""), (size_t{300} << 20));
    const std::string bomb = zip("big.zip", {big});
    std::filesystem::remove(dir.path() + "/" + big);
    const struct {
        const char *what;
        std::string zip;
        bool on_stdin;
        std::string error;
    } refused[] = {
        {.what = "an entry past the limit",
         .zip = bomb,
         .on_stdin = false,
         .error = bomb + ": larger than 268435456 bytes"},
        {.what = "no bugreport in it",
         .zip = zip("other.zip", {"version.txt"}),
         .on_stdin = false,
         .error = "a zip without a bugreport in it"},
        {.what = "not a zip past its first bytes",
         .zip = dir.write("cut.zip", "PK\x03\x04 cut short"),
         .on_stdin = false,
         .error = "cut.zip: unzip could not read it"},
        {.what = "a zip on standard input",
         .zip = report,
         .on_stdin = true,
         .error = "<stdin>: a .zip archive: give its file name, unzip reads it from a file"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        ProcessSetup setup;
        if (c.on_stdin)
            setup.stdin_path = c.zip;
        const ProcessResult r =
            run_process({NWMNGR_HOST_PATH, "replay", c.on_stdin ? "-" : c.zip}, setup);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace nwmngr_test
