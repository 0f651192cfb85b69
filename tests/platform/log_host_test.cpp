// The Android log stand-in: the line format, where lines go, capture and
// sink, and whole lines under concurrent writers.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/tafe.h"
#include "platform/log/log_host.h"
#include "tests/support/log_capture.h"

// EnvironmentNamesTheFile copies this list to build the environment of its child process.
extern char **environ;

namespace nwmngr_test {
namespace {

namespace fs = std::filesystem;

// "MM-DD HH:MM:SS.mmm  PID  TID P TAG     : message"
// One line split into its fields, or nullopt when it is not of the form
// "MM-DD HH:MM:SS.mmm  PID  TID P TAG     : message\n".  pid and tid keep
// their padding, so a test can compare them with "%5d" of the number.
struct LineFields {
    int month;
    std::string pid, tid;
    char letter;
    std::string tag, msg;
};

// Reads the line from left to right with "at" as the position: time shape, two numbers, letter,
// tag, message. It is strict about padding, so that a wrong column width fails the parse and is
// not skipped over.
std::optional<LineFields> parse_line(std::string_view s) {
    // A 0 stands for any digit; other characters must match as they are. The blank at the end
    // belongs to the shape, so the pid's padding is counted from the column after it.
    constexpr std::string_view kTimeShape = "00-00 00:00:00.000 ";
    // The length is checked first, so back() is not called on an empty line.
    if (s.size() < kTimeShape.size() || s.back() != '\n')
        return std::nullopt;
    for (size_t i = 0; i < kTimeShape.size(); i++) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (kTimeShape[i] == '0' ? !digit : s[i] != kTimeShape[i])
            return std::nullopt;
    }
    LineFields f{};
    f.month = (s[0] - '0') * 10 + (s[1] - '0');
    size_t at = kTimeShape.size();
    // "%5d" then one blank: at least five columns, blanks only before digits.
    auto number = [&](std::string &out) {
        const size_t start = at;
        while (at < s.size() && s[at] == ' ')
            at++;
        const size_t digits = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            at++;
        const size_t width = at - start;
        // Fewer than five columns is too narrow, and more than five is right only with no blanks
        // in front. So "   12" and "1234567" pass, while "12" and "    12" fail.
        if (at == digits || width < 5 || (width > 5 && digits != start) || at >= s.size() ||
            s[at] != ' ')
            return false;
        out = std::string(s.substr(start, width));
        at++;
        return true;
    };
    if (!number(f.pid) || !number(f.tid) || at + 2 > s.size() || s[at + 1] != ' ')
        return std::nullopt;
    f.letter = s[at];
    at += 2;
    // The search starts eight columns into the tag, its padded width, so "KEL: x" is refused while
    // a longer tag is found whole. If fewer than eight columns are left it starts at the end and
    // finds nothing.
    const size_t colon = s.find(": ", at + 8 <= s.size() ? at + 8 : s.size());
    if (colon == std::string_view::npos)
        return std::nullopt;
    f.tag = std::string(s.substr(at, colon - at));
    // Skips the ": " and leaves out the final line feed. The length cannot go below zero: the line
    // ends in a line feed, so at least that one character follows the blank.
    f.msg = std::string(s.substr(colon + 2, s.size() - colon - 3));
    return f;
}

// The field as "%5d" prints the number.
std::string padded(long n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%5ld", n);
    return buf;
}

// A directory of its own for one test, removed with its contents at the end. If it cannot be made,
// the path stays empty and ok() is false, which tests must check before they use path().
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so it needs a string it may
        // change.
        std::string tmpl = (fs::temp_directory_path() / "log_host_test.XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr)
            path_ = tmpl;
    }
    ~TempDir() {
        // With an error code passed in, a failed removal is ignored and does not throw out of the
        // destructor.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    fs::path path(const char *name) const { return path_ / name; }
    bool ok() const { return !path_.empty(); }

  private:
    fs::path path_;
};

// A file that cannot be opened gives an empty string, which parse_line() then refuses.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sends lines to a file for the test's duration, and back to stderr after.
class LogToFile {
  public:
    // A constructor cannot return the result, so it is kept for the test to assert on.
    explicit LogToFile(const fs::path &path) { result_ = alog_set_output_file(path.c_str()); }
    ~LogToFile() { alog_set_output_file(nullptr); }
    int result() const { return result_; }

