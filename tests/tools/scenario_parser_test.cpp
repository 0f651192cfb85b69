// The scenario format, the payloads a send step builds, the field tests of
// expect steps, and the record decoder they read through.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "atcmd/atcmd_codec.h"
#include "tools/event_decoder.h"
#include "tools/peer_events.h"
#include "tools/scenario_parser.h"
#include "tools/scenario_runner.h"

namespace nwhost {
namespace {

// A failed parse is reported with its error but does not stop the test, which goes on with
// whatever the Scenario holds. Callers that index the steps therefore assert their number first,
// or use at().
Scenario parse_ok(const std::string &text) {
    Scenario sc;
    std::string error;
    EXPECT_EQ(parse_scenario(text, "t.scenario", &sc, &error), 0) << error;
    return sc;
}

TEST(ScenarioParser, ReadsStepsWithTheirLinesAndValues) {
    Scenario sc = parse_ok(
        "# a comment\n"
        "\n"
        "  set ro.operator.optr   OP07  \r\n"
        "set persist.radio.sim.sbp \"\"\n"
        "send 808 rat=-1 serial=0x10\n"
        "expect listener 803 stat=5 raw_data=\"+CGREG: 98\" raw_data~=\"a \\\"b\\\"\\r\\n\" lac=1A2B\n"
        "urc \"+CGREG: 1 \"\n"
        "modem cgreg stat=0\n"
        "wait idle\n"
        "expect-log ps state  0 -> 1\n");
    // Fatal on purpose: the checks below index steps 0 to 7 directly.
    ASSERT_EQ(sc.steps.size(), 8u);

    EXPECT_EQ(sc.steps[0].kind, StepKind::set_property);
    EXPECT_EQ(sc.steps[0].line, 3);
    EXPECT_EQ(sc.steps[0].key, "ro.operator.optr");
    // The text has lost the blanks before and after it and the "\r" of its line end; the double
    // blank before OP07 is not part of it either.
    EXPECT_EQ(sc.steps[0].text, "OP07");
    EXPECT_EQ(sc.steps[0].where(), "t.scenario:3");
    EXPECT_EQ(sc.steps[1].text, "") << "an empty quoted value unsets";

    // Unquoted values are read as numbers, with a sign (-1) or as hexadecimal (0x10 gives 16).
    const Step &send = sc.steps[2];
    EXPECT_EQ(send.kind, StepKind::send);
    EXPECT_EQ(send.event, 808u);
    ASSERT_EQ(send.args.size(), 2u);
    EXPECT_TRUE(send.args[0].value.numeric);
    EXPECT_EQ(send.args[0].value.number, -1);
    EXPECT_EQ(send.args[1].value.number, 16);

    const Step &expect = sc.steps[3];
    // The task name is resolved while parsing: "listener" becomes task 201, so the step holds a
    // number and no name.
    EXPECT_EQ(expect.task, 201);
    EXPECT_EQ(expect.event, 803u);
    ASSERT_EQ(expect.matches.size(), 4u);
    EXPECT_FALSE(expect.matches[1].value.numeric) << "a quoted value is a text";
    EXPECT_EQ(expect.matches[1].value.text, "+CGREG: 98");
    // The third match repeats the field raw_data with ~=; contains is what sets it apart from the
    // exact test before it. Its text shows the escapes undone: \" gives a quote, \r\n the two
    // control characters.
    EXPECT_TRUE(expect.matches[2].contains);
    EXPECT_EQ(expect.matches[2].value.text, "a \"b\"\r\n");
    // Unquoted, but for a text field, so it is kept as written.
    EXPECT_EQ(expect.matches[3].value.text, "1A2B");

    EXPECT_EQ(sc.steps[4].text, "+CGREG: 1 ") << "quotes keep the blank at the end";
    EXPECT_EQ(sc.steps[5].text, "cgreg stat=0");
    EXPECT_EQ(sc.steps[6].kind, StepKind::wait_idle);
    EXPECT_EQ(sc.steps[7].text, "ps state  0 -> 1") << "the rest of the line, inner blanks kept";

    // The backslashes are doubled for C++; the parser sees \x41, \x7e and \xA5. The result is the
    // three bytes 0x41 ('A'), 0x7e ('~') and 0xa5, the last given with an upper case digit and
    // lying outside ASCII.
    EXPECT_EQ(parse_ok("urc \"\\x41\\x7e\\xA5\"").steps.at(0).text, "A~\xa5")
        << "\\x takes two hexadecimal digits of either case";
}

// "\n", "\r\n", a lone "\r" and a mix each end a line; "\r\n" is one.
TEST(ScenarioParser, EveryLineEndEndsALine) {
    const std::vector<std::string> lines = {"# c", "", "set ro.a 1", "wait idle", "urc +CGREG: 1"};
    // Taken in turn, these end the five lines with "\r", "\r\n", "\n", "\r", "\r\n". The comment
    // and the empty line after it thus meet as "\r\r\n", which must count as two line ends,
    // neither one nor three.
    const std::vector<std::string> mixed = {"\r", "\r\n", "\n"};
    for (const std::string style : {"\n", "\r\n", "\r", "mixed"}) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (style == "mixed" ? mixed[i % mixed.size()] : style);
        Scenario sc = parse_ok(text);
        ASSERT_EQ(sc.steps.size(), 3u) << style;
        EXPECT_EQ(sc.steps[0].text, "1") << style;
        EXPECT_EQ(sc.steps[1].line, 4) << style;
        EXPECT_EQ(sc.steps[2].text, "+CGREG: 1") << style;
    }
}

// Each text is parsed on its own and must be refused. A message is looked for anywhere in the
// error, so a row may give just the telling part; rows that begin with "t.scenario:" also pin the
// line number. A new parse error needs a row here with the text that provokes it.
TEST(ScenarioParser, BadLinesNameTheirLineAndTheFault) {
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"sned 602", "t.scenario:1: unknown step 'sned'"},
        {"start\n\nexpect listener 803 stat=\"1", "t.scenario:3: unterminated quote"},
        {"expect nobody 803", "unknown task 'nobody'"},
        {"expect listener", "expect needs an event after the task"},
        {"expect listener 803 wifi=1", "event 803 has no field 'wifi'"},
        {"expect listener 803 stat", "expected name=value, got 'stat'"},
        {"wait", "wait needs a task and an event"},
        {"send", "send needs an event"},
        {"send 801 mod=1", "send: event 801 has no field 'mod' (fields: mode, from, to, len, hex)"},
        {"send 602 wifi=256", "value 256 does not fit field 'wifi'"},
        {"send 801 mode=one", "field 'mode' takes a number, not 'one'"},
        {"send 808 rat=1 from=cellinfo", "this host cannot send from task 802"},
        {"send 4242", "event 4242 has no usual destination; name one with to=TASK"},
        {"send 602 hex=123", "hex takes an even number of hexadecimal digits"},
        {"send 602 stat~=1", "'~=' is for expect and wait steps"},
        {"modem cgreg stat=x", "modem: "},
        {"modem cgreg stat=-1", "modem: stat is 0 to 11 in 27.007"},
        {"modem delay 600001 AT+CGREG?", "modem: delay is 0 to 600000 ms"},
        {"expect-hangup now", "unexpected 'now' after expect-hangup"},
        {"modem", "modem needs a control line"},
        {"urc", "urc needs the text of a code"},
        {"sleep soon", "sleep takes milliseconds"},
        {"sleep 600001", "sleep takes milliseconds, 0 to 600000"},
        {"urc \"\\x4\"", "bad \\x escape: two hexadecimal digits must follow"},
        {"urc \"\\x4g\"", "bad \\x escape: two hexadecimal digits must follow"},
        {"start now", "unexpected 'now' after start"},
        {"set ro.operator.optr 0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123",
         "property value longer than 91 characters"},
        {"supplicant bss 00:11 freq=1", "supplicant bss needs a BSSID"},
        {"supplicant bss 00:11:22:33:44:55 ie=00", "supplicant bss needs freq=MHZ"},
        {"supplicant bss 00:11:22:33:44:55 freq=2412 ie=0g",
         "ie takes an even number of hexadecimal digits"},
        {"supplicant reply=sometimes", "reply=normal|empty|none"},
        {"epdga answers=99", "epdga answers takes 0 to 10"},
        {"expect-log \"a\" b", "a quoted text must be the whole rest of the line"},
        {"urc \"bad \\q\"", "unknown escape \\q"},
        // Found only at run time before, after a wait or as a failed step.
        {"set ro.operator.optr", "set needs a value after ro.operator.optr (\"\" unsets it)"},
        {"set ro..optr OP07", "bad property name 'ro..optr'"},
        {"set ro/optr OP07", "bad property name 'ro/optr'"},
        {"expect listener 803 stat=two", "field 'stat' is a number, not 'two'"},
        {"expect listener 803 stat=", "field 'stat' is a number, not '' (no value given)"},
        {"expect host 802 reply=yes", "field 'reply' is a number, not 'yes'"},
        {"wait host 810 serrial_no=\"1\"", "field 'serrial_no' is a number, not '1'"},
        {"wait idle now", "unexpected 'now' after wait"},
        {"\xa5\x01junk 1", "unknown step '\\xa5\\x01junk'"},
    };
    for (const auto &c : cases) {
        // Fresh for each row, so that no steps or error text of an earlier row can make this one
        // pass.
        Scenario sc;
        std::string error;
        EXPECT_EQ(parse_scenario(c.text, "t.scenario", &sc, &error), -1) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n  gave: " << error;
        // rfind with position 0 matches at the start only: every error must begin with the name of
        // the scenario, also in the rows whose message leaves the place out.
        EXPECT_EQ(error.rfind("t.scenario:", 0), 0u) << error;
    }
}

