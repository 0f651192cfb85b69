// What the main task writes to the log for each kind of event: the exact
// message texts, blanks and line feeds included, each at its level, in the
// order they are written.  Tools and people grep for these lines.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "platform/log/log_host.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_modem.h"

namespace psreg_test {
namespace {

using nwmngr_test::scripted_answer;
using nwmngr_test::ScriptedModem;

// One expected message: its level letter and its text, where '*' stands for
// a pointer as %p prints it.
struct logged {
    // Compared with the letter of the captured line's priority, once the text has matched; the
    // rows use 'D' and 'E'.
    char level;
    std::string text;
};

// One event sent to an entity whose state has been preset. A row lists the lines it cares about,
// not the whole log: lines between or after them are passed over.
struct message_case {
    const char *name;
    epdg support;
    // Written into the entity just before the event, so the expected texts depend on them. The "ps
    // state" line shows registered or not rather than the raw value: a preset of -1 followed by
    // code 1 prints "0 -> 1", and a preset of 5 followed by code 0 prints "1 -> 0".
    int32_t ps_state, wifi_state, data_state, ps_reg_mode;
    // The task id the sending peer takes, so the entity sees the event come from there; the RU
    // rows need TASK_ID_RU.
    int32_t from_task;
    uint32_t event_id;
    // The length matters as much as the content: empty, 3-byte and 224-byte payloads are what
    // bring out the "Can't get" and "Can't handle" errors.
    std::vector<uint8_t> payload;
    // Whole command texts: rejecting "AT+CEREG=3" leaves "AT+CEREG=2" accepted, which is how the
    // fallback to mode 2 is reached.
    std::set<std::string> rejected; // commands the modem answers with ERROR
    std::vector<logged> expected;
};

// Lets gtest show a row by its name in failure output; without it the parameter would be printed
// as raw bytes. It has to stay in the namespace of message_case to be found.
std::ostream &operator<<(std::ostream &os, const message_case &c) {
    return os << c.name;
}

// The message stands between the macro's "[NWMNGR] " and its trailing
// "(function:line)", so the pattern pins both of its ends.
std::regex message_pattern(const std::string &text) {
    // The brackets are escaped, or the regex would read the tag as a character class. The front is
    // not anchored, so something may stand before the tag, but exactly one blank lies between the
    // tag and the text.
    std::string pattern = "\\[NWMNGR\\] ";
    for (char ch : text) {
        // Tested before the special characters, so a star becomes a run of non-blanks and a
        // literal star can't be expected. In "data = *, len = 224" the run first takes the comma
        // too, then gives it back so that ", len" can match. Other special characters are escaped:
        // "+CSQ: 1" turns into "\+CSQ: 1".
        if (ch == '*')
            pattern += "[^ ]+";
        else if (std::string_view(".^$|()[]{}+?\\").find(ch) != std::string_view::npos)
            pattern += std::string("\\") + ch;
        else
            pattern += ch;
    }
    // With the suffix required right after the text, a text that is merely the beginning of a
    // longer message doesn't match, and a missing or added line feed shows. The function name and
    // line number are left open, so moving the log call doesn't break a row.
    return std::regex(pattern + "\\([A-Za-z0-9_]+:[0-9]+\\)$");
}

// Zeros are enough where a row is about the length of the payload and not about its content.
std::vector<uint8_t> bytes(size_t n) {
    return std::vector<uint8_t>(n, 0);
}

// A record of the full length with just its first byte set, which the "wifi" row expects to see
// logged as wifi_state = 1 after a preset of 0. It must stay above kMessageCases, which copies it:
// globals of one source file are initialised in the order they are defined.
const std::vector<uint8_t> kWifiOn = [] {
    std::vector<uint8_t> p(WIFI_STATE_IND_LEN, 0);
    p[0] = 1;
    return p;
}();

// The event number in a "receive event" line is the id in decimal. Rows in pairs show what decides
// a text: mode 1 ends in "update mode = 3", but in "update mode = 2" once "AT+CEREG=3" is
// rejected; data set to 1 over a preset 0 gives "turn on = 1, turn off = 0", and 0 over a preset 1
// the reverse.
const message_case kMessageCases[] = {
    {.name = "code",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 1,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CEREG: 1,\"2B3C\""),
     .rejected = {},
     .expected =
         {{.level = 'D', .text = "nwmngr_task_hdl(), receive event = 104"},
          {.level = 'D',
           .text =
               "data = (+CEREG: 1,\"2B3C\"), argc = 2, state = (1), entity_priv->wifi_state = 1, data_state = 0 "
               "is_wfc_support = 1"},
          {.level = 'D', .text = "ps state  0 -> 1"}}},
    {.name = "code_losing_registration",
     .support = epdg::supported,
     .ps_state = 5,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CGREG: 0"),
     .rejected = {},
     .expected =
         {{.level = 'D',
           .text =
               "data = (+CGREG: 0), argc = 1, state = (0), entity_priv->wifi_state = 0, data_state = 0 "
               "is_wfc_support = 1"},
          {.level = 'D', .text = "ps state  1 -> 0"}}},
    {.name = "code_without_fields",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CGREG:"),
     .rejected = {},
     .expected =
         {{.level = 'D',
           .text =
               "data = (+CGREG:), argc = 0, state = (), entity_priv->wifi_state = 0, data_state = 0 "
               "is_wfc_support = 1"}}},
    {.name = "code_without_plus",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("CGREG: 1"),
     .rejected = {},
     .expected = {{.level = 'E', .text = "starting point not found CGREG: 1\n"}}},
    {.name = "unknown_code",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CSQ: 1"),
     .rejected = {},
     .expected = {{.level = 'E', .text = "unknown urc +CSQ: 1\n"}}},
    {.name = "code_without_epdg",
     .support = epdg::unsupported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CGREG: 1"),
     .rejected = {},
     .expected = {{.level = 'D', .text = "ps state  0 -> 1"},
                  {.level = 'E', .text = "epdg not support"}}},

