// What the replay reads from a modem log: each unreadable line named by its
// number and left out, the rest still read; and the times the log gives,
// in each of the forms it writes them, kept as the distance between items.
#include "tools/replay_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nwhost::ReplayItem;
using nwhost::ReplayLog;

// A text as a failure shows it: the long lines of these cases cut short.
std::string shown(std::string_view text) {
    return text.size() <= 60 ? std::string(text)
                             : std::string(text.substr(0, 60)) + "... (" +
                                   std::to_string(text.size()) + " bytes)";
}

// "code TEXT" or "exchange COMMAND -> ANSWER" for each item, in order.
std::vector<std::string> items_of(const ReplayLog &log) {
    std::vector<std::string> out;
    for (const ReplayItem &item : log.items()) {
        if (item.kind == ReplayItem::Kind::code)
            out.push_back("code " + shown(log.text(item.text)));
        else
            out.push_back("exchange " + shown(log.text(item.text)) + " -> " +
                          shown(log.text(item.answer)));
    }
    return out;
}

std::string mm(const std::string &direction, const std::string &quoted) {
    return "ModemManager[812]: <debug> [1714557601.000000] [ttyUSB2/at] " + direction + " '" +
           quoted + "'\n";
}

TEST(ReplayLog, UnreadableLinesAreNamedAndTheRestIsRead) {
    const std::string x20000(20000, 'x'), x10000(10000, 'x');
    std::string many_bad = "> AT+CGREG?\n< OK\n";
    for (int i = 0; i < 25; ++i)
        many_bad += "noise\n";
    const struct {
        const char *what;
        std::string log;
        std::vector<std::string> bad; // "LINE: why" after the name
        size_t bad_count;
        std::vector<std::string> items;
    } cases[] = {
        {"a plain '>' without a command",
         "> AT+CGREG?\n< OK\n>\n< +CGREG: 1\n",
         {"3: '>' without a command"},
         1,
         {"exchange AT+CGREG? -> OK", "code +CGREG: 1"}},
        {"noise before the form is known",
         "noise\n> AT+CGREG?\n< OK\n",
         {"1: neither '> COMMAND' nor '< LINE'"},
         1,
         {"exchange AT+CGREG? -> OK"}},
        {"a plain line past the limit",
         "> AT+CGREG?\n< " + x20000 + "\n< OK\n",
         {"2: line longer than 16384 bytes"},
         1,
         {"exchange AT+CGREG? -> OK"}},
        {"more unreadable lines than are listed",
         many_bad,
         {"3: neither '> COMMAND' nor '< LINE'"},
         25,
         {"exchange AT+CGREG? -> OK"}},
        {"a port line without its closing quote",
         mm("-->", "AT+CGREG?<CR>") + "[ttyUSB2/at] <-- '<CR><LF>OK<CR><LF>\n" +
             mm("<--", "<CR><LF>OK<CR><LF>"),
         {"2: a port line without its closing quote"},
         1,
         {"exchange AT+CGREG? -> OK"}},
        {"a write to the port without a command",
         mm("-->", "<CR>") + mm("<--", "<CR><LF>+CGREG: 1<CR><LF>"),
         {"1: a write to the port without a command"},
         1,
         {"code +CGREG: 1"}},
        {"a modem line pieced together past the limit",
         mm("<--", "<CR><LF>" + x10000) + mm("<--", x10000) +
             mm("<--", "<CR><LF>+CGREG: 1<CR><LF>"),
         {"2: a modem line longer than 16384 bytes"},
         1,
         {"code +CGREG: 1"}},
        {"a ModemManager log's other lines are no AT port",
         "ModemManager[812]: <info>  [1714557600.1] ModemManager starting...\n" +
             mm("<--", "<CR><LF>+CGREG: 1<CR><LF>"),
         {},
         0,
         {"code +CGREG: 1"}},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("t.log", c.log);
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(path, &error), 0) << error;
        std::vector<std::string> bad;
        for (const std::string &b : log.bad_lines()) {
            ASSERT_EQ(b.rfind(path + ":", 0), 0u) << b;
            bad.push_back(b.substr(path.size() + 1));
        }
        if (c.bad_count > c.bad.size()) {
            EXPECT_EQ(bad.size(), 20u);
            bad.resize(c.bad.size());
        }
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(log.bad_line_count(), c.bad_count);
        EXPECT_EQ(items_of(log), c.items);
    }
}

