/*
 * Reads a file or an adopted descriptor under a byte limit. open or adopt must come first, then
 * read until it returns 0 or -1. A failure goes through refuse, which records the reason for the
 * caller.
 */
#include "platform/cutils/bounded_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cutils {

BoundedFile::~BoundedFile() {
    if (own_fd_ && fd_ >= 0)
        ::close(fd_);
}

int BoundedFile::refuse(FileRefusal why, int error) {
    refusal_ = why;
    error_ = error;
    return -1;
}

int BoundedFile::open(const char *path, size_t max_bytes) {
    max_bytes_ = max_bytes;
    // O_NONBLOCK: opening a FIFO that has no writer would wait for one.
    fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        return refuse(FileRefusal::system, errno);
    // Set before the checks below, so the destructor closes the descriptor even when one of them
    // refuses the file.
    own_fd_ = true;
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return refuse(FileRefusal::system, errno);
    if (S_ISDIR(st.st_mode))
        return refuse(FileRefusal::system, EISDIR);
    if (!S_ISREG(st.st_mode))
        return refuse(FileRefusal::not_regular);
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return refuse(FileRefusal::too_large);
    // The file is known to be regular now, so the flag that kept the open from waiting is cleared.
    if (fcntl(fd_, F_SETFL, O_RDONLY) != 0)
        return refuse(FileRefusal::system, errno);
    return 0;
}

void BoundedFile::adopt(int fd, size_t max_bytes) {
    fd_ = fd;
    own_fd_ = false;
    max_bytes_ = max_bytes;
}

ssize_t BoundedFile::read(char *buf, size_t size) {
    // A refusal is final: later reads fail without touching the descriptor.
    if (refusal_ != FileRefusal::none)
        return -1;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(FileRefusal::system, errno);
        read_ += static_cast<size_t>(n);
        // With a limit of 10, reads of 8 and 4 bytes make 12, so the second returns -1 although
        // buf was written.
        if (read_ > max_bytes_)
            return refuse(FileRefusal::too_large); // it grew, or a stream ran on
        return n;
    }
}

} // namespace cutils
