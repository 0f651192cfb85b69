// The replay's summary sets the registration the log shows beside what the
// listener was told: every status the modem reported, by code or in an
// answer, with the log's time and line, the notifications that followed,
// and a mark where the two disagree.  A long log's summary stays bounded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

// The summary's lines under a title that begins with title.
std::vector<json> section(const std::string &out, const std::string &title) {
    std::vector<json> lines;
    for (const json &j : json_lines(out))
        if (j["type"] == "summary" && j["title"].get<std::string>().rfind(title, 0) == 0 &&
            j.contains("text"))
            lines.push_back(j);
    return lines;
}

TEST(ReplayCompare, TheLogsStatusesStandBesideTheNotificationsMarkedWhereTheyDisagree) {
    TempDir dir;
    // A read answered "home", then codes: searching, a 5GS code the entity
    // does not subscribe without its setting, home again.
    const std::string log = dir.write("codes.capture", R"(0.000 > AT+CGREG?
0.010 < +CGREG: 2,1,"1A2B","01C3A1F0",7
0.011 < OK
1.000 < +CGREG: 2,"1A2B","01C3A1F0",7
2.000 < +C5GREG: 1,"00A1B2","00A1B2C3D",11
3.000 < +CGREG: 1,"1A2B","01C3A1F0",7
)");
    // Beside it, the read's answer line comes as a code.
    const std::string beside = dir.write("answer_as_code.scenario",
                                         "wait listener 803 stat=1\n"
                                         "urc +CGREG: 2,1,\"1A2B\",\"01C3A1F0\",7\n"
                                         "wait listener 803 stat=2 raw_data~=\"+CGREG: 2,1\"\n");
    const std::string props =
        dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n");
    ProcessResult r =
        run_process({NWMNGR_HOST_PATH, "--json", "--properties", props, "replay", log, beside});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

    struct Want {
        const char *by;
        int line; // 0: a notification's own row
        int stat;
        size_t notified;
        const char *disagrees; // "": none
    };
    const Want want[] = {
        {.by = "answer", .line = 3, .stat = 1, .notified = 0, .disagrees = ""},
        {.by = "code", .line = 4, .stat = 2, .notified = 1, .disagrees = ""},
        {.by = "code",
         .line = 5,
         .stat = 1,
         .notified = 0,
         .disagrees = "the modem reported registered, home (stat=1) by +C5GREG; no notification "
                      "went out (no subscription took the code)"},
        {.by = "code", .line = 6, .stat = 1, .notified = 1, .disagrees = ""},
        {.by = "listener",
         .line = 0,
         .stat = 0,
         .notified = 1,
         .disagrees = "a notification for a line the log shows as an answer to AT+CGREG?"},
    };
    const std::vector<json> rows = section(r.out, "registration in the log beside the listener");
    ASSERT_EQ(rows.size(), std::size(want)) << r.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        const json &f = rows[i]["fields"];
        SCOPED_TRACE(rows[i].dump());
        EXPECT_EQ(f["by"], want[i].by);
        if (want[i].line > 0) {
            EXPECT_EQ(f["line"], want[i].line);
            EXPECT_EQ(f["stat"], want[i].stat);
        }
        EXPECT_EQ(f.value("notifications", json::array()).size(), want[i].notified);
        EXPECT_EQ(f.value("disagrees", ""), want[i].disagrees);
    }
    EXPECT_EQ(rows[1]["fields"]["log_t"], 1.0);
    EXPECT_EQ(rows[1]["text"],
              "log 1.000 s  line 4  code    +CGREG stat=2 (searching)  listener: #1 stat=2");
    EXPECT_EQ(section(r.out, "where the log and the listener disagree: 2").size(), 2u);
}

TEST(ReplayCompare, ALongLogsSummaryKeepsItsFirstAndLastLines) {
    TempDir dir;
    std::string log;
    for (int i = 0; i < 5000; ++i)
        log += std::to_string(i) + ".000 < +CGREG: " + (i % 2 == 0 ? "2" : "1") + "\n";
    const std::string props =
        dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n");
    ProcessResult r =
        run_process({NWMNGR_HOST_PATH, "--json", "--no-log", "--task", "host", "--properties",
                     props, "replay", dir.write("long.capture", log)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<json> told = section(r.out, "803 notifications to the listener: 5000");
    ASSERT_EQ(told.size(), 100u + 1 + 20);
    EXPECT_EQ(told[100]["text"], "... 4880 more ...");
    EXPECT_EQ(told.back()["fields"]["log_t"], 4999.0);
    const std::vector<json> rows = section(r.out, "registration in the log beside the listener");
    ASSERT_EQ(rows.size(), 60u + 1 + 20);
    EXPECT_EQ(rows[60]["text"], "... 4920 rows more ...");
    EXPECT_EQ(rows.back()["fields"]["line"], 5000);
}

} // namespace
} // namespace nwmngr_test
