// The host tool's scenario parser on any text: a scenario or one error in
// the "FILE:LINE: message" form, never a crash, an overflow or a step the
// runner could not carry out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_env.h"
#include "tools/limits.h"
#include "tools/scenario_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        nwmngr_fuzz_env_init();
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    nwhost::Scenario scenario;
    std::string error;
    if (nwhost::parse_scenario(text, "fuzz", &scenario, &error) != 0) {
        // One message, naming the file and a line the text has.
        if (error.rfind("fuzz:", 0) != 0 || error.find(": ", 5) == std::string::npos)
            abort();
        return 0;
    }
    if (!error.empty() || scenario.steps.size() > nwhost::kMaxScenarioSteps)
        abort();
    int last_line = 0;
    for (const nwhost::Step &step : scenario.steps) {
        if (step.line <= last_line || step.source.empty() ||
            step.source.size() > nwhost::kMaxLineBytes)
            abort();
        last_line = step.line;
        if (step.kind == nwhost::StepKind::sleep &&
            (step.ms < 0 || step.ms > nwhost::kMaxTimeoutMs))
            abort();
    }
    return 0;
}
