// nwmngr-host: loads libkel_nwmngr.so at run time as the device's host
// does, provides its platform through the host stand-ins, and runs the
// entity: its version, the built-in demo, a scenario file, or a recorded
// modem log played back.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>

#include "platform/cutils/property_host.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"
#include "tools/capture.h"
#include "tools/chart.h"
#include "tools/command_line.h"
#include "tools/demo_scenario.h"
#include "tools/entity_library.h"
#include "tools/printer.h"
#include "tools/replay.h"
#include "tools/scenario_parser.h"
#include "tools/scenario_runner.h"
#include "tools/timeline.h"

namespace nwhost {
namespace {

int setup_log(const HostOptions &options) {
    // The timeline shows every log line; a file, when asked for, gets the
    // logcat form of them as well.
    if (!options.log_file.empty()) {
        // Cleared first, so that a refusal which sets no errno is reported as "refused" and not
        // with the text of some earlier error.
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

// Whatever the run gave, a log file that could not be written fails it.
int check_outputs(const HostOptions &options, Printer &printer, int rc) {
    int log_errno = options.log_file.empty() ? 0 : alog_output_error();
    if (log_errno != 0)
        fprintf(stderr, "nwmngr-host: cannot write log file %s: %s\n", options.log_file.c_str(),
                strerror(log_errno));
    // finish() stands first in the test so that it runs even when the log has already failed. An
    // output error turns any result into 2.
    if (printer.finish() != 0 || log_errno != 0)
        return 2;
    return rc;
}

int load_properties(const HostOptions &options) {
    if (options.properties_file.empty())
        return 0;
    // These defaults serve a failure that has no line to blame: the message then names the file
    // alone. With a line it reads like "FILE:12: reason".
    int bad_line = 0;
    const char *why = "cannot be read";
    if (property_load_file_report(options.properties_file.c_str(), &bad_line, &why) < 0) {
        if (bad_line > 0)
            fprintf(stderr, "%s:%d: %s\n", options.properties_file.c_str(), bad_line, why);
        else
            fprintf(stderr, "%s: %s\n", options.properties_file.c_str(), why);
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
    // Declared first and so destroyed last, after the printer and the timeline.
    EntityLibrary library;
    if (load_library(options, library) != 0)
        return 2;
    Printer printer(options.output);
    Timeline timeline;
    timeline.add_listener(&printer);
    // Attached only once the printer is listening and before the entity starts, so that the events
    // of its start are shown too.
    timeline.attach();
    printer.note("info", "loaded " + library.path());

    nwmngr_entity_t entity{};
    // A null result means the entity did not start, so entity_exit is not called for it.
    if (library.api().entity_init(&entity, nullptr) == nullptr) {
        timeline.detach();
        printer.failure("error", "nwmngr_entity_init failed");
        return check_outputs(options, printer, 1);
    }
    library.api().entity_version();
    library.api().entity_exit(&entity);
    // Lets the tasks finish what is queued before the timeline is detached and the events are
    // counted; an event still on its way could otherwise pass for a leak.
    tafe_host_wait_idle(1000);
    timeline.detach();

    long live = tafe_host_live_events();
    long bad = tafe_host_bad_frees();
    // Both counts have to be zero. This and a failed init give 1, while a library that cannot be
    // loaded or an output that cannot be written gives 2.
    if (live != 0 || bad != 0) {
        printer.failure("fail", "events leaked: " + std::to_string(live) +
                                    ", bad frees: " + std::to_string(bad));
        return check_outputs(options, printer, 1);
    }
    printer.note("ok", "entity started and stopped, no event leaked");
    return check_outputs(options, printer, 0);
}

RunSettings run_settings(const HostOptions &options) {
    RunSettings settings;
    settings.peers.modem_device = options.modem_device;
    settings.peers.modem_timeout_ms = options.modem_timeout_ms;
    settings.peers.modem_reopen = options.modem_reopen;
    settings.peers.supplicant_dir = options.supplicant_dir;
    settings.peers.supplicant_name = options.supplicant_name;
    settings.timeout_ms = options.timeout_ms;
    return settings;
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return !a.empty() && !b.empty() && a != "-" && b != "-" && stat(a.c_str(), &sa) == 0 &&
           stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "nwmngr-host capture of demo, with the simulated modem, from 2024-05-01T10:00:00Z"
std::string capture_heading(const HostOptions &options, const Scenario &scenario,
                            const RunSettings &settings) {
    std::string modem = !options.modem_device.empty()  ? "the modem on " + options.modem_device
                        : !settings.modem_kind.empty() ? settings.modem_kind
                                                       : "the simulated modem";
    char when[32] = "";
    const time_t now = time(nullptr);
    struct tm utc;
    if (gmtime_r(&now, &utc) != nullptr)
        strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return "nwmngr-host capture of " + scenario.name + ", with " + modem + ", from " + when;
}

int run_scenario(const HostOptions &options, const Scenario &scenario, RunSettings settings) {
    EntityLibrary library;
    if (load_library(options, library) != 0)
        return 2;
    // Read before the run, but a capture written over them would lose them.
    for (const std::string *input : {&options.replay_log, &options.scenario_file})
        if (same_file(options.capture_file, *input)) {
            fprintf(stderr,
                    "nwmngr-host: --capture %s is the run's input; it would be written "
                    "over\n",
                    options.capture_file.c_str());
            return 2;
        }
    std::unique_ptr<CaptureWriter> capture;
    if (!options.capture_file.empty()) {
        capture = std::make_unique<CaptureWriter>();
        std::string error;
        if (capture->open(options.capture_file, capture_heading(options, scenario, settings),
                          &error) != 0) {
            fprintf(stderr, "nwmngr-host: %s\n", error.c_str());
            return 2;
        }
        settings.peers.modem_tap = capture.get();
    }
    Printer printer(options.output);
    std::unique_ptr<ChartWriter> chart;
    if (!options.chart_file.empty()) {
        chart = std::make_unique<ChartWriter>();
        std::string error;
        if (chart->open(options.chart_file, scenario.name, &error) != 0) {
            fprintf(stderr, "nwmngr-host: %s\n", error.c_str());
            return 2;
        }
        settings.listeners.push_back(chart.get());
    }
    printer.note("info", "loaded " + library.path());
    if (!options.supplicant_from.empty() && options.supplicant_from != "--supplicant")
        printer.note("info", "supplicant from " + options.supplicant_from);
    ScenarioRunner runner(library, printer, settings);
    int rc = runner.run(scenario);
    if (capture) {
        std::string error;
        if (capture->finish(&error) != 0) {
            printer.failure("error", error);
            rc = 2;
        } else {
            printer.note("info", "capture written to " + capture->describe());
        }
    }
    if (chart) {
        std::string error;
        ChartOutcome outcome;
        outcome.exit_code = rc;
        outcome.failures = printer.failure_texts();
        if (chart->finish(outcome, &error) != 0) {
            printer.failure("error", error);
            rc = 2;
        } else {
            printer.note("info", "chart written to " + chart->describe());
        }
    }
    return check_outputs(options, printer, rc);
}

int run_demo(const HostOptions &options) {
    Scenario scenario;
    std::string error;
    // The built-in text goes through a parser just as a file would; "demo" is the name given for
    // it.
    if (parse_scenario(demo_scenario_text(), "demo", &scenario, &error) != 0) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    RunSettings settings = run_settings(options);
    // Set for the demo alone; a scenario file or a replay keeps the default.
    settings.reset_far_side = true;
    return run_scenario(options, scenario, settings);
}

int run_file(const HostOptions &options) {
    Scenario scenario;
    std::string error;
    if (load_scenario_file(options.scenario_file, &scenario, &error) != 0) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    return run_scenario(options, scenario, run_settings(options));
}

int run_replay(const HostOptions &options) {
    Scenario scenario;
    std::string error;
    if (!options.scenario_file.empty() &&
        load_scenario_file(options.scenario_file, &scenario, &error) != 0) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!options.modem_device.empty()) {
        fprintf(stderr, "nwmngr-host: replay plays the modem from its log; --modem does not go "
                        "with it\n");
        return 2;
    }
    Replay replay;
    ReplayLogOptions reader;
    reader.format = options.log_format;
    reader.command_pattern = options.command_pattern;
    reader.modem_pattern = options.modem_pattern;
    reader.format_file = options.log_format_file;
    if (replay.load(options.replay_log, reader, options.replay_speed, options.replay_max_gap_s,
                    &error) != 0) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (options.scenario_file.empty())
        scenario.name = replay.name();
    RunSettings settings = run_settings(options);
    replay.wire(settings);
    return run_scenario(options, scenario, settings);
}

} // namespace
} // namespace nwhost

int main(int argc, char **argv) {
    using namespace nwhost;
    // A reader that goes away (a pager closed) is a write error, not a signal.
    signal(SIGPIPE, SIG_IGN);
    HostOptions options;
    bool exit_now = false;
    int rc = parse_command_line(argc, argv, &options, &exit_now);
    if (exit_now)
        return rc;
    if (options.command == Command::print_demo) {
        fwrite(demo_scenario_text().data(), 1, demo_scenario_text().size(), stdout);
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 2;
    }
    if (setup_log(options) != 0 || load_properties(options) != 0)
        return 2;
    options.output.shared_with_log = same_file(options.log_file, "/dev/stdout");
    switch (options.command) {
    case Command::version:
        return run_version(options);
    case Command::demo:
        return run_demo(options);
    case Command::run:
        return run_file(options);
    case Command::replay:
        return run_replay(options);
    case Command::print_demo:
        break;
    }
    return 2;
}
