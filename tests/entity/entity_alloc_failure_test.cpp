// Init when the private block cannot be had: this binary puts a failing
// allocator in the place of the library's.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "entity/nwmngr.h"
#include "entity/priv_alloc.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"

// Always null, so each init in this binary takes its out-of-memory path.
nwmngr_priv_t *nwmngr_priv_alloc(void) {
    return nullptr;
}
void nwmngr_priv_free(nwmngr_priv_t *) {}

TEST(EntityAllocationFailure, ReturnsNullAndStartsNothing) {
    int sentinel = 0;
    // Neither value is what init would set, so the checks below can tell that the id is written
    // even on failure while the caller's block pointer is left alone.
    nwmngr_entity_t entity{7, &sentinel};
    alog_capture_start();
    EXPECT_EQ(nwmngr_entity_init(&entity, nullptr), nullptr);
    std::vector<alog_line> lines = alog_capture_take();
    EXPECT_EQ(entity.id, 15);
    EXPECT_EQ(entity.priv, &sentinel);
    EXPECT_EQ(tafe_host_task_running(801), 0);
    EXPECT_EQ(tafe_host_task_running(802), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].prio, android_log_prio[1]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        lines[0].msg, m,
        std::regex(
            R"(^ \(      nwmngr_entity_init, +(\d+)\) \[NWMNGR\] can't allocate the memory\(nwmngr_entity_init:(\d+)\)$)")))
        << lines[0].msg;
    // The source line appears in the prefix and again in the tail. Comparing the two avoids tying
    // the test to a fixed line number.
    EXPECT_EQ(m[1], m[2]);
}