TEST(ScenarioParser, LoadsAFileAndNamesOneThatCannotBeRead) {
    Scenario sc;
    std::string error;
    ASSERT_EQ(load_scenario_file(SCENARIO_DIR "/cell_info.scenario", &sc, &error), 0) << error;
    // A loose lower bound, so the sample scenario may gain steps without a change here.
    EXPECT_GT(sc.steps.size(), 10u);
    EXPECT_EQ(load_scenario_file("/nonexistent/x.scenario", &sc, &error), -1);
    // The error is the path followed by the system's own text for the failure, compared as a
    // whole.
    EXPECT_EQ(error, "/nonexistent/x.scenario: No such file or directory");
    // A directory opens and reads as nothing: it must not pass as a
    // scenario without steps.
    EXPECT_EQ(load_scenario_file(SCENARIO_DIR, &sc, &error), -1);
    EXPECT_EQ(error, std::string(SCENARIO_DIR) + ": Is a directory");
}

TEST(ScenarioParser, TestsThatStayValid) {
    // ~= reads a number as its digits; a number for a text field is its text.
    Scenario sc = parse_ok("expect listener 803 stat~=1 raw_data=5\n"
                           "expect host 801 from=nwmngr reply=1\n"
                           "set ro.a-b_c@d:e.f 1\n");
    // The third line has no check of its own: that it parses into a step shows that '-', '_', '@'
    // and ':' are allowed in a property name beside letters and dots.
    ASSERT_EQ(sc.steps.size(), 3u);
    EXPECT_TRUE(sc.steps[0].matches[0].contains);
    // Unquoted digits still carry their text, which is what a text field such as raw_data is
    // compared with.
    EXPECT_EQ(sc.steps[0].matches[1].value.text, "5");
    // A task name given for from= is turned into its number: nwmngr is 801.
    EXPECT_EQ(sc.steps[1].matches[0].value.number, 801);
}

