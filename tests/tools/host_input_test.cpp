// What nwmngr-host does with input that is wrong, hostile or endless: a
// clear message, a non-zero exit, and neither a crash, a hang nor memory
// without bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

// Runs the host and the simulated modem as child processes on input they must refuse, and checks
// how each child ends. The first test writes a set of faulty files into a temporary directory,
// then goes through a table whose rows give the arguments, the standard input and the message to
// look for. "@DIR" in a row becomes the directory's path just before that row runs, in the
// arguments and in the message alike. The second test feeds the simulated modem through standard
// input alone, and shows that it still obeys commands after a line that is too long.
struct BadInput {
    const char *what;
    std::vector<std::string> args; // "@DIR" stands for the test's directory
    std::string stdin_path;        // empty: /dev/null
    std::string message;           // in standard error
};

// The arguments come by value, so the table's row stays as written. With the directory /tmp/x,
// {"run", "@DIR/fifo"} becomes the program's path, "run" and "/tmp/x/fifo".
std::vector<std::string> with_dir(std::vector<std::string> args, const std::string &dir) {
    // Each search starts again at the front of the string, so this ends only because the
    // directory's own path does not contain "@DIR".
    for (auto &a : args)
        for (size_t at; (at = a.find("@DIR")) != std::string::npos;)
            a.replace(at, 4, dir);
    args.insert(args.begin(), NWMNGR_HOST_PATH);
    return args;
}

TEST(HostInput, BadInputEndsInAClearErrorAndStatus2) {
    TempDir dir;
    const std::string d = dir.path();
    // Nobody ever opens the FIFO for writing, so a plain blocking open for reading would wait
    // without end. The rows that name it expect a refusal instead.
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    // Sixteen F digits make 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one,
    // where it would wrap to -1.
    dir.write("wrapped.scenario", "send 808 rat=0xFFFFFFFFFFFFFFFF serial=1\n");
    // About -10^20, while the lowest signed 64-bit value is about -9.2 * 10^18.
    dir.write("negative.scenario", "sleep -99999999999999999999\n");
    // 13 characters and 5000 commas make a line of 5013, past the limit of 4096.
    dir.write("long_line.scenario", "urc +CGREG: 1" + std::string(5000, ',') + "\n");
    std::string many;
    for (int i = 0; i < 20001; ++i)
        many += "start\n";
    dir.write("many.scenario", many);
    dir.write("long_line.prop", "a.b=" + std::string(5000, 'x') + "\n");
    std::string props;
    for (int i = 0; i < 8193; ++i) {
        // Appended: GCC 12 takes "k" + a temporary string for an
        // overlapping copy (-Wrestrict at -O2).
        props += 'k';
        props += std::to_string(i) + "=1\n";
    }
    dir.write("many.prop", props);
    // Also the log of rows that fail for another reason. Where a bad scenario goes with it, the
    // scenario's error is the one expected.
    dir.write("no_exchange.log", "nothing of an AT port here\n");
    // One byte past the limits of a scenario and of a property file (1 MiB).
    dir.write("huge", "# " + std::string(1048575, 'x') + "\n");
    // A valid scenario, so the option beside it is the only thing wrong in the rows that use it.
    dir.write("ok.scenario", "start\n");

    // A message need only be a part of standard error, so a row may give just the telling piece,
    // as "--speed" does for a factor of 0.
    const BadInput cases[] = {
        {"a device as scenario", {"run", "/dev/zero"}, "", "/dev/zero: not a regular file"},
        {"endless standard input", {"run", "-"}, "/dev/zero", "<stdin>: larger than 1048576 bytes"},
        {"a FIFO as scenario", {"run", "@DIR/fifo"}, "", "@DIR/fifo: not a regular file"},
        {"a directory as scenario", {"run", "@DIR"}, "", "@DIR: Is a directory"},
        {"a device as properties",
         {"--properties", "/dev/zero", "demo"},
         "",
         "/dev/zero: not a regular file"},
        {"a FIFO as properties",
         {"--properties", "@DIR/fifo", "demo"},
         "",
         "@DIR/fifo: not a regular file"},
        {"a directory as properties", {"--properties", "@DIR", "demo"}, "", "@DIR: Is a directory"},
        {"properties past 1 MiB",
         {"--properties", "@DIR/huge", "demo"},
         "",
         "@DIR/huge: larger than 1048576 bytes"},
        {"a scenario past 1 MiB", {"run", "@DIR/huge"}, "", "@DIR/huge: larger than 1048576 bytes"},
        {"a property line past 4096",
         {"--properties", "@DIR/long_line.prop", "demo"},
         "",
         "@DIR/long_line.prop:1: line longer than 4096 bytes"},
        {"too many properties",
         {"--properties", "@DIR/many.prop", "demo"},
         "",
         "@DIR/many.prop:8193: more than 8192 properties"},
        {"a number past 64 bits",
         {"run", "@DIR/wrapped.scenario"},
         "",
         "@DIR/wrapped.scenario:1: number 0xFFFFFFFFFFFFFFFF is out of range"},
        {"a negative number past 64 bits",
         {"run", "@DIR/negative.scenario"},
         "",
         "@DIR/negative.scenario:1: number -99999999999999999999 is out of range"},
        {"a scenario line past 4096",
         {"run", "@DIR/long_line.scenario"},
         "",
         "@DIR/long_line.scenario:1: line longer than 4096 bytes"},
        {"too many steps",
         {"run", "@DIR/many.scenario"},
         "",
         "@DIR/many.scenario:20001: more than 20000 steps"},
        {"an empty modem name", {"--modem", "", "demo"}, "", "--modem: an empty name"},
        {"a log that cannot be written",
         {"--log", "/dev/full", "version"},
         "",
         "cannot write log file /dev/full: No space left on device"},
        {"a chart that cannot be written",
         {"--chart", "@DIR/none/x.html", "demo"},
         "",
         "cannot write the chart @DIR/none/x.html: No such file or directory"},
        {"a chart that is neither",
         {"--chart", "@DIR/x.png", "demo"},
         "",
         "the chart's file name ends in .html or .svg"},
        {"no supplicant there",
         {"--supplicant", "@DIR/none:wlan0", "demo"},
         "",
         "supplicant @DIR/none/wlan0: No such file or directory"},
        {"a supplicant without a name",
         {"--supplicant", "@DIR:", "demo"},
         "",
         "the interface name after ':' is a plain name"},
        {"a supplicant without a directory",
         {"--supplicant", ":wlan0", "demo"},
         "",
         "--supplicant needs the control directory"},
        {"a supplicant name that is a path",
         {"--supplicant", "@DIR:sub/wlan0", "demo"},
         "",
         "the interface name after ':' is a plain name"},
        {"an empty library", {"--library", "", "version"}, "", "--library: an empty name"},
        {"a log level that is none", {"--log-level", "loud", "demo"}, "", "not a log level: loud"},
        {"an empty tag",
         {"--tag", "", "demo"},
         "",
         "--tag: an empty tag would hide every log line"},
        {"an empty task",
         {"--task", "", "demo"},
         "",
         "--task: an empty task name would hide every event"},
        {"a speed for the demo",
         {"--speed", "2", "demo"},
         "",
         "--speed paces a replay: replay LOG"},
        {"a speed for a run",
         {"run", "@DIR/ok.scenario", "--speed", "2"},
         "",
         "--speed paces a replay: replay LOG"},
        {"a log's pattern for a run",
         {"run", "@DIR/ok.scenario", "--command-pattern", "> (.*)"},
         "",
         "--command-pattern tells how a replay's log reads: replay LOG"},
        {"a task that is none", {"--task", "nobody", "demo"}, "", "unknown task 'nobody'"},
        {"a speed of nothing", {"replay", "--speed", "0", "@DIR/no_exchange.log"}, "", "--speed"},
        {"a replay of a device", {"replay", "/dev/zero"}, "", "/dev/zero: not a regular file"},
        {"a replay of a FIFO", {"replay", "@DIR/fifo"}, "", "@DIR/fifo: not a regular file"},
        {"a log without an exchange",
         {"replay", "@DIR/no_exchange.log"},
         "",
         "@DIR/no_exchange.log: no AT exchange in it"},
        {"replay over a modem",
         {"--modem", "/dev/null", "replay", "@DIR/no_exchange.log"},
         "",
         "--modem does not go with it"},
        {"a replay's scenario that is bad",
         {"replay", "@DIR/no_exchange.log", "@DIR/wrapped.scenario"},
         "",
         "@DIR/wrapped.scenario:1: number"},
    };
    for (const BadInput &c : cases) {
        // A new setup for each row, so that one row's standard input does not carry over to the
        // next.
        ProcessSetup setup;
        if (!c.stdin_path.empty())
            setup.stdin_path = c.stdin_path;
        // The time limit turns a hang into a failure: a child still running after 60 seconds shows
        // up as killed.
        ProcessResult r = run_process(with_dir(c.args, d), setup, std::chrono::seconds(60));
        std::string message = c.message;
        for (size_t at; (at = message.find("@DIR")) != std::string::npos;)
            message.replace(at, 4, d);
        EXPECT_FALSE(r.killed) << c.what << ": it hung";
        // Status 2 is a run that could not start; a scenario that ran and failed its checks would
        // give 1.
        EXPECT_EQ(r.exit_code, 2) << c.what << ": the run cannot start\n" << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << c.what << "\n" << r.err;
        // The undefined behaviour sanitizer prints this phrase and by default lets the program go
        // on, so the exit status alone would not show a finding.
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << c.what << "\n" << r.err;
    }
}

