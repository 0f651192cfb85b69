// The entity's surroundings in this host: the modem manager (task 105) in
// front of the simulated modem or a tty modem, the listener (201), RU (602)
// and the scenario's own task (900) as plain framework tasks, the EPDGA
// stand-in (704), and the supplicant: the built-in peer's control socket in
// a private directory, or a real supplicant's, which the entity's probe is
// pointed at.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "base/tafe.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/modem_tap.h"
#include "platform/peers/epdga_test_peer.h"
#include "platform/peers/wpa_test_peer.h"
#include "tools/peer_events.h"

namespace nwhost {

// A framework task that takes whatever it is sent and frees it: the
// timeline has recorded each event by then.
class SinkTask {
  public:
    explicit SinkTask(int32_t task_id);
    ~SinkTask();
    SinkTask(const SinkTask &) = delete;
    SinkTask &operator=(const SinkTask &) = delete;
    bool ok() const { return ok_; }
    tafe_task_t *task() { return &task_; }

  private:
    static int handle(tafe_task_t *task, tafe_event_t *event, void *user_data);
    tafe_task_t task_{};
    bool ok_ = false;
};

struct PeerSettings {
    std::string modem_device;    // empty: the simulated modem
    int modem_timeout_ms = 3000; // the tty modem's limit per command
    bool modem_reopen = false;   // after a hang-up, wait for the device to come back
    // Set: this backend in place of the simulated modem (a replay's), and
    // whether it has nothing more to send of itself.
    mdmngr::ModemBackend *modem = nullptr;
    std::function<bool()> modem_quiet;
    // Set: sees the modem manager's traffic with the modem (--capture).
    mdmngr::ModemTap *modem_tap = nullptr;
    // Set: the real supplicant's control socket NAME in DIR in place of the
    // built-in peer.
    std::string supplicant_dir;
    std::string supplicant_name;
};

// The BSSID the demo's access point has, and the MAC text EPDGA sends
// for it.
inline constexpr const char *kDemoApMac = "00A0C6112233";
inline constexpr const char *kDemoBssid = "00:a0:c6:11:22:33";

class HostPeers {
  public:
    HostPeers() = default;
    ~HostPeers() { stop(); }
    HostPeers(const HostPeers &) = delete;
    HostPeers &operator=(const HostPeers &) = delete;

    // Starts every peer.  0; -1 with the reason in *error (what started is
    // stopped again).
    int start(const PeerSettings &settings, std::string *error);
    // Stops every peer and removes the socket directory; safe twice.
    void stop();

    // Sends ev from the peer task it names.  The framework's result; the
    // event is freed here when the send is refused.
    int send(const OutgoingEvent &ev);

    // Null over a tty modem.
    mdmngr::SimModem *sim() { return sim_.get(); }
    // Null with the simulated modem.
    mdmngr::TtyModem *tty() { return tty_.get(); }
    epdga_test_peer *epdga() { return epdga_.get(); }
    // Null with a real supplicant.
    wpa_test_peer *supplicant() { return wpa_.get(); }
    // True when no peer can send anything of itself: the simulated modem
    // sends only when told, a tty modem's far side may send at any time
    // (unless it has hung up for good).
    bool quiet() const;
    // Where the entity's probe finds the supplicant.
    std::string supplicant_socket() const;
    const std::string &socket_dir() const { return socket_dir_; }

  private:
    tafe_task_t *task_of(int32_t task_id);

    std::unique_ptr<mdmngr::SimModem> sim_;
    std::unique_ptr<mdmngr::TtyModem> tty_;
    bool mdmngr_started_ = false;
    std::unique_ptr<SinkTask> host_;
    std::unique_ptr<SinkTask> listener_;
    std::unique_ptr<SinkTask> ru_;
    std::unique_ptr<epdga_test_peer> epdga_;
    std::unique_ptr<wpa_test_peer> wpa_;
    std::string socket_dir_;
    std::string supplicant_name_;
    std::function<bool()> modem_quiet_;
    bool modem_reopen_ = false;
    bool own_socket_dir_ = false;
};

} // namespace nwhost
