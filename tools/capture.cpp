#include "tools/capture.h"

#include <errno.h>
#include <string.h>

#include "tools/timeline.h"

namespace nwhost {

CaptureWriter::~CaptureWriter() {
    if (out_ != nullptr)
        fclose(out_);
}

int CaptureWriter::open(const std::string &path, const std::string &heading, std::string *error) {
    path_ = path;
    out_ = fopen(path.c_str(), "w");
    if (out_ == nullptr) {
        *error = "cannot write the capture " + path + ": " + strerror(errno);
        return -1;
    }
    // Line by line, so that what the modem said survives a run cut short.
    setvbuf(out_, nullptr, _IOLBF, 0);
    write("# " + heading +
          "\n# \"> \" a command the modem manager sent, \"< \" a line the modem sent; the time "
          "before each in seconds of the run\n");
    return 0;
}

void CaptureWriter::write(const std::string &line) {
    if (out_ != nullptr && fwrite(line.data(), 1, line.size(), out_) != line.size() && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
}

void CaptureWriter::put(const char *lead, int64_t t_ms, char direction, std::string_view text) {
    // The times a replay of the file reads as the log's, so written as it shows them.
    std::string line = lead;
    line += log_seconds_text(t_ms * 1000);
    line += ' ';
    line += direction;
    line += ' ';
    line += text;
    line += '\n';
    write(line);
    ++(direction == '>' ? commands_ : modem_lines_);
}

void CaptureWriter::on_command(std::string_view) {
    std::lock_guard<std::mutex> lock(mu_);
    sent_ms_ = run_ms();
}

void CaptureWriter::on_outcome(std::string_view cmd, const mdmngr::AtOutcome &outcome) {
    std::lock_guard<std::mutex> lock(mu_);
    const int64_t now = run_ms();
    // A command that got no final result stands in comments: the form has
    // no end for its answer but the next command, so replay would take the
    // codes that follow for its lines.  Replayed, it is answered ERROR.
    const bool ended = !outcome.final_line.empty();
    const char *lead = ended ? "" : "# ";
    put(lead, sent_ms_, '>', cmd);
    for (const std::string &line : outcome.lines)
        put(lead, now, '<', line);
    if (ended)
        put(lead, now, '<', outcome.final_line);
    else
        write(outcome.answered ? "# (no final result code in time)\n" : "# (no answer at all)\n");
}

void CaptureWriter::on_unsolicited(std::string_view line) {
    std::lock_guard<std::mutex> lock(mu_);
    put("", run_ms(), '<', line);
}

int CaptureWriter::finish(std::string *error) {
    std::lock_guard<std::mutex> lock(mu_);
    if (out_ == nullptr)
        return 0;
    int err = error_;
    if ((fflush(out_) != 0 || ferror(out_)) && err == 0)
        err = errno != 0 ? errno : EIO;
    if (fclose(out_) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    out_ = nullptr;
    if (err != 0) {
        *error = "cannot write the capture " + path_ + ": " + strerror(err);
        return -1;
    }
    return 0;
}

std::string CaptureWriter::describe() const {
    std::lock_guard<std::mutex> lock(mu_);
    return path_ + " (" + std::to_string(commands_) + " commands, " + std::to_string(modem_lines_) +
           " lines from the modem)";
}

} // namespace nwhost