// "\n", "\r\n", a lone "\r" and a mix each end a line, "\r\n" once, also
// where its "\n" comes only with the next read of the file.
TEST(ReplayLog, EveryLineEndEndsALine) {
    const std::vector<std::string> lines = {"> AT+CGREG?", "< +CGREG: 2,1", "< OK", "noise",
                                            "< +CGREG: 1"};
    const std::vector<std::string> mixed = {"\r", "\r\n", "\n"};
    auto joined = [&](const std::string &style) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (style == "mixed" ? mixed[i % mixed.size()] : style);
        return text;
    };
    // Comment lines that put the "\r" of the first "\r\n" last in the
    // first 64 KiB read.
    std::string across;
    while (across.size() < 65536 - 200)
        across += "# " + std::string(97, '.') + "\n";
    const size_t comments = across.size() / 100 + 1;
    across += "#" + std::string(65535 - across.size() - 2 - lines[0].size(), '.') + "\n";
    ASSERT_EQ(across.size() + lines[0].size(), 65535u);
    const struct {
        const char *what;
        std::string log;
        size_t noise_line;
    } cases[] = {
        {"\\n", joined("\n"), 4},
        {"\\r\\n", joined("\r\n"), 4},
        {"\\r", joined("\r"), 4},
        {"mixed", joined("mixed"), 4},
        {"\\r\\n across a read", across + joined("\r\n"), comments + 4},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("t.log", c.log);
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(path, &error), 0) << error;
        EXPECT_EQ(items_of(log), (std::vector<std::string>{"exchange AT+CGREG? -> +CGREG: 2,1\nOK",
                                                           "code +CGREG: 1"}));
        ASSERT_EQ(log.bad_lines().size(), 1u);
        EXPECT_EQ(log.bad_lines()[0],
                  path + ":" + std::to_string(c.noise_line) + ": neither '> COMMAND' nor '< LINE'");
    }
}

TEST(ReplayLog, RecordedTimesAreKeptInEachForm) {
    const std::string read = "[ttyUSB2/at] <-- '<CR><LF>+CGREG: 1<CR><LF>'";
    const struct {
        const char *what;
        std::string first, second; // each a whole line
        int64_t apart_us;
    } cases[] = {
        {"plain seconds", "10.250 < +CGREG: 1", "11.750 < +CGREG: 1", 1500000},
        {"ModemManager's epoch", "<debug> [1714557601.250000] " + read,
         "<debug> [1714557602.750000] " + read, 1500000},
        {"an ISO date and time", "2024-05-01T23:59:59.500 " + read,
         "2024-05-02T00:00:01.000 " + read, 1500000},
        {"an ISO date and time with a space", "2024-02-28 23:59:59.500 " + read,
         "2024-02-29 00:00:01 " + read, 1500000},
        {"a syslog date", "Jul  4 13:17:04 host ModemManager[771]: " + read,
         "Jul  4 13:17:06 host ModemManager[771]: " + read, 2000000},
        {"a clock set back", "20.000 < +CGREG: 1", "5.000 < +CGREG: 1", 0},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReplayLog log;
        std::string error;
        ASSERT_EQ(log.load(dir.write("t.log", c.first + "\n" + c.second + "\n"), &error), 0)
            << error;
        ASSERT_EQ(log.items().size(), 2u);
        EXPECT_TRUE(log.has_times());
        EXPECT_TRUE(log.bad_lines().empty()) << log.bad_lines().front();
        EXPECT_EQ(log.items()[0].t_us, 0);
        EXPECT_EQ(log.items()[1].t_us - log.items()[0].t_us, c.apart_us);
    }
}

} // namespace
} // namespace nwmngr_test