// Builds the name and value list of a send step directly, so the payload tests do not depend on
// the parser.
std::vector<Assignment> args(std::initializer_list<std::pair<const char *, Value>> list) {
    std::vector<Assignment> out;
    for (const auto &[name, value] : list)
        out.push_back(Assignment{name, value});
    return out;
}

// A number as an unquoted value gives it: the digits are kept beside it as text, for uses that
// need the text.
Value num(int64_t n) {
    return Value{true, n, std::to_string(n)};
}
// A value as quotes give it: not numeric even when it consists of digits, with number left at 0.
Value txt(const char *t) {
    return Value{false, 0, t};
}

TEST(PeerEvents, PayloadsHaveTheLengthsAndBytesTheEntityReads) {
    // One event serves all the builds below. The checks of from, to and the whole payload
    // therefore also show that a build keeps nothing of the one before it, for example when 610
    // follows a payload of 224 bytes.
    OutgoingEvent ev;
    std::string error;

    ASSERT_EQ(build_outgoing_event(602, args({{"wifi", num(1)}}), &ev, &error), 0) << error;
    // No from or to was given, so both come from the event: the host's own task sends, and 801
    // receives.
    EXPECT_EQ(ev.from, kHostTaskId);
    EXPECT_EQ(ev.to, 801);
    ASSERT_EQ(ev.payload.size(), 225u);
    EXPECT_EQ(ev.payload[0], 1);

    // One byte less than the 225 of the full record. The decoder refuses a 602 of this length, as
    // the wire offset test below shows.
    ASSERT_EQ(build_outgoing_event(602, args({{"wifi", num(1)}, {"len", num(224)}}), &ev, &error),
              0);
    EXPECT_EQ(ev.payload.size(), 224u) << "len= makes a wrong length on purpose";

    // Without arguments the payload is still there: a single zero byte.
    ASSERT_EQ(build_outgoing_event(610, {}, &ev, &error), 0);
    EXPECT_EQ(ev.from, 602) << "RU sends its re-read";
    EXPECT_EQ(ev.payload, std::vector<uint8_t>{0});

    ASSERT_EQ(build_outgoing_event(808, args({{"rat", num(3)}, {"serial", num(-2)}}), &ev, &error),
              0);
    EXPECT_EQ(ev.to, 802);
    // Two 32-bit integers, lowest byte first: rat 3 is 03 00 00 00, and serial -2, or 0xfffffffe,
    // is fe ff ff ff.
    EXPECT_EQ(ev.payload, (std::vector<uint8_t>{3, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}));

    ASSERT_EQ(build_outgoing_event(706, args({{"mac", txt("0A0B")}}), &ev, &error), 0);
    // The text goes out with a closing zero, so four characters make five bytes.
    EXPECT_EQ(ev.payload, (std::vector<uint8_t>{'0', 'A', '0', 'B', 0}));

    ASSERT_EQ(
        build_outgoing_event(104, args({{"text", txt("+CGREG: 1")}, {"seq", num(7)}}), &ev, &error),
        0);
    // The length is held against the codec's own encoder instead of a fixed number, so the two
    // must agree if the layout changes. The content is then checked by reading the payload back
    // through the codec.
    ASSERT_EQ(ev.payload.size(), nwmngr_encode_urc_bytes("+CGREG: 1", 0, 7).size());
    const auto code = nwmngr_urc_shown_from_payload(ev.payload.data(), ev.payload.size());
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text_len, 9u) << "text_len";
    EXPECT_EQ(code->seq, 7u);
    EXPECT_EQ(code->text, "+CGREG: 1");

    // An event the host has no destination for must name one with to=, here by task name; without
    // it the step is an error, as the table of bad lines has it. The hex digits become the payload
    // byte for byte.
    ASSERT_EQ(build_outgoing_event(4242, args({{"to", txt("listener")}, {"hex", txt("00ff")}}), &ev,
                                   &error),
              0);
    EXPECT_EQ(ev.to, 201);
    EXPECT_EQ(ev.payload, (std::vector<uint8_t>{0x00, 0xff}));
}

