/*
 * Finds the running program's folder through /proc/self/exe and chooses between the documents
 * installed beside it and those of the source tree.
 */
#include "tools/program_files.h"

#include <filesystem>
#include <system_error>

namespace nwhost {

std::string program_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

DocumentPaths document_paths() {
    namespace fs = std::filesystem;
    const fs::path dir = program_dir();
    const DocumentPaths installed{
        (dir / NWMNGR_BIN_TO_DOC / "scenarios.md").lexically_normal().string(),
        (dir / NWMNGR_BIN_TO_SAMPLES).lexically_normal().string()};
    const DocumentPaths tree{NWMNGR_SOURCE_SCENARIOS "/README.md", NWMNGR_SOURCE_SCENARIOS};
    std::error_code ec;
    // With an empty dir the installed paths would be relative to the working directory, so they
    // are not tried; they are still the answer when neither copy exists.
    if (!dir.empty() && fs::exists(installed.scenarios_reference, ec))
        return installed;
    return fs::exists(tree.scenarios_reference, ec) ? tree : installed;
}

} // namespace nwhost
