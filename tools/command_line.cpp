#include "tools/command_line.h"

#include <CLI/CLI.hpp>

#include "tools/cli_conventions.h"

namespace nwhost {

int parse_command_line(int argc, char **argv, HostOptions *options, bool *exit_now) {
    *exit_now = false;
    CLI::App app{
        "nwmngr-host: loads libkel_nwmngr.so as the device's host does and runs it against\n"
        "the host's framework, a simulated or real modem and test peers."};
    nwtools::add_version_flag(app, "nwmngr-host");
    app.require_subcommand(0, 1);
    // Options may follow the subcommand too: "nwmngr-host demo --json".
    app.fallthrough();

    app.add_option("--library", options->library,
                   "path of libkel_nwmngr.so (default: the build tree's, else the installed one)");
    app.add_option(
        "--modem", options->modem_device,
        "serial device or pseudo-terminal of an AT modem, in place of the simulated one");
    app.add_option("--properties", options->properties_file,
                   "system properties to load, in build.prop form")
        ->check(CLI::ExistingFile);
    app.add_option("--log", options->log_file,
                   "also append the Android log lines to FILE, in logcat form");
    app.add_flag("--json", options->json, "print one JSON object per event and log line");
    bool no_at = false;
    app.add_flag("--no-at", no_at, "leave the AT command exchanges (101/102) out of the timeline");
    app.add_option("--timeout", options->timeout_ms, "milliseconds a wait or expect step waits")
        ->check(CLI::Range(1, 600000))
        ->capture_default_str();
    app.add_option("--modem-timeout", options->modem_timeout_ms,
                   "milliseconds a command on the --modem device may take")
        ->check(CLI::Range(1, 600000))
        ->capture_default_str();

    app.footer(
        "Exit status: 0 when every step held and no event leaked, 1 when a step failed or an event\n"
        "leaked, 2 when the run could not start (usage, a bad scenario line, the library, the modem).\n"
        "Options may stand before or after the subcommand: nwmngr-host demo --json.\n"
        "The scenario format is described in tools/scenarios/README.md.");

    CLI::App *version = app.add_subcommand("version", "start the entity, log its version, stop it");
    CLI::App *demo = app.add_subcommand("demo", "run the built-in scenario (the default)");
    CLI::App *run = app.add_subcommand("run", "run a scenario file");
    run->add_option("FILE", options->scenario_file, "scenario file")->required();
    CLI::App *print_demo = app.add_subcommand(
        "print-demo", "print the built-in scenario's text, a starting point for files");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        *exit_now = true;
        return nwtools::exit_after_parse_error(app, e, "nwmngr-host");
    }
    options->show_at = !no_at;
    if (version->parsed())
        options->command = Command::version;
    else if (run->parsed())
        options->command = Command::run;
    else if (print_demo->parsed())
        options->command = Command::print_demo;
    else
        options->command = Command::demo;
    (void)demo;
    return 0;
}

} // namespace nwhost
