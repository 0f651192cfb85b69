// What the replay reads from a modem log: each unreadable line named by its
// number and left out, the rest still read; and the times the log gives,
// in each of the forms it writes them, kept as the distance between items.
#include "tools/replay_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/subprocess.h"
#include "tools/limits.h"

namespace nwmngr_test {
namespace {

using nwhost::ReplayItem;
using nwhost::ReplayLog;

// A text as a failure shows it: the long lines of these cases cut short.
std::string shown(std::string_view text) {
    // Up to 60 bytes pass unchanged; a text of 61 becomes its first 60 bytes followed by "... (61
    // bytes)". The cut is made before the comparison, not only for printing, so an expected item
    // with a longer text or answer would have to be written in this cut form.
    return text.size() <= 60 ? std::string(text)
                             : std::string(text.substr(0, 60)) + "... (" +
                                   std::to_string(text.size()) + " bytes)";
}

// "code TEXT" or "exchange COMMAND -> ANSWER" for each item, in order.
std::vector<std::string> items_of(const ReplayLog &log) {
    // The strings follow the log's own item order. An exchange takes its place where its answer
    // ends, not where its command was sent: a code that arrives on another channel while a command
    // waits is listed before that command's exchange.
    std::vector<std::string> out;
    for (const ReplayItem &item : log.items()) {
        // An item holds no text itself; its text and answer fields are looked up through
        // log.text(), so the log has to outlive the items. Only an exchange has its answer looked
        // up.
        if (item.kind == ReplayItem::Kind::code)
            out.push_back("code " + shown(log.text(item.text)));
        else
            out.push_back("exchange " + shown(log.text(item.text)) + " -> " +
                          shown(log.text(item.answer)));
    }
    return out;
}

// The unreadable lines as "LINE: why", each named after the log's path.
std::vector<std::string> bad_lines_of(const ReplayLog &log, const std::string &path) {
    std::vector<std::string> bad;
    for (const std::string &b : log.bad_lines()) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one. The message is added to the failure so that the odd line can
        // be seen.
        EXPECT_EQ(b.rfind(path + ":", 0), 0u) << b;
        // Cuts the path and the colon after it, so the expected text does not depend on where the
        // temporary directory is: "PATH:3: why" becomes "3: why".
        bad.push_back(b.substr(path.size() + 1));
    }
    return bad;
}

// One debug line as ModemManager writes it for an AT port, with its newline. The direction is
// "-->" for a write to the modem and "<--" for a read from it; line ends inside the quotes are
// spelled out as <CR> and <LF>. The time is the same in each line, so these lines serve what is
// read and not when.
std::string mm(const std::string &direction, const std::string &quoted) {
    return "ModemManager[812]: <debug> [1714557601.000000] [ttyUSB2/at] " + direction + " '" +
           quoted + "'\n";
}

// Each case puts something unreadable beside lines that are good, and checks three things
// together: what is reported, how many are counted, and that the good lines still give their
// items. The last case is the counterpart, a line that belongs to the form's log but to no port
// and so must not be reported.
TEST(ReplayLog, UnreadableLinesAreNamedAndTheRestIsRead) {
    const std::string x20000(20000, 'x'), x10000(10000, 'x');
    std::string many_bad = "> AT+CGREG?\n< OK\n";
    for (int i = 0; i < 25; ++i)
        many_bad += "noise\n";
    const struct {
        const char *what;
        std::string log;
        // Holds the whole expected list, except where bad_count is larger than its size: then it
        // holds only the first entries of the list.
        std::vector<std::string> bad; // "LINE: why" after the name
        // Counts the unreadable lines found, which can be more than the lines listed by name.
        size_t bad_count;
        std::vector<std::string> items;
    } cases[] = {
        {.what = "a plain '>' without a command",
         .log = "> AT+CGREG?\n< OK\n>\n< +CGREG: 1\n",
         .bad = {"3: '>' without a command"},
         .bad_count = 1,
         .items = {"exchange AT+CGREG? -> OK", "code +CGREG: 1"}},
        {.what = "noise before the form is known",
         .log = "noise\n> AT+CGREG?\n< OK\n",
         .bad = {"1: neither '> COMMAND' nor '< LINE'"},
         .bad_count = 1,
         .items = {"exchange AT+CGREG? -> OK"}},
        {.what = "a plain line past the limit",
         .log = "> AT+CGREG?\n< " + x20000 + "\n< OK\n",
         .bad = {"2: line longer than 16384 bytes"},
         .bad_count = 1,
         .items = {"exchange AT+CGREG? -> OK"}},
        {.what = "more unreadable lines than are listed",
         .log = many_bad,
         .bad = {"3: neither '> COMMAND' nor '< LINE'"},
         .bad_count = 25,
         .items = {"exchange AT+CGREG? -> OK"}},
        {.what = "a port line without its closing quote",
         .log = mm("-->", "AT+CGREG?<CR>") + "[ttyUSB2/at] <-- '<CR><LF>OK<CR><LF>\n" +
                mm("<--", "<CR><LF>OK<CR><LF>"),
         .bad = {"2: a port line without its closing quote"},
         .bad_count = 1,
         .items = {"exchange AT+CGREG? -> OK"}},
        {.what = "a write to the port without a command",
         .log = mm("-->", "<CR>") + mm("<--", "<CR><LF>+CGREG: 1<CR><LF>"),
         .bad = {"1: a write to the port without a command"},
         .bad_count = 1,
         .items = {"code +CGREG: 1"}},
        {.what = "a modem line pieced together past the limit",
         .log = mm("<--", "<CR><LF>" + x10000) + mm("<--", x10000) +
                mm("<--", "<CR><LF>+CGREG: 1<CR><LF>"),
         .bad = {"2: a modem line longer than 16384 bytes"},
         .bad_count = 1,
         .items = {"code +CGREG: 1"}},
        {.what = "a logcat AT> line without a command",
         .log = "D/AT      ( 1234): AT> \nD/AT      ( 1234): AT< +CGREG: 1\n",
         .bad = {"1: an AT> line without a command"},
         .bad_count = 1,
         .items = {"code +CGREG: 1"}},
        {.what = "a ModemManager log's other lines are no AT port",
         .log = "ModemManager[812]: <info>  [1714557600.1] ModemManager starting...\n" +
                mm("<--", "<CR><LF>+CGREG: 1<CR><LF>"),
         .bad = {},
         .bad_count = 0,
         .items = {"code +CGREG: 1"}},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("t.log", c.log);
        ReplayLog log;
        std::string error;
        // An ASSERT that fails ends the whole test and with it the cases that follow, since
        // nothing read from a log that did not load is worth comparing. The EXPECT checks below
        // let the remaining cases run.
        ASSERT_EQ(log.load(path, &error), 0) << error;
        std::vector<std::string> bad = bad_lines_of(log, path);
        // Only the case with 25 bad lines gets here, as 25 is more than the one entry it expects.
        // The list must stop at 20 entries, and it is then cut to the first so that the comparison
        // below can be the same for each case.
        if (c.bad_count > c.bad.size()) {
            EXPECT_EQ(bad.size(), 20u);
            bad.resize(c.bad.size());
        }
        EXPECT_EQ(bad, c.bad);
        // The count goes on past the 20 entries of the list, so 25 is expected here although only
        // 20 were named.
        EXPECT_EQ(log.bad_line_count(), c.bad_count);
        EXPECT_EQ(items_of(log), c.items);
    }
}

// "\n", "\r\n", a lone "\r" and a mix each end a line, "\r\n" once, also
// where its "\n" comes only with the next read of the file.
TEST(ReplayLog, EveryLineEndEndsALine) {
    const std::vector<std::string> lines = {"> AT+CGREG?", "< +CGREG: 2,1", "< OK", "noise",
                                            "< +CGREG: 1"};
    // Taken in turn by the line's index: the first line ends with "\r", the second with "\r\n",
    // the third with "\n", the fourth with "\r" again and the fifth with "\r\n".
    const std::vector<std::string> mixed = {"\r", "\r\n", "\n"};
    // The style is either the line end itself or the word "mixed", which picks from the list
    // above. The last line gets its end too.
    auto joined = [&](const std::string &style) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (style == "mixed" ? mixed[i % mixed.size()] : style);
        return text;
    };
    // Comment lines that put the "\r" of the first "\r\n" last in the
    // first 64 KiB read.
    std::string across;
    // Each of these lines is 100 bytes: "# ", 97 dots and the newline. The loop stops at the first
    // size not below 65336, which is 65400 after 654 lines, and so leaves room for one last line
    // of fitted length.
    while (across.size() < 65536 - 200)
        across += "# " + std::string(97, '.') + "\n";
    // Has to be taken before the last comment line is added, because that one is not 100 bytes
    // long: 65400 / 100 is 654, and the line still to come makes 655.
    const size_t comments = across.size() / 100 + 1;
    // Fills up to an exact size: 65535 - 65400 - 2 - 11 gives 122 dots, where 2 stands for the "#"
    // and the newline and 11 for the length of the first command line. Changing that command line
    // is allowed for, since its size is part of the sum.
    across += "#" + std::string(65535 - across.size() - 2 - lines[0].size(), '.') + "\n";
    // Checks the setup and not the reader: with 65535 bytes before it, the "\r" is byte 65536, the
    // last of the first 64 KiB, and its "\n" is the first byte of the next read. If this did not
    // hold, the case would pass without testing the split.
    ASSERT_EQ(across.size() + lines[0].size(), 65535u);
    const struct {
        const char *what;
        std::string log;
        size_t noise_line;
    } cases[] = {
        {.what = "\\n", .log = joined("\n"), .noise_line = 4},
        {.what = "\\r\\n", .log = joined("\r\n"), .noise_line = 4},
        {.what = "\\r", .log = joined("\r"), .noise_line = 4},
        {.what = "mixed", .log = joined("mixed"), .noise_line = 4},
        {.what = "\\r\\n across a read",
         .log = across + joined("\r\n"),
         .noise_line = comments + 4},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("t.log", c.log);
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(path, &error), 0) << error;
        // The lines of an answer are joined by a single "\n" whatever ended them in the file, and
        // its final "OK" is part of it. A "\r" left at the end of a line would show here.
        EXPECT_EQ(items_of(log), (std::vector<std::string>{"exchange AT+CGREG? -> +CGREG: 2,1\nOK",
                                                           "code +CGREG: 1"}));
        // ASSERT, because the next check reads the first entry. Exactly one entry also means that
        // no line end produced an extra line that was then reported.
        ASSERT_EQ(log.bad_lines().size(), 1u);
        EXPECT_EQ(log.bad_lines()[0],
                  path + ":" + std::to_string(c.noise_line) + ": neither '> COMMAND' nor '< LINE'");
    }
}

