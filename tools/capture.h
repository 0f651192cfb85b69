// nwmngr-host --capture FILE: the modem's side of a run, as the modem
// manager exchanged it with whichever modem the run has, written in the
// plain capture form that `replay` reads (tools/scenarios/README.md):
//
//     # nwmngr-host capture of demo, with the simulated modem
//     12.004 > AT+CGREG?
//     12.006 < +CGREG: 2,1,"1A2B","01C3A1F0",2,"3F"
//     12.006 < OK
//     12.310 < +CGREG: 5,"1A2B","01C3A1F0",2,"3F"
//
// Times are the timeline's, in seconds.  An exchange is written whole once
// it has ended, stamped with the time it was sent, so a code that came
// while it ran stands before it and no code is ever read as part of an
// answer; a command that got no final result is written as comments, for
// the same reason.  Each line reaches the file as it is written, so a run
// that is killed leaves what it had.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <mutex>
#include <string>
#include <string_view>

#include "platform/mdmngr/modem_tap.h"

namespace nwhost {

class CaptureWriter final : public mdmngr::ModemTap {
  public:
    CaptureWriter() = default;
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    // Makes the file and writes its heading.  0; -1 with the reason in *error.
    int open(const std::string &path, const std::string &heading, std::string *error);
    // Closes the file: 0, or -1 with the reason in *error when a write failed.
    int finish(std::string *error);
    // "FILE (3 commands, 7 lines from the modem)", for the run's note.
    std::string describe() const;

    void on_command(std::string_view cmd) override;
    void on_outcome(std::string_view cmd, const mdmngr::AtOutcome &outcome) override;
    void on_unsolicited(std::string_view line) override;

  private:
    void write(const std::string &line);
    // One line, "12.004 > AT+CGREG?", after lead ("# " for a comment).
    void put(const char *lead, int64_t t_ms, char direction, std::string_view text);

    mutable std::mutex mu_;
    std::string path_;
    FILE *out_ = nullptr;
    int error_ = 0;          // errno of the first failed write
    int64_t sent_ms_ = 0;    // when the command that runs now was sent
    size_t commands_ = 0;    // written with "> "
    size_t modem_lines_ = 0; // written with "< "
};

} // namespace nwhost
