/*
 * Brings up what the entity talks to and takes it down again. start() settles the supplicant first
 * and publishes its place through two environment variables, then picks one modem backend, starts
 * the modem manager on it, and last creates the peer tasks. A failure after something has been set
 * up ends in stop(), which tests what exists and so copes with a half-finished start. While the
 * peers run, send() turns an OutgoingEvent into a framework event from one of the sink tasks, and
 * quiet() puts its question to the modem in use.
 */
#include "tools/host_peers.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/nwmngr_ids.h"
#include "platform/peers/wpa_sample_aps.h"
#include "platform/tafe/tafe_host.h"
#include "tools/event_decoder.h"

namespace nwhost {

namespace {

// The demo's access point: 5 GHz with HT and VHT capabilities, so the
// probe decides 802.11ac.
wpa_test_bss demo_access_point() {
    wpa_test_bss bss;
    // The same address as kDemoApMac, which start() hands to the EPDGA peer, so the two constants
    // must change together.
    bss.bssid = kDemoBssid;
    bss.freq = 5180;
    // The name stands here and again in bss.ssid; a new name has to change both, and the length
    // 0x04 that counts its four letters.
    bss.ies = {0x00, 0x04, 'd',  'e',  'm',  'o',   // SSID
               45,   0x02, 0x6f, 0x00,              // HT Capabilities
               191,  0x04, 0x32, 0x00, 0x00, 0x00}; // VHT Capabilities
    bss.ssid = "demo";
    return bss;
}

// Whether a supplicant listens at path: a datagram connect needs no reply,
// so it works whatever user the supplicant runs as.  "" or why not.
std::string check_supplicant_socket(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The closing zero must fit too: on Linux, where sun_path has 108 bytes, a path of 107 passes
    // and one of 108 is refused.
    if (path.size() >= sizeof(addr.sun_path))
        return path + ": longer than a socket path can be";
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + strerror(errno);
    int rc = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    // Saved before close(), which may overwrite errno.
    int err = errno;
    close(fd);
    if (rc == 0)
        return "";
    if (err == ECONNREFUSED)
        return path + ": nothing listens there (a socket left by a supplicant that ended?)";
    return path + ": " + strerror(err);
}

} // namespace

SinkTask::SinkTask(int32_t task_id) {
    // The && chain stops at the first failure, so ok_ is true only when the handler is installed
    // as well.
    ok_ = tafe_task_init(&task_, 0, task_id) == 0 && task_.set_hdl != nullptr &&
          task_.set_hdl(&task_, &SinkTask::handle, this) == 0;
}

SinkTask::~SinkTask() {
    // task_ starts zeroed, so a null impl means there is no task to exit.
    if (task_.impl != nullptr)
        tafe_task_exit(&task_);
}

int SinkTask::handle(tafe_task_t *, tafe_event_t *event, void *) {
    tafe_event_free(event);
    return 0;
}

int HostPeers::start(const PeerSettings &settings, std::string *error) {
    // Makes a second start() begin from nothing, with the peers of the first one gone.
    stop();
    if (!settings.supplicant_dir.empty()) {
        // own_socket_dir_ stays false on this path, which keeps stop() from deleting a directory
        // that belongs to a real supplicant.
        socket_dir_ = settings.supplicant_dir;
        supplicant_name_ = settings.supplicant_name;
        std::string why = check_supplicant_socket(supplicant_socket());
        if (!why.empty()) {
            *error = "supplicant " + why;
            stop();
            return -1;
        }
    } else {
        // A private directory keeps parallel runs apart.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "nwmngr-host-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
        // afterwards. Nothing has been set up yet, hence no stop() on failure.
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot make a socket directory";
            return -1;
        }
        socket_dir_ = pattern;
        own_socket_dir_ = true;
        supplicant_name_ = "wlan0";
        // supplicant_socket() joins socket_dir_ and supplicant_name_, so both must be set before
        // this call.
        wpa_ = std::make_unique<wpa_test_peer>(supplicant_socket());
        if (!wpa_->ok()) {
            *error = "supplicant peer: " + wpa_->error();
            stop();
            return -1;
        }
        wpa_->add_bss(demo_access_point());
        // And one access point of each generation, to name by its MAC
        // (platform/peers/wpa_sample_aps.h: "epdga mac=0200000006E6").
        for (const wpa_sample_ap &ap : wpa_sample_access_points())
            wpa_->add_bss(ap.bss);
    }
    // The probe finds the supplicant through these settings, read on every
    // probe.
    setenv("NWMNGR_WIFI_SOCKET_DIR", socket_dir_.c_str(), 1);
    setenv("NWMNGR_WIFI_SERVER_NAME", supplicant_name_.c_str(), 1);

