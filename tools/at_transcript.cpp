#include "tools/at_transcript.h"

#include <ctype.h>

#include "platform/cutils/line_ends.h"
#include "platform/mdmngr/at_lines.h"
#include "tools/limits.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

// Channels are named by the log (ports, prefixes); past this many, the
// rest share the first, so a log cannot make the search long.
constexpr size_t kMaxChannels = 16;

// The "+CGREG" of "+CGREG: 1", upper-cased; empty for a line without one.
std::string code_prefix(std::string_view line) {
    if (line.empty() || line[0] != '+')
        return "";
    size_t end = 1;
    while (end < line.size() && isalnum(static_cast<unsigned char>(line[end])))
        ++end;
    std::string p(line.substr(0, end));
    for (auto &c : p)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return p;
}

} // namespace

AtTranscript::Channel &AtTranscript::channel(std::string_view name) {
    for (Channel &ch : channels_)
        if (ch.name == name)
            return ch;
    if (channels_.size() >= kMaxChannels)
        return channels_.front();
    channels_.push_back(Channel{});
    channels_.back().name = std::string(name);
    return channels_.back();
}

bool AtTranscript::command_pending(std::string_view channel_name) {
    return channel(channel_name).pending;
}

void AtTranscript::add(ReplayItem::Kind kind, uint32_t text, uint32_t answer, size_t number,
                       int64_t t) {
    ReplayItem item;
    item.kind = kind;
    item.text = text;
    item.answer = answer;
    item.line = static_cast<uint32_t>(number);
    item.t_us = t;
    items_.push_back(item);
}

void AtTranscript::command(std::string_view cmd, size_t number, int64_t t,
                           std::string_view channel_name, bool may_be_echo) {
    cmd = log_trim(cmd);
    Channel &ch = channel(channel_name);
    if (ch.pending && may_be_echo && ch.answer.empty() && cmd == ch.cmd)
        return;
    // After the modem's "> " prompt (AT+CMGS), what the host sends is the
    // command's data, not a command of its own; neither is an answer line.
    if (ch.pending && (ch.answer == ">\n" || ch.answer.ends_with("\n>\n"))) {
        ch.answer.resize(ch.answer.size() - 2);
        return;
    }
    if (ch.pending)
        close_exchange(ch, "", number); // the device got no final result to it
    ch.pending = true;
    ch.cmd = std::string(cmd);
    ch.prefixes = mdmngr::at_response_prefixes(ch.cmd);
    ch.answer.clear();
    ch.pending_line = number;
    ch.pending_t = t;
}

void AtTranscript::modem_line(std::string_view line, size_t number, int64_t t,
                              std::string_view channel_name) {
    line_on(channel(channel_name), line, number, t);
}

void AtTranscript::line_on(Channel &ch, std::string_view line, size_t number, int64_t t) {
    line = log_trim(line);
    if (line.empty())
        return;
    const bool final_result = is_final_result(line);
    if (ch.pending) {
        if (line == ch.cmd)
            return; // the echo
        if (final_result) {
            // The exchange stands where its final result came.
            ch.pending_line = number;
            ch.pending_t = t;
            close_exchange(ch, line, number);
            return;
        }
        const std::string prefix = code_prefix(line);
        bool answer = prefix.empty();
        for (const auto &p : ch.prefixes)
            answer = answer || p == prefix;
        if (answer) {
            ch.answer += line;
            ch.answer += '\n';
            return;
        }
    } else if (final_result) {
        return; // a result with no command: nothing to replay
    }
    add(ReplayItem::Kind::code, texts_.intern(line), 0, number, t);
}

std::string AtTranscript::modem_bytes(std::string_view bytes, size_t number, int64_t t,
                                      std::string_view channel_name) {
    Channel &ch = channel(channel_name);
    ch.rx_t = t;
    ch.rx += bytes;
    // A read may stop between "\r" and "\n": each ends a line of its own,
    // and the empty one between them is passed over.
    size_t start = 0;
    for (size_t end; (end = cutils::find_line_end(ch.rx, start)) != std::string::npos;
         start = end + 1)
        if (end > start)
            line_on(ch, std::string_view(ch.rx).substr(start, end - start), number, t);
    ch.rx.erase(0, start);
    if (ch.rx.size() > kMaxReplayLineBytes) {
        ch.rx.clear();
        return "a modem line longer than " + std::to_string(kMaxReplayLineBytes) + " bytes";
    }
    return "";
}

// final_line empty: the command got no final result in the recording.
void AtTranscript::close_exchange(Channel &ch, std::string_view final_line, size_t number) {
    ch.answer += final_line;
    add(ReplayItem::Kind::exchange, texts_.intern(ch.cmd), texts_.intern(ch.answer), number,
        ch.pending_t);
    ch.pending = false;
}

void AtTranscript::end(size_t last_line) {
    for (Channel &ch : channels_) {
        if (!ch.rx.empty()) {
            // A read that ended without its line end: the line as it stands.
            std::string rest;
            rest.swap(ch.rx);
            line_on(ch, rest, last_line, ch.rx_t);
        }
        if (ch.pending)
            close_exchange(ch, "", ch.pending_line);
    }
}

} // namespace nwhost
