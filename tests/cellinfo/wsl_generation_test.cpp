// The probe end to end against the supplicant test peer: band and elements
// decide the generation written to rat_type.
#include <stdio.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_log.h"
#include "cellinfo/wifi_generation.h"
#include "entity/nwmngr.h"
#include "platform/cutils/property_host.h"
#include "platform/peers/wpa_sample_aps.h"
#include "platform/peers/wpa_test_peer.h"
#include "tests/supplicant/wsl_test_env.h"

namespace {

// Element identifiers as they stand in a beacon. The raw replies further down write the same ones
// in hex: 42 is 2a and 45 is 2d.
constexpr uint8_t kErp = 42, kHt = 45, kVht = 191;

// Builds the byte string that follows ie= in a reply: identifier, length, content, element after
// element. With kErp alone it yields 00 04 74 65 73 74 2a 02 01 02. With an empty list the SSID
// element still stands there, so the cases without ERP, HT or VHT search a list that is not empty.
std::vector<uint8_t> elements(std::initializer_list<uint8_t> ids) {
    // Each with a little content, and an SSID element first as in beacons.
    std::vector<uint8_t> out = {0, 4, 't', 'e', 's', 't'};
    for (uint8_t id : ids) {
        out.push_back(id);
        // The length must equal the number of content bytes pushed below. Were it larger or
        // smaller, a walk over the list would land inside an element and take content for an
        // identifier.
        out.push_back(2);
        out.push_back(0x01);
        out.push_back(0x02);
    }
    return out;
}

// One access point and the verdict expected for it. A case fills either freq and ies or raw_reply;
// the second form can express replies that a well-formed element list cannot, such as an empty
// freq= or an element cut short.
struct generation_case {
    const char *name;
    int32_t freq;
    std::vector<uint8_t> ies;
    std::string raw_reply; // instead of freq and ies, when set
    int32_t rat;
    // The log text up to, but without, the opening bracket that follows it in the log; the tests
    // append that bracket themselves.
    const char *message;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type. With it a failing case is reported by name instead of as a dump of bytes.
void PrintTo(const generation_case &c, std::ostream *os) {
    *os << c.name;
}

} // namespace

// The type belongs to the global namespace, so its printer has to as well; that is why the unnamed
// namespace is closed above and opened again below.
void PrintTo(const wpa_sample_ap &ap, std::ostream *os) {
    *os << ap.name;
}

namespace {

// The b and g texts lack the "is" that the others have, and the tests match them literally, so do
// not even them out. This one is also the beginning of the ac and ax texts; only the bracket
// appended at the comparison tells them apart.
constexpr const char *k11a = "rat type is IMC_RAT_TYPE_802_11a";
constexpr const char *k11b = "rat type IMC_RAT_TYPE_802_11b";
constexpr const char *k11g = "rat type IMC_RAT_TYPE_802_11g";
constexpr const char *k11n = "rat type is IMC_RAT_TYPE_802_11n";
constexpr const char *k11ac = "rat type is IMC_RAT_TYPE_802_11ac";

class Generation : public wsl_test::WslDirTest,
                   public ::testing::WithParamInterface<generation_case> {};

// The peer stands in for the supplicant on the socket path and knows one access point. The probe
// is asked for that same BSSID, and its result is read in three places: the return value, the
// global rat_type and the log.
TEST_P(Generation, BandAndElementsDecideRatType) {
    const generation_case &c = GetParam();
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    const char *bssid = "02:00:00:00:01:00";
    // c.raw_reply is empty in most cases, and then the answer comes from the frequency and the
    // elements.
    peer.add_bss({bssid, c.freq, c.ies, "nwmngr-test", c.raw_reply});
    mark_fds();

    rat_type = -1; // so that the write shows
    // An assertion that ends the test, since after a failed probe rat_type and the log would say
    // nothing about the generation.
    ASSERT_EQ(nwmngr_wsl_get_rat_type(bssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, c.rat);
    // The message exactly, "is" included or not.
    EXPECT_EQ(log_.count(std::string("[NWMNGR] ") + c.message + "("), 1u) << log_.dump();
    // A decision is logged at debug level, whereas the parse failures at the end are expected at
    // error level.
    EXPECT_TRUE(logged_at(NWMNGR_LOG_LEVEL_DEBUG, std::string(c.message) + "(")) << log_.dump();
    // The baseline was taken with the peer already up, and the peer is still alive here, so its
    // own descriptors cancel out. A difference means the probe left one open or closed one that
    // was not its own.
    EXPECT_EQ(wsl_test::open_fd_count(), fds_before_);
}

// Up to 2484 HT gives 9, else ERP 8, else 7, and VHT has no say. From 2485 on VHT gives 10, else
// HT 9, else 6, and ERP has no say. An empty or negative frequency falls on the 2.4 GHz side. In
// the last case 2a00 is a complete ERP element of length zero, while 2d09ff announces nine bytes
// and brings one, so HT does not count and the result is 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Generation,
    ::testing::Values(generation_case{.name = "G24HtAndErpIsN",
                                      .freq = 2412,
                                      .ies = elements({kErp, kHt}),
                                      .raw_reply = "",
                                      .rat = 9,
                                      .message = k11n},
                      generation_case{.name = "G24ErpIsG",
                                      .freq = 2412,
                                      .ies = elements({kErp}),
                                      .raw_reply = "",
                                      .rat = 8,
                                      .message = k11g},
                      generation_case{.name = "G24NeitherIsB",
                                      .freq = 2412,
                                      .ies = elements({}),
                                      .raw_reply = "",
                                      .rat = 7,
                                      .message = k11b},
                      generation_case{.name = "G24VhtAloneIsB",
                                      .freq = 2437,
                                      .ies = elements({kVht}),
                                      .raw_reply = "",
                                      .rat = 7,
                                      .message = k11b},
                      generation_case{.name = "Channel14IsStill24",
                                      .freq = 2484,
                                      .ies = elements({kErp}),
                                      .raw_reply = "",
                                      .rat = 8,
                                      .message = k11g},
                      generation_case{.name = "Above2484HtIsN",
                                      .freq = 2485,
                                      .ies = elements({kHt}),
                                      .raw_reply = "",
                                      .rat = 9,
                                      .message = k11n},
                      generation_case{.name = "Above2484ErpIsA",
                                      .freq = 2485,
                                      .ies = elements({kErp}),
                                      .raw_reply = "",
                                      .rat = 6,
                                      .message = k11a},
                      generation_case{.name = "G5VhtAndHtIsAc",
                                      .freq = 5180,
                                      .ies = elements({kHt, kVht}),
                                      .raw_reply = "",
                                      .rat = 10,
                                      .message = k11ac},
                      generation_case{.name = "G5HtIsN",
                                      .freq = 5180,
                                      .ies = elements({kHt}),
                                      .raw_reply = "",
                                      .rat = 9,
                                      .message = k11n},
                      generation_case{.name = "G5NeitherIsA",
                                      .freq = 5180,
                                      .ies = elements({}),
                                      .raw_reply = "",
                                      .rat = 6,
                                      .message = k11a},
                      generation_case{.name = "NegativeFrequencyIs24",
                                      .freq = -2412,
                                      .ies = elements({kErp}),
                                      .raw_reply = "",
                                      .rat = 8,
                                      .message = k11g},
                      generation_case{.name = "FrequencyWithoutDigitsIs24",
                                      .freq = 0,
                                      .ies = {},
                                      .raw_reply = "freq=\nie=2a00\n",
                                      .rat = 8,
                                      .message = k11g},
                      generation_case{.name = "NoDigitsAfterIe24",
                                      .freq = 0,
                                      .ies = {},
                                      .raw_reply = "freq=2412\nie=\nflags=[ESS]\n",
                                      .rat = 7,
                                      .message = k11b},
                      generation_case{.name = "NoDigitsAfterIe5",
                                      .freq = 0,
                                      .ies = {},
                                      .raw_reply = "freq=5180\nie=\n",
                                      .rat = 6,
                                      .message = k11a},
                      // HT behind a cut element is out of reach; ERP before it is not.
                      generation_case{.name = "HtBehindCutElement",
                                      .freq = 0,
                                      .ies = {},
                                      .raw_reply = "freq=2412\nie=2a002d09ff\n",
                                      .rat = 8,
                                      .message = k11g}),
    [](const auto &info) { return std::string(info.param.name); });

// With persist.nwmngr.wifi_ax_be_support on, EHT Capabilities (255/108)
// gives 802.11be and HE Capabilities (255/35) or the 6 GHz band 802.11ax,
// before the rules above; off, the same access points are what they were.
constexpr uint8_t kHeCapabilities = 35, kHeOperation = 36, kEhtCapabilities = 108;
constexpr const char *k11ax = "rat type is IMC_RAT_TYPE_802_11ax";
constexpr const char *k11be = "rat type is IMC_RAT_TYPE_802_11be";

// An extension element: 255, its length, its extension identifier, content.
std::vector<uint8_t> ext(uint8_t ext_id) {
    // The length counts the extension identifier as well as the two content bytes, hence 3. For HE
    // Capabilities the result is ff 03 23 01 02.
    return {255, 3, ext_id, 0x01, 0x02};
}

// Strings the parts together without checking them, so a case can also pass in fragments such as
// {255, 9, 35, 1}, whose length runs past the end of the list. Order is kept, which the cases with
// EHT before HE rely on.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One access point with two verdicts, as each case runs once with the setting on and once with it
// off. Where both are equal, the setting must make no difference to that access point.
struct newer_case {
    const char *name;
    int32_t freq;
    std::vector<uint8_t> ies;
    int32_t rat_on;
    const char *message_on;
    int32_t rat_off;
    const char *message_off;
};
void PrintTo(const newer_case &c, std::ostream *os) {
    *os << c.name;
}

// A probe under the setting, which is cleared with every other property
// afterwards.
class WithSetting : public wsl_test::WslDirTest {
  protected:
    // This override replaces the base class's TearDown, so it has to call it, or the fixture's own
    // cleaning up would be skipped. Clearing the properties keeps a setting made in one test from
    // deciding the next.
    void TearDown() override {
        property_clear_all();
        WslDirTest::TearDown();
    }
};

// The parameter is a pair, the case and whether the setting is on, so that the table below need
// not be written twice.
class NewerGeneration : public WithSetting,
                        public ::testing::WithParamInterface<std::tuple<newer_case, bool>> {};

TEST_P(NewerGeneration, DecidedFirstOnlyWithTheSettingOn) {
    const auto &[c, on] = GetParam();
    // The setting has to be in place before the probe runs. For off a null pointer is handed over
    // rather than "0", so an explicit "0" is not tried here.
    ASSERT_EQ(property_set("persist.nwmngr.wifi_ax_be_support", on ? "1" : nullptr), 0);
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    const char *bssid = "02:00:00:00:01:00";
    peer.add_bss({bssid, c.freq, c.ies});
    mark_fds();

    // A value that no case expects. Without it a result left by an earlier test in the same
    // process could pass for this one's.
    rat_type = -1;
    ASSERT_EQ(nwmngr_wsl_get_rat_type(bssid), 0) << log_.dump();
    const char *message = on ? c.message_on : c.message_off;
    EXPECT_EQ(rat_type, on ? c.rat_on : c.rat_off);
    // Exactly one decision line: a probe that logged the newer generation and then went on to log
    // the older one as well would be caught by the checks on the text and on rat_type together.
    EXPECT_EQ(log_.count(std::string("[NWMNGR] ") + message + "("), 1u) << log_.dump();
    // Off, not even the searches for the extension elements are made.
    if (!on) {
        // The searches for plain elements log "eid = 45(" without an extension identifier, so this
        // text appears only when an element 255 was looked for.
        EXPECT_EQ(log_.count("ext id = "), 0u) << log_.dump();
    }
    EXPECT_EQ(wsl_test::open_fd_count(), fds_before_);
}

const std::vector<uint8_t> kHe = ext(kHeCapabilities);
const std::vector<uint8_t> kEht = ext(kEhtCapabilities);
const std::vector<uint8_t> kHtElement = {kHt, 2, 0x01, 0x02};
const std::vector<uint8_t> kVhtElement = {kVht, 2, 0x01, 0x02};
// One content byte here and two in the others; the verdict rests on the element being present, not
// on what it holds.
const std::vector<uint8_t> kErpElement = {kErp, 1, 0x00};

// With the setting on, EHT gives 15 wherever it stands, then HE or 5925 to 7125 MHz gives 14, then
// the older rules apply. {255, 0} is stepped over as two bytes, so a whole HE element behind it is
// found, but a following 35 is the next element's identifier and not an extension. {0xdd, 9}
// claims nine bytes where five follow, so the HE inside is not seen and the HT before it gives 9.
// A cut EHT likewise leaves the whole HE before it valid: 14.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewerGeneration,
    ::testing::Combine(::testing::Values(
                           // Each element alone, on either band.
                           newer_case{.name = "HeAlone24",
                                      .freq = 2412,
                                      .ies = kHe,
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 7,
                                      .message_off = k11b},
                           newer_case{.name = "HeAlone5",
                                      .freq = 5180,
                                      .ies = kHe,
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "EhtAlone24",
                                      .freq = 2437,
                                      .ies = kEht,
                                      .rat_on = 15,
                                      .message_on = k11be,
                                      .rat_off = 7,
                                      .message_off = k11b},
                           newer_case{.name = "EhtAlone5",
                                      .freq = 5500,
                                      .ies = kEht,
                                      .rat_on = 15,
                                      .message_on = k11be,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           // Combined with the old ones, in beacon order.
                           newer_case{.name = "HeWithErpAndHt",
                                      .freq = 2437,
                                      .ies = join({kErpElement, kHtElement, kHe}),
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 9,
                                      .message_off = k11n},
                           newer_case{.name = "HeWithHtAndVht",
                                      .freq = 5180,
                                      .ies = join({kHtElement, kVhtElement, kHe}),
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 10,
                                      .message_off = k11ac},
                           newer_case{.name = "EhtWithAllBefore",
                                      .freq = 5180,
                                      .ies = join({kHtElement, kVhtElement, kHe, kEht}),
                                      .rat_on = 15,
                                      .message_on = k11be,
                                      .rat_off = 10,
                                      .message_off = k11ac},
                           newer_case{.name = "EhtBeforeHe",
                                      .freq = 2412,
                                      .ies = join({kEht, kHe, kHtElement}),
                                      .rat_on = 15,
                                      .message_on = k11be,
                                      .rat_off = 9,
                                      .message_off = k11n},
                           // The 6 GHz band's edges: 5925 and 7125 are in it.
                           newer_case{.name = "Below6GhzEdge",
                                      .freq = 5924,
                                      .ies = {},
                                      .rat_on = 6,
                                      .message_on = k11a,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "Below6GhzEdgeWithVht",
                                      .freq = 5924,
                                      .ies = join({kHtElement, kVhtElement}),
                                      .rat_on = 10,
                                      .message_on = k11ac,
                                      .rat_off = 10,
                                      .message_off = k11ac},
                           newer_case{.name = "Low6GhzEdge",
                                      .freq = 5925,
                                      .ies = {},
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "Top6GhzEdge",
                                      .freq = 7125,
                                      .ies = {},
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "Above6GhzEdge",
                                      .freq = 7126,
                                      .ies = {},
                                      .rat_on = 6,
                                      .message_on = k11a,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "SixGhzWithHtIsAx",
                                      .freq = 6115,
                                      .ies = kHtElement,
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 9,
                                      .message_off = k11n},
                           newer_case{.name = "SixGhzWithEhtIsBe",
                                      .freq = 6115,
                                      .ies = join({kHe, kEht}),
                                      .rat_on = 15,
                                      .message_on = k11be,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           // Damaged extension elements: nothing past them is read.
                           newer_case{.name = "OtherExtensionIsNotHe",
                                      .freq = 5180,
                                      .ies = ext(kHeOperation),
                                      .rat_on = 6,
                                      .message_on = k11a,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "LengthZeroExtensionPassed",
                                      .freq = 5180,
                                      .ies = join({{255, 0}, kHe}),
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "LengthZeroDoesNotTakeTheNextByte",
                                      .freq = 5180,
                                      .ies = join({{255, 0}, {kHeCapabilities, 2, 0, 0}}),
                                      .rat_on = 6,
                                      .message_on = k11a,
                                      .rat_off = 6,
                                      .message_off = k11a},
                           newer_case{.name = "CutHeAfterHt",
                                      .freq = 5180,
                                      .ies = join({kHtElement, {255, 9, kHeCapabilities, 1}}),
                                      .rat_on = 9,
                                      .message_on = k11n,
                                      .rat_off = 9,
                                      .message_off = k11n},
                           newer_case{.name = "HeInsideCutElement",
                                      .freq = 5180,
                                      .ies = join({kHtElement, {0xdd, 9}, kHe}),
                                      .rat_on = 9,
                                      .message_on = k11n,
                                      .rat_off = 9,
                                      .message_off = k11n},
                           newer_case{.name = "EhtCutHeWhole",
                                      .freq = 5180,
                                      .ies = join({kHe, {255, 7, kEhtCapabilities}}),
                                      .rat_on = 14,
                                      .message_on = k11ax,
                                      .rat_off = 6,
                                      .message_off = k11a}),
                       ::testing::Bool()),
    [](const auto &info) {
        // Combine yields every case name twice, and test names must be unique within a suite,
        // hence the suffix. A structured binding would not do here: its comma would split the
        // macro's arguments.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_On" : "_Off");
    });

// A plain TEST_F on a parameterised fixture has no parameter, so GetParam must not be called in it
// and the property is set by hand.
TEST_F(NewerGeneration, SearchesLogInOrderBeforeTheBand) {
    ASSERT_EQ(property_set("persist.nwmngr.wifi_ax_be_support", "1"), 0);
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    // In the 6 GHz band and without elements, so both extension searches come up empty and the
    // band alone decides.
    peer.add_bss({"02:00:00:00:01:00", 6115, {}});
    ASSERT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), 0);

