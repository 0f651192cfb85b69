// The one reader and writer of the modem manager's records (atcmd_wire.h):
// each function checks a payload's length once, and no other file knows
// where a field lies.  Inline and on the C and C++ libraries alone, so the
// host's modem manager (platform/) and the fakes use it without linking the
// library; it includes no other header of the library.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "atcmd/atcmd_wire.h"

namespace atcmd_codec_detail {

inline const unsigned char *bytes_of(const void *data) {
    return static_cast<const unsigned char *>(data);
}

// The payload's bytes of the field at offset, as many as it holds; the rest
// of the field is left as it is.
template <typename T> void read_held(T &field, const void *data, size_t len, size_t offset) {
    if (data != nullptr && len > offset)
        memcpy(&field, bytes_of(data) + offset, std::min(len - offset, sizeof(field)));
}

// Text up to its zero, read no further than the payload, from offset on,
// nor past max characters.
inline std::string_view read_text(const void *data, size_t len, size_t offset, size_t max) {
    if (data == nullptr || len <= offset)
        return {};
    const char *text = reinterpret_cast<const char *>(bytes_of(data) + offset);
    return {text, strnlen(text, std::min(len - offset, max))};
}

template <typename T> void write_field(uint8_t *payload, size_t offset, const T &field) {
    memcpy(payload + offset, &field, sizeof(field));
}

// Text into a zero-filled field, cut to size characters.
inline void write_text(char *field, size_t size, std::string_view text) {
    if (!text.empty())
        memcpy(field, text.data(), std::min(text.size(), size));
}

} // namespace atcmd_codec_detail

// Event 101 for cmd, read no further than it is sent: cut after its
// ATCMD_CMD_MAX_CHARS-th character, the field and the reserved bytes
// zero-filled.  cmd is not null.
inline atcmd_req_t nwmngr_encode_request(const char *cmd, uint64_t priv_data) {
    atcmd_req_t req{};
    req.priv_data = priv_data;
    req.req_type = ATCMD_REQ_TYPE;
    atcmd_codec_detail::write_text(req.cmd, ATCMD_CMD_MAX_CHARS,
                                   std::string_view(cmd, strnlen(cmd, ATCMD_CMD_MAX_CHARS)));
    return req;
}

// A request as the modem manager takes it: whole only at
// sizeof(atcmd_req_t) bytes.  Of a payload of any other length only the
// leading priv_data is read, when it holds it whole, so that the answer to a
// malformed request still carries it; every other field is zero.
inline atcmd_req_t nwmngr_request_from_payload(const void *data, size_t len) {
    atcmd_req_t req{};
    if (data == nullptr)
        return req;
    if (len == sizeof(req)) {
        memcpy(&req, data, sizeof(req));
        return req;
    }
    constexpr size_t kPrivDataEnd = offsetof(atcmd_req_t, priv_data) + sizeof(req.priv_data);
    if (len >= kPrivDataEnd)
        atcmd_codec_detail::read_held(req.priv_data, data, len, offsetof(atcmd_req_t, priv_data));
    return req;
}

// The command up to its zero; none when the field holds no zero.
inline std::optional<std::string_view> nwmngr_request_cmd(const atcmd_req_t &req) {
    const size_t n = strnlen(req.cmd, sizeof(req.cmd));
    if (n == sizeof(req.cmd))
        return std::nullopt;
    return std::string_view(req.cmd, n);
}

// Event 102: text cut to the data field and zero-filled behind it.  A text
// that fills the field leaves it without a zero, as a peer may send it; the
// modem manager keeps its texts one shorter.
inline atcmd_rsp_t nwmngr_encode_answer(uint64_t priv_data, int32_t result, std::string_view text) {
    atcmd_rsp_t rsp{};
    rsp.priv_data = priv_data;
    rsp.result = result;
    atcmd_codec_detail::write_text(rsp.data, sizeof(rsp.data), text);
    return rsp;
}

// An answer as read from a payload of any length.
struct atcmd_rsp_view_t {
    uint64_t priv_data; // the bytes the payload holds of it, the rest zero
    int32_t result;     // likewise
    // Up to its zero, and no further than the payload nor the field's last
    // byte but one, as if that held a zero: a peer's text need not end
    // inside the field.  It points into the payload.
    std::string_view text;
};

// An answer of len bytes; the callers that take only a whole record check
// len against sizeof(atcmd_rsp_t) themselves.
inline atcmd_rsp_view_t nwmngr_answer_from_payload(const void *data, size_t len) {
    atcmd_rsp_view_t answer{0, 0, {}};
    atcmd_codec_detail::read_held(answer.priv_data, data, len, offsetof(atcmd_rsp_t, priv_data));
    atcmd_codec_detail::read_held(answer.result, data, len, offsetof(atcmd_rsp_t, result));
    answer.text = atcmd_codec_detail::read_text(data, len, offsetof(atcmd_rsp_t, data),
                                                sizeof(atcmd_rsp_t::data) - 1);
    return answer;
}

