// The tests' modem manager: the fake modem (tests/fake_modem) under its
// scripted policy, as a real framework task under TASK_ID_MDMNGR (105) that
// records every AT command request (event 101) and answers its sender with
// event 102 as the test scripts it.  A modem that does not start, or does
// not stop, fails the current test.
//
//   nwmngr_test::ScriptedModem modem; // task 105 runs
//   modem.push(scripted_answer::ok("\r\n+CGREG: 2,1\r\n\r\nOK\r\n"));
//   ... the code under test sends "AT+CGREG?" ...
//   modem.wait_requests(1);
//   EXPECT_EQ(modem.requests()[0].cmd, "AT+CGREG?");
//
// Default answers are ordinary events to the request's sender; as_reply()
// answers with tafe_event_alloc(request) and tafe_task_send_ext_event, as
// the host's modem manager does.
#pragma once

#include "tests/fake_modem/scripted_policy.h"

namespace nwmngr_test {

using scripted_answer = fake_answer;
using scripted_request = fake_request;

class ScriptedModem : public PolicyModem<ScriptedPolicy> {
  public:
    ScriptedModem();
    ~ScriptedModem();
    ScriptedModem(const ScriptedModem &) = delete;
    ScriptedModem &operator=(const ScriptedModem &) = delete;

    // Stops task 105 now (a later send to it is refused); idempotent.
    void stop();
};

} // namespace nwmngr_test
