// The demo's chart in headless Chromium (Debian's chromium, found on PATH
// or named by NWMNGR_CHROMIUM): it loads without a console message and
// shows an arrow for every event of the run, and the SVG form is a picture
// of the same events.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

std::string find_chromium() {
    if (const char *set = getenv("NWMNGR_CHROMIUM"); set != nullptr && set[0] != '\0')
        return set;
    std::stringstream dirs(getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char *name : {"chromium", "chromium-browser"})
            if (access((dir + "/" + name).c_str(), X_OK) == 0)
                return dir + "/" + name;
    return "";
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

TEST(Chart, TheDemosChartLoadsInChromiumAndShowsEveryEvent) {
    const std::string chromium = find_chromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (Debian package chromium)";
    TempDir dir;
    const std::string html = dir.path() + "/demo.html", svg = dir.path() + "/demo.svg";
    ProcessResult run = run_process({NWMNGR_HOST_PATH, "--json", "--chart", html, "demo"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<size_t> seqs;
    for (const json &j : json_lines(run.out))
        if (j["type"] == "event")
            seqs.push_back(j["seq"]);
    ASSERT_GT(seqs.size(), 50u);

    // The flags this machine's closed network needs; no sandbox only for
    // root, whom Chromium refuses otherwise.
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + dir.path() + "/profile",
                                     "--enable-logging=stderr",
                                     "--v=0"};
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    args.insert(args.end(), {"--dump-dom", "file://" + html});
    ProcessSetup native;
    native.native = true;
    ProcessResult page = run_process(args, native, std::chrono::seconds(120));
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.err.find(":CONSOLE"), std::string::npos) << page.err;
    // The page's script counts the arrows it laid out once loaded.
    EXPECT_NE(page.out.find("data-events-shown=\"" + std::to_string(seqs.size()) + "\""),
              std::string::npos)
        << page.out.substr(0, 2000);
    for (size_t seq : seqs)
        EXPECT_NE(page.out.find("data-seq=\"" + std::to_string(seq) + "\""), std::string::npos)
            << "event #" << seq;
    EXPECT_EQ(count(page.out, "class=\"row event task"), seqs.size());
    for (const char *lane : {">HOST<", ">NWMNGR<", ">NWMNGR_CELL_INFO<", ">MDMNGR5<", ">LISTENER<",
                             ">EPDGA<", ">RU<", ">SUPPLICANT<"})
        EXPECT_NE(page.out.find(lane), std::string::npos) << lane;
    // The probe's exchange with the supplicant, from its log lines.
    EXPECT_NE(page.out.find("BSS answer"), std::string::npos);

    ProcessResult pic = run_process({NWMNGR_HOST_PATH, "--chart", svg, "demo"});
    ASSERT_EQ(pic.exit_code, 0) << pic.err;
    const std::string picture = read_file(svg);
    EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
    EXPECT_EQ(count(picture, "class=\"row event task"), seqs.size());
    EXPECT_EQ(picture.find("<script"), std::string::npos) << "a picture, without a script";
}

} // namespace
} // namespace nwmngr_test
