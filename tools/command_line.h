/*
 * nwmngr-host's command line: the subcommand and the options that shape a
 * run.  Parsed with CLI11.
 */
#pragma once

#include <string>

namespace nwhost {

enum class Command {
    version,
    demo,
    run,
    print_demo
};

struct HostOptions {
    Command command = Command::demo;
    std::string scenario_file;   /* run FILE */
    std::string library;         /* --library; empty: beside the build tree */
    std::string modem_device;    /* --modem; empty: the simulated modem */
    std::string properties_file; /* --properties, build.prop form */
    std::string log_file;        /* --log */
    bool json = false;           /* --json */
    bool show_at = true;         /* --no-at hides the 101/102 exchanges from the timeline */
    /* --timeout: how long wait and expect steps wait; longer than the
     * supplicant probe's 5 s wait, which holds the cell-information task
     * when the supplicant stays silent. */
    int timeout_ms = 10000;
    int modem_timeout_ms = 3000; /* --modem-timeout: the tty modem's limit per command */
};

/* 0 with *options filled; otherwise the exit status to end with at once
 * (0 after --help, 2 after a usage error, the message printed). */
int parse_command_line(int argc, char **argv, HostOptions *options, bool *exit_now);

} // namespace nwhost
