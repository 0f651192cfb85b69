/*
 * nwmngr-host: loads libkel_nwmngr.so at run time as the device's host
 * does, provides its platform through the host stand-ins, and runs the
 * entity: its version, the built-in demo, or a scenario file.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/cutils/property_host.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"
#include "tools/command_line.h"
#include "tools/demo_scenario.h"
#include "tools/entity_library.h"
#include "tools/scenario_parser.h"
#include "tools/scenario_runner.h"
#include "tools/timeline.h"

namespace nwhost {
namespace {

int setup_log(const HostOptions &options) {
    // The timeline shows every log line; a file, when asked for, gets the
    // logcat form of them as well.
    if (!options.log_file.empty()) {
        errno = 0;
        if (alog_set_output_file(options.log_file.c_str()) != 0) {
            fprintf(stderr, "nwmngr-host: cannot open log file %s: %s\n", options.log_file.c_str(),
                    errno != 0 ? strerror(errno) : "refused");
            return -1;
        }
    } else {
        alog_set_output_enabled(0);
    }
    return 0;
}

int load_properties(const HostOptions &options) {
    if (options.properties_file.empty())
        return 0;
    int bad_line = 0;
    if (property_load_file(options.properties_file.c_str(), &bad_line) < 0) {
        if (bad_line > 0)
            fprintf(stderr, "%s:%d: malformed property line\n", options.properties_file.c_str(),
                    bad_line);
        else
            fprintf(stderr, "%s: cannot be read\n", options.properties_file.c_str());
        return -1;
    }
    return 0;
}

int load_library(const HostOptions &options, EntityLibrary &library) {
    std::string path = options.library.empty() ? default_library_path() : options.library;
    std::string error;
    if (library.load(path, &error) != 0) {
        fprintf(stderr, "nwmngr-host: cannot load %s: %s\n", path.c_str(), error.c_str());
        return -1;
    }
    return 0;
}

// Init, version and exit on this thread, as the device's host runs them.
int run_version(const HostOptions &options) {
    EntityLibrary library;
    if (load_library(options, library) != 0)
        return 2;
    Printer printer(options.json, options.show_at);
    Timeline timeline(printer);
    timeline.attach();
    printer.note("info", "loaded " + library.path());

    nwmngr_entity_t entity{};
    if (library.api().entity_init(&entity, nullptr) == nullptr) {
        timeline.detach();
        printer.note("error", "nwmngr_entity_init failed");
        return 1;
    }
    library.api().entity_version();
    library.api().entity_exit(&entity);
    tafe_host_wait_idle(1000);
    timeline.detach();

    long live = tafe_host_live_events();
    long bad = tafe_host_bad_frees();
    if (live != 0 || bad != 0) {
        printer.note("fail", "events leaked: " + std::to_string(live) +
                                 ", bad frees: " + std::to_string(bad));
        return 1;
    }
    printer.note("ok", "entity started and stopped, no event leaked");
    return 0;
}

int run_scenario(const HostOptions &options, const Scenario &scenario) {
    EntityLibrary library;
    if (load_library(options, library) != 0)
        return 2;
    Printer printer(options.json, options.show_at);
    printer.note("info", "loaded " + library.path());
    RunSettings settings;
    settings.peers.modem_device = options.modem_device;
    settings.peers.modem_timeout_ms = options.modem_timeout_ms;
    settings.timeout_ms = options.timeout_ms;
    ScenarioRunner runner(library, printer, settings);
    return runner.run(scenario);
}

int run_demo(const HostOptions &options) {
    Scenario scenario;
    std::string error;
    if (parse_scenario(demo_scenario_text(), "demo", &scenario, &error) != 0) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    return run_scenario(options, scenario);
}

int run_file(const HostOptions &options) {
    Scenario scenario;
    std::string error;
    if (load_scenario_file(options.scenario_file, &scenario, &error) != 0) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    return run_scenario(options, scenario);
}

} // namespace
} // namespace nwhost

int main(int argc, char **argv) {
    using namespace nwhost;
    HostOptions options;
    bool exit_now = false;
    int rc = parse_command_line(argc, argv, &options, &exit_now);
    if (exit_now)
        return rc;
    if (setup_log(options) != 0 || load_properties(options) != 0)
        return 2;
    switch (options.command) {
    case Command::version:
        return run_version(options);
    case Command::demo:
        return run_demo(options);
    case Command::run:
        return run_file(options);
    case Command::print_demo:
        fwrite(demo_scenario_text().data(), 1, demo_scenario_text().size(), stdout);
        return 0;
    }
    return 2;
}
