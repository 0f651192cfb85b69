// A tap on the modem manager's traffic with its modem, whatever the
// backend: each command line it runs, that command's outcome (its lines and
// final result code), and each line the modem sent unsolicited (or that was
// injected as if it had).  Made for recording a run (nwmngr-host's
// --capture); the modem manager's behaviour is the same with or without one.
//
// Calls come from the task's thread (commands) and from the backend's or an
// injecting thread (unsolicited lines), never two at once: each is made
// under the modem manager's delivery lock, so their order is the order the
// subscribers saw the lines in.  A command's outcome is reported once it has
// ended, after any code that came while it ran.  A tap must not call back
// into the modem manager or its backend.
#pragma once

#include <string_view>

#include "platform/mdmngr/mdmngr_host.h"

namespace mdmngr {

class ModemTap {
  public:
    // A command line about to go to the backend.
    virtual void on_command(std::string_view cmd) = 0;
    // What the backend gave for it: lines and final result, a timeout, or
    // no answer at all.
    virtual void on_outcome(std::string_view cmd, const AtOutcome &outcome) = 0;
    // A line that arrived unsolicited, before it is delivered.
    virtual void on_unsolicited(std::string_view line) = 0;

  protected:
    ~ModemTap() = default;
};

// Puts tap (null: none) on the modem manager's traffic.  Only while the task
// is not running: 0, or -1 while it runs.  The tap must outlive
// mdmngr_host_stop.
int mdmngr_host_set_tap(ModemTap *tap);

} // namespace mdmngr
