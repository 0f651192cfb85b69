// The property store stand-in: property_get as libcutils has it, the
// device's limits on values and names, and build.prop loading.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/tafe.h"
#include "platform/cutils/property_host.h"

namespace nwmngr_test {
namespace {

namespace fs = std::filesystem;

// Exercises the property store through its C calls: set, get, clear and file load. The store is
// shared by the whole process, so the fixture empties it before and after each test and gives each
// one a temporary directory for the files it loads. Tests write with property_set or
// property_load_file, then read back mostly through a helper that wraps property_get in a guarded
// buffer. Refusals are checked by return code and by reading what the store still holds.
class PropertyStore : public ::testing::Test {
  protected:
    // Clearing first matters because values set by other code in the process would otherwise make
    // the "unset" checks fail.
    void SetUp() override {
        property_clear_all();
        std::string tmpl = (fs::temp_directory_path() / "property_host_test.XXXXXX").string();
        // mkdtemp rewrites the six X's in place, so it needs the string's own writable buffer. If
        // it fails, the assertion leaves SetUp with dir_ still empty and gtest skips the test
        // body.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        property_clear_all();
        std::error_code ec;
        // The error_code overload reports a failed removal in ec and does not throw out of
        // TearDown.
        fs::remove_all(dir_, ec);
    }

    // property_get into a buffer of guard bytes, so a missing terminator or
    // a write past PROPERTY_VALUE_MAX shows.
    struct Got {
        int len;
        std::string value;
        // False if a byte from PROPERTY_VALUE_MAX on was changed, or if the byte at the returned
        // length is not zero.
        bool guard_intact;
    };
    static Got get(const char *key, const char *def) {
        char buf[PROPERTY_VALUE_MAX + 8];
        // The fill must not be zero: a zeroed buffer would supply the terminator that property_get
        // forgot.
        memset(buf, 0xFF, sizeof buf);
        const int len = property_get(key, buf, def);
        bool intact = true;
        for (size_t i = PROPERTY_VALUE_MAX; i < sizeof buf; i++)
            intact = intact && static_cast<unsigned char>(buf[i]) == 0xFF;
        // The range checks come first, so that buf[len] is read only for a length inside the value
        // area; a negative length would index before the buffer.
        if (len >= 0 && static_cast<size_t>(len) < PROPERTY_VALUE_MAX && buf[len] != '\0')
            intact = false;
        // The string is built from the returned length and not from the terminator, so a wrong
        // length also shows up as a wrong value.
        return {len, len >= 0 ? std::string(buf, len) : std::string(), intact};
    }