// Bytes laid out by hand at the records' wire offsets, not through the structs
// the decoder reads with, so a layout slip on either side shows.
TEST(EventDecoder, ReadsRecordsAtTheirWireOffsets) {
    // 188 bytes is the full size of an 803 record; one byte less and it is not read as a record,
    // as the runner test below shows.
    std::vector<uint8_t> reg(188, 0);
    // Copies the four bytes with memcpy, so the offset needs no alignment. The bytes are in the
    // order of the machine the test runs on.
    auto put32 = [](std::vector<uint8_t> &b, size_t at, int32_t v) {
        memcpy(b.data() + at, &v, 4);
    };
    put32(reg, 0, 1);
    put32(reg, 4, 3);
    put32(reg, 8, -1);
    // Copied without a terminator: the zeros the vector was filled with end each text.
    memcpy(reg.data() + 12, "1A2B", 4);
    memcpy(reg.data() + 20, "01C3A1F0", 8);
    put32(reg, 48, 1);
    put32(reg, 56, 1);
    memcpy(reg.data() + 60, "+CGREG: 99", 10);
    DecodedEvent d = decode_event(803, false, reg);
    EXPECT_EQ(find_field(d, "stat")->number, -1);
    EXPECT_EQ(find_field(d, "n")->number, 3);
    EXPECT_EQ(find_field(d, "lac")->text, "1A2B");
    EXPECT_EQ(find_field(d, "ci")->text, "01C3A1F0");
    EXPECT_EQ(find_field(d, "wifi_state")->number, 1);
    EXPECT_EQ(find_field(d, "is_wfc_support")->number, 1);
    EXPECT_EQ(find_field(d, "raw_data")->text, "+CGREG: 99");

    // An 810 record is 248 bytes. Its status at offset 0 stays zero here, while rat_type stands at
    // offset 4.
    std::vector<uint8_t> cell(248, 0);
    put32(cell, 4, 10);
    memcpy(cell.data() + 12, "46692", 5);
    memcpy(cell.data() + 169, "42", 2);
    cell[181 + 66] = 0; // the last byte, the MAC's terminator
    memcpy(cell.data() + 181, "00A0C6112233", 12);
    cell[100] = 1; // inside the reserved bytes
    d = decode_event(810, true, cell);
    EXPECT_EQ(find_field(d, "rat_type")->number, 10);
    EXPECT_EQ(find_field(d, "plmn")->text, "46692");
    EXPECT_EQ(find_field(d, "c2k_field6")->text, "42");
    EXPECT_EQ(find_field(d, "ap_mac")->text, "00A0C6112233");
    // reserved_zero reads 0 although the byte at 100 was set to 1, so it does not hand that byte
    // through.
    EXPECT_EQ(find_field(d, "reserved_zero")->number, 0);

    // rat_type's meaning, where the value alone tells: what a finished
    // collection found, what a running one asked for.
    const struct {
        // How rat_type is shown depends on both numbers: 14 reads "802.11ax" with status 0 but
        // stays a bare 14 with status 1, while 2 has a meaning with status 1. Values without a
        // known meaning are shown as plain digits.
        int32_t status, rat;
        const char *shown;
    } rats[] = {
        {.status = 0, .rat = 10, .shown = "10 (802.11ac)"},
        {.status = 0, .rat = 14, .shown = "14 (802.11ax)"},
        {.status = 0, .rat = 15, .shown = "15 (802.11be)"},
        {.status = 0, .rat = 5, .shown = "5 (802.11)"},
        {.status = 0, .rat = 13, .shown = "13 (C2K eHRPD)"},
        {.status = 0, .rat = 3, .shown = "3"},
        {.status = 0, .rat = 16, .shown = "16"},
        {.status = 0, .rat = -1, .shown = "-1"},
        {.status = 1, .rat = 2, .shown = "2 (asked: Wi-Fi)"},
        {.status = 2, .rat = 1, .shown = "1 (asked: 3GPP)"},
        {.status = 1, .rat = 14, .shown = "14"},
    };
    for (const auto &r : rats) {
        // The checks below do not say which row they belong to; the trace adds it to any failure.
        SCOPED_TRACE(r.shown);
        std::vector<uint8_t> rec(248, 0);
        put32(rec, 0, static_cast<uint32_t>(r.status));
        put32(rec, 4, static_cast<uint32_t>(r.rat));
        d = decode_event(810, true, rec);
        // The meaning goes into the shown text only; number stays the raw value of the record.
        EXPECT_EQ(find_field(d, "rat_type")->number, r.rat);
        EXPECT_EQ(field_value_text(*find_field(d, "rat_type")), r.shown);
        EXPECT_EQ(field_value_text(*find_field(d, "status")), std::to_string(r.status));
    }

    // A text field filled to its end without a zero is read to its width.
    std::vector<uint8_t> full(248, 'x');
    d = decode_event(810, true, full);
    // plmn starts at offset 12 and is eight bytes wide. With no zero anywhere in the record,
    // reading must stop at that width and not run on into the next field.
    EXPECT_EQ(find_field(d, "plmn")->text, "xxxxxxxx");

    // The replies to 801 and 802 carry the request's identifier.
    std::vector<uint8_t> result(4, 0xff);
    d = decode_event(801, true, result);
    EXPECT_EQ(find_field(d, "result")->number, -1);
    // The same identifier with the flag false is the request, whose four bytes are read as mode
    // and not as result.
    d = decode_event(801, false, std::vector<uint8_t>{1, 0, 0, 0});
    EXPECT_EQ(find_field(d, "mode")->number, 1);

    // EPDGA's answer is a bare text: an empty payload is an empty MAC, read
    // without touching its (absent) bytes.
    d = decode_event(706, false, {});
    EXPECT_EQ(find_field(d, "ap_mac")->text, "");

    // A payload of the wrong size is not read as the record.
    d = decode_event(602, false, std::vector<uint8_t>(224, 1));
    // A null pointer is how find_field says that the event has no such field.
    EXPECT_EQ(find_field(d, "wifi_state"), nullptr);
    // The note names the size found and the size wanted; the runner puts such a note into its
    // failure text, as the next test shows.
    EXPECT_EQ(d.note, "payload of 224 bytes, not 225");
}

