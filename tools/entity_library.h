// The entity library as the device's host meets it: loaded at run time with
// dlopen and reached only through the names its dynamic symbol table
// exports.  The platform symbols it leaves undefined are bound to the
// stand-ins this program is linked with.
#pragma once

#include <string>

#include "entity/nwmngr.h"

namespace nwhost {

struct EntityApi {
    nwmngr_entity_t *(*entity_init)(nwmngr_entity_t *entity, void *arg) = nullptr;
    nwmngr_entity_t *(*entity_exit)(nwmngr_entity_t *entity) = nullptr;
    void (*entity_version)(void) = nullptr;
    int32_t (*is_epdg_support)(void) = nullptr;
    int32_t (*get_default_urc_prefix)(int32_t index, char *prefix_out,
                                      uint32_t *flag_out) = nullptr;
    void (*register_urc)(tafe_task_t *task, uint32_t event_id) = nullptr;
    int (*cell_info_task_hdl)(tafe_task_t *task, tafe_event_t *event, void *user_data) = nullptr;
    int32_t *opid = nullptr;
    nw_rat_cell_info_t *rat_cell_info = nullptr;
    int32_t *rat_type = nullptr;
};

class EntityLibrary {
  public:
    EntityLibrary() = default;
    ~EntityLibrary();
    EntityLibrary(const EntityLibrary &) = delete;
    EntityLibrary &operator=(const EntityLibrary &) = delete;

    // Loads path and resolves every exported name.  0; -1 with the reason
    // in *error (the library is then not kept loaded).
    int load(const std::string &path, std::string *error);
    bool loaded() const { return handle_ != nullptr; }
    const EntityApi &api() const { return api_; }
    const std::string &path() const { return path_; }

  private:
    void *handle_ = nullptr;
    EntityApi api_;
    std::string path_;
};

// Where the library is looked for without --library: at the build tree's
// top, one level above this program's own folder; else where the install
// puts it relative to the installed program; else in the program's folder.
std::string default_library_path();

} // namespace nwhost