// nwmngr-simmodem's control input, when it is no text or has no line end.
TEST(HostInput, SimModemTakesBoundedTextOnly) {
    ProcessSetup zero;
    // Endless NUL bytes and never a line end: a reader that only waits for a newline would grow
    // until killed.
    zero.stdin_path = "/dev/zero";
    ProcessResult r = run_process({NWMNGR_SIMMODEM_PATH}, zero, std::chrono::seconds(30));
    EXPECT_FALSE(r.killed) << "it went on reading";
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("standard input holds a NUL byte"), std::string::npos) << r.err;

    ProcessSetup text;
    text.stdin_is_text = true;
    // The two commands after the long line show that reading goes on: csra must be answered, and
    // quit must end the program with status 0.
    text.stdin_text = std::string(6000, 'x') + "\ncsra 5\nquit\n";
    r = run_process({NWMNGR_SIMMODEM_PATH}, text, std::chrono::seconds(30));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // OK right after ERROR means the long line got one answer, with no second error for its
    // remainder, and the next command was taken whole.
    EXPECT_NE(r.out.find("ERROR line longer than 4096 bytes\nOK\n"), std::string::npos) << r.out;

    // A line that passes the limit in the read that also brings its end.
    text.stdin_text = std::string(4200, 'x') + "\ncsra 5\nquit\n";
    // 4200 characters are only 104 past the limit; the answer must be the same as for 6000.
    r = run_process({NWMNGR_SIMMODEM_PATH}, text, std::chrono::seconds(30));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("ERROR line longer than 4096 bytes\nOK\n"), std::string::npos) << r.out;
}

} // namespace
} // namespace nwmngr_test