  private:
    int result_;
};

TEST(LogHost, LineHasTheThreadtimeFormat) {
    LogCapture capture;
    const int n = __android_log_print(3, "KEL", " (%24.24s, %4d) [NWMNGR] value %d(%s:%d)", "fn",
                                      12, 42, "fn", 12);
    std::vector<alog_line> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    const alog_line &line = lines[0];
    // The return value counts the whole line, with header and line feed, not just the message.
    EXPECT_EQ(n, static_cast<int>(line.line.size()));
    EXPECT_EQ(line.prio, 3);
    EXPECT_EQ(line.tag, "KEL");
    // "%24.24s" puts 22 blanks before "fn", and "%4d" puts two before 12.
    EXPECT_EQ(line.msg, " (                      fn,   12) [NWMNGR] value 42(fn:12)");

    std::optional<LineFields> f = parse_line(line.line);
    ASSERT_TRUE(f) << line.line;
    EXPECT_GE(f->month, 1);
    EXPECT_LE(f->month, 12);
    EXPECT_EQ(f->pid, padded(getpid()));
    EXPECT_EQ(f->tid, padded(gettid()));
    EXPECT_EQ(f->letter, 'D');
    EXPECT_EQ(f->tag, "KEL     ");
    EXPECT_EQ(f->msg, line.msg);

    // The checker itself tells the padded form from near misses.
    EXPECT_TRUE(parse_line("01-02 03:04:05.678    12 1234567 D KEL     : x\n"));
    // In order: a pid of too few columns, a tag without padding, milliseconds of two digits, and
    // no line feed at the end.
    for (const char *wrong :
         {"01-02 03:04:05.678 12 34 D KEL     : x\n", "01-02 03:04:05.678    12    34 D KEL: x\n",
          "01-02 03:04:05.67    12    34 D KEL     : x\n",
          "01-02 03:04:05.678    12    34 D KEL     : x"})
        EXPECT_FALSE(parse_line(wrong)) << wrong;
}

TEST(LogHost, PriorityLettersAndTags) {
    // Priorities 2 to 7 have letters of their own. The values next to that range on both sides,
    // and a negative one, must give '?'.
    const struct {
        int prio;
        char letter;
    } table[] = {{.prio = 0, .letter = '?'}, {.prio = 1, .letter = '?'}, {.prio = 2, .letter = 'V'},
                 {.prio = 3, .letter = 'D'}, {.prio = 4, .letter = 'I'}, {.prio = 5, .letter = 'W'},
                 {.prio = 6, .letter = 'E'}, {.prio = 7, .letter = 'F'}, {.prio = 8, .letter = '?'},
                 {.prio = -1, .letter = '?'}};
    for (const auto &row : table)
        EXPECT_EQ(alog_prio_letter(row.prio), row.letter) << row.prio;

    LogCapture capture;
    // A tag of more than eight characters is printed whole and without padding.
    __android_log_print(6, "A_LONGER_TAG", "e");
    // Entry 8 of the priority table must come out as D and entry 1 as E, with the tags KEL and
    // KEL_EXT.
    __android_log_print(android_log_prio[8], android_log_tag[0], "d");
    __android_log_print(android_log_prio[1], android_log_tag[1], "x");
    std::vector<alog_line> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].line.find(" E A_LONGER_TAG: e\n"), std::string::npos) << lines[0].line;
    EXPECT_NE(lines[1].line.find(" D KEL     : d\n"), std::string::npos) << lines[1].line;
    EXPECT_NE(lines[2].line.find(" E KEL_EXT : x\n"), std::string::npos) << lines[2].line;
}

