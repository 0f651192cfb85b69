/*
 * Builds a fixed table of sample access points, each with its information elements and the text a
 * supplicant would print for it. Small helpers encode single elements, make_samples() joins them
 * into one list per access point, and supplicant_bss_text() prints that list as hex among the
 * other keys. The table is built on the first lookup and then shared unchanged. It copies from the
 * element constants, which are initialised at program start, so the lookups belong in code that
 * runs from main() onward.
 */
#include "platform/peers/wpa_sample_aps.h"

#include <stdio.h>

#include <initializer_list>

namespace {

using bytes = std::vector<uint8_t>;

// Built byte by byte: GCC 12 takes an insert into a short vector for an
// overrun (-Warray-bounds).
bytes with_header(std::initializer_list<uint8_t> header, std::initializer_list<uint8_t> info) {
    bytes out;
    out.reserve(header.size() + info.size());
    for (uint8_t b : header)
        out.push_back(b);
    for (uint8_t b : info)
        out.push_back(b);
    return out;
}

// Encodes identifier, length, contents: element(42, {0x00}) gives 2a 01 00. The length is a single
// byte, so info may hold at most 255 bytes.
bytes element(uint8_t id, std::initializer_list<uint8_t> info) {
    return with_header({id, static_cast<uint8_t>(info.size())}, info);
}

// An extension element: 255, its length, the extension identifier.
bytes ext(uint8_t ext_id, std::initializer_list<uint8_t> info) {
    // The length also counts the extension identifier, hence the + 1: ext(59, {0xbd, 0x00}) gives
    // ff 03 3b bd 00. That leaves room for at most 254 bytes of info.
    return with_header({255, static_cast<uint8_t>(info.size() + 1), ext_id}, info);
}

// Takes a string where element() needs a list fixed in the source. "nwmngr-wifi4" has 12
// characters and so starts 00 0c. The standard allows 32 bytes at most, which is not checked here.
bytes ssid(const std::string &name) {
    bytes out;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(name.size()));
    for (char c : name)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// IEEE 802.11 elements, with the contents such access points send.
const bytes kRates24 = element(1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
// The Supported Rates element holds eight rates, so the other four of 2.4 GHz go here. Rates count
// in units of 500 kbit/s: 0x6c is 108, or 54 Mbit/s.
const bytes kExtRates24 = element(50, {0x30, 0x48, 0x60, 0x6c});
// The top bit marks a basic rate, one that each client must support: 0x8c is 0x80 plus 12 units,
// so 6 Mbit/s is basic, while 0x12, 9 Mbit/s, is optional.
const bytes kRates5 = element(1, {0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
const bytes kErp = element(42, {0x00});
const bytes kExtCapabilities = element(127, {0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x40});
// RSN: WPA2-PSK; SAE with management frame protection required (6 GHz);
// PSK and SAE side by side (WPA3 transition).
const bytes kRsnPsk = element(48, {0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f,
                                   0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x0c, 0x00});
// Differs from kRsnPsk in the key management suite, 8 for SAE instead of 2 for PSK, and in the
// capabilities: 0xcc has both 0x80, management frame protection capable, and 0x40, required.
const bytes kRsnSae = element(48, {0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f,
                                   0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x08, 0xcc, 0x00});
// Here the suite count is 2. The capabilities byte 0x8c keeps 0x80 but not 0x40, so protection is
// offered without shutting out PSK clients that lack it.
const bytes kRsnPskSae =
    element(48, {0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04,
                 0x02, 0x00, 0x00, 0x0f, 0xac, 0x02, 0x00, 0x0f, 0xac, 0x08, 0x8c, 0x00});
// Bit 5 (0x20) announces SAE hash-to-element, matching the [SAE-H2E] flag of the samples that
// carry this element.
const bytes kRsnxeH2e = element(244, {0x20});
// HT Capabilities (45) and Operation (61); VHT Capabilities (191) and
// Operation (192).
const bytes kHtCapabilities =
    element(45, {0xef, 0x19, 0x1b, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
// The contents are always 22 bytes, starting with the primary channel. 0x05 places the secondary
// channel above it and allows the 40 MHz width.
bytes ht_operation(uint8_t channel) {
    return element(61, {channel, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}
const bytes kVhtCapabilities =
    element(191, {0xb2, 0xf9, 0x81, 0x33, 0xfa, 0xff, 0x0c, 0x03, 0xfa, 0xff, 0x0c, 0x03});
// The leading 0x01 selects 80 MHz, and center is the channel number in the middle of that block:
// 42 for primary channel 36, which shares the block 36 to 48.
bytes vht_operation(uint8_t center) {
    return element(192, {0x01, center, 0x00, 0xfc, 0xff});
}
// HE Capabilities (255/35): MAC 6, PHY 11, HE-MCS and NSS set 4 bytes.
const bytes kHeCapabilities =
    ext(35, {0x0d, 0x01, 0x08, 0x12, 0x00, 0x10, 0x22, 0x20, 0x0e, 0x8e, 0x00,
             0x03, 0xf4, 0xd0, 0x01, 0xa0, 0x00, 0xfa, 0xff, 0xfa, 0xff});
// HE Operation (255/36); on 6 GHz with its 6 GHz Operation Information.
const bytes kHeOperation = ext(36, {0xf4, 0x3f, 0x00, 0x1c, 0xfc, 0xff});
// Compared with kHeOperation the third byte is 0x02, the bit saying that 6 GHz Operation
// Information is present. The five bytes from channel on are that information, so flag and bytes
// must be changed together.
bytes he_operation_6ghz(uint8_t channel, uint8_t center) {
    return ext(36, {0xf4, 0x3f, 0x02, 0x1c, 0xfc, 0xff, channel, 0x03, center, 0x00, 0x06});
}
// HE 6 GHz Band Capabilities (255/59).
const bytes kHe6GhzBand = ext(59, {0xbd, 0x00});
// EHT Capabilities (255/108): MAC 2, PHY 9, EHT-MCS maps for 80 and 160
// (and 320) MHz; EHT Operation (255/106); Basic Multi-Link (255/107).
const bytes kEhtCapabilities160 = ext(108, {0x82, 0x00, 0xe2, 0xff, 0xdb, 0x00, 0x18, 0x00, 0x00,
                                            0x00, 0x00, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22});
// Has three map bytes more than the 160 MHz element: 2 + 9 + 3 * 3 = 20 bytes against 2 + 9 + 2 *
// 3 = 17.
const bytes kEhtCapabilities320 =
    ext(108, {0x82, 0x00, 0xe2, 0xff, 0xdb, 0x01, 0x18, 0x00, 0x00, 0x00,
              0x00, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22});
// width is the standard's code, not a number of MHz: 0x03 means 160 MHz and 0x04 means 320 MHz.
bytes eht_operation(uint8_t width, uint8_t center) {
    return ext(106, {0x01, 0x44, 0x44, 0x44, 0x44, width, center, 0x00});
}
// 0x0b counts itself and the ten bytes after it. Both Wi-Fi 7 samples carry the same device
// address, 02:00:00:00:07:00, and differ in link alone: 0 on 5 GHz, 1 on 6 GHz.
bytes multi_link(uint8_t link) {
    return ext(107, {0xb0, 0x01, 0x0b, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, link, 0x01, 0x01, 0x00});
}

std::string hex(const bytes &data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

// One row of the table in make_samples(). ssid holds only the part after "nwmngr-", whereas the
// SSID element in ies spells out the whole name, so the two have to be changed together.
struct sample_ap {
    const char *name;
    const char *description;
    const char *bssid;
    int32_t freq;
    const char *ssid;
    uint16_t capabilities;
    const char *flags;
    int est_throughput; // kbit/s, the supplicant's estimate for the generation and width
    bytes ies;          // after ie=
    bytes beacon_ies;   // after beacon_ie=, when it differs
    int32_t rat_type_off;
    int32_t rat_type_on;
};

// The supplicant's answer for a scanned access point, key by key as it
// prints them; beacon_ies empty: the beacon's elements are the probe
// response's.
std::string supplicant_bss_text(const wpa_test_bss &bss, int id, const sample_ap &s) {
    char caps[16];
    snprintf(caps, sizeof(caps), "0x%04x", s.capabilities);
    std::string out;
    out += "id=" + std::to_string(id) + "\n";
    out += "bssid=" + bss.bssid + "\n";
    out += "freq=" + std::to_string(bss.freq) + "\n";
    out += "beacon_int=100\n";
    out += std::string("capabilities=") + caps + "\n";
    out += "qual=0\n";
    out += "noise=-92\n";
    out += "level=-48\n";
    out += "tsf=0000001234567890\n";
    out += "age=2\n";
    out += "ie=" + hex(bss.ies) + "\n";
    out += std::string("flags=") + s.flags + "\n";
    out += "ssid=" + bss.ssid + "\n";
    // Follows from the two values above: -48 - (-92) = 44.
    out += "snr=44\n";
    out += "est_throughput=" + std::to_string(s.est_throughput) + "\n";
    out += "update_idx=" + std::to_string(id + 1) + "\n";
    // Only wifi6e_cut sets beacon_ies: its ie= line shows the shortened elements and its
    // beacon_ie= line the complete ones.
    out += "beacon_ie=" + hex(s.beacon_ies.empty() ? bss.ies : s.beacon_ies) + "\n";
    return out;
}

std::vector<wpa_sample_ap> make_samples() {
    const std::string ssid_prefix = "nwmngr-";
    // Keeps the three header bytes and 9 of the 21 content bytes. The length byte still says 22
    // although only 10 bytes follow it, so this piece must come last in a join(), or a parser
    // would read the next element as its contents.
    const bytes he_cut(kHeCapabilities.begin(), kHeCapabilities.begin() + 12);
    const bytes wifi6e = join({ssid("nwmngr-wifi6e"), kRates5, kRsnSae, kExtCapabilities,
                               kHeCapabilities, he_operation_6ghz(37, 47), kHe6GhzBand, kRsnxeH2e});
    // The rows are filled by position, in the order of the fields of sample_ap. Each freq must fit
    // the channel in the elements: 2407 + 5 * 6 = 2437, 5000 + 5 * 36 = 5180, and on 6 GHz 5950 +
    // 5 * 37 = 6135.
    const sample_ap samples[] = {
        {"wifi4",
         "Wi-Fi 4 (802.11n) on 2.4 GHz: ERP and HT",
         "02:00:00:00:04:24",
         2437,
         "wifi4",
         0x1431,
         "[WPA2-PSK-CCMP][ESS]",
         65000,
         join({ssid("nwmngr-wifi4"), kRates24, element(3, {6}), kErp, kRsnPsk, kExtRates24,
               kHtCapabilities, ht_operation(6), kExtCapabilities}),
         {},
         9,
         9},
        {"wifi5",
         "Wi-Fi 5 (802.11ac) on 5 GHz: HT and VHT",
         "02:00:00:00:05:50",
         5180,
         "wifi5",
         0x1011,
         "[WPA2-PSK-CCMP][ESS]",
         433300,
         join({ssid("nwmngr-wifi5"), kRates5, kRsnPsk, kHtCapabilities, ht_operation(36),
               kVhtCapabilities, vht_operation(42), kExtCapabilities}),
         {},
         10,
         10},
        {"wifi6_24",
         "Wi-Fi 6 (802.11ax) on 2.4 GHz: ERP, HT and HE",
         "02:00:00:00:06:24",
         2437,
         "wifi6",
         0x1431,
         "[WPA2-PSK-CCMP][ESS]",
         143400,
         join({ssid("nwmngr-wifi6"), kRates24, element(3, {6}), kErp, kRsnPsk, kExtRates24,
               kHtCapabilities, ht_operation(6), kExtCapabilities, kHeCapabilities, kHeOperation}),
         {},
         9,
         14},
        {"wifi6_5",
         "Wi-Fi 6 (802.11ax) on 5 GHz: HT, VHT and HE",
         "02:00:00:00:06:50",
         5500,
         "wifi6",
         0x1011,
         "[WPA2-PSK-CCMP][ESS]",
         600500,
         join({ssid("nwmngr-wifi6"), kRates5, kRsnPsk, kHtCapabilities, ht_operation(100),
               kVhtCapabilities, vht_operation(106), kExtCapabilities, kHeCapabilities,
               kHeOperation}),
         {},
         10,
         14},
        {"wifi6e",
         "Wi-Fi 6E (802.11ax) on 6 GHz: HE alone, no HT or VHT",
         "02:00:00:00:06:e6",
         6135,
         "wifi6e",
         0x1011,
         "[WPA2-SAE-CCMP][SAE-H2E][ESS]",
         1201000,
         wifi6e,
         {},
         6,
         14},
        {"wifi6e_cut", "Wi-Fi 6E on 6 GHz whose HE Capabilities the supplicant holds cut short",
         "02:00:00:00:06:e0", 6135, "wifi6e", 0x1011, "[WPA2-SAE-CCMP][SAE-H2E][ESS]", 1201000,
         join({ssid("nwmngr-wifi6e"), kRates5, kRsnSae, kExtCapabilities, he_cut}), wifi6e, 6, 14},
        {"wifi7_5",
         "Wi-Fi 7 (802.11be) on 5 GHz: HT, VHT, HE, EHT and Multi-Link",
         "02:00:00:00:07:50",
         5745,
         "wifi7",
         0x1011,
         "[WPA2-PSK+SAE-CCMP][SAE-H2E][ESS]",
         1441100,
         join({ssid("nwmngr-wifi7"), kRates5, kRsnPskSae, kHtCapabilities, ht_operation(149),
               kVhtCapabilities, vht_operation(155), kExtCapabilities, kHeCapabilities,
               kHeOperation, kRsnxeH2e, kEhtCapabilities160, eht_operation(0x03, 163),
               multi_link(0)}),
         {},
         10,
         15},
        {"wifi7_6",
         "Wi-Fi 7 (802.11be) on 6 GHz: HE, EHT at 320 MHz and Multi-Link",
         "02:00:00:00:07:e6",
         6455,
         "wifi7",
         0x1011,
         "[WPA2-SAE-CCMP][SAE-H2E][ESS]",
         2882400,
         join({ssid("nwmngr-wifi7"), kRates5, kRsnSae, kExtCapabilities, kHeCapabilities,
               he_operation_6ghz(101, 111), kHe6GhzBand, kRsnxeH2e, kEhtCapabilities320,
               eht_operation(0x04, 95), multi_link(1)}),
         {},
         6,
         15},
    };
    std::vector<wpa_sample_ap> out;
    int id = 0;
    for (const sample_ap &s : samples) {
        wpa_test_bss bss;
        bss.bssid = s.bssid;
        bss.freq = s.freq;
        bss.ies = s.ies;
        bss.ssid = ssid_prefix + s.ssid;
        // Comes last because the text is printed from the bssid, freq, ies and ssid just set. The
        // id is the row's position, starting at 0.
        bss.raw_reply = supplicant_bss_text(bss, id++, s);
        // The name and description pointers outlive the local array, since they point to string
        // literals.
        out.push_back({s.name, s.description, std::move(bss), s.rat_type_off, s.rat_type_on});
    }
    return out;
}

} // namespace

// The static local is initialised once, even with several threads calling. The vector never
// changes afterwards, so pointers and references into it stay valid until program exit.
const std::vector<wpa_sample_ap> &wpa_sample_access_points() {
    static const std::vector<wpa_sample_ap> samples = make_samples();
    return samples;
}

// Compares the text exactly, including case, and points into the shared table, so the caller must
// not free the result.
const wpa_sample_ap *wpa_sample_access_point(const std::string &name) {
    for (const wpa_sample_ap &ap : wpa_sample_access_points())
        if (name == ap.name)
            return &ap;
    return nullptr;
}
