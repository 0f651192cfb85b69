// The built-in scenario that `nwmngr-host demo` runs: the same text format
// as a scenario file, so one runner serves both, and `print-demo` shows it.
#pragma once

#include <string_view>

namespace nwhost {

std::string_view demo_scenario_text();

} // namespace nwhost