TEST(ScenarioRunner, FieldTestsCompareByTheFieldsKind) {
    // Filled by hand, as no scenario runs here. The rows for from and len test what is set here,
    // 801 and 188 bytes; stat and reply are never set and must read as 0.
    TimelineEvent ev;
    ev.from = 801;
    ev.to = 201;
    ev.id = 803;
    ev.data.assign(188, 0);
    memcpy(ev.data.data() + 60, "+CGREG: 1,\"1A2B\"", 16);
    ev.decoded = decode_event(803, false, ev.data);

    struct Case {
        // The second member is contains: false asks for the whole value, true for a part of it, as
        // = and ~= do in a scenario. A quoted "0" fails against the number 0, for a number and a
        // text are not equal even when they look alike.
        FieldMatch match;
        const char *failure; // empty: passes
    } cases[] = {
        {{"stat", false, num(0)}, ""},
        {{"stat", false, num(1)}, "stat is 0, expected 1"},
        {{"stat", false, txt("0")}, "stat is the number 0, expected \"0\""},
        {{"raw_data", false, txt("+CGREG: 1,\"1A2B\"")}, ""},
        {{"raw_data", false, txt("+CGREG: 1")},
         "raw_data is \"+CGREG: 1,\\\"1A2B\\\"\", expected \"+CGREG: 1\""},
        {{"raw_data", true, txt("1A2B")}, ""},
        {{"raw_data", true, txt("3C4D")}, "which does not hold \"3C4D\""},
        {{"from", false, num(801)}, ""},
        {{"reply", false, num(1)}, "reply is 0, expected 1"},
        {{"len", false, num(188)}, ""},
    };
    for (const auto &c : cases) {
        // check_match returns the reason of a failure, or an empty string when the field passes.
        std::string why = check_match(ev, c.match);
        // Needs a branch of its own: searching for an empty text succeeds in any string, so find()
        // alone would accept a row that should pass but failed.
        if (c.failure[0] == '\0')
            EXPECT_EQ(why, "") << c.match.name;
        else
            EXPECT_NE(why.find(c.failure), std::string::npos) << c.match.name << ": " << why;
    }

    // The decoded fields do not follow the bytes, so the event is decoded again after it is cut.
    // At 187 bytes there is no record and no stat, and even the test that passed above must now
    // fail.
    ev.data.resize(187);
    ev.decoded = decode_event(803, false, ev.data);
    EXPECT_EQ(check_match(ev, {"stat", false, num(0)}),
              "carries no field stat (payload of 187 bytes, not 188)");
}

} // namespace
} // namespace nwhost