    {.name = "wifi",
     .support = epdg::supported,
     .ps_state = 2,
     .wifi_state = 0,
     .data_state = 1,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_WIFI_STATE_IND,
     .payload = kWifiOn,
     .rejected = {},
     .expected = {{.level = 'D', .text = "nwmngr_task_hdl(), receive event = 602"},
                  {.level = 'D',
                   .text = "wifi_state = 1, ps_state = 2, data_state = 1, is_wfc_support = 1"}}},
    {.name = "wifi_wrong_length",
     .support = epdg::supported,
     .ps_state = 2,
     .wifi_state = 0,
     .data_state = 1,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_WIFI_STATE_IND,
     .payload = bytes(224),
     .rejected = {},
     .expected = {{.level = 'E', .text = "Can't get the data, data = *, len = 224"}}},

    {.name = "data",
     .support = epdg::supported,
     .ps_state = 0,
     .wifi_state = 1,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_DATA_STATE,
     .payload = u32_payload(1),
     .rejected = {},
     .expected =
         {{.level = 'D',
           .text =
               "wifi_state = 1, ps_state = 0, data_state = 1, prev_data_state = 0, turn on = 1, turn off = 0"}}},
    {.name = "data_off",
     .support = epdg::supported,
     .ps_state = 0,
     .wifi_state = 1,
     .data_state = 1,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_DATA_STATE,
     .payload = u32_payload(0),
     .rejected = {},
     .expected =
         {{.level = 'D',
           .text =
               "wifi_state = 1, ps_state = 0, data_state = 0, prev_data_state = 1, turn on = 0, turn off = 1"}}},
    {.name = "data_absent",
     .support = epdg::supported,
     .ps_state = 0,
     .wifi_state = 1,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_DATA_STATE,
     .payload = {},
     .rejected = {},
     .expected = {{.level = 'E', .text = "Can't get the data, data = *, len = 0"}}},

    {.name = "mode0",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     .payload = u32_payload(0),
     .rejected = {},
     .expected = {{.level = 'D', .text = "EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 1"}}},
    {.name = "mode1",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     .payload = u32_payload(1),
     .rejected = {},
     .expected = {{.level = 'D', .text = "EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 3"}}},
    {.name = "mode1_without_cereg3",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     .payload = u32_payload(1),
     .rejected = {"AT+CEREG=3"},
     .expected = {{.level = 'D', .text = "EVENT_NWMNGR_SET_PS_REG_STATE_MODE, update mode = 2"}}},
    {.name = "mode_invalid",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     .payload = u32_payload(2),
     .rejected = {},
     .expected = {{.level = 'E', .text = "EVENT_NWMNGR_SET_PS_REG_STATE_MODE, Invalid mode = 2"}}},
    {.name = "mode_wrong_length",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     .payload = bytes(3),
     .rejected = {},
     .expected = {{.level = 'E', .text = "Can't get the configure, mode = *, len = 3"}}},

    {.name = "read",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_GET_PS_REG_STATE,
     .payload = {},
     .rejected = {},
     .expected = {{.level = 'D', .text = "nwmngr_task_hdl(), receive event = 802"},
                  {.level = 'D', .text = "raw_data = (+CGREG: 2,1)"}}},

