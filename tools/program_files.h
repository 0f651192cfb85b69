// What the program finds relative to its own folder, so that a build tree
// and an install (moved whole or not) each find their own: the entity
// library (entity_library.h) and the documents its --help names.
#pragma once

#include <string>

namespace nwhost {

// The folder of the running program; empty when it cannot be told.
std::string program_dir();

struct DocumentPaths {
    std::string scenarios_reference; // the scenario and capture formats
    std::string samples;             // the folder of the sample scenarios and logs
};
// An installed program's installed copies (share/doc/nwmngr/scenarios.md,
// share/nwmngr/scenarios/), where the install put them beside it; else the
// source tree's (tools/scenarios/), where the program was built.
DocumentPaths document_paths();

} // namespace nwhost