TEST(LogHost, TrailingLineFeedIsNotDoubledAndLongMessagesAreCut) {
    LogCapture capture;
    __android_log_print(6, "KEL", "unknown urc %s\n", "+XYZ: 1");
    const std::string huge(10000, 'm');
    __android_log_print(3, "KEL", "%s", huge.c_str());
    // A null format still makes a line, with an empty message.
    __android_log_print(3, "KEL", nullptr);
    std::vector<alog_line> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    // The captured message keeps its line feed; the line must not get a second one.
    EXPECT_EQ(lines[0].msg, "unknown urc +XYZ: 1\n");
    EXPECT_TRUE(lines[0].line.ends_with(": unknown urc +XYZ: 1\n")) << lines[0].line;
    EXPECT_FALSE(lines[0].line.ends_with("\n\n"));
    // The limit counts the message alone: 4067 of the 10000 characters stay, and the header and
    // line feed are added to them.
    EXPECT_EQ(lines[1].msg, std::string(4067, 'm'));
    EXPECT_TRUE(lines[1].line.ends_with(std::string(4067, 'm') + "\n"));
    EXPECT_EQ(lines[2].msg, "");
}

TEST(LogHost, LinesGoToTheFileSetAndNotWhenDisabled) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path file = dir.path("log.txt");
    {
        // The inner block sends the output back to stderr before the directory is removed.
        LogToFile to(file);
        ASSERT_EQ(to.result(), 0);
        LogCapture capture;
        const int n = __android_log_print(4, "KEL", "to the file %s", "ok");
        alog_set_output_enabled(0);
        // With the output off the call still reports success, and the line is still captured.
        EXPECT_GT(__android_log_print(4, "KEL", "%s", "not written"), 0);
        // Turned on again before the first assertion that can leave the test, so a failure does
        // not silence the tests that follow.
        alog_set_output_enabled(1);
        // Read while the log still has the file as its output, so a line must have been written by
        // the time the call returns.
        const std::string text = read_file(file);
        ASSERT_EQ(capture.lines().size(), 2u) << "capture works with the output off";
        EXPECT_TRUE(parse_line(capture.lines()[1].line))
            << "a line captured with the output off has its time and ids all the same: "
            << capture.lines()[1].line;
        EXPECT_EQ(text, capture.lines()[0].line);
        EXPECT_EQ(n, static_cast<int>(text.size()));
    }
    EXPECT_EQ(alog_set_output_file(dir.path("no/such/dir/log.txt").c_str()), -1);
}

TEST(LogHost, FailedWriteIsANegativeResult) {
    // On Linux this device can be opened, but writes to it fail for lack of space. So setting the
    // file succeeds and the error shows at the print.
    LogToFile to("/dev/full");
    ASSERT_EQ(to.result(), 0);
    EXPECT_LT(__android_log_print(6, "KEL", "lost"), 0);
}

TEST(LogHost, EnvironmentNamesTheFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.path("env.log").string();
    std::vector<std::string> env_strings;
    // Copies the environment without any earlier setting of the variable, so that the one added
    // below is the only one. 16 is the length of "NWMNGR_LOG_FILE=".
    for (char **e = environ; *e != nullptr; e++)
        if (strncmp(*e, "NWMNGR_LOG_FILE=", 16) != 0)
            env_strings.push_back(*e);
    env_strings.push_back("NWMNGR_LOG_FILE=" + file);
    // These pointers lead into env_strings, which must not grow or change from here on. The same
    // holds for argv and words below.
    std::vector<char *> envp;
    for (std::string &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // A cross build runs the probe under its emulator ("|" between words).
    std::vector<std::string> words;
    // Takes one word up to each bar: "a|b" gives "a", then "b", and the last word leaves nothing
    // to go on with. With an empty launcher the probe is the only word and runs directly.
    for (std::string_view l = LOG_HOST_ENV_LAUNCHER; !l.empty();) {
        const size_t bar = l.find('|');
        words.emplace_back(l.substr(0, bar));
        l = bar == std::string_view::npos ? std::string_view() : l.substr(bar + 1);
    }
    words.emplace_back(LOG_HOST_ENV_PROBE);
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn does not search PATH, so the first word must be a usable path. It returns the
    // error number itself, hence the comparison with 0.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The whole file is parsed as one line. A second line would end up in the message and fail the
    // last comparison.
    const std::string text = read_file(file);
    std::optional<LineFields> f = parse_line(text);
    ASSERT_TRUE(f) << text;
    // The child's pid shows that the line was written by the probe and not by this process.
    EXPECT_EQ(f->pid, padded(pid));
    EXPECT_EQ(f->letter, 'I');
    EXPECT_EQ(f->tag, "PROBE   ");
    EXPECT_EQ(f->msg, "from the probe 7");
}

// What the sink has seen. The lock is taken both in the sink and for the final check.
struct SinkRecord {
    std::mutex mu;
    std::vector<std::string> seen;
};

TEST(LogHost, SinkSeesEveryLine) {
    SinkRecord record;
    // The lambda captures nothing, as it has to convert to a plain function pointer, so the record
    // travels through ctx.
    alog_set_sink(
        [](void *ctx, int prio, const char *tag, const char *msg) {
            auto *r = static_cast<SinkRecord *>(ctx);
            std::lock_guard<std::mutex> lock(r->mu);
            r->seen.push_back(std::to_string(prio) + "/" + tag + "/" + msg);
        },
        &record);
    __android_log_print(5, "KEL", "w %d", 1);
    // The sink must be gone before the record is. The line printed next shows that it is no longer
    // called.
    alog_set_sink(nullptr, nullptr);
    __android_log_print(5, "KEL", "after");
    std::lock_guard<std::mutex> lock(record.mu);
    EXPECT_EQ(record.seen, std::vector<std::string>{"5/KEL/w 1"});
}

TEST(LogHost, ConcurrentWritersNeverInterleaveLines) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path file = dir.path("many.log");
    // 1600 lines in all.
    constexpr int kThreads = 8, kLines = 200;
    {
        LogToFile to(file);
        ASSERT_EQ(to.result(), 0);
        LogCapture capture;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([t] {
                // Length and letter differ by thread, from 100 of 'a' to 450 of 'h', so a piece of
                // one thread's line inside another's shows up in the comparison.
                const std::string filler(100 + t * 50, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; i++)
                    __android_log_print(3, "KEL", "t%d i%d %s", t, i, filler.c_str());
            });
        for (std::thread &th : threads)
            th.join();
        EXPECT_EQ(capture.count(" D KEL     : t"), static_cast<size_t>(kThreads * kLines));
    }
    std::istringstream in(read_file(file));
    std::string line;
    int count = 0;
    // The line number expected next from each thread.
    std::vector<int> next(kThreads, 0);
    while (std::getline(in, line)) {
        // getline drops the line feed that parse_line() insists on, so it is put back.
        std::optional<LineFields> f = parse_line(line + '\n');
        ASSERT_TRUE(f) << line;
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(f->msg.c_str(), "t%d i%d", &t, &i), 2) << line;
        // The number comes from the file, so it is checked before it is used as an index into
        // next.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Appended: GCC 12 takes "t" + a temporary string for an
        // overlapping copy (-Wrestrict at -O2).
        std::string expected = "t";
        expected += std::to_string(t) + " i" + std::to_string(i) + " ";
        expected += std::string(100 + t * 50, static_cast<char>('a' + t));
        EXPECT_EQ(f->msg, expected);
        EXPECT_EQ(i, next[t]++) << "a thread's lines keep their order";
        count++;
    }
    // Lines missing from the end of a thread's run would pass the order check; the total catches
    // them.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogHost, CaptureWrapperCountsAndWaits) {
    LogCapture capture;
    __android_log_print(3, "KEL", "alpha one");
    // The line may come before or after the wait begins, and wait_for() must find it in both
    // cases.
    std::thread later([] { __android_log_print(3, "KEL", "from another thread"); });
    EXPECT_TRUE(capture.wait_for("from another thread"));
    later.join();
    __android_log_print(3, "KEL", "alpha two");
    EXPECT_TRUE(capture.contains("alpha one"));
    // The two lines of this thread count; the other thread's line, captured between them, does not
    // contain the text.
    EXPECT_EQ(capture.count("alpha"), 2u);
    EXPECT_FALSE(capture.contains("beta"));
    capture.clear();
    EXPECT_EQ(capture.count("alpha"), 0u);
    // Clearing the wrapper must leave nothing behind in the log's own capture either.
    std::vector<alog_line> rest = alog_capture_take();
    EXPECT_TRUE(rest.empty());
}

} // namespace
} // namespace nwmngr_test
