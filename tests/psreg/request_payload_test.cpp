// Requests whose payload has the wrong length, and events the main task has
// no case for: logged, dropped without an answer, and the state untouched.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_modem.h"

namespace psreg_test {
namespace {

// One request that must be refused: payload is sent as event_id by the peer from_task, and logged
// must then be counted exactly once in the captured log. Rows for the RU event use the RU's own
// task id as sender, so a wrongly sent answer would land in the queue that the test checks.
struct dropped_case {
    const char *name;
    uint32_t event_id;
    int32_t from_task;
    std::vector<uint8_t> payload; // empty: no data at all
    const char *logged;
};

// GoogleTest prints a parameter through this operator; without it a failing row would show as raw
// bytes.
std::ostream &operator<<(std::ostream &os, const dropped_case &c) {
    return os << c.name;
}

// Each payload, had it been taken, would change a state word or make the
// modem or the listener hear of it (Wi-Fi 1 and data 1 turned to 0).
const dropped_case kDroppedCases[] = {
    {"wifi_224_bytes", EVENT_WIFI_STATE_IND, kRequesterTask, std::vector<uint8_t>(224, 0),
     "Can't get the data, data = "},
    {"wifi_226_bytes", EVENT_WIFI_STATE_IND, kRequesterTask, std::vector<uint8_t>(226, 0),
     "Can't get the data, data = "},
    {"wifi_no_data", EVENT_WIFI_STATE_IND, kRequesterTask, {}, "Can't get the data, data = "},
    {"data_8_bytes", EVENT_NWMNGR_SET_DATA_STATE, kRequesterTask, std::vector<uint8_t>(8, 0),
     "Can't get the data, data = "},
    {"data_3_bytes", EVENT_NWMNGR_SET_DATA_STATE, kRequesterTask, std::vector<uint8_t>(3, 0),
     "Can't get the data, data = "},
    {"data_no_data",
     EVENT_NWMNGR_SET_DATA_STATE,
     kRequesterTask,
     {},
     "Can't get the data, data = "},
    {"mode_3_bytes", EVENT_NWMNGR_SET_PS_REG_STATE_MODE, kRequesterTask, std::vector<uint8_t>(3, 0),
     "Can't get the configure, mode = "},
    {"mode_5_bytes", EVENT_NWMNGR_SET_PS_REG_STATE_MODE, kRequesterTask, std::vector<uint8_t>(5, 0),
     "Can't get the configure, mode = "},
    {"mode_no_data",
     EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     kRequesterTask,
     {},
     "Can't get the configure, mode = "},
    {"ru_2_bytes",
     EVENT_RU_NM_CGREG_REQ,
     TASK_ID_RU,
     {0, 0},
     "Can't handle EVENT_RU_NM_CGREG_REQ from RU"},
    {"ru_no_data",
     EVENT_RU_NM_CGREG_REQ,
     TASK_ID_RU,
     {},
     "Can't handle EVENT_RU_NM_CGREG_REQ from RU"},
    {"unknown_808",
     EVENT_NWMNGR_TRIGGER_GET_CELL_INFO,
     kRequesterTask,
     {0, 0, 0, 0},
     "host_entity_rx_task_hdl(): an unknown event"},
    {"unknown_803",
     EVENT_NWMNGR_PS_REG_STATE_NOTIFY,
     kRequesterTask,
     {},
     "host_entity_rx_task_hdl(): an unknown event"},
};

// The base fixture resets the properties and the cached ePDG flag around each row, so one row's
// device setup can't leak into the next.
class DroppedRequest : public PsregTest, public testing::WithParamInterface<dropped_case> {};

TEST_P(DroppedRequest, IsLoggedAndChangesNothing) {
    const dropped_case &c = GetParam();
    // Declared first and therefore destroyed last, after the entity, the peers and the modem.
    nwmngr_test::EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    nwmngr_test::LogCapture log;
    nwmngr_test::ScriptedModem modem;
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask requester(c.from_task);
    ASSERT_TRUE(listener.ok() && requester.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    // These are set before the send, while the main task has no request to handle. Mode 3 would
    // show a zero payload being taken as mode 0. State 0 is not registered, the case in which
    // Wi-Fi and data changes are notified; with 1 or 5 an empty listener queue would prove little.
    nwmngr_priv_t &p = entity.priv();
    p.ps_reg_mode = 3;
    p.wifi_state = 1;
    p.ps_state = 0;
    p.data_state = 1;
    send_to_entity(requester, c.event_id, c.payload);
    // The checks below expect zero events, so they would pass too early if read before the main
    // task had handled the request.
    wait_idle();

    EXPECT_EQ(log.count(c.logged), 1u) << log.dump();
    EXPECT_EQ(requester.count(), 0u) << "no answer";
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_TRUE(modem.requests().empty());
    EXPECT_EQ(p.ps_reg_mode, 3);
    EXPECT_EQ(p.wifi_state, 1);
    EXPECT_EQ(p.ps_state, 0);
    EXPECT_EQ(p.data_state, 1);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(WrongLength, DroppedRequest, testing::ValuesIn(kDroppedCases),
                         [](const testing::TestParamInfo<dropped_case> &info) {
                             return info.param.name;
                         });

} // namespace
} // namespace psreg_test