    // Binary mode keeps "\r\n" as written. The temporary stream is closed at the end of its
    // statement, so the file is complete before its path is returned; a second call with the same
    // name replaces the file.
    std::string write_file(const char *name, const std::string &text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path dir_;
};

TEST_F(PropertyStore, GetGivesTheValueOrTheDefault) {
    Got g = get("ro.ruv_epdg_support", "0");
    EXPECT_EQ(g.len, 1);
    EXPECT_EQ(g.value, "0");
    EXPECT_TRUE(g.guard_intact);
    // A null default counts as an empty one: length 0, and the buffer is still terminated, which
    // guard_intact checks.
    g = get("ro.ruv_epdg_support", nullptr);
    EXPECT_EQ(g.len, 0);
    EXPECT_EQ(g.value, "");
    EXPECT_TRUE(g.guard_intact);

    ASSERT_EQ(property_set("ro.ruv_epdg_support", "1"), 0);
    g = get("ro.ruv_epdg_support", "0");
    EXPECT_EQ(g.len, 1);
    EXPECT_EQ(g.value, "1");
    g = get(nullptr, "dflt");
    EXPECT_EQ(g.value, "dflt");
    // Without a buffer the call fails even though the property is set at this point.
    EXPECT_EQ(property_get("ro.ruv_epdg_support", nullptr, "0"), -1);

    // A default that does not fit is cut as libcutils cuts it.
    const std::string long_default(200, 'd');
    g = get("unset.key", long_default.c_str());
    EXPECT_EQ(g.len, PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(g.value, std::string(PROPERTY_VALUE_MAX - 1, 'd'));
    EXPECT_TRUE(g.guard_intact);
}

TEST_F(PropertyStore, ValuesMustFitWithTheirZero) {
    // The limit includes the terminator: 91 characters and a zero fill the 92 bytes, while 92
    // characters leave no room for it.
    const std::string fits(PROPERTY_VALUE_MAX - 1, 'v'), too_long(PROPERTY_VALUE_MAX, 'w');
    ASSERT_EQ(property_set("persist.radio.sim.sbp", fits.c_str()), 0);
    Got g = get("persist.radio.sim.sbp", "");
    EXPECT_EQ(g.len, 91);
    EXPECT_EQ(g.value, fits);
    EXPECT_TRUE(g.guard_intact);

    EXPECT_EQ(property_set("persist.radio.sim.sbp", too_long.c_str()), -1);
    EXPECT_EQ(get("persist.radio.sim.sbp", "").value, fits) << "a refused value keeps the old one";
}

TEST_F(PropertyStore, EmptyOrNullValueUnsets) {
    ASSERT_EQ(property_set("ro.operator.optr", "OP07"), 0);
    // Setting an empty value succeeds and removes the property, so the next read falls back to its
    // default; a stored empty value cannot be told from an unset one.
    ASSERT_EQ(property_set("ro.operator.optr", ""), 0);
    EXPECT_EQ(get("ro.operator.optr", "none").value, "none");
    ASSERT_EQ(property_set("ro.operator.optr", "OP07"), 0);
    ASSERT_EQ(property_set("ro.operator.optr", nullptr), 0);
    EXPECT_EQ(get("ro.operator.optr", "none").value, "none");
}

TEST_F(PropertyStore, NamesFollowTheDevicesRules) {
    for (const char *good :
         {"a", "ro.x", "persist.radio.ruv_dsbp_support", "vendor.a-b@c:d", "A.B_9"})
        EXPECT_EQ(property_set(good, "1"), 0) << good;
    // One character more than the longest accepted name, which the last line of this test sets
    // with 255.
    const std::string too_long(256, 'k');
    for (const char *bad : {"", ".a", "a.", "a..b", "a b", "a=b", "a\nb", "a/b", too_long.c_str()})
        EXPECT_EQ(property_set(bad, "1"), -1) << bad;
    EXPECT_EQ(property_set(nullptr, "1"), -1);
    EXPECT_EQ(property_set(std::string(255, 'k').c_str(), "1"), 0);
}

TEST_F(PropertyStore, LoadsBuildPropForm) {
    // Ten lines, of which two comments and one blank are skipped, leaving the seven that the
    // loader counts. The repeated key counts twice and the empty value counts too.
    const std::string path = write_file("build.prop", "# begin build properties\n"
                                                      "\n"
                                                      "ro.ruv_epdg_support=1\n"
                                                      "   ro.operator.optr  =  OP07  \r\n"
                                                      "\t# indented comment\n"
                                                      "persist.radio.sim.sbp=5\n"
                                                      "ro.ruv_md_sbp_custom_value=a=b#c\n"
                                                      "persist.radio.sim.sbp=8\n"
                                                      "ro.cleared=\n"
                                                      "last.line.without.newline=z");
    // Set beforehand so that the file's "ro.cleared=" line has something to remove.
    ASSERT_EQ(property_set("ro.cleared", "was set"), 0);
    int bad_line = -1;
    EXPECT_EQ(property_load_file(path.c_str(), &bad_line), 7) << "one for each key=value line";
    EXPECT_EQ(bad_line, 0);
    EXPECT_EQ(get("ro.ruv_epdg_support", "").value, "1");
    EXPECT_EQ(get("ro.operator.optr", "").value, "OP07");
    EXPECT_EQ(get("persist.radio.sim.sbp", "").value, "8") << "later lines win";
    // The line is split at its first '=', and a '#' starts a comment only at the beginning of a
    // line, so both stay in the value.
    EXPECT_EQ(get("ro.ruv_md_sbp_custom_value", "").value, "a=b#c");
    EXPECT_EQ(get("ro.cleared", "unset").value, "unset");
    EXPECT_EQ(get("last.line.without.newline", "").value, "z");
}

TEST_F(PropertyStore, MalformedFileNamesItsLineAndSetsNothing) {
    const struct {
        const char *what;
        std::string text;
        int line;
    } cases[] = {
        {"no '='", "a.b=1\n# ok\n\njust words\nc.d=2\n", 4},
        {"empty key", "a.b=1\n = 2\n", 2},
        {"illegal key", "a.b=1\nx y=2\n", 2},
        {"value too long", "a.b=1\nc.d=" + std::string(PROPERTY_VALUE_MAX, 'v') + "\n", 2},
    };
    for (const auto &c : cases) {
        property_clear_all();
        const std::string path = write_file("bad.prop", c.text);
        int bad_line = -1;
        EXPECT_EQ(property_load_file(path.c_str(), &bad_line), -1) << c.what;
        EXPECT_EQ(bad_line, c.line) << c.what;
        EXPECT_EQ(get("a.b", "unset").value, "unset") << c.what << ": nothing of a bad file is set";
    }
    int bad_line = -1;
    EXPECT_EQ(property_load_file((dir_ / "missing.prop").c_str(), &bad_line), -1);
    EXPECT_EQ(bad_line, 0);
    EXPECT_EQ(property_load_file(nullptr, nullptr), -1);
    EXPECT_EQ(property_load_file(write_file("empty.prop", "").c_str(), nullptr), 0);
}

// A file saved on any system: "\n", "\r\n", a lone "\r" and a mix of them
// each end a line, and "\r\n" counts once in the line numbers.
TEST_F(PropertyStore, EveryLineEndEndsALine) {
    const std::vector<std::string> mixed = {"\r", "\r\n", "\n"};
    for (const std::string style : {"\n", "\r\n", "\r", "mixed"}) {
        auto joined = [&](const std::vector<std::string> &lines) {
            std::string text;
            for (size_t i = 0; i < lines.size(); ++i)
                text += lines[i] + (style == "mixed" ? mixed[i % mixed.size()] : style);
            return text;
        };
        property_clear_all();
        const std::string good = joined({"ro.a=1", "# c", "", "ro.b=2"});
        EXPECT_EQ(property_load_file(write_file("ends.prop", good).c_str(), nullptr), 2) << style;
        EXPECT_EQ(get("ro.a", "unset").value, "1") << style;
        EXPECT_EQ(get("ro.b", "unset").value, "2") << style;

        const std::string bad = joined({"ro.a=1", "", "no equals"});
        int bad_line = -1;
        EXPECT_EQ(property_load_file(write_file("bad.prop", bad).c_str(), &bad_line), -1);
        EXPECT_EQ(bad_line, 3) << style;
    }
}

// Each thread has its own key and must read back exactly what it just wrote, whatever the others
// do. All of them also write shared.key, whose value can change between any two calls, so those
// results are not checked.
TEST_F(PropertyStore, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            // Appended: GCC 12 takes "t" + a temporary string for an
            // overlapping copy (-Wrestrict at -O2).
            std::string key = "t";
            key += std::to_string(t) + ".key";
            for (int i = 0; i < 2000; i++) {
                const std::string value = std::to_string(i);
                EXPECT_EQ(property_set(key.c_str(), value.c_str()), 0);
                char buf[PROPERTY_VALUE_MAX];
                EXPECT_EQ(property_get(key.c_str(), buf, ""), static_cast<int>(value.size()));
                EXPECT_EQ(value, buf);
                property_get("shared.key", buf, "");
                property_set("shared.key", value.c_str());
            }
        });
    for (std::thread &th : threads)
        th.join();
}

} // namespace
} // namespace nwmngr_test
