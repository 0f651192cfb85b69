// The Debian wpa_supplicant as a peer: run without radio hardware on the
// loopback interface of a network namespace of its own
// (unshare --net wpa_supplicant -Dnone -i lo -C DIR), so its control socket
// is DIR/lo.  As the "wifi" user it runs under setpriv with uid and gid 1010
// and keeps only CAP_NET_RAW, which its packet socket needs.
#pragma once

#include <sys/types.h>

#include <string>

namespace wsl_test {

class real_supplicant {
  public:
    static constexpr uid_t kWifiUid = 1010;
    static constexpr gid_t kWifiGid = 1010;

    // Empty when this machine can run it; otherwise why not (the test fails with it).
    static std::string unavailable_reason(bool as_wifi_user);

    // Starts it with its control socket in ctrl_dir (created if missing)
    // and its debug log in log_path; waits until the socket is there.
    // Empty on success, otherwise what went wrong.
    std::string start(const std::string &ctrl_dir, const std::string &log_path, bool as_wifi_user);
    ~real_supplicant();

    std::string socket_path() const { return ctrl_dir_ + "/lo"; }
    std::string log() const;

  private:
    pid_t pid_ = -1;
    std::string ctrl_dir_;
    std::string log_path_;
};

} // namespace wsl_test
