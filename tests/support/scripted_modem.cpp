/*
 * Reports a failed start or stop with ADD_FAILURE, which fails the test but lets it run on.
 */
#include "tests/support/scripted_modem.h"

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"

namespace nwmngr_test {

ScriptedModem::ScriptedModem() {
    if (!running())
        ADD_FAILURE() << "scripted modem: task " << TASK_ID_MDMNGR << " cannot be started";
}

ScriptedModem::~ScriptedModem() {
    stop();
}

void ScriptedModem::stop() {
    // Unqualified, stop() would call this method again without end.
    if (!FakeModem::stop())
        ADD_FAILURE() << "scripted modem: task " << TASK_ID_MDMNGR << " did not stop";
}

} // namespace nwmngr_test
