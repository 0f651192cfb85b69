#include "fuzz/fuzz_env.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/cutils/property_host.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/op_profile.h"

namespace {

struct Profile {
    const char *epdg;    // ro.ruv_epdg_support
    const char *dsbp;    // persist.radio.ruv_dsbp_support
    const char *sim_sbp; // persist.radio.sim.sbp
    const char *custom;  // ro.ruv_md_sbp_custom_value
    const char *optr;    // ro.operator.optr
};

constexpr Profile kProfiles[] = {
    {"1", "1", "8", nullptr, nullptr},        // ePDG, Wi-Fi-calling operator 8
    {"1", nullptr, nullptr, "0x70", nullptr}, // ePDG, operator 112
    {"1", nullptr, nullptr, nullptr, "OP07"}, // ePDG, operator 7
    {"1", nullptr, nullptr, nullptr, "OP99"}, // ePDG, not a Wi-Fi-calling operator
    {nullptr, "1", "8", nullptr, nullptr},    // no ePDG: nothing reaches the listener
    {"2", "1", nullptr, nullptr, nullptr},    // DSBP on without an operator
};

char g_socket_dir[] = "/tmp/nwmngr-fuzz-XXXXXX";

// The probe may leave its client socket file behind; nothing else is made.
void remove_socket_dir() {
    const std::string client = std::string(g_socket_dir) + "/nwmngr_ctrlconn";
    unlink(client.c_str());
    rmdir(g_socket_dir);
}

void set_or_clear(const char *key, const char *value) {
    property_set(key, value != nullptr ? value : "");
}

} // namespace

void nwmngr_fuzz_env_init() {
    // NWMNGR_FUZZ_LOG=1 shows the entity's log, to follow a reproduced input.
    const char *log = getenv("NWMNGR_FUZZ_LOG");
    alog_set_output_enabled(log != nullptr && log[0] == '1');
    if (mkdtemp(g_socket_dir) != nullptr) {
        setenv("NWMNGR_WIFI_SOCKET_DIR", g_socket_dir, 1);
        atexit(remove_socket_dir);
    }
    nwmngr_fuzz_set_profile(0);
}

void nwmngr_fuzz_set_profile(uint8_t selector) {
    const Profile &p = kProfiles[selector % std::size(kProfiles)];
    set_or_clear("ro.ruv_epdg_support", p.epdg);
    set_or_clear("persist.radio.ruv_dsbp_support", p.dsbp);
    set_or_clear("persist.radio.sim.sbp", p.sim_sbp);
    set_or_clear("ro.ruv_md_sbp_custom_value", p.custom);
    set_or_clear("ro.operator.optr", p.optr);
    // The two high bits turn on the settings of newer access networks.
    set_or_clear("persist.nwmngr.c5greg_support", (selector & kFuzz5gsBit) != 0 ? "1" : nullptr);
    set_or_clear("persist.nwmngr.wifi_ax_be_support",
                 (selector & kFuzzWifiGenerationsBit) != 0 ? "1" : nullptr);
    nwmngr_op_profile_reset();
}

NwmngrFuzzEventCounts nwmngr_fuzz_event_counts() {
    return {tafe_host_live_events(), tafe_host_bad_frees()};
}

const char *nwmngr_fuzz_event_fault(const NwmngrFuzzEventCounts &before) {
    if (tafe_host_live_events() != before.live)
        return "an event was leaked";
    if (tafe_host_bad_frees() != before.bad_frees)
        return "an event was freed twice";
    return nullptr;
}
