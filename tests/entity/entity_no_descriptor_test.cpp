// Init without a descriptor starts both tasks under entity id 0 and returns
// null; the host then holds nothing to stop them with, so this test reaches
// the block through the framework to clean up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "entity/nwmngr.h"
#include "platform/tafe/tafe_host.h"

TEST(EntityWithoutDescriptor, StartsBothTasksAndReturnsNull) {
    EXPECT_EQ(nwmngr_entity_init(nullptr, nullptr), nullptr);
    EXPECT_EQ(tafe_host_task_running(801), 1);
    EXPECT_EQ(tafe_host_task_running(802), 1);
    EXPECT_EQ(tafe_host_task_entity_id(801), 0);
    EXPECT_EQ(tafe_host_task_entity_id(802), 0);

    tafe_task_hdl_t hdl = nullptr;
    void *user_data = nullptr;
    ASSERT_EQ(tafe_host_task_handler(801, &hdl, &user_data), 0);
    auto *priv = static_cast<nwmngr_priv_t *>(user_data);
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv->ps_state, -1);
    tafe_task_exit(&priv->task);
    tafe_task_exit(&priv->cell_info_task);
    free(priv);
    EXPECT_EQ(tafe_host_task_running(801), 0);
}