    {.name = "reread",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 3,
     .from_task = TASK_ID_RU,
     .event_id = EVENT_RU_NM_CGREG_REQ,
     .payload = bytes(1),
     .rejected = {},
     .expected = {{.level = 'D', .text = "response EVENT_RU_NU_CGREG_REQ result=0 +CGREG: 2,1"}}},
    {.name = "reread_failing",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 3,
     .from_task = TASK_ID_RU,
     .event_id = EVENT_RU_NM_CGREG_REQ,
     .payload = bytes(1),
     .rejected = {"AT+CGREG?", "AT+CGREG=3"},
     .expected = {{.level = 'E', .text = "send at command error"},
                  {.level = 'D', .text = "response EVENT_RU_NU_CGREG_REQ result=1 "}}},
    {.name = "reread_wrong_length",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 3,
     .from_task = TASK_ID_RU,
     .event_id = EVENT_RU_NM_CGREG_REQ,
     .payload = {},
     .rejected = {},
     .expected = {{.level = 'E', .text = "Can't handle EVENT_RU_NM_CGREG_REQ from RU"}}},

    {.name = "unknown_event",
     .support = epdg::supported,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .ps_reg_mode = 2,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_GET_CELL_INFO,
     .payload = {},
     .rejected = {},
     .expected = {{.level = 'D', .text = "nwmngr_task_hdl(), receive event = 809"},
                  {.level = 'E', .text = "host_entity_rx_task_hdl(): an unknown event"}}},
};

// PsregTest is already a complete fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in testing::Test a second time.
class LoggedMessages : public PsregTest, public testing::WithParamInterface<message_case> {};

// Presets the state, sends one event, waits until it has been handled, then looks for the expected
// lines in the captured log.
TEST_P(LoggedMessages, AreWrittenExactlyAtTheirLevelInOrder) {
    const message_case &c = GetParam();
    // Declared first and so destroyed last, after the entity, the peers and the modem have gone.
    nwmngr_test::EventLeakCheck leaks;
    set_device(wfc_operator::yes, c.support);
    ScriptedModem modem;
    // The answer depends on the command and not on its position, so a row needn't know how many
    // commands its event causes. The set is copied into the responder, which keeps it for as long
    // as the modem does.
    modem.set_responder([rejected = c.rejected](const std::string &cmd) {
        if (rejected.count(cmd) != 0)
            return scripted_answer::error();
        // The read is the one command that needs a registration line; "+CGREG: 2,1" is what the
        // "read" and "reread" rows then find in their messages.
        return scripted_answer::ok(cmd == "AT+CGREG?" ? "\r\n+CGREG: 2,1\r\n\r\nOK\r\n"
                                                      : "\r\nOK\r\n");
    });
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask requester(c.from_task);
    // A failed assertion leaves the test here, before an entity is started without its peers.
    ASSERT_TRUE(listener.ok() && requester.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    // The state is set before the event goes out, so the main task handles the event with these
    // values; set afterwards, they could come too late.
    nwmngr_priv_t &p = entity.priv();
    p.ps_state = c.ps_state;
    p.wifi_state = c.wifi_state;
    p.data_state = c.data_state;
    p.ps_reg_mode = c.ps_reg_mode;
    // Created after the entity has started, so the lines of its start don't get into the search.
    nwmngr_test::LogCapture log;
    send_to_entity(requester, c.event_id, c.payload);
    // The event is handled by another task; reading the log before it is idle could miss lines
    // still to be written.
    wait_idle();

    const std::vector<alog_line> lines = log.lines();
    // Index of the first captured line not yet used. If the first message is found at index 3, the
    // search for the second starts at 4, so order is enforced and one line can't serve two
    // expected messages.
    size_t from = 0;
    for (const logged &want : c.expected) {
        const std::regex pattern = message_pattern(want.text);
        size_t at = from;
        while (at < lines.size() && !std::regex_search(lines[at].msg, pattern))
            at++;
        // The search ran off the end. The rest of the row is given up, since the later messages
        // have lost their starting point and would add failures that say little; the dump shows
        // what was logged.
        if (at == lines.size()) {
            ADD_FAILURE() << "no line \"" << want.text << "\" after line " << from << " in:\n"
                          << log.dump();
            break;
        }
        // The level is checked after the search and takes no part in it, so a line with the right
        // text at the wrong level is reported as such and not as missing.
        EXPECT_EQ(alog_prio_letter(lines[at].prio), want.level) << want.text;
        from = at + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(MainTask, LoggedMessages, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<message_case> &info) {
                             // Becomes the last part of the test's name, so row names must be
                             // unique in the table and made of letters, digits and underscores;
                             // gtest stops at registration otherwise.
                             return info.param.name;
                         });

} // namespace
} // namespace psreg_test