    mdmngr::ModemBackend *backend = nullptr;
    if (settings.modem != nullptr) {
        // A given backend wins over modem_device. It stays the caller's and has to live until
        // stop() has ended the modem manager.
        backend = settings.modem;
        modem_quiet_ = settings.modem_quiet;
    } else if (settings.modem_device.empty()) {
        sim_ = std::make_unique<mdmngr::SimModem>();
        backend = sim_.get();
    } else {
        tty_ = std::make_unique<mdmngr::TtyModem>(
            std::chrono::milliseconds(settings.modem_timeout_ms));
        tty_->set_reopen(settings.modem_reopen);
        std::string why;
        if (tty_->open(settings.modem_device, &why) != 0) {
            // The reason names the device already.
            *error = "modem " + why;
            stop();
            return -1;
        }
        backend = tty_.get();
        modem_reopen_ = settings.modem_reopen;
    }
    // Set before the manager starts, so that its first traffic with the modem is seen too.
    mdmngr::mdmngr_host_set_tap(settings.modem_tap);
    if (mdmngr::mdmngr_host_start(*backend) != 0) {
        *error = "the modem manager task 105 cannot start";
        stop();
        return -1;
    }
    mdmngr_started_ = true;

    host_ = std::make_unique<SinkTask>(kHostTaskId);
    listener_ = std::make_unique<SinkTask>(TASK_ID_PS_REG_LISTENER);
    ru_ = std::make_unique<SinkTask>(TASK_ID_RU);
    epdga_ = std::make_unique<epdga_test_peer>(kDemoApMac);
    if (!host_->ok() || !listener_->ok() || !ru_->ok() || !epdga_->ok()) {
        *error = "a peer task cannot start (is its identifier taken?)";
        stop();
        return -1;
    }
    return 0;
}

void HostPeers::stop() {
    // The modem manager first: no code reaches the entity's tasks after it.
    if (mdmngr_started_) {
        // Ends the manager while the backend it was given still exists; sim_ and tty_ are released
        // only further down.
        mdmngr::mdmngr_host_stop();
        mdmngr_started_ = false;
    }
    mdmngr::mdmngr_host_set_tap(nullptr);
    epdga_.reset();
    ru_.reset();
    listener_.reset();
    host_.reset();
    if (tty_)
        tty_->close();
    tty_.reset();
    sim_.reset();
    modem_quiet_ = nullptr;
    // The built-in peer goes before its directory, as its socket lies in there.
    wpa_.reset();
    if (own_socket_dir_) {
        std::error_code ec;
        // The error_code form reports a failure instead of throwing, which matters because the
        // destructor runs stop().
        std::filesystem::remove_all(socket_dir_, ec);
        own_socket_dir_ = false;
    }
    socket_dir_.clear();
}

bool HostPeers::quiet() const {
    // With a tty modem, a hang-up counts as quiet only when no reopening was asked for. Without
    // one, a missing modem_quiet_ means quiet at once.
    if (tty_)
        return !modem_reopen_ && tty_->hung_up();
    return !modem_quiet_ || modem_quiet_();
}

std::string HostPeers::supplicant_socket() const {
    return socket_dir_ + "/" + supplicant_name_;
}

tafe_task_t *HostPeers::task_of(int32_t task_id) {
    if (task_id == kHostTaskId && host_)
        return host_->task();
    if (task_id == TASK_ID_PS_REG_LISTENER && listener_)
        return listener_->task();
    if (task_id == TASK_ID_RU && ru_)
        return ru_->task();
    // Only the three sink tasks can be senders, and only between start() and stop(); for another
    // identifier send() returns -1.
    return nullptr;
}

int HostPeers::send(const OutgoingEvent &ev) {
    tafe_task_t *from = task_of(ev.from);
    if (from == nullptr)
        return -1;
    tafe_event_t *event = tafe_event_alloc(nullptr);
    if (event == nullptr)
        return -1;
    event_set_id(event, ev.id);
    if (!ev.payload.empty() && event_set_data(event, ev.payload.data(), ev.payload.size()) != 0) {
        tafe_event_free(event);
        return -1;
    }
    int rc = tafe_task_send_event(from, event, ev.to);
    // The event is freed here only on refusal; once accepted it is no longer this function's to
    // touch.
    if (rc < 0)
        tafe_event_free(event);
    return rc;
}

} // namespace nwhost