// Each form the replay detects, in the variants its tools write, from
// samples written here after what each tool's documentation shows: the
// form named, the items in order with their answers, unreadable lines.
TEST(ReplayLog, EachFormIsDetectedAndReadInItsVariants) {
    // The exchange that most of the cases below must yield, however their form wraps it: tags,
    // times, quotes, echoes and line ends written out have to be gone from both the command and
    // the answer.
    const std::string ex = "exchange AT+CGREG? -> +CGREG: 2,1\nOK";
    // No form is given to the reader here, so each case tests the detection as well as the
    // reading. Where a log holds a command twice, as with the echoes in the picocom case, or
    // splits an "OK" over two reads, as in the oFono case, the result must still be one exchange
    // with one complete answer.
    const struct {
        const char *what;
        std::string log;
        const char *form; // the start of form()
        std::vector<std::string> items;
        // An empty list is a check of its own: lines the form knows but does not need, such as a
        // terminal program's banner, another logcat tag or the divider of a log buffer, are passed
        // over without a report.
        std::vector<std::string> bad; // "LINE: why"
    } cases[] = {
        // Android's logcat -v FORMAT, with the reference RIL's AT channel (tag AT).
        {.what = "logcat -v brief",
         .log = "--------- beginning of radio\n"
                "D/AT      ( 1234): AT> AT+CGREG?\n"
                "D/AT      ( 1234): AT< +CGREG: 2,1\n"
                "D/AT      ( 1234): AT< OK\n"
                "I/RILJ    ( 1234): [0123]< DATA_REGISTRATION_STATE\n"
                "D/AT      ( 1234): AT< +CGREG: 1\n",
         .form = "Android logcat, brief; detected",
         .items = {ex, "code +CGREG: 1"},
         .bad = {}},
        {.what = "logcat -v time, and a line cut short",
         .log = "01-02 11:22:33.456 D/AT      ( 1234): AT> AT+CGREG?\n"
                "01-02 11:22:33.470 D/AT      ( 1234): AT< +CGREG: 2,1\n"
                "01-02 11:22:33.471 D/AT      ( 1234): AT< OK\n"
                "01-02 11:22:3\n"
                "01-02 11:22:34.000 D/AT      ( 1234): AT< +CGREG: 1\n",
         .form = "Android logcat, time; detected",
         .items = {ex, "code +CGREG: 1"},
         .bad = {"4: not a logcat line (threadtime, time or brief)"}},
        {.what = "logcat -v threadtime -v year -v usec -v uid -v zone",
         .log = "2024-01-02 11:22:33.456789 +0100 radio  1234  1250 D AT      : AT> AT+CGREG?\n"
                "2024-01-02 11:22:33.470000 +0100 radio  1234  1251 D AT      : AT< +CGREG: 2,1\n"
                "2024-01-02 11:22:33.471000 +0100  1001  1234  1251 D AT      : AT< OK\n"
                "2024-01-02 11:22:34.000000 +0100 radio  1234  1251 D AT      : AT< +CGREG: 1\n",
         .form = "Android logcat, threadtime; detected",
         .items = {ex, "code +CGREG: 1"},
         .bad = {}},
        {.what = "logcat -v epoch -v printable: octal escapes",
         .log = "1704194553.456  1234  1250 D AT      : AT> AT+CGREG?\n"
                "1704194553.470  1234  1251 D AT      : AT< +CGREG: 2,1\\015\n"
                "1704194553.471  1234  1251 D AT      : AT< OK\n"
                "1704194554.000  1234  1251 D AT      : AT< +CGREG: 1\n",
         .form = "Android logcat, threadtime; detected",
         .items = {ex, "code +CGREG: 1"},
         .bad = {}},
        {.what = "a vendor RIL's tag and channels: a code on one while another waits",
         .log = "   12.001  1234  1250 D RIL-AT  : [RIL_CMD_READER_1] AT> AT+CGREG?\n"
                "   12.010  1234  1252 D RIL-AT  : [RIL_URC_READER] AT< +CGREG: 1\n"
                "   12.020  1234  1251 D RIL-AT  : [RIL_CMD_READER_1] AT< +CGREG: 2,1\n"
                "   12.021  1234  1251 D RIL-AT  : [RIL_CMD_READER_1] AT< OK\n",
         .form = "Android logcat, threadtime; detected",
         .items = {"code +CGREG: 1", ex},
         .bad = {}},
        // minicom's capture, picocom's and screen's logs, embedded traces.
        {.what = "picocom with local echo beside the modem's: each command twice",
         .log = "picocom v3.1\n"
                "port is        : /dev/ttyUSB2\n"
                "Type [C-a] [C-h] to see available commands\n"
                "Terminal ready\n"
                "AT+CGREG?\n"
                "AT+CGREG?\n"
                "+CGREG: 2,1\n"
                "\n"
                "OK\n"
                "+CGREG: 1\n",
         .form = "terminal transcript; detected",
         .items = {ex, "code +CGREG: 1"},
         .bad = {}},
        {.what =
             "a library's trace without echo, with times, a lower-case command and text answers",
         .log = "2024-01-02 11:22:33.100 ati\n"
                "2024-01-02 11:22:33.110 Sample Modem\n"
                "2024-01-02 11:22:33.111 Revision: SM01A02\n"
                "2024-01-02 11:22:33.112 OK\n"
                "2024-01-02 11:22:34.000 RING\n"
                "2024-01-02 11:22:35.000 ^MODE: 17,8\n",
         .form = "terminal transcript; detected",
         .items = {"exchange ati -> Sample Modem\nRevision: SM01A02\nOK", "code RING",
                   "code ^MODE: 17,8"},
         .bad = {}},
        {.what = "a line that is neither outside an answer, and line noise",
         .log = "[11:22:33.100] AT+CGREG?\n"
                "[11:22:33.110] +CGREG: 2,1\n"
                "[11:22:33.111] OK\n"
                "[11:22:34.000] modem restarted\n"
                "[11:22:35.000] \x01\x7f\n"
                "[11:22:36.000] +CGREG: 1\n",
         .form = "terminal transcript; detected",
         .items = {ex, "code +CGREG: 1"},
         .bad = {"4: neither an AT command nor a code, with no command pending",
                 "5: control bytes, not text"}},
        {.what = "the rule's limit: a capture of the modem's side alone has no command to answer",
         .log = "+CGREG: 2,1\nOK\n+CGREG: 1\n",
         .form = "terminal transcript; detected",
         .items = {"code +CGREG: 2,1", "code +CGREG: 1"},
         .bad = {}},
        // Arrow traces, either way round.
        {.what = "arrows towards the modem for commands",
         .log =
             "-> AT+CGREG?\n<- +CGREG: 2,1\n<- OK\n-> ATI\n<- Sample Modem\n<- OK\n<- +CGREG: 1\n",
         .form = "arrow trace; detected",
         .items = {ex, "exchange ATI -> Sample Modem\nOK", "code +CGREG: 1"},
         .bad = {}},
        {.what =
             "arrows the other way: text on the commands' arrow is the host's (an SMS after the prompt)",
         .log =
             "<- AT+CGREG?\n-> +CGREG: 2,1\n-> OK\n<- AT+CMGS=20\n-> >\n<- 0011000B915155214365F7^Z\n"
             "-> +CMGS: 5\n-> OK\n",
         .form = "arrow trace; detected",
         .items = {ex, "exchange AT+CMGS=20 -> +CMGS: 5\nOK"},
         .bad = {}},
        {.what = "the modem's echo on its own arrow, quoted, with line ends written out",
         .log =
             ">> 'AT+CGREG?<CR>'\n<< 'AT+CGREG?<CR><CR><LF>+CGREG: 2,1<CR><LF>'\n<< '<CR><LF>OK<CR><LF>'\n"
             "junk\n<< '<CR><LF>+CGREG: 1<CR><LF>'\n",
         .form = "arrow trace; detected",
         .items = {ex, "code +CGREG: 1"},
         .bad = {"4: no arrow (->, <-, -->, <--, >>, <<) at its start"}},
        // oFono's OFONO_AT_DEBUG output.
        {.what = "ofonod in the foreground: a read in two parts, a code on another channel",
         .log = "ofonod[99]: Modem: > AT+CGREG?\\r\n"
                "ofonod[99]: Aux: < \\r\\n+CGREG: 1\\r\\n\n"
                "ofonod[99]: Modem: < \\r\\n+CGREG: 2,1\\r\\n\\r\\nO\n"
                "ofonod[99]: Modem: < K\\r\\n\n",
         .form = "oFono AT debug log; detected",
         .items = {"code +CGREG: 1", ex},
         .bad = {}},
        {.what = "gatchat's debug output without the daemon",
         .log = "Modem: > AT+CGREG?\\r\nModem: < \\r\\n+CGREG: 2,1\\r\\n\\r\\nOK\\r\\n\n",
         .form = "oFono AT debug log; detected",
         .items = {ex},
         .bad = {}},
        // How the form is found.
        {.what = "a terminal's bare lines before a surer form's: read again as that form",
         .log = "OK\n> AT+CGREG?\n< +CGREG: 2,1\n< OK\n",
         .form = "plain capture; detected",
         .items = {ex},
         .bad = {"1: neither '> COMMAND' nor '< LINE'"}},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("t.log", c.log);
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(path, &error), 0) << error;
        // rfind from position 0 finds only a match at the very start, so this asks whether form()
        // begins with the expected text. The whole form() is added to the failure.
        EXPECT_EQ(log.form().rfind(c.form, 0), 0u) << log.form();
        EXPECT_EQ(items_of(log), c.items);
        EXPECT_EQ(bad_lines_of(log, path), c.bad);
    }
}

