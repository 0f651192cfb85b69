// The records' codec against golden bytes, and each reader on payloads cut
// or padded around its fields' edges.
#include "atcmd/atcmd_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Copies the record's bytes as they lie in memory. A smaller len takes only the front part, as
// needed for a code, whose record is larger than the bytes in use.
template <typename T> bytes bytes_of(const T &record, size_t len = sizeof(T)) {
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    return bytes(p, p + len);
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bytes text_bytes(const std::string &text) {
    return bytes(text.begin(), text.end());
}

bytes zeros(size_t n) {
    return bytes(n, 0);
}

// kPrivValue with its lowest byte first, as the records hold it on a little-endian machine. All
// eight bytes differ, so a swapped or missing one shows.
const bytes kPriv = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
constexpr uint64_t kPrivValue = 0x1122334455667788ull;

TEST(AtcmdCodec, RequestIsPackedAsTheModemManagerReadsIt) {
    // The layout adds up to 544 bytes: 8 of priv_data, 4 of req_type, 16 reserved and 516 of
    // command. The nine characters of "AT+CGREG?" leave 507 zeros.
    const bytes want =
        concat({kPriv, {5, 0, 0, 0}, zeros(16), text_bytes("AT+CGREG?"), zeros(516 - 9)});
    EXPECT_EQ(bytes_of(nwmngr_encode_request("AT+CGREG?", kPrivValue)), want);

    // Cut after its 510th character; the field's last six bytes stay zero.
    const std::string longest = "AT" + std::string(600, 'X');
    const atcmd_req_t cut = nwmngr_encode_request(longest.c_str(), 0);
    EXPECT_EQ(std::string(cut.cmd), longest.substr(0, ATCMD_CMD_MAX_CHARS));
    EXPECT_EQ(bytes(cut.cmd + ATCMD_CMD_MAX_CHARS, cut.cmd + sizeof(cut.cmd)), zeros(6));
}

struct request_case {
    const char *name;
    size_t len;
    uint64_t priv_data;
    int32_t req_type;
    // An empty string is a command of no characters; nullopt would mean that the field holds no
    // zero at all.
    std::optional<std::string> cmd;
};

// Only a whole request is read; of any other, the leading priv_data when
// the payload holds it whole.
const request_case kRequestCases[] = {
    {.name = "whole", .len = 544, .priv_data = kPrivValue, .req_type = 5, .cmd = "AT"},
    {.name = "one_short", .len = 543, .priv_data = kPrivValue, .req_type = 0, .cmd = ""},
    {.name = "one_long", .len = 545, .priv_data = kPrivValue, .req_type = 0, .cmd = ""},
    {.name = "priv_data_only", .len = 8, .priv_data = kPrivValue, .req_type = 0, .cmd = ""},
    {.name = "priv_data_cut", .len = 7, .priv_data = 0, .req_type = 0, .cmd = ""},
    {.name = "empty", .len = 0, .priv_data = 0, .req_type = 0, .cmd = ""},
};

class RequestFromPayload : public testing::TestWithParam<request_case> {};

TEST_P(RequestFromPayload, ReadsTheFieldsItHolds) {
    const request_case &c = GetParam();
    bytes payload = bytes_of(nwmngr_encode_request("AT", kPrivValue));
    // Cuts the record or pads it with 0xEE. At 545 bytes the request itself is intact and one
    // extra byte is enough to have everything but priv_data ignored.
    payload.resize(c.len, 0xEE);
    const atcmd_req_t req =
        nwmngr_request_from_payload(c.len > 0 ? payload.data() : nullptr, c.len);
    // A priv_data cut to 7 bytes reads as 0 and isn't pieced together from what is there. The
    // answer reader differs: it keeps the bytes it gets.
    EXPECT_EQ(req.priv_data, c.priv_data);
    EXPECT_EQ(req.req_type, c.req_type);
    EXPECT_EQ(nwmngr_request_cmd(req), c.cmd);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RequestFromPayload, testing::ValuesIn(kRequestCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A display shows such a command to its field's end.
TEST(AtcmdCodec, CommandWithoutZeroInItsFieldIsNone) {
    atcmd_req_t req = nwmngr_encode_request("AT", 0);
    // Fills all 516 bytes, so the field has no end mark. A zero in the last byte then makes it a
    // valid command of 515 characters, more than the 510 the encoder would write.
    memset(req.cmd, 'A', sizeof(req.cmd));
    EXPECT_EQ(nwmngr_request_cmd(req), std::nullopt);
    EXPECT_EQ(nwmngr_request_cmd_shown(req), std::string(sizeof(req.cmd), 'A'));
    req.cmd[sizeof(req.cmd) - 1] = '\0';
    EXPECT_EQ(nwmngr_request_cmd(req), std::string(sizeof(req.cmd) - 1, 'A'));
    EXPECT_EQ(nwmngr_request_cmd_shown(req), std::string(sizeof(req.cmd) - 1, 'A'));
}

TEST(AtcmdCodec, AnswerIsPackedWithItsTextCutToTheField) {
    // 8 bytes of priv_data, 4 of result and 4100 of text make 4112. The result -1 is four bytes of
    // 0xFF.
    const bytes want =
        concat({kPriv, {0xFF, 0xFF, 0xFF, 0xFF}, text_bytes("\r\nOK\r\n"), zeros(4100 - 6)});
    EXPECT_EQ(bytes_of(nwmngr_encode_answer(kPrivValue, -1, "\r\nOK\r\n")), want);

    // A text that fills the field leaves no zero, as a peer may send it.
    const atcmd_rsp_t full = nwmngr_encode_answer(0, 0, std::string(5000, 'A'));
    // Built with an explicit length, because a plain C string would be read past the end of the
    // field.
    EXPECT_EQ(std::string(full.data, sizeof(full.data)), std::string(4100, 'A'));
}

struct answer_case {
    const char *name;
    size_t len;
    uint64_t priv_data;
    int32_t result;
    std::string text;
};

// Four different bytes, stored as 04 03 02 01, so a cut shows which of them were read. A payload
// of 10 bytes holds the first two and gives 0x0304.
constexpr int32_t kResult = 0x01020304;
constexpr const char *kText = "+CGREG: 1";

// Made from an answer of priv_data kPrivValue, result kResult and text kText
// padded with 0xEE to its length: whatever it holds is read, the rest is
// zero, and the text stops at its zero or the payload's end.
const answer_case kAnswerCases[] = {
    {.name = "whole", .len = 4112, .priv_data = kPrivValue, .result = kResult, .text = kText},
    {.name = "padded", .len = 4200, .priv_data = kPrivValue, .result = kResult, .text = kText},
    {.name = "text_cut", .len = 15, .priv_data = kPrivValue, .result = kResult, .text = "+CG"},
    {.name = "no_text", .len = 12, .priv_data = kPrivValue, .result = kResult, .text = ""},
    {.name = "result_cut", .len = 10, .priv_data = kPrivValue, .result = 0x0304, .text = ""},
    {.name = "priv_data_cut", .len = 5, .priv_data = 0x4455667788ull, .result = 0, .text = ""},
    {.name = "empty", .len = 0, .priv_data = 0, .result = 0, .text = ""},
};

class AnswerFromPayload : public testing::TestWithParam<answer_case> {};

TEST_P(AnswerFromPayload, ReadsWhatThePayloadHolds) {
    const answer_case &c = GetParam();
    bytes payload = bytes_of(nwmngr_encode_answer(kPrivValue, kResult, kText));
    // The cuts fall inside each field in turn. Fifteen bytes leave three characters after the
    // 12-byte head, "+CG"; five bytes leave the low part of priv_data, 0x4455667788. With padding
    // to 4200 the text still ends at its own zero.
    payload.resize(c.len, 0xEE);
    const atcmd_rsp_view_t answer =
        nwmngr_answer_from_payload(c.len > 0 ? payload.data() : nullptr, c.len);
    EXPECT_EQ(answer.priv_data, c.priv_data);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.text, c.text);

    // A text with its zero inside the field is shown as it is read.
    const atcmd_rsp_view_t shown =
        nwmngr_answer_shown_from_payload(c.len > 0 ? payload.data() : nullptr, c.len);
    EXPECT_EQ(shown.priv_data, c.priv_data);
    EXPECT_EQ(shown.result, c.result);
    EXPECT_EQ(shown.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, AnswerFromPayload, testing::ValuesIn(kAnswerCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ...and is shown to the field's end, never past it.
TEST(AtcmdCodec, AnswerTextWithoutZeroStopsAtTheFieldsLastByteButOne) {
    bytes payload = bytes_of(nwmngr_encode_answer(0, 0, std::string(4100, 'A')));
    payload.resize(4200, 'B'); // past the record: never read as text
    // The reader stops at 4099 characters even though the field is full, while the display reading
    // below takes all 4100. Neither goes on into the B bytes.
    EXPECT_EQ(nwmngr_answer_from_payload(payload.data(), payload.size()).text,
              std::string(4099, 'A'));
    EXPECT_EQ(nwmngr_answer_shown_from_payload(payload.data(), payload.size()).text,
              std::string(4100, 'A'));
}

TEST(AtcmdCodec, AnswerHeadIsPrivDataAndResultAlone) {
    const atcmd_rsp_t rsp = nwmngr_encode_answer(kPrivValue, -1, "\r\nOK\r\n");
    // The head is the first 12 bytes of the record, without any of its text.
    const std::span<const uint8_t> head = nwmngr_answer_head(rsp);
    EXPECT_EQ(bytes(head.begin(), head.end()), concat({kPriv, {0xFF, 0xFF, 0xFF, 0xFF}}));
}

TEST(AtcmdCodec, CodeIsPackedAsHeaderTextAndZero) {
    atcmd_urc_t code;
    // Filled beforehand so that each zero found in the packed bytes must have been written by the
    // encoder, which gets the record by reference and returns the length in use.
    memset(&code, 0xEE, sizeof(code));
    const size_t len = nwmngr_encode_urc(code, "+CGREG: 1", 4, 7);
    // The length is 22: a 12-byte header, nine characters and the zero. text_len says 9, so it
    // leaves the zero out while the returned length counts it.
    const bytes want = concat({{9, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0}, text_bytes("+CGREG: 1"), {0}});
    EXPECT_EQ(bytes_of(code, len), want);

    // The largest text the modem manager sends, then its zero.
    EXPECT_EQ(nwmngr_encode_urc(code, std::string(3000, 'C'), 1, 0),
              ATCMD_URC_HEADER_LEN + ATCMD_URC_TEXT_MAX);
    EXPECT_EQ(code.text_len, ATCMD_URC_TEXT_MAX - 1);
    EXPECT_EQ(code.data[ATCMD_URC_TEXT_MAX - 1], '\0');
}

// What a peer may send beyond the modem manager: any length, with or
// without the zero; within the modem manager's limit, its very bytes.
TEST(AtcmdCodec, CodeBytesKeepAnyTextWhole) {
    atcmd_urc_t code;
    const size_t len = nwmngr_encode_urc(code, "+CGREG: 1", 4, 7);
    EXPECT_EQ(nwmngr_encode_urc_bytes("+CGREG: 1", 4, 7), bytes_of(code, len));
    // The last argument drops the closing zero; text_len stays the same, so only the payload's
    // length tells the two apart.
    EXPECT_EQ(nwmngr_encode_urc_bytes("+CGREG: 1", 4, 7, false),
              concat({{9, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0}, text_bytes("+CGREG: 1")}));
    // Without text and zero only the header is left, a payload that the reader takes as no code.
    EXPECT_EQ(nwmngr_encode_urc_bytes("", 4, 7, false),
              (bytes{0, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0}));

    const bytes longer = nwmngr_encode_urc_bytes(std::string(3000, 'C'), 1, 0);
    // 3000 is 0x0BB8, stored as B8 0B. Unlike the record form, this one neither cuts the text nor
    // lowers text_len.
    EXPECT_EQ(longer, concat({{0xB8, 0x0B, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, bytes(3000, 'C'), {0}}));
}

struct code_case {
    const char *name;
    bytes payload;
    std::optional<std::string> text;  // none: no code
    std::optional<std::string> shown; // the display's reading; none: not shown
};

// The text length here is 9 in each case that uses it, even where the text is shorter or longer,
// which shows that the readers go by the payload and not by this number.
const bytes kHeader = {9, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0};

// The text ends at its first zero or at the payload's end. The two readings part in two places: a
// long text is cut to 2047 characters for use but shown in full, and a bare header is no code but
// is shown with an empty text. Fewer bytes than a header give neither.
const code_case kCodeCases[] = {
    {.name = "terminated",
     .payload = concat({kHeader, text_bytes("+CGREG: 1"), {0}}),
     .text = "+CGREG: 1",
     .shown = "+CGREG: 1"},
    {.name = "unterminated",
     .payload = concat({kHeader, text_bytes("+CGREG: 1")}),
     .text = "+CGREG: 1",
     .shown = "+CGREG: 1"},
    {.name = "zero_inside",
     .payload = concat({kHeader, text_bytes("+CG"), {0}, text_bytes("REG")}),
     .text = "+CG",
     .shown = "+CG"},
    {.name = "only_a_zero", .payload = concat({kHeader, {0}}), .text = "", .shown = ""},
    {.name = "over_long",
     .payload = concat({kHeader, bytes(3000, 'C')}),
     .text = std::string(2047, 'C'),
     .shown = std::string(3000, 'C')},
    {.name = "header_only", .payload = kHeader, .text = std::nullopt, .shown = ""},
    {.name = "header_cut", .payload = {9, 0, 0, 0, 4}, .text = std::nullopt, .shown = std::nullopt},
};

class CodeFromPayload : public testing::TestWithParam<code_case> {};

TEST_P(CodeFromPayload, ReadsNoFurtherThanThePayload) {
    const code_case &c = GetParam();
    const std::optional<atcmd_urc_view_t> code =
        nwmngr_urc_from_payload(c.payload.data(), c.payload.size());
    // Fatal, because the block below reads c.text, which has no value when no code is expected.
    ASSERT_EQ(code.has_value(), c.text.has_value());
    if (code) {
        EXPECT_EQ(code->mode, 4u);
        EXPECT_EQ(code->seq, 7u);
        EXPECT_EQ(code->text, *c.text);
    }

    const std::optional<atcmd_urc_shown_t> shown =
        nwmngr_urc_shown_from_payload(c.payload.data(), c.payload.size());
    ASSERT_EQ(shown.has_value(), c.shown.has_value());
    if (shown) {
        EXPECT_EQ(shown->text_len, 9u) << "as sent, whatever the text";
        EXPECT_EQ(shown->mode, 4u);
        EXPECT_EQ(shown->seq, 7u);
        EXPECT_EQ(shown->text, *c.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, CodeFromPayload, testing::ValuesIn(kCodeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A null payload counts as empty whatever length comes with it. The lengths of 4112 and 544 are
// those of whole records, so a reader that trusted the length alone would read from the null
// pointer.
TEST(AtcmdCodec, NoPayloadIsNoRecord) {
    EXPECT_EQ(nwmngr_urc_from_payload(nullptr, 100), std::nullopt);
    EXPECT_FALSE(nwmngr_urc_shown_from_payload(nullptr, 100).has_value());
    const atcmd_rsp_view_t answer = nwmngr_answer_from_payload(nullptr, 4112);
    EXPECT_EQ(answer.priv_data, 0u);
    EXPECT_EQ(answer.result, 0);
    EXPECT_TRUE(answer.text.empty());
    EXPECT_EQ(nwmngr_request_from_payload(nullptr, 544).priv_data, 0u);
}

} // namespace
