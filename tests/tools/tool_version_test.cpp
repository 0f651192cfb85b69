// Both programs' version and usage conventions, as a user or a script meets
// them: the project's version from --version, help on standard output with
// status 0, a usage error named after the program with status 2.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

struct Tool {
    const char *name;
    const char *path;
};

constexpr Tool kTools[] = {{"nwmngr-host", NWMNGR_HOST_PATH},
                           {"nwmngr-simmodem", NWMNGR_SIMMODEM_PATH}};

TEST(ToolConventions, VersionHelpAndUsageErrors) {
    for (const Tool &tool : kTools) {
        SCOPED_TRACE(tool.name);
        ProcessResult version = run_process({tool.path, "--version"});
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, std::string(tool.name) + " " + NWMNGR_PROJECT_VERSION + "\n");

        ProcessResult help = run_process({tool.path, "--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        for (const auto &[arg, message] : {std::pair{"--bogus", "unknown option '--bogus'"},
                                           std::pair{"stray", "unexpected argument 'stray'"}}) {
            ProcessResult bad = run_process({tool.path, arg});
            EXPECT_EQ(bad.exit_code, 2) << arg;
            EXPECT_EQ(bad.out, "") << arg;
            EXPECT_EQ(bad.err, std::string(tool.name) + ": " + message +
                                   "\nRun with --help for more information.\n");
        }
    }
}

// The library logs the version the project and the tools carry.
TEST(ToolConventions, TheLibraryLogsTheProjectVersion) {
    ProcessResult r = run_process({NWMNGR_HOST_PATH, "version"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("NWMNGR Version : ") + NWMNGR_PROJECT_VERSION + "("),
              std::string::npos)
        << r.out;
}

TEST(ToolConventions, SimModemTtyOptionWantsAPath) {
    ProcessResult r = run_process({NWMNGR_SIMMODEM_PATH, "--tty"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("nwmngr-simmodem: --tty"), std::string::npos) << r.err;
}

} // namespace
} // namespace nwmngr_test
