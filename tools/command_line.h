// nwmngr-host's command line: the subcommand and the options that shape a
// run.  Parsed with CLI11.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/logcat_format.h"

namespace nwhost {

enum class Command {
    version,
    demo,
    run,
    replay,
    print_demo
};

enum class ColorMode {
    automatic,
    always,
    never
};

// What the timeline prints; the run itself is the same whatever is left out.
struct OutputOptions {
    bool json = false;             // --json
    bool show_at = true;           // --no-at hides the 101/102 exchanges
    bool show_log = true;          // --no-log hides the log lines
    char min_log_level = 'V';      // --log-level: the lowest priority shown
    std::vector<std::string> tags; // --tag: only log lines of these tags
    std::vector<int32_t> tasks;    // --task: only events from or to these tasks
    // -v, --logcat-format: the log lines as logcat -v prints them; none: the
    // timeline's own form, on its clock
    std::optional<LogcatForm> logcat_form;
    ColorMode color = ColorMode::automatic;
    // Standard output is the --log file too: each line goes out as it
    // comes, so the timeline and the log's lines keep their order.
    bool shared_with_log = false;
};

struct HostOptions {
    Command command = Command::demo;
    std::string scenario_file;    // run FILE ("-": standard input); replay's optional FILE
    std::string replay_log;       // replay LOG ("-": standard input)
    double replay_speed = 0;      // --speed: 0 (the default pacing), a factor, kReplaySpeedMax
    double replay_max_gap_s = 10; // --max-gap: under --speed, the longest recorded pause played
    std::string log_format;       // --log-format NAME; empty: the form is detected
    std::string command_pattern;  // --command-pattern: the log's lines the host sent
    std::string modem_pattern;    // --modem-pattern: the log's lines the modem sent
    std::string log_format_file;  // --log-format-file: both patterns from a file
    std::string library;          // --library; empty: beside the build tree
    std::string modem_device;     // --modem; empty: the simulated modem
    bool modem_reopen = false;    // --reopen: wait for the --modem device after a hang-up
    std::string supplicant_dir;   // --supplicant DIR[:NAME]; empty: the built-in peer
    std::string supplicant_name;  // NAME, "wlan0" when not given
    std::string supplicant_from;  // "--supplicant" or the environment variable it came from
    std::string properties_file;  // --properties, build.prop form
    std::string log_file;         // --log, or NWMNGR_LOG_FILE
    std::string chart_file;       // --chart FILE.html or FILE.svg
    std::string capture_file;     // --capture: the modem's traffic in the plain capture form
    OutputOptions output;
    // --timeout: how long wait and expect steps wait; longer than the
    // supplicant probe's 5 s wait, which holds the cell-information task
    // when the supplicant stays silent.
    int timeout_ms = 10000;
    int modem_timeout_ms = 3000; // --modem-timeout: the tty modem's limit per command
};

// 0 with *options filled; otherwise the exit status to end with at once
// (0 after --help, 2 after a usage error, the message printed).
int parse_command_line(int argc, char **argv, HostOptions *options, bool *exit_now);

} // namespace nwhost
