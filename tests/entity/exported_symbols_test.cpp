// The library meets its host only through the names of its ABI: it defines
// exactly those, and leaves every platform symbol for the host to provide.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <set>
#include <string>

#include "elf_dynsym.h"
#include "entity/nwmngr.h"
#include "platform/tafe/tafe_host.h"

namespace {

// The build's own library, or another build of the same sources named by
// NWMNGR_LIBRARY_UNDER_TEST (the device-flags stage checks its builds so).
std::string library_under_test() {
    const char *other = getenv("NWMNGR_LIBRARY_UNDER_TEST");
    return other != nullptr && other[0] != '\0' ? other : KEL_NWMNGR_PATH;
}

const std::set<std::string> kExported = {
    "nwmngr_entity_init",        "nwmngr_entity_exit",
    "nwmngr_entity_version",     "nwmngr_is_epdg_support",
    "nw_get_default_urc_prefix", "nw_register_urc",
    "nwmngr_cell_info_task_hdl", "g_opid",
    "g_nw_rat_cell_info",        "rat_type",
};

const std::set<std::string> kPlatform = {
    "tafe_task_init",
    "tafe_task_subscribe_event",
    "tafe_task_exit",
    "tafe_event_alloc",
    "event_set_id",
    "event_get_id",
    "event_set_data",
    "event_get_data",
    "tafe_task_send_event",
    "tafe_task_send_ext_event",
    "tafe_task_recv_event",
    "rx_cond_event_id",
    "tafe_event_free",
    "tafe_atmngr_subscribe_urc",
    "android_log_prio",
    "android_log_tag",
    "kel_pid",
    "property_get",
    "__android_log_print",
};

TEST(ExportedSymbols, DefinesExactlyTheAbiNames) {
    elf_dynamic_view view = elf_read_dynamic(library_under_test());
    ASSERT_TRUE(view.error.empty()) << view.error;
    EXPECT_EQ(view.defined, kExported);
}

// A host binds each name by its kind and, for data, copies or reads its
// bytes: a function must stay a function and a datum keep its width.
TEST(ExportedSymbols, FunctionsAreFunctionsAndDataHaveTheirSizes) {
    elf_dynamic_view view = elf_read_dynamic(library_under_test());
    ASSERT_TRUE(view.error.empty()) << view.error;
    const struct {
        const char *name;
        unsigned type;
        uint64_t size; // data only
    } rows[] = {
        {.name = "nwmngr_entity_init", .type = STT_FUNC, .size = 0},
        {.name = "nwmngr_entity_exit", .type = STT_FUNC, .size = 0},
        {.name = "nwmngr_entity_version", .type = STT_FUNC, .size = 0},
        {.name = "nwmngr_is_epdg_support", .type = STT_FUNC, .size = 0},
        {.name = "nw_get_default_urc_prefix", .type = STT_FUNC, .size = 0},
        {.name = "nw_register_urc", .type = STT_FUNC, .size = 0},
        {.name = "nwmngr_cell_info_task_hdl", .type = STT_FUNC, .size = 0},
        {.name = "g_opid", .type = STT_OBJECT, .size = sizeof(int32_t)},
        {.name = "g_nw_rat_cell_info", .type = STT_OBJECT, .size = 248},
        {.name = "rat_type", .type = STT_OBJECT, .size = sizeof(int32_t)},
    };
    ASSERT_EQ(std::size(rows), kExported.size());
    for (const auto &row : rows) {
        auto it = view.kinds.find(row.name);
        ASSERT_NE(it, view.kinds.end()) << row.name;
        EXPECT_EQ(it->second.type, row.type) << row.name;
        if (row.type == STT_OBJECT) {
            EXPECT_EQ(it->second.size, row.size) << row.name;
        }
    }
}

TEST(ExportedSymbols, LeavesThePlatformToTheHost) {
    elf_dynamic_view view = elf_read_dynamic(library_under_test());
    ASSERT_TRUE(view.error.empty()) << view.error;
    for (const std::string &name : kPlatform) {
        EXPECT_EQ(view.defined.count(name), 0u) << name << " must not be defined by the library";
        EXPECT_EQ(view.undefined.count(name), 1u) << name << " must be bound at load time";
    }
    for (const std::string &lib : view.needed)
        EXPECT_EQ(lib.find("_host"), std::string::npos)
            << "the library must not depend on a stand-in: " << lib;
}

// A host that provides the platform (here: this test, linked with the
// stand-ins and nothing of the entity) can load the library and run it.
TEST(ExportedSymbols, LoadsIntoAHostThatProvidesThePlatform) {
    void *lib = dlopen(library_under_test().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<decltype(&nwmngr_entity_init)>(dlsym(lib, "nwmngr_entity_init"));
    auto exit = reinterpret_cast<decltype(&nwmngr_entity_exit)>(dlsym(lib, "nwmngr_entity_exit"));
    auto *cell_info = static_cast<nw_rat_cell_info_t *>(dlsym(lib, "g_nw_rat_cell_info"));
    auto *probe_rat = static_cast<int32_t *>(dlsym(lib, "rat_type"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(cell_info, nullptr);
    ASSERT_NE(probe_rat, nullptr);
    EXPECT_EQ(*probe_rat, 6);
    EXPECT_EQ(cell_info->status, 0);

    const long live_before = tafe_host_live_events();
    nwmngr_entity_t entity{};
    ASSERT_EQ(init(&entity, nullptr), &entity);
    EXPECT_EQ(entity.id, 15);
    EXPECT_EQ(tafe_host_task_running(801), 1);
    EXPECT_EQ(tafe_host_task_running(802), 1);
    EXPECT_EQ(exit(&entity), &entity);
    EXPECT_EQ(tafe_host_task_running(801), 0);
    EXPECT_EQ(tafe_host_live_events(), live_before);
    dlclose(lib);
}

} // namespace
