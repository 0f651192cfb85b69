// The probe end to end against the supplicant test peer: band and elements
// decide the generation written to rat_type.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr.h"
#include "base/nwmngr_log.h"
#include "platform/peers/wpa_test_peer.h"
#include "supplicant/probe.h"
#include "tests/supplicant/wsl_test_env.h"

namespace {

// In the hex of an ie= line these are 2a, 2d and bf; the raw replies further down spell them that
// way.
constexpr uint8_t kErp = 42, kHt = 45, kVht = 191;

// With {kErp} the result is 00 04 74 65 73 74 2a 02 01 02. An empty list still yields the SSID
// element, so "neither element" is tested on a list that has something in it to walk over.
std::vector<uint8_t> elements(std::initializer_list<uint8_t> ids) {
    // Each with a little content, and an SSID element first as in beacons.
    std::vector<uint8_t> out = {0, 4, 't', 'e', 's', 't'};
    // The length byte has to equal the number of content bytes pushed after it, since a search
    // steps from one element to the next by that length.
    for (uint8_t id : ids) {
        out.push_back(id);
        out.push_back(2);
        out.push_back(0x01);
        out.push_back(0x02);
    }
    return out;
}

// One access point and the outcome expected for it. The frequency is signed so that a row can give
// a negative one, and a row with raw_reply leaves freq at 0 and ies empty.
struct generation_case {
    const char *name;
    int32_t freq;
    std::vector<uint8_t> ies;
    std::string raw_reply; // instead of freq and ies, when set
    int32_t rat;
    const char *message;
};
// GoogleTest finds this through the parameter's namespace and then shows the row's name in place
// of a dump of its bytes.
void PrintTo(const generation_case &c, std::ostream *os) {
    *os << c.name;
}

// The texts for b and g lack the "is" that the others have. The checks append "(" to a text,
// without which the one for 802_11a would also match a line for 802_11ac.
constexpr const char *k11a = "rat type is IMC_RAT_TYPE_802_11a";
constexpr const char *k11b = "rat type IMC_RAT_TYPE_802_11b";
constexpr const char *k11g = "rat type IMC_RAT_TYPE_802_11g";
constexpr const char *k11n = "rat type is IMC_RAT_TYPE_802_11n";
constexpr const char *k11ac = "rat type is IMC_RAT_TYPE_802_11ac";

class Generation : public wsl_test::WslDirTest,
                   public ::testing::WithParamInterface<generation_case> {};

TEST_P(Generation, BandAndElementsDecideRatType) {
    const generation_case &c = GetParam();
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    const char *bssid = "02:00:00:00:01:00";
    peer.add_bss({bssid, c.freq, c.ies, "nwmngr-test", c.raw_reply});
    // Taken after the peer is up, so that the peer's own descriptors belong to the baseline and a
    // difference at the end comes from the probe.
    mark_fds();

    rat_type = -1; // so that the write shows
    ASSERT_EQ(nwmngr_wsl_get_rat_type(bssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, c.rat);
    // The message exactly, "is" included or not.
    EXPECT_EQ(log_.count(std::string("[NWMNGR] ") + c.message + "("), 1u) << log_.dump();
    // The count above looks at the text alone; this also pins the level it is logged at.
    EXPECT_TRUE(logged_at(NWMNGR_LOG_LEVEL_DEBUG, std::string(c.message) + "(")) << log_.dump();
    // The peer is still alive here, as it was when the baseline was taken, so the two counts are
    // comparable.
    EXPECT_EQ(wsl_test::open_fd_count(), fds_before_);
}

// Up to 2484 HT is asked for first, then ERP, and VHT counts for nothing; from 2485 on ERP counts
// for nothing, so the same element gives 8 at 2484 and 6 at 2485. An ie= or freq= without digits
// is no failure: the first acts as an empty element list, the second lands in the lower band,
// where 2a00, an ERP element of length zero, still counts as found and gives 8. In 2a002d09ff the
// HT element claims nine content bytes and has one, so it is not found and ERP decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, Generation,
    ::testing::Values(
        generation_case{"G24HtAndErpIsN", 2412, elements({kErp, kHt}), "", 9, k11n},
        generation_case{"G24ErpIsG", 2412, elements({kErp}), "", 8, k11g},
        generation_case{"G24NeitherIsB", 2412, elements({}), "", 7, k11b},
        generation_case{"G24VhtAloneIsB", 2437, elements({kVht}), "", 7, k11b},
        generation_case{"Channel14IsStill24", 2484, elements({kErp}), "", 8, k11g},
        generation_case{"Above2484HtIsN", 2485, elements({kHt}), "", 9, k11n},
        generation_case{"Above2484ErpIsA", 2485, elements({kErp}), "", 6, k11a},
        generation_case{"G5VhtAndHtIsAc", 5180, elements({kHt, kVht}), "", 10, k11ac},
        generation_case{"G5HtIsN", 5180, elements({kHt}), "", 9, k11n},
        generation_case{"G5NeitherIsA", 5180, elements({}), "", 6, k11a},
        generation_case{"NegativeFrequencyIs24", -2412, elements({kErp}), "", 8, k11g},
        generation_case{"FrequencyWithoutDigitsIs24", 0, {}, "freq=\nie=2a00\n", 8, k11g},
        generation_case{"NoDigitsAfterIe24", 0, {}, "freq=2412\nie=\nflags=[ESS]\n", 7, k11b},
        generation_case{"NoDigitsAfterIe5", 0, {}, "freq=5180\nie=\n", 6, k11a},
        // HT behind a cut element is out of reach; ERP before it is not.
        generation_case{"HtBehindCutElement", 0, {}, "freq=2412\nie=2a002d09ff\n", 8, k11g}),
    [](const auto &info) { return std::string(info.param.name); });

class ProbeLog : public wsl_test::WslDirTest {};

// The access point has ERP but no HT, so the log must show a miss for 45 and then a hit for 42.
TEST_F(ProbeLog, EachSearchLogsBeforeTheDecision) {
    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    peer.add_bss({"02:00:00:00:01:00", 2412, elements({kErp})});
    ASSERT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), 0);

    std::vector<std::string> wanted = {"[NWMNGR] response=id=0\n", "[NWMNGR] not find eid = 45(",
                                       "[NWMNGR] find eid = 42(",
                                       "[NWMNGR] rat type IMC_RAT_TYPE_802_11g("};
    // Index of the next text to look for. Other lines may come in between, but a text that appears
    // too early is passed over: were 42 logged before 45, next would stop at 2 and not reach 4.
    size_t next = 0;
    for (const alog_line &line : log_.lines())
        if (next < wanted.size() && line.line.find(wanted[next]) != std::string::npos)
            next++;
    EXPECT_EQ(next, wanted.size())
        << "missing or out of order: " << wanted[std::min(next, wanted.size() - 1)] << "\n"
        << log_.dump();
}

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
    peer.add_bss({"02:00:00:00:01:00", 0, {}, "", GetParam().reply});
    mark_fds();

    // A valid generation this time and not -1, to show that a failed probe leaves an earlier
    // answer as it was.
    rat_type = 10;
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), -1);
    EXPECT_EQ(rat_type, 10);
    EXPECT_TRUE(logged_at(NWMNGR_LOG_LEVEL_ERROR, std::string(GetParam().message) + "("))
        << log_.dump();
    // The failing path has to close its descriptors as well.
    EXPECT_EQ(wsl_test::open_fd_count(), fds_before_);
}

// Each reply lacks just one of the two keys, so the message tells which one was missed. A key that
// is present without digits is accepted, as the Generation cases show.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFailure,
    ::testing::Values(parse_failure_case{"NoFreq", "id=0\nie=2d00\n", "not found freq="},
                      parse_failure_case{"NoIe", "id=0\nfreq=5180\n", "not found ie="}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
