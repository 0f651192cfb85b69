// One supplicant probe against the local test peer: socket, bind, connect,
// "BSS <bssid>", one reply, parse and decide, close.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/probe.h"
#include "cellinfo/wifi_generation.h"
#include "entity/nwmngr.h"
#include "platform/peers/wpa_test_peer.h"

namespace {

constexpr const char *kBssid = "02:00:00:00:01:00";

class WslProbe final : public Probe {
  public:
    ~WslProbe() override {
        peer_.reset();
        unsetenv("NWMNGR_WIFI_SOCKET_DIR");
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    std::string setup() override {
        char dir[] = "/tmp/nwmngr-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return "no temporary directory";
        dir_ = dir;
        setenv("NWMNGR_WIFI_SOCKET_DIR", dir, 1);
        peer_ = std::make_unique<wpa_test_peer>(dir_ + "/wlan0");
        if (!peer_->ok())
            return peer_->error();
        // HT and VHT capabilities on 5 GHz: the decision searches twice.
        peer_->add_bss({kBssid, 5180, {45, 2, 0x2c, 0x01, 191, 4, 0xb2, 0xf9, 0x81, 0x33}});
        return {};
    }
    void run(long n) override {
        for (long i = 0; i < n; i++)
            if (nwmngr_wsl_get_rat_type(kBssid) != 0 || rat_type != 10)
                return fail("the probe did not decide 802.11ac");
    }

  private:
    std::string dir_;
    std::unique_ptr<wpa_test_peer> peer_;
};

const bool registered =
    add_probe("wsl_probe_local_peer", [] { return std::make_unique<WslProbe>(); });

} // namespace
