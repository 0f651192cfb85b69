/*
 * Turns the program's argument list into a HostOptions record: what to run, what stands in for the
 * modem and the supplicant, and how the timeline is shown. CLI11 checks single values while it
 * parses; rules that span several options are checked just after, and both kinds of error leave by
 * the same exception. Values that need translating (log level, tasks, supplicant, speed) are first
 * held as text in locals and converted once the parse has succeeded. Environment variables are
 * read last, so that they fill in only what the command line left open.
 */
#include "tools/command_line.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>

#include "tools/cli_conventions.h"
#include "tools/event_decoder.h"
#include "tools/limits.h"
#include "tools/log_form.h"
#include "tools/program_files.h"

namespace nwhost {

namespace {

// logcat's letters, and the words its -v and filter expressions use.
std::string to_level(std::string text, char *out) {
    // The copy is folded to lower case, so "W", "w" and "Warning" all match. The cast to unsigned
    // char is needed because tolower is undefined for a negative char, which a non-ASCII byte can
    // be.
    for (auto &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char *word;
        char letter;
    } kLevels[] = {{"v", 'V'},     {"verbose", 'V'}, {"d", 'D'},    {"debug", 'D'},   {"i", 'I'},
                   {"info", 'I'},  {"w", 'W'},       {"warn", 'W'}, {"warning", 'W'}, {"e", 'E'},
                   {"error", 'E'}, {"f", 'F'},       {"fatal", 'F'}};
    for (const auto &l : kLevels)
        if (text == l.word) {
            *out = l.letter;
            // An empty string means success, the convention CLI11's validators use as well;
            // split_supplicant follows it too, so the caller can chain its checks on why.empty().
            return "";
        }
    // *out is left as it was, and the message shows the word after lower-casing: "LOUD" is
    // reported as "loud".
    return "not a log level: " + text + " (V, D, I, W, E, F or verbose ... fatal)";
}

// Refuses an empty value with what it would be.  No description: CLI11
// would print it after the value's name in --help.
CLI::Validator not_empty(const char *why = "an empty name") {
    // The lambda keeps only the pointer, so why has to outlive the parse; the callers pass string
    // literals.
    return CLI::Validator(
        [why](std::string &text) { return text.empty() ? std::string(why) : std::string(); }, "");
}

// A validator's own words stay out of --help, where the option's text says
// the same.
template <typename V> V quiet(V validator) {
    // The validator came in by value, so clearing its description changes this copy alone, which
    // is then handed to check().
    validator.description("");
    return validator;
}

// "0.001", "1000000": a limit as the user would type it.
std::string limit_text(double v) {
    char buf[32];
    // Fifteen significant digits hide binary rounding, so 0.001 prints as "0.001", and keep
    // 1000000 out of the exponent form that plain %g would give it ("1e+06"). The longest result,
    // sign and exponent included, fits the 32 bytes.
    snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// DIR[:NAME], as wpa_cli -p DIR -i NAME names a control socket.
std::string split_supplicant(const std::string &text, HostOptions *options) {
    // The split is at the last colon, so a directory that itself holds a colon needs the name
    // spelled out: "/run/a:b:wlan1" gives "/run/a:b" and "wlan1", while "/run/a:b" gives "/run/a"
    // and "b".
    size_t colon = text.rfind(':');
    std::string dir = colon == std::string::npos ? text : text.substr(0, colon);
    std::string name = colon == std::string::npos ? "wlan0" : text.substr(colon + 1);
    if (dir.empty())
        return "--supplicant needs the control directory, as in /run/wpa_supplicant:wlan0";
    // "/run/wpa:" ends up here with an empty name, and "/run/a:b/c" with the name "b/c", where the
    // colon belonged to the path.
    if (name.empty() || name.find('/') != std::string::npos)
        return "--supplicant: the interface name after ':' is a plain name, as in wlan0";
    // Both fields are written only after both checks have passed, so a refused value leaves the
    // options untouched.
    options->supplicant_dir = dir;
    options->supplicant_name = name;
    return "";
}

// What the README promises of the environment, where no option says otherwise.
void apply_environment(HostOptions *options) {
    const char *log = getenv("NWMNGR_LOG_FILE");
    // The option wins over the variable, and a variable set to nothing counts as unset.
    if (options->log_file.empty() && log != nullptr && log[0] != '\0')
        options->log_file = log;
    const char *dir = getenv("NWMNGR_WIFI_SOCKET_DIR");
    const char *name = getenv("NWMNGR_WIFI_SERVER_NAME");
    // split_supplicant refuses an empty directory, so a --supplicant that was accepted is sure to
    // take this branch and both variables are then ignored.
    if (!options->supplicant_dir.empty()) {
        options->supplicant_from = "--supplicant";
    } else if ((dir != nullptr && dir[0] != '\0') || (name != nullptr && name[0] != '\0')) {
        // Either variable is enough to choose a real supplicant, and the missing half gets its
        // default: with only NWMNGR_WIFI_SERVER_NAME=wlan1 the socket is wlan1 in
        // kDeviceSocketDir. When both are set, supplicant_from names the directory's variable.
        options->supplicant_dir = dir != nullptr && dir[0] != '\0' ? dir : kDeviceSocketDir;
        options->supplicant_name = name != nullptr && name[0] != '\0' ? name : "wlan0";
        options->supplicant_from =
            dir != nullptr && dir[0] != '\0' ? "NWMNGR_WIFI_SOCKET_DIR" : "NWMNGR_WIFI_SERVER_NAME";
    }
}

} // namespace

// Fills *options from the arguments and then the environment. When *exit_now comes back true the
// return value is the process's exit status, 0 after --help or --version and 2 after a usage
// error, and *options may be only partly filled; otherwise it returns 0 and the run can go on.
int parse_command_line(int argc, char **argv, HostOptions *options, bool *exit_now) {
    *exit_now = false;
    CLI::App app{
        "nwmngr-host: loads libkel_nwmngr.so as the device's host does and runs it against\n"
        "the host's framework, a simulated or real modem and test peers."};
    nwtools::add_version_flag(app, "nwmngr-host");
    // Zero is allowed because a bare command line means demo, which the last branch of the command
    // choice below relies on.
    app.require_subcommand(0, 1);
    // Options may follow the subcommand too: "nwmngr-host demo --json".
    app.fallthrough();
    OutputOptions &out = options->output;

    // A path or a device, which an empty value would silently turn into
    // the option's default.
    auto add_name = [&app](const char *option, std::string &value, const std::string &help,
                           const char *type) {
        // CLI11 keeps a reference to value and writes it during parse(), so the variable bound
        // here must still exist then; that holds for the fields of *options and for the locals of
        // this function.
        return app.add_option(option, value, help)->type_name(type)->check(not_empty());
    };
    add_name("--library", options->library,
             "path of libkel_nwmngr.so (default: the build tree's, else the installed one)",
             "FILE");
    // The option's handle is kept so that --reopen can require it: --reopen without --modem is a
    // parse error.
    CLI::Option *modem = add_name(
        "--modem", options->modem_device,
        "serial device or pseudo-terminal of an AT modem, in place of the simulated one", "DEVICE");
    app.add_flag("--reopen", options->modem_reopen,
                 "when the --modem line hangs up, wait for DEVICE to come back (as a USB modem "
                 "re-enumerates) instead of ending the run")
        ->needs(modem);
    // Held as one text here, since DIR[:NAME] fills two fields; split_supplicant takes it apart
    // after the parse.
    std::string supplicant;
    add_name("--supplicant", supplicant,
             "the real supplicant's control socket NAME (default wlan0) in DIR, in place of the "
             "built-in peer (as wpa_cli -p DIR -i NAME)",
             "DIR[:NAME]");
    add_name("--properties", options->properties_file,
             "system properties to load, in build.prop form", "FILE");
    add_name("--log", options->log_file,
             "also append the Android log lines to FILE, in logcat form (default: "
             "$NWMNGR_LOG_FILE)",
             "FILE");
    app.add_option("--chart", options->chart_file,
                   "write a message-sequence chart of the run to FILE.html or FILE.svg")
        ->type_name("FILE")
        ->check(
            [](const std::string &f) {
                auto ends = [&](const char *ext) {
                    std::string e = ext;
                    // The strict comparison refuses a bare ".svg", which has no name before the
                    // extension. Case counts, so "run.SVG" is refused too.
                    return f.size() > e.size() && f.compare(f.size() - e.size(), e.size(), e) == 0;
                };
                return ends(".html") || ends(".svg") ? std::string()
                                                     : std::string("the chart's file name ends "
                                                                   "in .html or .svg");
            },
            "");
    add_name("--capture", options->capture_file,
             "write the modem's side of the run to FILE in the plain capture form, which "
             "replay reads",
             "FILE");
    app.add_flag("--json", out.json, "print one JSON object per event and log line");
    std::string logcat_form;
    app.add_option("-v,--logcat-format", logcat_form,
                   "print the log lines as logcat -v FORMAT does: " + logcat_form_names() +
                       " (default: the timeline's own form, on its clock)")
        ->type_name("FORMAT")
        ->check(
            [](const std::string &name) {
                return logcat_form_named(name)
                           ? std::string()
                           : "not a logcat format: " + name + " (" + logcat_form_names() + ")";
            },
            "");
    bool no_at = false, no_log = false;
    app.add_flag("--no-at", no_at, "leave the AT command exchanges (101/102) out of the timeline");
    app.add_flag("--no-log", no_log, "leave the log lines out of the timeline");
    // Given its value before the option is added, because capture_default_str() copies the current
    // value into the help text. The "V" goes through to_level like a typed level when the option
    // is absent.
    std::string level = "V";
    app.add_option("--log-level", level,
                   "show log lines of this priority and above: V D I W E F (as logcat)")
        ->type_name("LEVEL")
        ->capture_default_str();
    app.add_option("--tag", out.tags, "show only log lines of this tag (repeatable)")
        ->type_name("TAG")
        ->check(not_empty("an empty tag would hide every log line"));
    // Names are collected as text and turned into task numbers after the parse, where an unknown
    // one can be reported by name.
    std::vector<std::string> tasks;
    app.add_option("--task", tasks,
                   "show only events from or to this task, by name or number (repeatable)")
        ->type_name("TASK")
        ->check(not_empty("an empty task name would hide every event"));
    std::string color = "auto";
    app.add_option("--color", color,
                   "colour the text timeline: auto (on a terminal), always, never")
        ->type_name("WHEN")
        ->check(quiet(CLI::IsMember({"auto", "always", "never"})))
        ->capture_default_str();
    // Kept as text because the option takes either a number or the word "max", which a numeric
    // option would reject.
    std::string speed_text;
    const CLI::Validator speed_range = quiet(CLI::Range(kMinReplaySpeed, kMaxReplaySpeed));
    CLI::Option *speed =
        app.add_option("--speed", speed_text,
                       "replay: play at FACTOR times the recorded pace, " +
                           limit_text(kMinReplaySpeed) + " to " + limit_text(kMaxReplaySpeed) +
                           ", or max: each code as soon as the entity takes it (default: each "
                           "code once the entity is idle from the one before)")
            ->type_name("FACTOR")
            ->check(CLI::Validator(
                [speed_range](std::string &text) {
                    // "max" has to be let through before the range check, which accepts only
                    // numbers. The lambda holds its own copy of speed_range.
                    return text == "max" ? std::string() : speed_range(text);
                },
                ""));
    CLI::Option *max_gap =
        app.add_option("--max-gap", options->replay_max_gap_s,
                       "replay with --speed: a recorded pause longer than SECONDS is played as "
                       "SECONDS long, " +
                           limit_text(kMinReplayMaxGap) + " to " + limit_text(kMaxReplayMaxGap))
            ->type_name("SECONDS")
            ->check(quiet(CLI::Range(kMinReplayMaxGap, kMaxReplayMaxGap)))
            ->capture_default_str();
    CLI::Option *log_format =
        app.add_option("--log-format", options->log_format,
                       "replay: read LOG as this form: " + log_form_names() +
                           " (default: the form is detected, and the replay says which)")
            ->type_name("NAME")
            ->check(
                [](const std::string &name) {
                    const LogForm *f = find_log_form(name);
                    // A form that exists but has no recognize function is refused just like an
                    // unknown name.
                    return f != nullptr && f->recognize != nullptr
                               ? std::string()
                               : "no form '" + name + "' (" + log_form_names() + ")";
                },
                "");
    CLI::Option *command_pattern =
        add_name("--command-pattern", options->command_pattern,
                 "replay: LOG's lines the host sent match this POSIX extended regular expression; "
                 "its first group is the command",
                 "REGEX");
    CLI::Option *modem_pattern = add_name(
        "--modem-pattern", options->modem_pattern,
        "replay: LOG's lines the modem sent match this; its first group is the line", "REGEX");
    CLI::Option *format_file = add_name(
        "--log-format-file", options->log_format_file,
        "replay: the two patterns from FILE ('command = REGEX', 'modem = REGEX', 'name = TEXT')",
        "FILE");
    const std::string ms_range = " (1 to " + std::to_string(kMaxTimeoutMs) + ")";
    app.add_option("--timeout", options->timeout_ms,
                   "milliseconds a wait or expect step waits" + ms_range)
        ->type_name("MS")
        ->check(quiet(CLI::Range(1, kMaxTimeoutMs)))
        ->capture_default_str();
    app.add_option("--modem-timeout", options->modem_timeout_ms,
                   "milliseconds a command on the --modem device may take" + ms_range)
        ->type_name("MS")
        ->check(quiet(CLI::Range(1, kMaxTimeoutMs)))
        ->capture_default_str();

    const DocumentPaths docs = document_paths();
    app.footer(
        "Exit status: 0 when every step held and no event leaked, 1 when a step failed, an event\n"
        "leaked, the --modem line hung up (unless expect-hangup or --reopen) or a replayed log\n"
        "had unreadable lines, 2 when the run could not start (usage, a bad scenario line, the\n"
        "library, the modem, the supplicant) or its output or log file could not be written.\n"
        "Failures are printed last, on standard error too.\n"
        "Options may stand before or after the subcommand: nwmngr-host demo --json.\n"
        "The scenario and capture formats are described in " +
        docs.scenarios_reference + ",\nwith sample scenarios and logs in " + docs.samples + ".");

    // A CLI11 subcommand inherits the fallthrough setting when it is created, so app.fallthrough()
    // must stay ahead of these calls for options to be accepted after the subcommand.
    CLI::App *version = app.add_subcommand("version", "start the entity, log its version, stop it");
    CLI::App *demo = app.add_subcommand("demo", "run the built-in scenario (the default)");
    CLI::App *run = app.add_subcommand("run", "run a scenario file");
    run->add_option("FILE", options->scenario_file, "scenario file, - for standard input")
        ->required();
    CLI::App *replay = app.add_subcommand(
        "replay", "play the modem's side of a recorded AT exchange to the entity");
    replay
        ->add_option("LOG", options->replay_log,
                     "a modem log (logcat, a bugreport, ModemManager's, a terminal's and others: "
                     "--log-format), - for standard input")
        ->required();
    // Bound to the same field as run's FILE; the two cannot collide, since at most one subcommand
    // is accepted. Here it is optional and comes second, after LOG.
    replay->add_option("FILE", options->scenario_file,
                       "a scenario run beside the log (requests, expectations)");

    CLI::App *print_demo = app.add_subcommand(
        "print-demo", "print the built-in scenario's text, a starting point for files");

    // The checks after parse() stay inside the try block so that their ValidationError is printed
    // and given its status in the same way as the parser's own errors.
    try {
        app.parse(argc, argv);
        std::string why = to_level(level, &out.min_log_level);
        if (why.empty() && !supplicant.empty())
            why = split_supplicant(supplicant, options);
        // The loop stops at the first unknown task; the names before it have already been added to
        // out.tasks.
        for (size_t i = 0; i < tasks.size() && why.empty(); ++i) {
            if (auto id = task_by_name(tasks[i]))
                out.tasks.push_back(*id);
            else
                why = "--task: unknown task '" + tasks[i] + "' (a number or HOST, NWMNGR, ...)";
        }
        // True for demo, run and replay, and also when no subcommand was given, since that means
        // demo.
        const bool runs = !version->parsed() && !print_demo->parsed();
        // Each check from here on is guarded by why.empty(), so the first problem found is the one
        // reported and a later check cannot overwrite it.
        if (why.empty() && !runs && !options->chart_file.empty())
            why = "--chart charts a run: demo, run or replay";
        if (why.empty() && out.json && !logcat_form.empty())
            why = "--json and --logcat-format print the log lines in two forms: choose one";
        // count() tells whether the user typed the option, which a value equal to its default
        // could not show.
        if (why.empty() && speed->count() > 0 && !replay->parsed())
            why = "--speed paces a replay: replay LOG";
        if (why.empty() && max_gap->count() > 0 && speed->count() == 0)
            why = "--max-gap caps the pauses of a replay at --speed";
        // The check before this one has already dealt with a missing --speed, so here the pace was
        // given but is "max", where recorded pauses are not played and there is nothing to cap.
        if (why.empty() && max_gap->count() > 0 && speed_text == "max")
            why = "--max-gap caps the pauses of a replay at a --speed factor; --speed max makes "
                  "none";
        if (why.empty() && !runs && !options->capture_file.empty())
            why = "--capture records a run: demo, run or replay";
        for (const CLI::Option *o : {log_format, command_pattern, modem_pattern, format_file})
            if (why.empty() && o->count() > 0 && !replay->parsed())
                why = o->get_name() + " tells how a replay's log reads: replay LOG";
        if (!why.empty())
            throw CLI::ValidationError(why);
    } catch (const CLI::ParseError &e) {
        *exit_now = true;
        // Help and version requests arrive here as exceptions too, so *exit_now is set for them as
        // well as for errors; the helper tells them apart by their exit code.
        return nwtools::exit_after_parse_error(app, e, "nwmngr-host");
    }
    out.logcat_form = logcat_form_named(logcat_form);
    // Without --speed neither branch runs and replay_speed keeps the value it came in with. A
    // number has already passed speed_range during the parse, so the conversion's result is not
    // tested again.
    if (speed_text == "max")
        options->replay_speed = kReplaySpeedMax;
    else if (!speed_text.empty())
        CLI::detail::lexical_cast(speed_text, options->replay_speed);
    out.show_at = !no_at;
    out.show_log = !no_log;
    out.color = color == "always"  ? ColorMode::always
                : color == "never" ? ColorMode::never
                                   : ColorMode::automatic;
    // The last branch covers both an explicit demo and no subcommand at all, which is why the demo
    // handle itself is never asked.
    if (version->parsed())
        options->command = Command::version;
    else if (run->parsed())
        options->command = Command::run;
    else if (replay->parsed())
        options->command = Command::replay;
    else if (print_demo->parsed())
        options->command = Command::print_demo;
    else
        options->command = Command::demo;
    (void)demo;
    // Has to follow the parse and split_supplicant: it looks at whether log_file and
    // supplicant_dir are still empty to decide if a variable may fill them.
    apply_environment(options);
    return 0;
}

} // namespace nwhost
