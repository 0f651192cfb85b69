// A text control language for SimModem, one command a line, so a scenario
// file, a test or the tty program's stdin (and its "AT#SIM=<line>") can
// drive the simulated modem:
//
//   cgreg|cereg|c5greg [stat=N] [lac=HEX|tac=HEX] [ci=HEX] [act=N]
//               [rac=HEX] [nssai=NSSAI] [cause_type=N] [reject_cause=N]
//                           one change of state (fields not named stay);
//                           "lac=" with no value: no location; rac is
//                           +CGREG's, nssai ("01.000001:02") +C5GREG's;
//                           values as 27.007 has them: stat 0..11, act
//                           0..16, cause_type 0..1, reject_cause from 0;
//                           lac/tac 4 hex digits (+C5GREG's tac 6), ci 8
//                           (+C5GREG's 9), rac 2
//   mode cgreg|cereg|c5greg N
//                           report mode as "AT+CGREG=N" sets it, no code
//   reject-mode3 cgreg|cereg|c5greg on|off
//   5gs-only on|off         a standalone 5G network: +CGREG and +CEREG
//                           report not registered (their codes go out)
//   5gs on|off              off: a modem without 5GS (+C5GREG unknown)
//   operator PLMN [ACT]     the +EOPS answer; PLMN 5 or 6 digits, ACT as
//                           cgreg's
//   csra N                  the +ECSRA answer
//   c2k RAT,SID,NID,BAND,BSID,SECTOR,PN,CHANNEL
//   fail N PREFIX [FINAL]   the next N lines beginning with PREFIX ("*": any)
//                           answer FINAL (the rest of the line, a final
//                           result code; "ERROR")
//   delay MS PREFIX [N]     hold the next N answers MS milliseconds, at most
//                           kSimMaxDelayMs
//   drop N PREFIX           no answer at all to the next N
//   release                 end the delays being held now
//   clear                   forget every fail/delay/drop knob
//   reset                   back to the power-on state (state, modes, knobs,
//                           the commands recorded); held answers go out as
//                           with release, so each line still gets one
//   urc TEXT                TEXT (the rest of the line) as an unsolicited line
//   commands                the command lines received, one a line
//   changes                 how many command lines and control lines have come
//                           since the power-on state (or the last reset)
//   malformed LINE          LINE (cgreg, cereg, c5greg, operator or fail)
//                           with values 27.007 has no room for, taken as
//                           given: lines no modem sends, on purpose (after
//                           "malformed cgreg stat=-1", AT+CGREG? answers
//                           "+CGREG: 2,-1,...")
//
// Words are separated by blanks; PREFIX and the values hold no blank.
#pragma once

#include <string>
#include <string_view>

#include "platform/mdmngr/mdmngr_host.h"

namespace mdmngr {

// The longest delay: that of the host tool's longest wait, so a scenario's
// delay cannot hold a modem that other runs share past what a run waits
// for (tools/limits.h kMaxTimeoutMs).
inline constexpr int kSimMaxDelayMs = 600000;

// 0, with *reply empty or holding the lines asked for; -1 with the reason in
// *reply.  The modem is not changed by a line that fails.
int sim_control(SimModem &sim, std::string_view line, std::string *reply);

} // namespace mdmngr
