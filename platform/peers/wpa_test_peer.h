// A stand-in for the Wi-Fi supplicant's control socket: a Unix-domain
// datagram server on its own thread that answers "BSS <bssid>" the way the
// supplicant does, or misbehaves on request.  It records the exact bytes of
// every command it receives.
//
//   wpa_test_peer peer(dir + "/wlan0");
//   peer.add_bss({"02:00:00:00:01:00", 2412, {45, 2, 0x2c, 0x01}});
//   ... probe ...
//   peer.commands();  // {"BSS 02:00:00:00:01:00"}
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the peer answers each command.
enum class wpa_peer_reply : uint8_t {
    normal,    // the supplicant's answer; an empty datagram for an unknown BSSID
    empty,     // an empty datagram whatever was asked
    none,      // nothing at all
    oversized, // the BSS answer padded to kOversizedReplyLength bytes
    reset,     // no answer; the client's socket is left with ECONNRESET
               // pending, so poll reports POLLERR without POLLIN
};

struct wpa_test_bss {
    std::string bssid;        // "xx:xx:xx:xx:xx:xx"; matched ignoring case
    int32_t freq = 0;         // MHz
    std::vector<uint8_t> ies; // raw elements, sent as lower-case hex after "ie="
    std::string ssid = "nwmngr-test";
    std::string raw_reply = ""; // when set, sent as it stands instead
};

class wpa_test_peer {
  public:
    static constexpr size_t kOversizedReplyLength = 5000;

    // Binds path (a stale file there is removed) and starts serving; ok()
    // tells whether it could, error() why not.
    explicit wpa_test_peer(std::string path);
    ~wpa_test_peer(); // stops the thread and removes the socket file
    wpa_test_peer(const wpa_test_peer &) = delete;
    wpa_test_peer &operator=(const wpa_test_peer &) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string &error() const { return error_; }
    const std::string &path() const { return path_; }

    void add_bss(wpa_test_bss bss);
    void set_reply(wpa_peer_reply reply);
    // Unsolicited "<3>CTRL-EVENT-..." datagrams sent ahead of every answer.
    void set_events_before_reply(int count);
    // While held, commands are recorded and their answers wait for release.
    void hold_replies(bool hold);

    // The exact bytes of each command, in order of arrival.
    std::vector<std::string> commands() const;
    // True once count commands arrived; false after timeout_ms.
    bool wait_commands(size_t count, int timeout_ms) const;

    // The supplicant's text for "BSS <bssid>": one key=value line each.
    static std::string bss_reply(const wpa_test_bss &bss, int id);

  private:
    struct outgoing {
        std::string to; // the client's bound path
        std::vector<std::string> datagrams;
    };

    void serve();
    void handle(const std::string &command, const std::string &from);
    std::vector<std::string> answer(const std::string &command);
    void send_to(const outgoing &out);
    void wake();

    std::string path_;
    std::string error_;
    int fd_ = -1;
    int wake_fd_ = -1;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<wpa_test_bss> bss_;
    wpa_peer_reply reply_ = wpa_peer_reply::normal;
    int events_before_reply_ = 0;
    bool hold_ = false;
    bool stop_ = false;
    std::deque<outgoing> held_;
    std::vector<std::string> commands_;

    std::thread thread_;
};