// --log-format names the form; --command-pattern and --modem-pattern, or a
// format file, describe one; each refuses what it cannot take.
TEST(ReplayLog, OptionsNameTheFormOrDescribeIt) {
    TempDir dir;
    const std::string rig = std::string("11:22:30.101 TX AT+CGREG?\n"
                                        "11:22:30.118 RX +CGREG: 2,1\n"
                                        "11:22:30.119 RX OK\n"
                                        "11:22:30.200 DBG supply 3.81 V\n"
                                        "11:22:31.000 TX\n"
                                        "11:22:32.000 RX +CGREG: 1\\r\\n+CGREG: 5\n") +
                            "11:22:33.000 RX +CGREG: 2 " + std::string(5000, 'x') + "\n";
    // The file has a comment line and "\r\n" line ends on purpose. A "\r" kept at the end of a
    // pattern would follow its "$", and then no line of the rig's log could match.
    const std::string format = dir.write("rig.format", "# the rig\r\nname = rig trace\r\n"
                                                       "command = ^[0-9:.]+ TX ?(.*)$\r\n"
                                                       "modem = ^[0-9:.]+ RX (.*)$\r\n");
    const std::vector<std::string> rig_items = {"exchange AT+CGREG? -> +CGREG: 2,1\nOK",
                                                "code +CGREG: 1", "code +CGREG: 5"};
    const std::vector<std::string> rig_bad = {
        "5: the command pattern matched, but no command",
        "7: longer than the 4096 bytes a pattern is tried on"};
    nwhost::ReplayLogOptions by_options, by_file, as_terminal;
    by_options.command_pattern = "^[0-9:.]+ TX ?(.*)$";
    // Left without "^", unlike the pattern in the file, and must still find the same lines: a
    // pattern may match anywhere in a line, and the text is what its group captures.
    by_options.modem_pattern = "RX (.*)";
    by_file.format_file = format;
    as_terminal.format = "terminal";
    const struct {
        const char *what;
        std::string log;
        nwhost::ReplayLogOptions options;
        const char *form;
        std::vector<std::string> items;
        std::vector<std::string> bad;
    } cases[] = {
        {.what = "patterns by option",
         .log = rig,
         .options = by_options,
         .form = "the lines --command-pattern and --modem-pattern describe",
         .items = rig_items,
         .bad = rig_bad},
        {.what = "patterns from a file",
         .log = rig,
         .options = by_file,
         .form = "rig trace (",
         .items = rig_items,
         .bad = rig_bad},
        {.what = "a form named: what detection reads as a plain capture",
         .log = "OK\n> AT+CGREG?\n< OK\n",
         .options = as_terminal,
         .form = "terminal transcript; as --log-format names it",
         .items = {},
         .bad = {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("t.log", c.log);
        ReplayLog log;
        std::string error;
        // A case without items is one whose load must fail, so its list of bad lines is not looked
        // at. Read as a terminal, the log's "> AT+CGREG?" is no command, which leaves nothing to
        // replay, and the error has to name the form that was used so that a wrong choice can be
        // noticed.
        if (c.items.empty()) {
            EXPECT_EQ(log.load(path, c.options, &error), -1);
            EXPECT_NE(error.find(std::string("no AT exchange in it: read as ") + c.form),
                      std::string::npos)
                << error;
            continue;
        }
        ASSERT_EQ(log.load(path, c.options, &error), 0) << error;
        // With a format file the description begins with the file's "name", here "rig trace"; with
        // options it names the two options instead.
        EXPECT_EQ(log.form().rfind(c.form, 0), 0u) << log.form();
        // The short name is the same for both ways of giving patterns and does not take over the
        // name from the format file.
        EXPECT_EQ(log.form_name(), "pattern");
        EXPECT_EQ(items_of(log), c.items);
        EXPECT_EQ(bad_lines_of(log, path), c.bad);
    }

    // Arguments in order: the form's name, the command pattern, the format file. The modem pattern
    // keeps its default, as none of the refused cases needs one.
    auto options = [](std::string format, std::string command, std::string file) {
        nwhost::ReplayLogOptions o;
        o.format = std::move(format);
        o.command_pattern = std::move(command);
        o.format_file = std::move(file);
        return o;
    };
    // The files f1 to f4 are written while this array is filled, before the loop starts. Only the
    // start of each error is compared, which leaves open what follows it, such as the regular
    // expression library's own words, or the rest of the list of forms.
    const struct {
        const char *what;
        nwhost::ReplayLogOptions options;
        std::string error;
    } refused[] = {
        {.what = "a form there is none of",
         .options = options("minicom", "", ""),
         .error = "--log-format: no form 'minicom' (bugreport, logcat,"},
        {.what = "a form besides patterns",
         .options = options("logcat", "TX (.*)", ""),
         .error = "--log-format names a form the patterns describe already"},
        {.what = "a pattern that is none",
         .options = options("", "TX (.*", ""),
         .error = "--command-pattern: not a regular expression (POSIX extended): "},
        {.what = "a back-reference",
         .options = options("", "(TX) \\1 (.*)", ""),
         .error = "--command-pattern: back-references (\\1 ... \\9) are not taken"},
        {.what = "a file besides the options",
         .options = options("", "TX (.*)", format),
         .error = "--log-format-file gives the patterns"},
        {.what = "a file's line of no key",
         .options = options("", "", dir.write("f1", "command = a\nmodem: b\n")),
         .error = dir.path() +
                  "/f1:2: neither 'name = TEXT', 'command = PATTERN' nor 'modem = PATTERN'"},
        {.what = "a file's second pattern",
         .options = options("", "", dir.write("f2", "modem = a\nmodem = b\n")),
         .error = dir.path() + "/f2:2: a second modem pattern"},
        {.what = "a file's empty pattern",
         .options = options("", "", dir.write("f3", "command =\n")),
         .error = dir.path() + "/f3:1: command: an empty pattern would match every line"},
        {.what = "a file without patterns",
         .options = options("", "", dir.write("f4", "name = x\n")),
         .error = dir.path() + "/f4: no 'command = PATTERN' or 'modem = PATTERN' line"},
    };
    // The same log that loads with good patterns above, so a failure here comes from the options
    // and not from the log.
    const std::string path = dir.write("t.log", rig);
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        ReplayLog log;
        std::string error;
        EXPECT_EQ(log.load(path, c.options, &error), -1);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// The lines that come before any shows the form, past the first ones that
// are held to be read again: unreadable where the form calls every other
// line so, passed over where it passes such lines over.
TEST(ReplayLog, LinesBeforeTheFormPastTheFirstOnes) {
    // 2500 lines are past the 2000 that are held, while their 15000 bytes are far below 1 MiB, so
    // it is the number of lines that runs out here and not their size.
    std::string noise;
    for (int i = 0; i < 2500; ++i)
        noise += "noise\n";
    TempDir dir;
    // The same noise before two forms. A plain capture calls a line it does not know unreadable,
    // so all 2500 count; a ModemManager log has many lines that are not about a port, so none
    // does.
    const struct {
        std::string log;
        size_t bad_count;
    } cases[] = {
        {.log = noise + "> AT+CGREG?\n< OK\n", .bad_count = 2500},
        {.log = noise + mm("<--", "<CR><LF>+CGREG: 1<CR><LF>"), .bad_count = 0},
    };
    for (const auto &c : cases) {
        const std::string path = dir.write("t.log", c.log);
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(path, &error), 0) << error;
        // One exchange in the first case and one code in the second: the form is still found after
        // the held lines have run out, and the lines that show it are read.
        EXPECT_EQ(log.items().size(), 1u);
        EXPECT_EQ(log.bad_line_count(), c.bad_count);
        if (c.bad_count > 0) {
            ASSERT_EQ(log.bad_lines().size(), 20u);
            EXPECT_EQ(log.bad_lines().back(), path + ":20: neither '> COMMAND' nor '< LINE'");
        }
    }
}

// A terminal's lines are what other forms' logs hold too, so a terminal is
// taken only once the first lines (2000 of them, or 1 MiB) have shown no
// other form; a surer form's lines past them come too late to be the log's.
TEST(ReplayLog, ATerminalIsTakenOnceTheFirstLinesShowNoOther) {
    const std::string session = "AT+CGREG?\n+CGREG: 2,1\nOK\n";
    // 1011 bytes with its newline. 1100 of them are 1112100 bytes, past the 1048576 of 1 MiB, in
    // only 1103 lines with the session. The other case has more than 2000 lines but only about 21
    // KB. So each case passes one limit and not the other.
    const std::string long_code = "+CGREG: 1," + std::string(1000, '0') + "\n";
    const struct {
        const char *what;
        std::string code;
        size_t codes;
    } cases[] = {
        {.what = "past 2000 lines", .code = "+CGREG: 1\n", .codes = 2100},
        {.what = "past 1 MiB", .code = long_code, .codes = 1100},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = session;
        for (size_t i = 0; i < c.codes; ++i)
            text += c.code;
        // These two lines would decide for a plain capture if they came early, as they do after a
        // single "OK" in the detection test above. Here they come after the choice is made.
        const std::string path = dir.write("t.log", text + "> AT+CGREG?\n< OK\n");
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(path, &error), 0) << error;
        EXPECT_EQ(log.form(), "terminal transcript; detected");
        // One exchange from the session and one item for each code; the two late lines add none.
        EXPECT_EQ(log.items().size(), 1 + c.codes);
        const std::string why = ": neither an AT command nor a code, with no command pending";
        // The session takes three lines and the codes follow, so the late lines are numbers codes
        // + 4 and codes + 5: 2104 and 2105 in the first case, 1104 and 1105 in the second.
        EXPECT_EQ(bad_lines_of(log, path),
                  (std::vector<std::string>{std::to_string(c.codes + 4) + why,
                                            std::to_string(c.codes + 5) + why}));
    }
}

// A line may hold many codes (a ModemManager read), so the codes and
// commands recorded have a limit of their own, which bounds the memory.
TEST(ReplayLog, MoreItemsThanTheLimitAreRefused) {
    // 2700 codes of 6 bytes are 16200 bytes, and with the rest of the ModemManager line about
    // 16270. That stays under the line limit of 16384, so the lines are read and it is the limit
    // on items that is met.
    std::string read;
    for (int i = 0; i < 2700; ++i)
        read += "<LF>+C";
    std::string text;
    // Runs until the codes outnumber the limit: with 4000000 it makes 1482 lines and 4001400
    // codes. The loop follows the constant, but the message expected below has the number written
    // out, so a change of the limit needs both.
    for (size_t i = 0; i * 2700 <= nwhost::kMaxReplayItems; ++i)
        text += mm("<--", read);
    TempDir dir;
    const std::string path = dir.write("many.log", text);
    ReplayLog log;
    std::string error;
    // Too many items fail the whole load; they are not cut off at the limit the way the list of
    // unreadable lines is.
    EXPECT_EQ(log.load(path, &error), -1);
    EXPECT_EQ(error, path + ": more than 4000000 recorded codes and commands");
}

TEST(ReplayLog, RecordedTimesAreKeptInEachForm) {
    using nwhost::LogClock;
    // Only the port part of the line; each case puts its own time before it, so the cases differ
    // in nothing but how the time is written.
    const std::string read = "[ttyUSB2/at] <-- '<CR><LF>+CGREG: 1<CR><LF>'";
    // The port as another ModemManager form writes it, in parentheses and without "/at".
    const std::string old_read = "(ttyUSB2): <-- '<CR><LF>+CGREG: 1<CR><LF>'";
    const std::string logcat = "  1234  1251 D AT      : AT< +CGREG: 1";
    // The heading of a bugreport's radio section. It follows the dumpstate line, whose date
    // supplies the year that logcat's month and day lack.
    const std::string radio_log =
        "------ RADIO LOG (logcat -b radio -v threadtime -d *:v) ------\n";
    const struct {
        const char *what;
        // Some cases hold several lines here, joined by newlines: the bugreport's headings before
        // its first log line, or a gammu frame's announcement and its bytes. The test adds the
        // newline after each of the two.
        std::string first, second; // each a whole line
        // Microseconds from the first item to the last. With both a syslog date and an epoch in
        // the line, 1499167025.100000 - 1499167024.540263 gives 559737; the syslog date would have
        // given a full second. A clock set back from 20.000 to 5.000 gives 0 and not a negative
        // distance, while a time of day that passes midnight gives the 1.5 seconds that really
        // went by.
        int64_t apart_us;
        // Says how far the times can be trusted as dates: wall is a full date, no_year lacks the
        // year, time_of_day lacks the date, relative counts from some start, and none means that
        // no number in the line was taken for a time, such as a pid in brackets.
        LogClock clock;
        // The time of the first item. A date without a zone counts as UTC: 2024-01-02 11:22:30 is
        // 1704194550 seconds. In a bugreport dated 2024-01-01, the entry of 12-31 belongs to 2023,
        // while one of 01-01 logged 30 seconds after the dumpstate date must stay in 2024, which
        // makes them 60.5 seconds apart.
        int64_t origin_us; // -1: not checked
    } cases[] = {
        {.what = "plain seconds",
         .first = "10.250 < +CGREG: 1",
         .second = "11.750 < +CGREG: 1",
         .apart_us = 1500000,
         .clock = LogClock::relative,
         .origin_us = 10250000},
        {.what = "plain seconds past a day are still seconds of the capture",
         .first = "100000.250 < +CGREG: 1",
         .second = "100001.750 < +CGREG: 1",
         .apart_us = 1500000,
         .clock = LogClock::relative,
         .origin_us = 100000250000},
        {.what = "ModemManager's epoch",
         .first = "<debug> [1714557601.250000] " + read,
         .second = "<debug> [1714557602.750000] " + read,
         .apart_us = 1500000,
         .clock = LogClock::wall,
         .origin_us = 1714557601250000},
        {.what = "ModemManager's epoch after its pid in brackets",
         .first = "ModemManager[812]: <debug> [1714557601.250000] " + read,
         .second = "ModemManager[812]: <debug> [1714557602.750000] " + read,
         .apart_us = 1500000,
         .clock = LogClock::wall,
         .origin_us = 1714557601250000},
        {.what = "ModemManager's epoch, not the syslog date of no year before it",
         .first = "Jul  4 13:17:04 host ModemManager[771]: <debug> [1499167024.540263] " + old_read,
         .second =
             "Jul  4 13:17:05 host ModemManager[771]: <debug> [1499167025.100000] " + old_read,
         .apart_us = 559737,
         .clock = LogClock::wall,
         .origin_us = 1499167024540263},
        {.what = "ModemManager's seconds from its start",
         .first = "ModemManager[812]: <debug> [000012.500000] " + read,
         .second = "ModemManager[812]: <debug> [000014.000000] " + read,
         .apart_us = 1500000,
         .clock = LogClock::relative,
         .origin_us = 12500000},
        {.what = "ModemManager's pid and no time",
         .first = "ModemManager[812]: <debug> " + read,
         .second = "ModemManager[813]: <debug> " + read,
         .apart_us = 0,
         .clock = LogClock::none,
         .origin_us = 0},
        {.what = "an ISO date and time",
         .first = "2024-05-01T23:59:59.500 " + read,
         .second = "2024-05-02T00:00:01.000 " + read,
         .apart_us = 1500000,
         .clock = LogClock::wall,
         .origin_us = 1714607999500000},
        {.what = "an ISO date and time with a space",
         .first = "2024-02-28 23:59:59.500 " + read,
         .second = "2024-02-29 00:00:01 " + read,
         .apart_us = 1500000,
         .clock = LogClock::wall,
         .origin_us = -1},
        {.what = "a syslog date",
         .first = "Jul  4 13:17:04 host ModemManager[771]: " + read,
         .second = "Jul  4 13:17:06 host ModemManager[771]: " + read,
         .apart_us = 2000000,
         .clock = LogClock::no_year,
         .origin_us = -1},
        {.what = "a clock set back",
         .first = "20.000 < +CGREG: 1",
         .second = "5.000 < +CGREG: 1",
         .apart_us = 0,
         .clock = LogClock::relative,
         .origin_us = -1},
        {.what = "logcat's month and day, across a month's end",
         .first = "01-31 23:59:59.500" + logcat,
         .second = "02-01 00:00:01.000" + logcat,
         .apart_us = 1500000,
         .clock = LogClock::no_year,
         .origin_us = -1},
        {.what = "logcat's month and day, across a year's end",
         .first = "12-31 23:59:59.500" + logcat,
         .second = "01-01 00:00:01.000" + logcat,
         .apart_us = 1500000,
         .clock = LogClock::no_year,
         .origin_us = -1},
        {.what = "a bugreport's radio log, in the year of dumpstate's date",
         .first = "== dumpstate: 2024-01-02 11:25:00\n" + radio_log + "01-02 11:22:30.000" + logcat,
         .second = "01-02 11:22:31.500" + logcat,
         .apart_us = 1500000,
         .clock = LogClock::wall,
         .origin_us = 1704194550000000},
        {.what = "a bugreport's radio log from the year before dumpstate's date",
         .first = "== dumpstate: 2024-01-01 00:00:30\n" + radio_log + "12-31 23:59:59.500" + logcat,
         .second = "01-01 00:01:00.000" + logcat, // logged as dumpstate ran
         .apart_us = 60500000,
         .clock = LogClock::wall,
         .origin_us = 1704067199500000},
        {.what = "logcat -v monotonic",
         .first = "   12.500" + logcat,
         .second = "   14.000" + logcat,
         .apart_us = 1500000,
         .clock = LogClock::relative,
         .origin_us = 12500000},
        {.what = "a terminal's time of day, past midnight",
         .first = "[23:59:59.500] +CGREG: 1",
         .second = "[00:00:01.000] +CGREG: 1",
         .apart_us = 1500000,
         .clock = LogClock::time_of_day,
         .origin_us = -1},
        {.what = "a trace's seconds since boot",
         .first = "[   12.500000] +CGREG: 1",
         .second = "[   14.000000] +CGREG: 1",
         .apart_us = 1500000,
         .clock = LogClock::relative,
         .origin_us = 12500000},
        {.what = "a trace's numbers in brackets without a fraction",
         .first = "[812] +CGREG: 1",
         .second = "[813] +CGREG: 1",
         .apart_us = 0,
         .clock = LogClock::none,
         .origin_us = 0},
        {.what = "gammu's textalldate, a frame at the time it is announced",
         .first = "Tue 2024/01/02 11:22:31: RECEIVED frametype 0x00/length 0x08/8\n"
                  "Tue 2024/01/02 11:22:31: 0D |0A |52R|49I|4EN|47G|0D |0A ",
         .second = "Tue 2024/01/02 11:22:33: RECEIVED frametype 0x00/length 0x08/8\n"
                   "Tue 2024/01/02 11:22:34: 0D |0A |52R|49I|4EN|47G|0D |0A ",
         .apart_us = 2000000,
         .clock = LogClock::wall,
         .origin_us = -1},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(dir.write("t.log", c.first + "\n" + c.second + "\n"), &error), 0)
            << error;
        // A time that was not understood could leave its line unreadable, so that is ruled out
        // first. The message after << is evaluated only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(log.bad_lines().empty()) << log.bad_lines().front();
        // ASSERT, because front() and back() below need at least one item.
        ASSERT_GE(log.items().size(), 1u);
        // has_times() and clock() must agree: a log has times exactly when its clock is anything
        // but none.
        EXPECT_EQ(log.has_times(), c.clock != LogClock::none);
        EXPECT_EQ(log.clock(), c.clock);
        if (c.origin_us >= 0) {
            EXPECT_EQ(log.origin_us(), c.origin_us);
        }
        // Item times are distances from the origin, so the first is 0 whatever the clock reads:
        // for 10.250 and 11.750 the origin is 10250000 and the items are at 0 and 1500000.
        EXPECT_EQ(log.items().front().t_us, 0);
        EXPECT_EQ(log.items().back().t_us - log.items().front().t_us, c.apart_us);
    }
}

} // namespace
} // namespace nwmngr_test
