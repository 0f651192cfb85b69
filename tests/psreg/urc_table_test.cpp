// The exported code table: reading its rows, and the subscriptions that
// init makes from it at the AT manager.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "entity/nwmngr.h"
#include "platform/cutils/property_host.h"
#include "platform/tafe/tafe_host.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"

namespace psreg_test {
namespace {

// Row index as nw_get_default_urc_prefix reads it: its prefix and flag 0,
// with only the prefix and its zero written; or, where prefix is null, -1
// with nothing written.
void expect_row(int32_t index, const char *prefix) {
    SCOPED_TRACE(index);
    char out[64];
    memset(out, 0xFF, sizeof(out));
    uint32_t flag = 0xFFFFFFFFu;
    if (prefix == nullptr) {
        EXPECT_EQ(nw_get_default_urc_prefix(index, out, &flag), -1);
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xFFu);
        EXPECT_EQ(flag, 0xFFFFFFFFu);
        return;
    }
    EXPECT_EQ(nw_get_default_urc_prefix(index, out, &flag), 0);
    EXPECT_STREQ(out, prefix);
    EXPECT_EQ(static_cast<unsigned char>(out[strlen(prefix) + 1]), 0xFFu)
        << "only the prefix and its zero are written";
    EXPECT_EQ(flag, 0u);
}

TEST(UrcTable, RowsReadByIndex) {
    expect_row(0, "+CGREG");
    expect_row(1, "+CEREG");
    for (int32_t index : {2, -1, INT32_MIN})
        expect_row(index, nullptr);
}

// With persist.nwmngr.c5greg_support on, the table in force has a third row,
// the 5GS code, subscribed as the other two are.  It is read once, so a later
// change takes effect at the next start of the library.
using UrcTableWith5gs = PsregTest;

TEST_F(UrcTableWith5gs, ThirdRowIsThe5gsCode) {
    ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "1"), 0);
    expect_row(0, "+CGREG");
    expect_row(1, "+CEREG");
    expect_row(2, "+C5GREG");
    expect_row(3, nullptr);
    expect_row(-1, nullptr);
    ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "0"), 0);
    expect_row(2, "+C5GREG");
}

TEST_F(UrcTableWith5gs, ValueZeroIsOff) {
    ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "0"), 0);
    expect_row(1, "+CEREG");
    expect_row(2, nullptr);
}

TEST(UrcTable, MissingOutputIsRefused) {
    char prefix[64];
    uint32_t flag = 0;
    EXPECT_EQ(nw_get_default_urc_prefix(0, nullptr, &flag), -1);
    EXPECT_EQ(nw_get_default_urc_prefix(0, prefix, nullptr), -1);
}

using UrcSubscription = PsregTest;

// Init's subscriptions while the entity runs: the prefixes, in order, each
// to the main task for event 104 in mode 1; none once it has stopped.
void expect_init_subscribes(const std::vector<std::string> &prefixes) {
    tafe_host_urc_clear();
    {
        RunningEntity entity;
        ASSERT_TRUE(entity.ok());
        tafe_urc_subscription_t subs[4] = {};
        ASSERT_EQ(tafe_host_urc_subscriptions(subs, 4), prefixes.size());
        for (size_t i = 0; i < prefixes.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(subs[i].task_id, TASK_ID_NWMNGR);
            EXPECT_EQ(subs[i].event_id, EVENT_NWMNGR_URC);
            EXPECT_EQ(subs[i].mode, 1);
            EXPECT_EQ(subs[i].prefix, prefixes[i]);
        }
    }
    EXPECT_EQ(tafe_host_urc_subscriptions(nullptr, 0), 0u)
        << "the task's subscriptions end with it";
}

TEST_F(UrcSubscription, InitSubscribesThe5gsCodeWithTheSetting) {
    nwmngr_test::EventLeakCheck leaks;
    ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "1"), 0);
    nwmngr_test::LogCapture log;
    expect_init_subscribes({"+CGREG", "+CEREG", "+C5GREG"});
    EXPECT_EQ(log.count("get urc prefix error!!"), 0u) << log.dump();
}

TEST_F(UrcSubscription, InitSubscribesBothCodesToTheMainTaskInMode1) {
    nwmngr_test::EventLeakCheck leaks;
    expect_init_subscribes({"+CGREG", "+CEREG"});
}

} // namespace
} // namespace psreg_test