    // Keeps the search and decision lines, in log order; "find eid" also matches "not find eid".
    // Each is cut to start at the tag, so that the comparisons below can be made from the
    // beginning of the string.
    std::vector<std::string> wanted;
    for (const alog_line &line : log_.lines())
        if (line.line.find("find eid") != std::string::npos ||
            line.line.find("rat type") != std::string::npos)
            wanted.push_back(line.line.substr(line.line.find("[NWMNGR] ")));
    // Three and no more: once the band has settled on 802.11ax, HT and VHT are not searched for.
    // The assertion also guards the indexing that follows.
    ASSERT_EQ(wanted.size(), 3u) << log_.dump();
    // rfind with position 0 tests whether the string begins with the text. EHT is looked for
    // before HE, which is what lets it win when both are present.
    EXPECT_EQ(wanted[0].rfind("[NWMNGR] not find eid = 255, ext id = 108(", 0), 0u) << wanted[0];
    EXPECT_EQ(wanted[1].rfind("[NWMNGR] not find eid = 255, ext id = 35(", 0), 0u) << wanted[1];
    EXPECT_EQ(wanted[2].rfind("[NWMNGR] rat type is IMC_RAT_TYPE_802_11ax(", 0), 0u) << wanted[2];
}

// The sample access points of each generation, answered as Debian's
// wpa_supplicant answers for them, with the setting off and on.
class SampleAccessPoint : public WithSetting,
                          public ::testing::WithParamInterface<std::tuple<wpa_sample_ap, bool>> {};

// The peer knows all the samples at once while the probe asks for one, so an answer taken from the
// wrong access point would show wherever the generations differ.
TEST_P(SampleAccessPoint, GenerationAsTheSettingSays) {
    const auto &[ap, on] = GetParam();
    ASSERT_EQ(property_set("persist.nwmngr.wifi_ax_be_support", on ? "1" : nullptr), 0);
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    for (const wpa_sample_ap &each : wpa_sample_access_points())
        peer.add_bss(each.bss);

    rat_type = -1;
    ASSERT_EQ(nwmngr_wsl_get_rat_type(ap.bss.bssid.c_str()), 0) << log_.dump();
    EXPECT_EQ(rat_type, on ? ap.rat_type_on : ap.rat_type_off) << ap.description;
    // The whole conversation is this one command: nothing is sent before it, after it, or a second
    // time.
    EXPECT_EQ(peer.commands(), std::vector<std::string>{"BSS " + ap.bss.bssid});
}

INSTANTIATE_TEST_SUITE_P(Generations, SampleAccessPoint,
                         ::testing::Combine(::testing::ValuesIn(wpa_sample_access_points()),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             // Both runs of a sample share its name, so the suffix keeps the test
                             // names apart.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_On" : "_Off");
                         });

class ProbeLog : public wsl_test::WslDirTest {};

// At 2412 MHz HT is searched for first and missed, then ERP is found, and only then is the
// decision logged.
TEST_F(ProbeLog, EachSearchLogsBeforeTheDecision) {
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    peer.add_bss({"02:00:00:00:01:00", 2412, elements({kErp})});
    ASSERT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), 0);

    std::vector<std::string> wanted = {"[NWMNGR] response=id=0\n", "[NWMNGR] not find eid = 45(",
                                       "[NWMNGR] find eid = 42(",
                                       "[NWMNGR] rat type IMC_RAT_TYPE_802_11g("};
    // Index of the next text still awaited. Other lines may come in between, but a text that
    // appears too early is not counted, so next reaches the end only if all appear in this order.
    size_t next = 0;
    for (const alog_line &line : log_.lines())
        if (next < wanted.size() && line.line.find(wanted[next]) != std::string::npos)
            next++;
    EXPECT_EQ(next, wanted.size())
        << "missing or out of order: " << wanted[std::min(next, wanted.size() - 1)] << "\n"
        << log_.dump();
}

