// The reply parser and the element walk, on their own.
#include <string.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supplicant/control_client.h"
#include "tests/support/log_capture.h"

namespace {

// Feeds hand-built bytes and reply texts to nwmngr_wsl_find_ie, nwmngr_wsl_find_ext_ie and
// nwmngr_wsl_parse_wpa_info, then checks return values, outputs and log. The two walks are driven
// by tables of byte strings, put together by small element builders, and must give a pointer into
// the input or null. The parser is called through parse(), which marks the outputs beforehand, so
// that bytes_of() can take what was written and expect_rest_untouched() can look for writes beyond
// it. Null, cut and oversized inputs have cases beside the well-formed ones.
struct walk_case {
    const char *name;
    std::vector<uint8_t> ies;
    uint8_t eid;
    int offset; // of the found element, -1 for none
};
// GoogleTest finds this overload through the type's namespace and prints the case by name; without
// it a failure would show the struct as raw bytes.
void PrintTo(const walk_case &c, std::ostream *os) {
    *os << c.name;
}

class ElementWalk : public ::testing::TestWithParam<walk_case> {};

TEST_P(ElementWalk, FindsOnlyWholeElementsWithinTheCount) {
    const walk_case &c = GetParam();
    // Exactly the given bytes on the heap, so that a read past the count
    // shows under AddressSanitizer.
    std::vector<uint8_t> bytes = c.ies;
    // data() of an empty vector may be null, and null takes another path: it returns without
    // logging, while the Empty case expects the "not find" line. The string literal gives a valid
    // pointer to go with the count of 0.
    const uint8_t *data = bytes.empty() ? reinterpret_cast<const uint8_t *>("") : bytes.data();
    nwmngr_test::LogCapture log;
    const uint8_t *found = nwmngr_wsl_find_ie(data, static_cast<int32_t>(bytes.size()), c.eid);
    if (c.offset < 0) {
        EXPECT_EQ(found, nullptr);
        // The "(" ends the number, so that a log of eid 191 could not pass for eid 19. The
        // "[NWMNGR] " in front keeps "find eid" from matching inside "not find eid".
        EXPECT_TRUE(log.contains("[NWMNGR] not find eid = " + std::to_string(c.eid) + "("))
            << log.dump();
    } else {
        // The result points at the identifier byte, not at the value: in AfterOthers the elements
        // before it take 2 + 4 and 2 + 8 bytes, hence offset 16.
        EXPECT_EQ(found, data + c.offset);
        EXPECT_TRUE(log.contains("[NWMNGR] find eid = " + std::to_string(c.eid) + "("))
            << log.dump();
    }
}

// Builds identifier, length byte and len filler bytes, 2 + len in total. The length byte holds at
// most 255, so a larger len would no longer agree with the bytes that follow. The filler 0x5a is
// no identifier that the tables search for, so a walk that steps into a value does not find a
// match there by chance.
std::vector<uint8_t> element(uint8_t id, size_t len) {
    std::vector<uint8_t> e = {id, static_cast<uint8_t>(len)};
    e.resize(2 + len, 0x5a);
    return e;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An element counts when its two header bytes and its whole value lie within the count. {45, 5, 1,
// 2} claims five value bytes and has two, so it is not found even though its identifier matches. A
// damaged element also ends the walk, since the next start is unknown: in AfterDamagedNotFound
// length 9 meets four remaining bytes, and the whole element 45 among those four stays unfound. A
// match ahead of the damage is still returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementWalk,
    ::testing::Values(
        walk_case{.name = "Empty", .ies = {}, .eid = 45, .offset = -1},
        walk_case{.name = "FirstElement", .ies = {45, 2, 0x2c, 0x01}, .eid = 45, .offset = 0},
        walk_case{.name = "AfterOthers",
                  .ies = concat({element(0, 4), element(1, 8), element(45, 26)}),
                  .eid = 45,
                  .offset = 16},
        walk_case{.name = "FirstMatchCounts",
                  .ies = concat({element(42, 1), element(42, 3)}),
                  .eid = 42,
                  .offset = 0},
        walk_case{.name = "ZeroLengthIsValid", .ies = {42, 0}, .eid = 42, .offset = 0},
        walk_case{.name = "OverZeroLength",
                  .ies = concat({element(0, 0), element(45, 1)}),
                  .eid = 45,
                  .offset = 2},
        walk_case{.name = "CutElementItself", .ies = {45, 5, 1, 2}, .eid = 45, .offset = -1},
        walk_case{.name = "BeforeDamagedStillFound",
                  .ies = concat({element(42, 1), {0x10, 0xff, 1}}),
                  .eid = 42,
                  .offset = 0},
        walk_case{.name = "AfterDamagedNotFound",
                  .ies = concat({{0x10, 9, 1, 2}, element(45, 0)}),
                  .eid = 45,
                  .offset = -1},
        walk_case{.name = "SingleByteLeftIgnored",
                  .ies = concat({element(42, 0), {45}}),
                  .eid = 45,
                  .offset = -1},
        walk_case{.name = "HalfOfTheNextElement",
                  .ies = concat({element(0, 2), {45, 1}}),
                  .eid = 45,
                  .offset = -1},
        // The length byte is unsigned: 255 is a long element, not -1.
        walk_case{.name = "LengthIs255", .ies = element(191, 255), .eid = 191, .offset = 0},
        walk_case{.name = "LengthIs255Cut",
                  .ies = concat({{191, 255}, std::vector<uint8_t>(254, 0)}),
                  .eid = 191,
                  .offset = -1},
        walk_case{.name = "IdentifierAbove127",
                  .ies = concat({element(45, 1), element(191, 12)}),
                  .eid = 191,
                  .offset = 3}),
    [](const auto &info) { return std::string(info.param.name); });

// The count of 16 claims bytes that are not there, so the null check has to come before the first
// read.
TEST(ElementWalkInput, NullBytesGiveNullWithoutLogging) {
    nwmngr_test::LogCapture log;
    EXPECT_EQ(nwmngr_wsl_find_ie(nullptr, 16, 45), nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(ElementWalkInput, NegativeCountFindsNothing) {
    // A complete element 45, so the negative count is the one reason for finding nothing.
    const uint8_t bytes[] = {45, 0};
    EXPECT_EQ(nwmngr_wsl_find_ie(bytes, -1, 45), nullptr);
}

// Extension elements (identifier 255) by their extension identifier, in the
// same walk: HE Capabilities is 255/35, HE Operation 255/36, EHT
// Capabilities 255/108.
constexpr uint8_t kHeCapabilities = 35, kHeOperation = 36, kEhtCapabilities = 108;

// Builds 255, length, extension identifier and len filler bytes, len + 3 in total. Here len leaves
// out the extension identifier, unlike in element(), where it is the whole value.
std::vector<uint8_t> ext_element(uint8_t ext_id, size_t len) {
    // Byte by byte: GCC 12 at -O3 takes a resize of a short vector for an
    // overrun (-Warray-bounds).
    std::vector<uint8_t> e;
    e.push_back(255);
    // The length byte covers the extension identifier too: len 21 is stored as 22. That makes 254
    // the largest len that fits, as used by LengthIs255.
    e.push_back(static_cast<uint8_t>(len + 1));
    e.push_back(ext_id);
    for (size_t i = 0; i < len; i++)
        e.push_back(0xa5);
    return e;
}

struct ext_walk_case {
    const char *name;
    std::vector<uint8_t> ies;
    uint8_t ext_id;
    int offset; // of the found element, -1 for none
};
void PrintTo(const ext_walk_case &c, std::ostream *os) {
    *os << c.name;
}

class ExtElementWalk : public ::testing::TestWithParam<ext_walk_case> {};

TEST_P(ExtElementWalk, FindsOnlyWholeExtensionElementsWithinTheCount) {
    const ext_walk_case &c = GetParam();
    // Exactly the given bytes on the heap: reading an extension identifier
    // that is not there shows under AddressSanitizer.
    std::vector<uint8_t> bytes = c.ies;
    const uint8_t *data = bytes.empty() ? reinterpret_cast<const uint8_t *>("") : bytes.data();
    nwmngr_test::LogCapture log;
    const uint8_t *found =
        nwmngr_wsl_find_ext_ie(data, static_cast<int32_t>(bytes.size()), c.ext_id);
    // Shared by both outcomes; the leading "find" or "not find" is added where it is looked for.
    const std::string which = "eid = 255, ext id = " + std::to_string(c.ext_id) + "(";
    if (c.offset < 0) {
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(log.count("[NWMNGR] not find " + which), 1u) << log.dump();
    } else {
        EXPECT_EQ(found, data + c.offset);
        EXPECT_EQ(log.count("[NWMNGR] find " + which), 1u) << log.dump();
    }
    // One line per call, whatever the outcome: passing over other elements, damaged ones included,
    // must not log anything of its own.
    EXPECT_EQ(log.lines().size(), 1u) << log.dump();
}

// The extension identifier may be read once the length is known to be at least 1 and to fit in the
// count. In CutAfterItsLength, {255, 3} ends the bytes, so that read would already be past the
// end. In CutElementItself the identifier is present and equal, but length 9 has two bytes left,
// so it is still no match. OtherExtensionPassed shows that a 255 with another extension identifier
// is stepped over whole: 2 + 1 + 6 bytes, hence offset 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtElementWalk,
    ::testing::Values(
        ext_walk_case{.name = "Empty", .ies = {}, .ext_id = kHeCapabilities, .offset = -1},
        ext_walk_case{.name = "FirstElement",
                      .ies = ext_element(kHeCapabilities, 21),
                      .ext_id = kHeCapabilities,
                      .offset = 0},
        ext_walk_case{
            .name = "AfterOthers",
            .ies = concat({element(0, 4), element(45, 26), ext_element(kEhtCapabilities, 12)}),
            .ext_id = kEhtCapabilities,
            .offset = 34},
        ext_walk_case{
            .name = "OtherExtensionPassed",
            .ies = concat({ext_element(kHeOperation, 6), ext_element(kHeCapabilities, 21)}),
            .ext_id = kHeCapabilities,
            .offset = 9},
        ext_walk_case{
            .name = "FirstMatchCounts",
            .ies = concat({ext_element(kHeCapabilities, 1), ext_element(kHeCapabilities, 21)}),
            .ext_id = kHeCapabilities,
            .offset = 0},
        // The extension identifier is a byte of element 255 only.
        ext_walk_case{.name = "PlainElementOfThatNumberIsNot",
                      .ies = element(kHeCapabilities, 3),
                      .ext_id = kHeCapabilities,
                      .offset = -1},
        ext_walk_case{.name = "ExtensionIdentifierAlone",
                      .ies = {255, 1, kEhtCapabilities},
                      .ext_id = kEhtCapabilities,
                      .offset = 0},
        // Length 0 leaves no room for an extension identifier: the byte after
        // it is the next element's, and the walk goes on from there.
        ext_walk_case{.name = "LengthZeroDoesNotTakeTheNextByte",
                      .ies = concat({{255, 0}, element(kHeCapabilities, 2)}),
                      .ext_id = kHeCapabilities,
                      .offset = -1},
        ext_walk_case{.name = "LengthZeroAtTheEnd",
                      .ies = concat({element(45, 1), {255, 0}}),
                      .ext_id = kHeCapabilities,
                      .offset = -1},
        ext_walk_case{.name = "PastLengthZero",
                      .ies = concat({{255, 0}, ext_element(kHeCapabilities, 21)}),
                      .ext_id = kHeCapabilities,
                      .offset = 2},
        ext_walk_case{.name = "CutElementItself",
                      .ies = {255, 9, kHeCapabilities, 1},
                      .ext_id = kHeCapabilities,
                      .offset = -1},
        ext_walk_case{.name = "CutAfterItsLength",
                      .ies = concat({element(45, 0), {255, 3}}),
                      .ext_id = kHeCapabilities,
                      .offset = -1},
        ext_walk_case{.name = "AfterDamagedNotFound",
                      .ies = concat({{0xdd, 9, 1, 2}, ext_element(kHeCapabilities, 1)}),
                      .ext_id = kHeCapabilities,
                      .offset = -1},
        ext_walk_case{.name = "BeforeDamagedStillFound",
                      .ies = concat({ext_element(kEhtCapabilities, 2), {0xdd, 0xff, 1}}),
                      .ext_id = kEhtCapabilities,
                      .offset = 0},
        ext_walk_case{.name = "SingleByteLeftIgnored",
                      .ies = concat({element(42, 0), {255}}),
                      .ext_id = kHeCapabilities,
                      .offset = -1},
        ext_walk_case{.name = "LengthIs255",
                      .ies = ext_element(kHeCapabilities, 254),
                      .ext_id = kHeCapabilities,
                      .offset = 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The log is checked between the two calls, so silence is required of the null call alone.
TEST(ExtElementWalkInput, NullBytesOrNegativeCountFindNothing) {
    nwmngr_test::LogCapture log;
    EXPECT_EQ(nwmngr_wsl_find_ext_ie(nullptr, 16, kHeCapabilities), nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
    const uint8_t bytes[] = {255, 1, kHeCapabilities};
    EXPECT_EQ(nwmngr_wsl_find_ext_ie(bytes, -1, kHeCapabilities), nullptr);
}

// The parser's outputs, each filled with a marker first so that what it
// writes (and what it leaves alone) shows.
constexpr int32_t kUntouched = 0x5a5a5a5a;
// No reply in these tests decodes to this byte, so a decoded byte written past the reported length
// differs from the guard.
constexpr uint8_t kGuard = 0xee;

// Outputs of one parser call. rc has no marker because parse() assigns it from the return value
// before anyone reads it.
struct parse_result {
    int32_t rc;
    int32_t freq = kUntouched;
    int32_t ie_len = kUntouched;
    std::array<uint8_t, 1024 + 16> ie; // 1024 for the parser, then a guard
};

parse_result parse(const std::string &reply) {
    parse_result r;
    r.ie.fill(kGuard);
    // The parser is told no capacity: ie_len goes in holding the marker. It has to stay within
    // 1024 bytes by its own limit, and the 16 bytes behind them show it if it does not.
    r.rc = nwmngr_wsl_parse_wpa_info(reply.c_str(), &r.freq, r.ie.data(), &r.ie_len);
    return r;
}

// The written elements as a vector to compare. An empty result stands for length 0 and also for a
// length out of range, such as the untouched marker, so a test that must tell these apart compares
// ie_len itself.
std::vector<uint8_t> bytes_of(const parse_result &r) {
    // Without this check a wrong length would build a range beyond the array, and the test would
    // crash rather than fail.
    if (r.ie_len < 0 || r.ie_len > 1024)
        return {};
    return std::vector<uint8_t>(r.ie.begin(), r.ie.begin() + r.ie_len);
}

// Checks from the reported length to the end of the guard: with ie_len 2, bytes 2 to 1039. A
// negative length checks the whole array, while the untouched marker lies above its size and
// checks nothing. ASSERT stops at the first changed byte and leaves this helper, not the calling
// test.
void expect_rest_untouched(const parse_result &r) {
    for (size_t i = static_cast<size_t>(std::max(r.ie_len, 0)); i < r.ie.size(); i++)
        ASSERT_EQ(r.ie[i], kGuard) << "byte " << i << " written";
}

struct parse_case {
    const char *name;
    std::string reply;
    int32_t freq;
    std::vector<uint8_t> ies;
};
void PrintTo(const parse_case &c, std::ostream *os) {
    *os << c.name;
}

class ReplyParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(ReplyParse, ReadsFrequencyAndElements) {
    const parse_case &c = GetParam();
    parse_result r = parse(c.reply);
    // The outputs are compared after success is certain, as a failed parse may leave them at their
    // markers.
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.freq, c.freq);
    EXPECT_EQ(bytes_of(r), c.ies);
    expect_rest_untouched(r);
}

// Keys are found as plain text, not per line: "xfreq=100" already holds "freq=", so 100 wins over
// the later 5180, and "beacon_ie=" likewise serves as "ie=". Hex digits are taken up to the first
// other character and paired: "2d01zz00" gives two bytes and the 00 behind the gap is lost, while
// "2d01a" has five digits and drops the fifth. An "ie=" with no digits is a success with length 0,
// unlike a reply without the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyParse,
    ::testing::Values(
        parse_case{
            .name = "SupplicantLayout",
            .reply =
                "id=0\nbssid=02:00:00:00:01:00\nfreq=2412\nbeacon_int=100\ncapabilities=0x0411\n"
                "level=-45\nie=2d012a2a00\nflags=[ESS]\nssid=x\n",
            .freq = 2412,
            .ies = {0x2d, 0x01, 0x2a, 0x2a, 0x00}},
        parse_case{
            .name = "NegativeFrequency", .reply = "freq=-5\nie=00\n", .freq = -5, .ies = {0x00}},
        parse_case{.name = "SpaceAndSignAsPercentD",
                   .reply = "freq= +5180\nie=\n",
                   .freq = 5180,
                   .ies = {}},
        // The frequency keeps the value it had: the marker here, the
        // probe's 0 in a probe.
        parse_case{.name = "FrequencyWithoutDigits",
                   .reply = "freq=\nie=2a00",
                   .freq = kUntouched,
                   .ies = {0x2a, 0x00}},
        parse_case{.name = "FrequencyOutOfRangeIsClamped",
                   .reply = "freq=99999999999\nie=",
                   .freq = INT32_MAX,
                   .ies = {}},
        parse_case{.name = "NegativeOutOfRangeIsClamped",
                   .reply = "freq=-99999999999\nie=",
                   .freq = INT32_MIN,
                   .ies = {}},
        parse_case{.name = "KeysInAnyOrder",
                   .reply = "ie=bf00\nfreq=5180\n",
                   .freq = 5180,
                   .ies = {0xbf, 0x00}},
        parse_case{.name = "FirstFreqEvenInsideLongerKey",
                   .reply = "xfreq=100\nfreq=5180\nie=",
                   .freq = 100,
                   .ies = {}},
        parse_case{.name = "FirstIeEvenInsideLongerKey",
                   .reply = "freq=1\nbeacon_ie=2a00\nie=2d00\n",
                   .freq = 1,
                   .ies = {0x2a, 0x00}},
        parse_case{.name = "NoDigitsAfterIe",
                   .reply = "freq=2412\nie=\nflags=[ESS]",
                   .freq = 2412,
                   .ies = {}},
        parse_case{
            .name = "NonHexRightAfterIe", .reply = "freq=2412\nie=zz2d00", .freq = 2412, .ies = {}},
        parse_case{.name = "DigitsEndAtNonHex",
                   .reply = "freq=2412\nie=2d01zz00",
                   .freq = 2412,
                   .ies = {0x2d, 0x01}},
        parse_case{.name = "OddCountDropsLastDigit",
                   .reply = "freq=2412\nie=2d01a",
                   .freq = 2412,
                   .ies = {0x2d, 0x01}},
        parse_case{.name = "EitherCase",
                   .reply = "freq=2412\nie=2D0aFfBf",
                   .freq = 2412,
                   .ies = {0x2d, 0x0a, 0xff, 0xbf}},
        parse_case{.name = "EndOfTextAfterIe", .reply = "freq=2412\nie=", .freq = 2412, .ies = {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplyParseLimits, ReadsAtMost2047DigitsAnd1023Bytes) {
    // Both sides of the limit: 2046 and 2047 digits are read whole, 2048 and 3000 are cut.
    for (size_t digits : {2046u, 2047u, 2048u, 3000u}) {
        // Adds the digit count to failure messages, which would otherwise not tell the rounds
        // apart.
        SCOPED_TRACE(digits);
        std::string hex;
        for (size_t i = 0; i < digits; i++)
            hex += (i % 2 == 0) ? 'A' : 'b'; // "Ab" pairs: 0xab
        parse_result r = parse("freq=5180\nie=" + hex + "\n");
        ASSERT_EQ(r.rc, 0);
        // 2047 is odd, so its last digit has no partner: 2046, 2047, 2048 and 3000 digits each
        // give 1023 bytes. Byte 1023 must then still hold the guard, though it lies inside the
        // parser's 1024.
        size_t expected = std::min<size_t>(digits, 2047) / 2;
        EXPECT_EQ(r.ie_len, static_cast<int32_t>(expected));
        EXPECT_EQ(bytes_of(r), std::vector<uint8_t>(expected, 0xab));
        expect_rest_untouched(r);
    }
}

TEST(ReplyParseLimits, LogsTheDigitsWithALineFeed) {
    nwmngr_test::LogCapture log;
    ASSERT_EQ(parse("freq=2412\nie=2d0100xyz").rc, 0);
    // The digits are logged as cut at the "x", and the line feed belongs to the message, ahead of
    // the "(" that follows it.
    EXPECT_TRUE(log.contains("[NWMNGR] ie_str = 2d0100\n(")) << log.dump();
}

TEST(ReplyParseFailures, WithoutFreqNothingIsWritten) {
    nwmngr_test::LogCapture log;
    // "frequency 2412" begins like the key but lacks the "=", so it does not count. The valid
    // "ie=2d00" must be left unread as well.
    parse_result r = parse("id=0\nfrequency 2412\nie=2d00\n");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.freq, kUntouched);
    EXPECT_EQ(r.ie_len, kUntouched);
    // ie_len still holds the marker here, with which expect_rest_untouched() would check nothing,
    // so this loop goes over the whole array.
    for (uint8_t b : r.ie)
        ASSERT_EQ(b, kGuard);
    EXPECT_TRUE(log.contains("[NWMNGR] not found freq=(")) << log.dump();
}

// The frequency is stored before "ie=" is missed, so a caller that gets -1 may still find freq
// changed.
TEST(ReplyParseFailures, WithoutIeOnlyTheFrequencyIsWritten) {
    nwmngr_test::LogCapture log;
    parse_result r = parse("freq=5180\nflags=[ESS]\n");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.freq, 5180);
    EXPECT_EQ(r.ie_len, kUntouched);
    EXPECT_TRUE(log.contains("[NWMNGR] not found ie=(")) << log.dump();
}

} // namespace