// The bytes of rsp before its text: the payload of a peer that sends
// priv_data and result whole and no text at all.
inline std::span<const uint8_t> nwmngr_answer_head(const atcmd_rsp_t &rsp) {
    return {reinterpret_cast<const uint8_t *>(&rsp), offsetof(atcmd_rsp_t, data)};
}

// Event 104 for text, cut to ATCMD_URC_TEXT_MAX - 1 characters, into urc:
// the header and the text with its zero.  Returns the payload's length, the
// bytes of urc that the event carries.
inline size_t nwmngr_encode_urc(atcmd_urc_t &urc, std::string_view text, uint32_t mode,
                                uint32_t seq) {
    const size_t n = std::min(text.size(), ATCMD_URC_TEXT_MAX - 1);
    urc.text_len = static_cast<uint32_t>(n);
    urc.mode = mode;
    urc.seq = seq;
    if (n > 0)
        memcpy(urc.data, text.data(), n);
    urc.data[n] = '\0';
    return offsetof(atcmd_urc_t, data) + n + 1;
}

// An unsolicited code as read from its payload.
struct atcmd_urc_view_t {
    uint32_t mode; // word1: the mode of the subscription that delivers it
    uint32_t seq;  // word2: the modem manager's running count of codes
    // Up to its zero, and no further than the payload nor the largest text
    // the modem manager sends (ATCMD_URC_TEXT_MAX - 1 characters).  It points
    // into the payload.
    std::string_view text;
};

// None when the payload holds no byte past the header.
inline std::optional<atcmd_urc_view_t> nwmngr_urc_from_payload(const void *data, size_t len) {
    if (data == nullptr || len <= ATCMD_URC_HEADER_LEN)
        return std::nullopt;
    atcmd_urc_view_t urc{0, 0, {}};
    atcmd_codec_detail::read_held(urc.mode, data, len, offsetof(atcmd_urc_t, mode));
    atcmd_codec_detail::read_held(urc.seq, data, len, offsetof(atcmd_urc_t, seq));
    urc.text = atcmd_codec_detail::read_text(data, len, offsetof(atcmd_urc_t, data),
                                             ATCMD_URC_TEXT_MAX - 1);
    return urc;
}

// Event 104 as any peer may send it, for the fakes, tools and tests that
// make codes the modem manager would not: the text whole at any length, its
// zero only when terminated, and text_len its characters.
inline std::vector<uint8_t> nwmngr_encode_urc_bytes(std::string_view text, uint32_t mode,
                                                    uint32_t seq, bool terminated = true) {
    constexpr size_t kTextAt = offsetof(atcmd_urc_t, data);
    std::vector<uint8_t> payload(kTextAt + text.size() + (terminated ? 1 : 0), 0);
    atcmd_codec_detail::write_field(payload.data(), offsetof(atcmd_urc_t, text_len),
                                    static_cast<uint32_t>(text.size()));
    atcmd_codec_detail::write_field(payload.data(), offsetof(atcmd_urc_t, mode), mode);
    atcmd_codec_detail::write_field(payload.data(), offsetof(atcmd_urc_t, seq), seq);
    if (!text.empty())
        memcpy(payload.data() + kTextAt, text.data(), text.size());
    return payload;
}

// Readings for a display of what travelled, malformed payloads included:
// each text runs to its zero, or else to the end of its field or of the
// payload, with none of the modem manager's own limits.

// The command up to its zero, or the whole field when it holds none.
inline std::string_view nwmngr_request_cmd_shown(const atcmd_req_t &req) {
    return {req.cmd, strnlen(req.cmd, sizeof(req.cmd))};
}

// As nwmngr_answer_from_payload, but a text without a zero fills the field.
inline atcmd_rsp_view_t nwmngr_answer_shown_from_payload(const void *data, size_t len) {
    atcmd_rsp_view_t answer = nwmngr_answer_from_payload(data, len);
    answer.text = atcmd_codec_detail::read_text(data, len, offsetof(atcmd_rsp_t, data),
                                                sizeof(atcmd_rsp_t::data));
    return answer;
}

// A code's payload as it came, header words included.
struct atcmd_urc_shown_t {
    uint32_t text_len; // as sent; a peer's need not be the text's length
    uint32_t mode;
    uint32_t seq;
    std::string_view text; // up to its zero or the payload's end; points into it
};

// None when the payload is shorter than the header; a payload of the header
// alone has an empty text.
inline std::optional<atcmd_urc_shown_t> nwmngr_urc_shown_from_payload(const void *data,
                                                                      size_t len) {
    if (data == nullptr || len < ATCMD_URC_HEADER_LEN)
        return std::nullopt;
    atcmd_urc_shown_t urc{0, 0, 0, {}};
    atcmd_codec_detail::read_held(urc.text_len, data, len, offsetof(atcmd_urc_t, text_len));
    atcmd_codec_detail::read_held(urc.mode, data, len, offsetof(atcmd_urc_t, mode));
    atcmd_codec_detail::read_held(urc.seq, data, len, offsetof(atcmd_urc_t, seq));
    urc.text = atcmd_codec_detail::read_text(data, len, offsetof(atcmd_urc_t, data), len);
    return urc;
}
