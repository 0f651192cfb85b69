/*
 * Opens the entity library with dlopen, looks up ten exported names and hands them out as one set
 * of typed pointers. load works on a local handle and a local EntityApi and stores them in the
 * members only when every name has resolved, so a failed load leaves the object as it was. The
 * destructor closes the library, so nothing taken from api() may be used after the object is gone.
 */
#include "tools/entity_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "tools/program_files.h"

namespace nwhost {

namespace {

constexpr const char *kLibraryName = "libkel_nwmngr.so";

template <typename T> bool resolve(void *handle, const char *name, T &out, std::string *error) {
    // Clears any older error, so that the message read after dlsym belongs to this lookup.
    dlerror();
    void *sym = dlsym(handle, name);
    const char *why = dlerror();
    if (why != nullptr || sym == nullptr) {
        if (error != nullptr)
            *error = std::string("missing symbol ") + name +
                     (why != nullptr ? std::string(": ") + why : "");
        return false;
    }
    out = reinterpret_cast<T>(sym);
    return true;
}

} // namespace

EntityLibrary::~EntityLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

int EntityLibrary::load(const std::string &path, std::string *error) {
    if (handle_ != nullptr) {
        if (error != nullptr)
            *error = "a library is loaded already";
        return -1;
    }
    // RTLD_NOW: an unbound platform symbol shows here, not in the middle of
    // a run.  RTLD_LOCAL: nothing of the entity leaks into later loads.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char *why = dlerror();
            *error = why != nullptr ? why : "dlopen failed";
        }
        return -1;
    }
    EntityApi api;
    // The chain stops at the first name that fails, so *error names that one.
    bool ok = resolve(handle, "nwmngr_entity_init", api.entity_init, error) &&
              resolve(handle, "nwmngr_entity_exit", api.entity_exit, error) &&
              resolve(handle, "nwmngr_entity_version", api.entity_version, error) &&
              resolve(handle, "nwmngr_is_epdg_support", api.is_epdg_support, error) &&
              resolve(handle, "nw_get_default_urc_prefix", api.get_default_urc_prefix, error) &&
              resolve(handle, "nw_register_urc", api.register_urc, error) &&
              resolve(handle, "nwmngr_cell_info_task_hdl", api.cell_info_task_hdl, error) &&
              resolve(handle, "g_opid", api.opid, error) &&
              resolve(handle, "g_nw_rat_cell_info", api.rat_cell_info, error) &&
              resolve(handle, "rat_type", api.rat_type, error);
    if (!ok) {
        dlclose(handle);
        return -1;
    }
    handle_ = handle;
    api_ = api;
    path_ = path;
    return 0;
}

std::string default_library_path() {
    const std::filesystem::path dir = program_dir();
    // A name without a slash makes dlopen search the system's library folders.
    if (dir.empty())
        return kLibraryName;
    // With an error code exists does not throw: a folder that can't be read counts as a miss.
    std::error_code ec;
    // The build tree's first, so that a build never runs an older install.
    for (const std::filesystem::path &candidate :
         {dir.parent_path() / kLibraryName, dir / NWMNGR_BIN_TO_LIB / kLibraryName}) {
        if (std::filesystem::exists(candidate, ec))
            return candidate.lexically_normal().string();
    }
    // Returned though nothing was found there; load then fails with dlopen's own message.
    return (dir / kLibraryName).string();
}

} // namespace nwhost
