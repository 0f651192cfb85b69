// Reads a scenario text, one step a line, into steps; the format is in
// tools/scenarios/README.md.  Every line is checked here, before anything
// runs, so a bad line stops a run before it has started.
#pragma once

#include <string>
#include <string_view>

#include "tools/scenario.h"

namespace nwhost {

// 0 with *out filled; -1 with "FILE:LINE: message" in *error for the first
// bad line.
int parse_scenario(std::string_view text, const std::string &file, Scenario *out,
                   std::string *error);

// Reads and parses a file; a file that cannot be read is "FILE: reason".
int load_scenario_file(const std::string &path, Scenario *out, std::string *error);

} // namespace nwhost
