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
    const std::string head = "# " + heading +
                             "\n# \"> \" a command the modem manager sent, \"< \" a line the modem "
                             "sent; the time before each in seconds of the run\n";
    if (fwrite(head.data(), 1, head.size(), out_) != head.size())
        error_ = errno != 0 ? errno : EIO;
    return 0;
}

void CaptureWriter::put(int64_t t_ms, char direction, std::string_view text) {
    if (out_ == nullptr)
        return;
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%lld.%03lld %c ", static_cast<long long>(t_ms / 1000),
             static_cast<long long>(t_ms % 1000), direction);
    std::string line = stamp;
    line += text;
    line += '\n';
    if (fwrite(line.data(), 1, line.size(), out_) != line.size() && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    ++(direction == '>' ? commands_ : modem_lines_);
}

void CaptureWriter::on_command(std::string_view) {
    std::lock_guard<std::mutex> lock(mu_);
    sent_ms_ = run_ms();
}

void CaptureWriter::on_outcome(std::string_view cmd, const mdmngr::AtOutcome &outcome) {
    std::lock_guard<std::mutex> lock(mu_);
    const int64_t now = run_ms();
    put(sent_ms_, '>', cmd);
    for (const std::string &line : outcome.lines)
        put(now, '<', line);
    if (!outcome.final_line.empty())
        put(now, '<', outcome.final_line);
    else if (out_ != nullptr)
        // For the reader of the file; replay takes a command without a
        // final result as one that timed out.
        fputs(outcome.answered ? "# no final result code in time\n" : "# no answer at all\n", out_);
}

void CaptureWriter::on_unsolicited(std::string_view line) {
    std::lock_guard<std::mutex> lock(mu_);
    put(run_ms(), '<', line);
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
