// Requests that the main task answers by talking to the modem: set the
// report mode (801), read the registration (802) and RU's re-read (610),
// against a scripted modem manager.
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "platform/cutils/property_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/ps_reg_wire.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_modem.h"

namespace psreg_test {
namespace {

using nwmngr_test::EventLeakCheck;
using nwmngr_test::LogCapture;
using nwmngr_test::scripted_answer;
using nwmngr_test::ScriptedModem;

// Keeps the texts in the order the modem got them. Comparing the whole list with a row's `sent`
// therefore checks order, repeats, and that no further command went out.
std::vector<std::string> commands(const ScriptedModem &modem) {
    std::vector<std::string> out;
    for (const auto &req : modem.requests())
        out.push_back(req.cmd);
    return out;
}

// A modem that answers ERROR to the commands in `rejected` and OK otherwise.
ScriptedModem::responder rejecting(std::set<std::string> rejected) {
    // Captured by value, because the responder is called long after this function and its
    // parameter are gone.
    return [rejected](const std::string &cmd) {
        return rejected.count(cmd) != 0 ? scripted_answer::error() : scripted_answer::ok();
    };
}

// The one answer the requester gets: a reply from the main task.
EventPtr only_reply(PeerTask &requester) {
    // A missing reply is recorded as a failure here and handed on as null, so callers still have
    // to test the pointer before they read the record.
    EventPtr reply = requester.next();
    if (reply == nullptr) {
        ADD_FAILURE() << "no reply";
        return nullptr;
    }
    // Tells an answer to the request from an event sent on its own: the 611 that RU gets must show
    // 0 here.
    EXPECT_EQ(tafe_event_is_reply(reply.get()), 1);
    EXPECT_EQ(tafe_event_sender(reply.get()), TASK_ID_NWMNGR);
    // Empties the requester's queue, so a second answer to the same request fails the test instead
    // of staying unseen.
    EXPECT_TRUE(take_all(requester).empty()) << "one answer only";
    return reply;
}

// ---------------------------------------------------------------- 801

struct mode_case {
    const char *name;
    // The value in the request, not the one in the commands: 0 asks for "=1", and 1 asks for "=3"
    // with "=2" as the fallback.
    uint32_t mode;
    std::set<std::string> rejected;
    // The complete list in order; empty for a refused mode, which must not reach the modem at all.
    std::vector<std::string> sent;
    // 0, or -1 when the mode is refused or when "+CGREG" or "+CEREG" got no OK, not even for its
    // fallback.
    int32_t result;
    int32_t ps_reg_mode; // the initial 3 stays for a refused mode
};

std::ostream &operator<<(std::ostream &os, const mode_case &c) {
    return os << c.name;
}

// A rejected command doesn't stop the next one, and the stored mode is separate from the result.
// In "mode1_cgreg_rejected" both "+CGREG" commands fail, "AT+CEREG=3" still goes out and succeeds,
// so the result is -1 while ps_reg_mode is 3. Mode 0 has no fallback and stores 1 even when it
// answers -1. For mode 1 the stored value follows "AT+CEREG=3" alone: 3 if accepted, otherwise 2.
const mode_case kModeCases[] = {
    {.name = "mode0",
     .mode = 0,
     .rejected = {},
     .sent = {"AT+CGREG=1", "AT+CEREG=1"},
     .result = 0,
     .ps_reg_mode = 1},
    {.name = "mode0_cgreg_rejected",
     .mode = 0,
     .rejected = {"AT+CGREG=1"},
     .sent = {"AT+CGREG=1", "AT+CEREG=1"},
     .result = -1,
     .ps_reg_mode = 1},
    {.name = "mode0_cereg_rejected",
     .mode = 0,
     .rejected = {"AT+CEREG=1"},
     .sent = {"AT+CGREG=1", "AT+CEREG=1"},
     .result = -1,
     .ps_reg_mode = 1},
    {.name = "mode1",
     .mode = 1,
     .rejected = {},
     .sent = {"AT+CGREG=3", "AT+CEREG=3"},
     .result = 0,
     .ps_reg_mode = 3},
    {.name = "mode1_cgreg3_rejected",
     .mode = 1,
     .rejected = {"AT+CGREG=3"},
     .sent = {"AT+CGREG=3", "AT+CGREG=2", "AT+CEREG=3"},
     .result = 0,
     .ps_reg_mode = 3},
    {.name = "mode1_cereg3_rejected",
     .mode = 1,
     .rejected = {"AT+CEREG=3"},
     .sent = {"AT+CGREG=3", "AT+CEREG=3", "AT+CEREG=2"},
     .result = 0,
     .ps_reg_mode = 2},
    {.name = "mode1_both_mode3_rejected",
     .mode = 1,
     .rejected = {"AT+CGREG=3", "AT+CEREG=3"},
     .sent = {"AT+CGREG=3", "AT+CGREG=2", "AT+CEREG=3", "AT+CEREG=2"},
     .result = 0,
     .ps_reg_mode = 2},
    {.name = "mode1_cgreg_rejected",
     .mode = 1,
     .rejected = {"AT+CGREG=3", "AT+CGREG=2"},
     .sent = {"AT+CGREG=3", "AT+CGREG=2", "AT+CEREG=3"},
     .result = -1,
     .ps_reg_mode = 3},
    {.name = "mode1_all_rejected",
     .mode = 1,
     .rejected = {"AT+CGREG=3", "AT+CGREG=2", "AT+CEREG=3", "AT+CEREG=2"},
     .sent = {"AT+CGREG=3", "AT+CGREG=2", "AT+CEREG=3", "AT+CEREG=2"},
     .result = -1,
     .ps_reg_mode = 2},
    {.name = "mode2_refused",
     .mode = 2,
     .rejected = {},
     .sent = {},
     .result = -1,
     .ps_reg_mode = 3},
    {.name = "mode_max_refused",
     .mode = 0xFFFFFFFFu,
     .rejected = {},
     .sent = {},
     .result = -1,
     .ps_reg_mode = 3},
};

// What a request 801 with mode did, sent to an entity whose ps_reg_mode was
// 3, against a modem that answers as responder says.
struct mode_outcome {
    // The starting 0 is also the value for success, so a missing or misshapen reply is told by the
    // expectations in request_mode and not by this field.
    int32_t result = 0;
    std::vector<std::string> sent;
    int32_t ps_reg_mode = 0;
};

// The modem, the requester and the entity live just for this call; what the tests compare is
// copied out before they are destroyed. Both report mode suites share it and differ in the
// responder they pass.
mode_outcome request_mode(uint32_t mode, ScriptedModem::responder responder) {
    mode_outcome out;
    ScriptedModem modem;
    // In place before the entity starts, so a command sent during the start would be recorded too;
    // the rows with an empty `sent` expect none.
    modem.set_responder(std::move(responder));
    PeerTask requester(kRequesterTask);
    RunningEntity entity;
    EXPECT_TRUE(entity.ok());
    // An explicit return, because ASSERT_TRUE returns without a value and can't be used in a
    // function that returns one.
    if (!entity.ok())
        return out;

    // Starting from 3, a change to 1 or 2 is visible, and a refused mode must leave the 3 alone.
    entity.priv().ps_reg_mode = 3;
    send_to_entity(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(mode));
    // The reply comes before the modem's list and the stored mode are read, so the entity must
    // have finished with both by the time it answers.
    EventPtr reply = only_reply(requester);
    EXPECT_NE(reply, nullptr);
    if (reply != nullptr) {
        EXPECT_TRUE(nwmngr_test::event_record(reply.get(), &out.result)) << "a 4-byte result";
    }
    out.sent = commands(modem);
    out.ps_reg_mode = entity.priv().ps_reg_mode;
    return out;
}

class SetReportMode : public PsregTest, public testing::WithParamInterface<mode_case> {};

// Runs the table with persist.nwmngr.c5greg_support not set by the test, so a "+C5GREG" command
// would show up as an extra entry in the list.
TEST_P(SetReportMode, SendsTheFallbacksAndAnswersTheResult) {
    const mode_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    LogCapture log;
    const mode_outcome got = request_mode(c.mode, rejecting(c.rejected));
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.sent, c.sent);
    EXPECT_EQ(got.ps_reg_mode, c.ps_reg_mode);
    if (c.mode > 1) {
        // The entity logs the mode as a signed number: 2 appears as "Invalid mode = 2", but
        // 0xFFFFFFFF as "Invalid mode = -1", hence the cast.
        const std::string shown = "Invalid mode = " + std::to_string(static_cast<int32_t>(c.mode));
        EXPECT_TRUE(log.contains(shown)) << log.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Modem, SetReportMode, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<mode_case> &info) {
                             return info.param.name;
                         });

// With persist.nwmngr.c5greg_support on, "+C5GREG" follows the same mode
// after the other two.  A modem without 5GS answers ERROR to it: logged once,
// the request still succeeds; an answer that never comes fails it.  (Off,
// the table above is the proof: no "+C5GREG" command goes out at all.)
constexpr const char *kNo5gs =
    "EVENT_NWMNGR_SET_PS_REG_STATE_MODE, +C5GREG not supported by the modem";

// Like mode_case, but with two ways for a command to fail, because they lead to different results
// for "+C5GREG".
struct mode_5gs_case {
    const char *name;
    uint32_t mode;
    std::set<std::string> rejected;   // answered ERROR
    std::set<std::string> unanswered; // answered with a record of the wrong size (-2)
    std::vector<std::string> sent;
    int32_t result;
    int32_t ps_reg_mode;
    // An exact count: 1 when the modem answers ERROR to the last "+C5GREG" command tried, 0 when
    // one of them is accepted or when the answers have the wrong size.
    size_t no_5gs_lines;
};

std::ostream &operator<<(std::ostream &os, const mode_5gs_case &c) {
    return os << c.name;
}

// Traced for mode 1: "AT+C5GREG=3" rejected and "=2" accepted gives result 0 and no log line; both
// rejected gives result 0 and one line; both unanswered gives -1 and no line. An ERROR to
// "+C5GREG" doesn't hide a failure of the other two: with "AT+CEREG=1" rejected as well, the
// result is -1.
const mode_5gs_case k5gsModeCases[] = {
    {.name = "mode0",
     .mode = 0,
     .rejected = {},
     .unanswered = {},
     .sent = {"AT+CGREG=1", "AT+CEREG=1", "AT+C5GREG=1"},
     .result = 0,
     .ps_reg_mode = 1,
     .no_5gs_lines = 0},
    {.name = "mode0_no_5gs",
     .mode = 0,
     .rejected = {"AT+C5GREG=1"},
     .unanswered = {},
     .sent = {"AT+CGREG=1", "AT+CEREG=1", "AT+C5GREG=1"},
     .result = 0,
     .ps_reg_mode = 1,
     .no_5gs_lines = 1},
    {.name = "mode0_no_5gs_cereg_rejected",
     .mode = 0,
     .rejected = {"AT+CEREG=1", "AT+C5GREG=1"},
     .unanswered = {},
     .sent = {"AT+CGREG=1", "AT+CEREG=1", "AT+C5GREG=1"},
     .result = -1,
     .ps_reg_mode = 1,
     .no_5gs_lines = 1},
    {.name = "mode0_c5greg_unanswered",
     .mode = 0,
     .rejected = {},
     .unanswered = {"AT+C5GREG=1"},
     .sent = {"AT+CGREG=1", "AT+CEREG=1", "AT+C5GREG=1"},
     .result = -1,
     .ps_reg_mode = 1,
     .no_5gs_lines = 0},
    {.name = "mode1",
     .mode = 1,
     .rejected = {},
     .unanswered = {},
     .sent = {"AT+CGREG=3", "AT+CEREG=3", "AT+C5GREG=3"},
     .result = 0,
     .ps_reg_mode = 3,
     .no_5gs_lines = 0},
    {.name = "mode1_c5greg3_rejected",
     .mode = 1,
     .rejected = {"AT+C5GREG=3"},
     .unanswered = {},
     .sent = {"AT+CGREG=3", "AT+CEREG=3", "AT+C5GREG=3", "AT+C5GREG=2"},
     .result = 0,
     .ps_reg_mode = 3,
     .no_5gs_lines = 0},
    {.name = "mode1_no_5gs",
     .mode = 1,
     .rejected = {"AT+C5GREG=3", "AT+C5GREG=2"},
     .unanswered = {},
     .sent = {"AT+CGREG=3", "AT+CEREG=3", "AT+C5GREG=3", "AT+C5GREG=2"},
     .result = 0,
     .ps_reg_mode = 3,
     .no_5gs_lines = 1},
    // The mode taken still follows "AT+CEREG=3" alone.
    {.name = "mode1_no_5gs_cereg3_rejected",
     .mode = 1,
     .rejected = {"AT+CEREG=3", "AT+C5GREG=3", "AT+C5GREG=2"},
     .unanswered = {},
     .sent = {"AT+CGREG=3", "AT+CEREG=3", "AT+CEREG=2", "AT+C5GREG=3", "AT+C5GREG=2"},
     .result = 0,
     .ps_reg_mode = 2,
     .no_5gs_lines = 1},
    {.name = "mode1_no_5gs_cgreg_rejected",
     .mode = 1,
     .rejected = {"AT+CGREG=3", "AT+CGREG=2", "AT+C5GREG=3", "AT+C5GREG=2"},
     .unanswered = {},
     .sent = {"AT+CGREG=3", "AT+CGREG=2", "AT+CEREG=3", "AT+C5GREG=3", "AT+C5GREG=2"},
     .result = -1,
     .ps_reg_mode = 3,
     .no_5gs_lines = 1},
    {.name = "mode1_c5greg_unanswered",
     .mode = 1,
     .rejected = {},
     .unanswered = {"AT+C5GREG=3", "AT+C5GREG=2"},
     .sent = {"AT+CGREG=3", "AT+CEREG=3", "AT+C5GREG=3", "AT+C5GREG=2"},
     .result = -1,
     .ps_reg_mode = 3,
     .no_5gs_lines = 0},
    {.name = "mode2_refused",
     .mode = 2,
     .rejected = {},
     .unanswered = {},
     .sent = {},
     .result = -1,
     .ps_reg_mode = 3,
     .no_5gs_lines = 0},
};

class SetReportMode5gs : public PsregTest, public testing::WithParamInterface<mode_5gs_case> {};

TEST_P(SetReportMode5gs, SetsC5gregAfterTheOthers) {
    const mode_5gs_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    // Set before request_mode starts the entity. If this failed, no "+C5GREG" command would be due
    // and the rows would fail for the wrong reason, so the test stops here.
    ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "1"), 0);
    LogCapture log;
    // Capturing the row by reference is enough: the modem that holds this responder is destroyed
    // before request_mode returns, and the row outlives the test body.
    const mode_outcome got = request_mode(c.mode, [&c](const std::string &cmd) {
        // Asked first, so a command in both sets would count as unanswered. The record says OK but
        // is one byte too short, so it must not be taken for an answer, neither as success nor as
        // the ERROR of a modem without 5GS.
        if (c.unanswered.count(cmd) != 0)
            return scripted_answer::ok().with_payload_len(sizeof(atcmd_rsp_t) - 1);
        return c.rejected.count(cmd) != 0 ? scripted_answer::error() : scripted_answer::ok();
    });
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.sent, c.sent);
    EXPECT_EQ(got.ps_reg_mode, c.ps_reg_mode);
    // A count and not a mere search: two rejected commands in mode 1 must still give one line.
    EXPECT_EQ(log.count(kNo5gs), c.no_5gs_lines) << log.dump();
    for (const alog_line &line : log.lines()) {
        if (line.line.find(kNo5gs) != std::string::npos) {
            // A modem without 5GS is an ordinary case, so the line must be written at debug level
            // and not as an error. With no such line the loop checks nothing; the count above
            // covers that.
            EXPECT_EQ(line.prio, android_log_prio[NWMNGR_LOG_LEVEL_DEBUG]) << line.line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modem, SetReportMode5gs, testing::ValuesIn(k5gsModeCases),
                         [](const testing::TestParamInfo<mode_5gs_case> &info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------- 802

std::string describe(const ps_reg_state_t &s) {
    std::ostringstream os;
    // Spells out the record so that a mismatch can be read field by field. The texts are printed
    // as C strings, so each of them must end in a zero inside its own field.
    os << "result " << s.result << " n " << s.n << " stat " << s.stat << " lac \"" << s.lac
       << "\" ci \"" << s.ci << "\" act " << s.act << " rac \"" << s.rac << "\" cause_type "
       << s.cause_type << " reject_cause " << s.reject_cause << " wifi " << s.wifi_state << " data "
       << s.data_state << " wfc " << s.is_wfc_support << " raw \"" << s.raw_data << "\"";
    return os.str();
}

// The values expected from the parser. The defaults are what a field missing from the line leaves
// behind, so a row names just the fields its answer carries: "+CGREG: 2" sets n and nothing else.
struct fields {
    uint32_t n = 0;
    // Signed, unlike n and act, so a status that saturates at 0xFFFFFFFF appears as -1.
    int32_t stat = 0;
    const char *lac = "";
    const char *ci = "";
    uint32_t act = 0;
    const char *rac = "";
    uint32_t cause_type = 0;
    uint32_t reject_cause = 0;
};

struct read_case {
    const char *name;
    wfc_operator op;
    // False makes the modem answer ERROR. The record then carries the -1 and the operator's
    // is_wfc_support, and the rest stays zero.
    bool read_ok;
    std::string answer; // the modem's text
    // 1 for a parsed line, 0 when the modem answered but there is no registration line or it has
    // more than eight fields, -1 when the read itself failed.
    int32_t result;
    // The registration line without its line end, at most 127 characters. It is filled even when
    // the fields are refused, so a nine-field line comes back with result 0 and its text.
    std::string raw; // expected raw_data
    fields f;
};

std::ostream &operator<<(std::ostream &os, const read_case &c) {
    return os << c.name;
}

// Long enough to overrun the answer by itself: "+CGREG: 2,1," takes 12 of the 127 characters, so
// 115 of the 140 digits are kept and the fields behind them are lost. Defined before kReadCases,
// which is built from it.
const std::string kLongDigits(140, '7');

// Texts are cut to their field, so "1A2B3" gives "1A2B", while raw_data keeps the full line. The
// saturation row uses numbers that would turn harmless-looking if cut to 32 bits: 4294967298 would
// become 2, 4294967297 would become 1, which means registered, and -4294967291 would become 5. An
// unreadable "x" and an empty field both give 0.
const read_case kReadCases[] = {
    {.name = "one_field",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 2\r\n",
     .result = 1,
     .raw = "+CGREG: 2",
     .f = {.n = 2}},
    {.name = "two_fields",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 1,5\r\n",
     .result = 1,
     .raw = "+CGREG: 1,5",
     .f = {.n = 1, .stat = 5}},
    {.name = "five_fields",
     .op = wfc_operator::no,
     .read_ok = true,
     .answer = "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2\r\n",
     .result = 1,
     .raw = "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2",
     .f = {.n = 2, .stat = 1, .lac = "1A2B", .ci = "01C3A1F0", .act = 2}},
    {.name = "eight_fields",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 3,5,\"1A2B\",\"01C3A1F0\",2,\"3F\",1,17\r\n",
     .result = 1,
     .raw = "+CGREG: 3,5,\"1A2B\",\"01C3A1F0\",2,\"3F\",1,17",
     .f = {.n = 3,
           .stat = 5,
           .lac = "1A2B",
           .ci = "01C3A1F0",
           .act = 2,
           .rac = "3F",
           .cause_type = 1,
           .reject_cause = 17}},
    {.name = "texts_cut_to_width",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 2,1,\"1A2B3\",\"01C3A1F05\",2,\"3F4\"\r\n",
     .result = 1,
     .raw = "+CGREG: 2,1,\"1A2B3\",\"01C3A1F05\",2,\"3F4\"",
     .f = {.n = 2, .stat = 1, .lac = "1A2B", .ci = "01C3A1F0", .act = 2, .rac = "3F"}},
    {.name = "numbers_as_strtoul_reads_them",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 4294967295,x,,,07,,-1,2147483648\r\n",
     .result = 1,
     .raw = "+CGREG: 4294967295,x,,,07,,-1,2147483648",
     .f = {.n = 0xFFFFFFFF,
           .stat = 0,
           .lac = "",
           .ci = "",
           .act = 7,
           .rac = "",
           .cause_type = 0xFFFFFFFF,
           .reject_cause = 2147483648}},
    // Past 32 bits a number saturates: no status wraps into a registered one.
    {.name = "numbers_past_32_bits_saturate",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 4294967298,4294967297,,,-4294967291\r\n",
     .result = 1,
     .raw = "+CGREG: 4294967298,4294967297,,,-4294967291",
     .f = {.n = 0xFFFFFFFF, .stat = -1, .lac = "", .ci = "", .act = 0xFFFFFFFF}},
    // The fields start right after the colon; the blank is not counted on.
    {.name = "no_blank_after_the_colon",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG:2,1,\"1A2B\",\"01C3A1F0\",2\r\n",
     .result = 1,
     .raw = "+CGREG:2,1,\"1A2B\",\"01C3A1F0\",2",
     .f = {.n = 2, .stat = 1, .lac = "1A2B", .ci = "01C3A1F0", .act = 2}},
    {.name = "line_after_other_lines",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CEREG: 1,\"2B3C\"\r\n+CGREG: 2,5\r\n",
     .result = 1,
     .raw = "+CGREG: 2,5",
     .f = {.n = 2, .stat = 5}},
    // The answer is read into 128 bytes: the fields past them are lost too.
    {.name = "long_line_cut_to_127",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 2,1," + kLongDigits + ",2,\"3F\"\r\n",
     .result = 1,
     .raw = ("+CGREG: 2,1," + kLongDigits).substr(0, 127),
     .f = {.n = 2, .stat = 1, .lac = "7777"}},
    {.name = "nine_fields_are_not_read",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0,9\r\n",
     .result = 0,
     .raw = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0,9",
     .f = {}},
    {.name = "eleven_fields_are_not_read",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "+CGREG: 1,2,3,4,5,6,7,8,9,10,11\r\n",
     .result = 0,
     .raw = "+CGREG: 1,2,3,4,5,6,7,8,9,10,11",
     .f = {}},
    {.name = "no_registration_line",
     .op = wfc_operator::yes,
     .read_ok = true,
     .answer = "",
     .result = 0,
     .raw = "",
     .f = {}},
    {.name = "read_fails",
     .op = wfc_operator::yes,
     .read_ok = false,
     .answer = "",
     .result = -1,
     .raw = "",
     .f = {}},
    {.name = "read_fails_other_operator",
     .op = wfc_operator::no,
     .read_ok = false,
     .answer = "",
     .result = -1,
     .raw = "",
     .f = {}},
};

ps_reg_state_t expected_record(const read_case &c, int32_t wifi, int32_t data) {
    ps_reg_state_t s;
    // Clears the padding and the tails of the texts as well, because the test compares the two
    // records byte by byte.
    memset(&s, 0, sizeof(s));
    s.result = c.result;
    s.n = c.f.n;
    s.stat = c.f.stat;
    // Copies at most one character less than the field holds, so the zero from the memset stays as
    // the end of the text.
    strncpy(s.lac, c.f.lac, sizeof(s.lac) - 1);
    strncpy(s.ci, c.f.ci, sizeof(s.ci) - 1);
    s.act = c.f.act;
    strncpy(s.rac, c.f.rac, sizeof(s.rac) - 1);
    s.cause_type = c.f.cause_type;
    s.reject_cause = c.f.reject_cause;
    // After a failed read the entity reports neither its Wi-Fi and data states nor a line, even if
    // they are set at that moment.
    if (c.read_ok) {
        s.wifi_state = wifi;
        s.data_state = data;
        strncpy(s.raw_data, c.raw.c_str(), sizeof(s.raw_data) - 1);
    }
    // Outside the condition: the operator's support is reported for a failed read too, 1 in
    // "read_fails" and 0 in "read_fails_other_operator".
    s.is_wfc_support = c.op == wfc_operator::yes ? 1 : 0;
    return s;
}

class ReadRegistration : public PsregTest, public testing::WithParamInterface<read_case> {};

TEST_P(ReadRegistration, AnswersTheParsedRecord) {
    const read_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(c.op);
    ScriptedModem modem;
    PeerTask requester(kRequesterTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    // Wi-Fi and data differ in each round, so each must land in its own
    // field; the request's payload, whatever its length, is not read.
    struct round {
        int32_t wifi, data;
        std::vector<uint8_t> payload;
    };
    // Both rounds go to the same entity, so the second also shows that nothing of the first answer
    // is left over in the record.
    const round rounds[] = {{.wifi = 1, .data = 0, .payload = {}},
                            {.wifi = 0, .data = 1, .payload = {9, 9, 9, 9, 9}}};
    for (const auto &[wifi, data, payload] : rounds) {
        // Names the round in a failure message, since both rounds run through the same lines.
        SCOPED_TRACE("wifi_state " + std::to_string(wifi) + ", data_state " + std::to_string(data));
        // One answer per round, queued before the request that uses it, so the modem has it ready
        // when the entity asks.
        modem.push(c.read_ok ? scripted_answer::ok(c.answer) : scripted_answer::error());
        // Changed between requests, after the reply of the round before has arrived, so the entity
        // is not in the middle of a read that uses them.
        entity.priv().wifi_state = wifi;
        entity.priv().data_state = data;
        send_to_entity(requester, EVENT_NWMNGR_GET_PS_REG_STATE, payload);
        EventPtr reply = only_reply(requester);
        ASSERT_NE(reply, nullptr);

        ps_reg_state_t got;
        // The record is uninitialised until this fills it, so the test must not go on to compare
        // it after a failure.
        ASSERT_TRUE(nwmngr_test::event_record(reply.get(), &got)) << "a 188-byte record";
        const ps_reg_state_t want = expected_record(c, wifi, data);
        // Compared as text first for a readable failure; the memcmp below then covers what the
        // text can't show, such as bytes behind the end of a string.
        EXPECT_EQ(describe(got), describe(want));
        EXPECT_EQ(memcmp(&got, &want, sizeof(got)), 0) << "texts are zero-filled to their width";
    }
    // One read for each request and nothing else: no second try after an ERROR, and no command
    // from the start of the entity.
    EXPECT_EQ(commands(modem), (std::vector<std::string>{"AT+CGREG?", "AT+CGREG?"}));
}

INSTANTIATE_TEST_SUITE_P(Modem, ReadRegistration, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<read_case> &info) {
                             return info.param.name;
                         });

using ReadRegistrationLog = PsregTest;

// The answer is searched for its registration line once, by the channel: an
// answer without one is logged once, whole, and the reply says result 0.
TEST_F(ReadRegistrationLog, AnswerWithoutLineIsLoggedOnce) {
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    ScriptedModem modem;
    // The modem does answer OK here, just without a "+CGREG" line, so the result has to be 0 and
    // not the -1 of a failed read.
    modem.push(scripted_answer::ok("\r\n+COPS: 0\r\nOK\r\n"));
    PeerTask requester(kRequesterTask);
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());
    LogCapture log;

    send_to_entity(requester, EVENT_NWMNGR_GET_PS_REG_STATE, {});
    EventPtr reply = only_reply(requester);
    ASSERT_NE(reply, nullptr);
    ps_reg_state_t got;
    ASSERT_TRUE(nwmngr_test::event_record(reply.get(), &got));
    EXPECT_EQ(got.result, 0);
    EXPECT_STREQ(got.raw_data, "");
    // Counts the complaint by its opening words, whatever text follows, so a second one about a
    // shortened or altered answer would be noticed. The next check then pins the full answer with
    // its line ends; its closing ")(" is the end of the message and the start of the function
    // suffix.
    EXPECT_EQ(log.count("[NWMNGR] can't parse the string ("), 1u) << log.dump();
    EXPECT_EQ(log.count("[NWMNGR] can't parse the string (\r\n+COPS: 0\r\nOK\r\n)("), 1u)
        << log.dump();
    // The ordinary line with the raw data is written in this case too, with nothing between its
    // brackets.
    EXPECT_EQ(log.count("[NWMNGR] raw_data = ()("), 1u) << log.dump();
}

// ---------------------------------------------------------------- 610

struct reread_case {
    const char *name;
    // The report mode the entity holds beforehand, and so the number in the last command of
    // `sent`: 3 leads to "AT+CGREG=3".
    int32_t ps_reg_mode;
    // One entry for each command the row expects. A failed first read skips the second, so that
    // row has two entries, for the read and the restore.
    std::vector<bool> answers_ok; // per command, in order
    std::vector<std::string> sent;
    // 0 or 1 here, not the -1 that requests 801 and 802 use for a failure. A restore that fails
    // leaves it at 0.
    int32_t result;
    const char *response;
    // The error line belongs to the restore: a failed read is reported to RU through the result
    // and isn't logged this way.
    bool restore_error_logged;
    std::string second_read = "+CGREG: 2,5,\"1A2B\""; // the line of the second read's answer
};

std::ostream &operator<<(std::ostream &os, const reread_case &c) {
    return os << c.name;
}

// 314 characters, well past the 127 that request 802 keeps and well within RU's field. The table
// stores a pointer into this string, so it must be defined above the table and live as long.
const std::string kLongRead = "+CGREG: 2,5,\"" + std::string(300, 'A') + "\"";

// The mode is restored last whatever the reads did. In "second_read_fails" the answers OK, ERROR,
// OK go to the two reads and to "AT+CGREG=3", and RU gets result 1 with an empty text, although
// the first read had brought a line.
const reread_case kRereadCases[] = {
    {.name = "both_reads_ok",
     .ps_reg_mode = 2,
     .answers_ok = {true, true, true},
     .sent = {"AT+CGREG?", "AT+CGREG?", "AT+CGREG=2"},
     .result = 0,
     .response = "+CGREG: 2,5,\"1A2B\"",
     .restore_error_logged = false},
    {.name = "first_read_fails",
     .ps_reg_mode = 2,
     .answers_ok = {false, true},
     .sent = {"AT+CGREG?", "AT+CGREG=2"},
     .result = 1,
     .response = "",
     .restore_error_logged = false},
    {.name = "second_read_fails",
     .ps_reg_mode = 3,
     .answers_ok = {true, false, true},
     .sent = {"AT+CGREG?", "AT+CGREG?", "AT+CGREG=3"},
     .result = 1,
     .response = "",
     .restore_error_logged = false},
    {.name = "restore_fails",
     .ps_reg_mode = 1,
     .answers_ok = {true, true, false},
     .sent = {"AT+CGREG?", "AT+CGREG?", "AT+CGREG=1"},
     .result = 0,
     .response = "+CGREG: 2,5,\"1A2B\"",
     .restore_error_logged = true},
    // RU gets the whole line, however long (its field holds 4095 characters).
    {.name = "long_line_kept_whole",
     .ps_reg_mode = 2,
     .answers_ok = {true, true, true},
     .sent = {"AT+CGREG?", "AT+CGREG?", "AT+CGREG=2"},
     .result = 0,
     .response = kLongRead.c_str(),
     .restore_error_logged = false,
     .second_read = kLongRead},
};

class RuReread : public PsregTest, public testing::WithParamInterface<reread_case> {};

TEST_P(RuReread, ReadsTwiceRestoresTheModeAndAnswersRu) {
    const reread_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    LogCapture log;
    ScriptedModem modem;
    // The two reads differ, so the answer shows which one RU gets.
    const std::string reads[] = {"+CGREG: 2,1,\"0000\"\r\n", c.second_read + "\r\n"};
    size_t read_no = 0;
    // Queues the answers in the order the commands are due; read_no counts all of them, not just
    // the reads. With {false, true} the ERROR goes to the first read, and the restore gets the
    // line meant for the second; it must not reach RU, whose text has to stay empty. A third
    // answer is a bare OK.
    for (bool ok : c.answers_ok) {
        if (!ok)
            modem.push(scripted_answer::error());
        else
            modem.push(scripted_answer::ok(read_no < 2 ? reads[read_no] : ""));
        read_no++;
    }
    PeerTask ru(TASK_ID_RU);
    ASSERT_TRUE(ru.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    entity.priv().ps_reg_mode = c.ps_reg_mode;
    // The request has to carry one byte: with an empty payload the entity logs "Can't handle"
    // instead of starting the reads.
    send_to_entity(ru, EVENT_RU_NM_CGREG_REQ, {0x5A});
    // The answer comes as an event with its own number and not as a reply to the request, so it is
    // awaited by its id.
    EventPtr answer = ru.wait_for(EVENT_RU_NM_CGREG_RSP);
    ASSERT_NE(answer, nullptr) << "no event 611";
    EXPECT_EQ(tafe_event_is_reply(answer.get()), 0);
    EXPECT_EQ(tafe_event_sender(answer.get()), TASK_ID_NWMNGR);

    ru_nm_cgreg_rsp_t got;
    ASSERT_TRUE(nwmngr_test::event_record(answer.get(), &got)) << "a 4100-byte record";
    ru_nm_cgreg_rsp_t want;
    // Zeroes the whole record, since the memcmp further down also covers the long tail of the text
    // field behind the line.
    memset(&want, 0, sizeof(want));
    want.result = c.result;
    strncpy(want.response, c.response, sizeof(want.response) - 1);
    EXPECT_EQ(got.result, want.result);
    EXPECT_STREQ(got.response, want.response);
    EXPECT_EQ(memcmp(&got, &want, sizeof(got)), 0);
    EXPECT_EQ(commands(modem), c.sent);
    // The entity keeps its own idea of the mode, even when the modem has rejected the command that
    // restores it.
    EXPECT_EQ(entity.priv().ps_reg_mode, c.ps_reg_mode);
    // Checked in both directions, so a row that expects no error also fails if the line appears.
    EXPECT_EQ(log.contains("send at command error"), c.restore_error_logged) << log.dump();
    EXPECT_TRUE(take_all(ru).empty()) << "one answer only";
}

INSTANTIATE_TEST_SUITE_P(Modem, RuReread, testing::ValuesIn(kRereadCases),
                         [](const testing::TestParamInfo<reread_case> &info) {
                             return info.param.name;
                         });

} // namespace
} // namespace psreg_test