// A reply that lacks a whole key, with the error expected for it. A key that is there with nothing
// after it is another matter: the cases of the first table show that it still yields a generation.
struct parse_failure_case {
    const char *name;
    std::string reply;
    const char *message;
};
void PrintTo(const parse_failure_case &c, std::ostream *os) {
    *os << c.name;
}

class ParseFailure : public wsl_test::WslDirTest,
                     public ::testing::WithParamInterface<parse_failure_case> {};

TEST_P(ParseFailure, FailsAndKeepsRatType) {
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    // The frequency and the elements are placeholders; the reply text takes their place.
    peer.add_bss({"02:00:00:00:01:00", 0, {}, "", GetParam().reply});
    mark_fds();

    // A value that neither reply could lead to by mistake: HT without a frequency would suggest 9,
    // and 5180 without elements 6. Finding 10 afterwards therefore means that rat_type was not
    // written.
    rat_type = 10;
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), -1);
    EXPECT_EQ(rat_type, 10);
    EXPECT_TRUE(logged_at(NWMNGR_LOG_LEVEL_ERROR, std::string(GetParam().message) + "("))
        << log_.dump();
    // The failing path must give back its descriptors too.
    EXPECT_EQ(wsl_test::open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFailure,
    ::testing::Values(parse_failure_case{"NoFreq", "id=0\nie=2d00\n", "not found freq="},
                      parse_failure_case{"NoIe", "id=0\nfreq=5180\n", "not found ie="}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
