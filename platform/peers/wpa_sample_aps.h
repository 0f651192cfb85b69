// Access points of each 802.11 generation, described as Debian's
// wpa_supplicant 2.10 answers "BSS <bssid>" for a scanned access point:
// every key it prints, in its order, the probe response's elements after
// "ie=" and the beacon's after "beacon_ie=".  Their elements are the ones
// such access points send (SSID, rates, RSN, HT, VHT, HE, EHT, Multi-Link),
// so the test peer (wpa_test_peer) answers for them as the real supplicant
// would.
//
//   for (const wpa_sample_ap &ap : wpa_sample_access_points())
//       peer.add_bss(ap.bss);
//
// BSSIDs are locally administered, 02:00:00:00:GG:BB, GG the Wi-Fi
// generation and BB the band (24, 50, e6: 2.4, 5, 6 GHz).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/peers/wpa_test_peer.h"

struct wpa_sample_ap {
    const char *name;        // "wifi6e", the name scenarios and tests use
    const char *description; // what it shows
    wpa_test_bss bss;        // raw_reply holds the supplicant's whole answer
    // rat_type the probe gives, with persist.nwmngr.wifi_ax_be_support off
    // and on.
    int32_t rat_type_off;
    int32_t rat_type_on;
};

// Wi-Fi 4 and 5 as the older rules know them; Wi-Fi 6 on 2.4 and 5 GHz;
// Wi-Fi 6E on 6 GHz (HE without HT or VHT), also one whose HE element the
// supplicant holds cut short, so that the band alone decides; Wi-Fi 7 on 5
// and 6 GHz.
const std::vector<wpa_sample_ap> &wpa_sample_access_points();

// The sample of that name, or null.
const wpa_sample_ap *wpa_sample_access_point(const std::string &name);
