// What the command lines of nwmngr-host and nwmngr-simmodem have in common:
// "--version" prints the program's name and the project's version, help
// goes to standard output with status 0, and a usage error is one line on
// standard error named after the program, a pointer to --help, status 2.
#pragma once

#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>

#ifndef NWMNGR_PROJECT_VERSION
#error "NWMNGR_PROJECT_VERSION comes from the build (the nwmngr_version target)"
#endif

namespace nwtools {

inline void add_version_flag(CLI::App &app, const char *program) {
    app.set_version_flag("--version", std::string(program) + " " + NWMNGR_PROJECT_VERSION,
                         "print the version and exit");
}

// The exit status after a parse that threw: 0 for --help and --version
// (printed here), 2 for a usage error.
inline int exit_after_parse_error(CLI::App &app, const CLI::ParseError &e, const char *program) {
    if (e.get_exit_code() == 0)
        return app.exit(e);
    std::string message = e.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr) {
        std::vector<std::string> extras = app.remaining(true);
        if (!extras.empty())
            message =
                (extras.front().rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") +
                extras.front() + "'";
    }
    fprintf(stderr, "%s: %s\nRun with --help for more information.\n", program, message.c_str());
    return 2;
}

} // namespace nwtools
