// A move-only owner of a file descriptor that closes it.
#pragma once

#include <unistd.h>

#include <utility>

namespace mdmngr {

// Ownership is encoded in the sign: zero and up is an open descriptor to close, any negative value
// means nothing is held.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    bool operator!() const = delete; // say fd() >= 0 or valid()

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Ownership passes to the caller without a close; the -1 left behind makes the destructor do
    // nothing.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes the old descriptor before storing the new, so fd must not be the one already held.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

} // namespace mdmngr
