// One supplicant probe against the local test peer: socket, bind, connect,
// "BSS <bssid>", one reply, parse and decide, close.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "base/nwmngr.h"
#include "bench/alloc_counter.h"
#include "platform/peers/wpa_test_peer.h"
#include "supplicant/probe.h"

namespace {

void BM_wsl_probe_local_peer(benchmark::State &state) {
    char dir[] = "/tmp/nwmngr-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    setenv("NWMNGR_WIFI_SOCKET_DIR", dir, 1);
    {
        wpa_test_peer peer(std::string(dir) + "/wlan0");
        if (!peer.ok()) {
            state.SkipWithError(peer.error().c_str());
        } else {
            // HT and VHT capabilities on 5 GHz: the decision searches twice.
            peer.add_bss(
                {"02:00:00:00:01:00", 5180, {45, 2, 0x2c, 0x01, 191, 4, 0xb2, 0xf9, 0x81, 0x33}});
            AllocationsPerOp allocs;
            for (auto _ : state) {
                if (nwmngr_wsl_get_rat_type("02:00:00:00:01:00") != 0 || rat_type != 10) {
                    state.SkipWithError("the probe did not decide 802.11ac");
                    break;
                }
            }
            allocs.report(state);
        }
    }
    unsetenv("NWMNGR_WIFI_SOCKET_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_wsl_probe_local_peer)->UseRealTime();

} // namespace
