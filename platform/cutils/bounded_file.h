// A file a user names, read only when it is what it should be: a regular
// file within a size limit.  A device, a FIFO or a directory is refused at
// the open, before anything is read, so such a name can neither block its
// reader nor feed it without end; a file that grows past the limit while it
// is read is refused at the read that passes it.  The property store reads
// its files through it, and the host tool its scenarios and logs.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace cutils {

enum class FileRefusal {
    none,
    system,      // open, fstat or a read failed, or a directory: error() tells
    not_regular, // a device, a FIFO, a socket
    too_large,   // past the limit, at the open or since
};

class BoundedFile {
  public:
    BoundedFile() = default;
    ~BoundedFile();
    BoundedFile(const BoundedFile &) = delete;
    BoundedFile &operator=(const BoundedFile &) = delete;

    // Opens path when it is a regular file of at most max_bytes: 0; -1
    // with refusal() set.
    int open(const char *path, size_t max_bytes);
    // Reads a descriptor that is open already (standard input) under the
    // same limit, leaving it open at the end.
    void adopt(int fd, size_t max_bytes);
    // At most size bytes: how many came, 0 at the end, -1 with refusal()
    // set (a read error, or the limit passed).
    ssize_t read(char *buf, size_t size);

    FileRefusal refusal() const { return refusal_; }
    // The errno of a system refusal (EISDIR for a directory).
    int error() const { return error_; }

  private:
    int refuse(FileRefusal why, int error = 0);

    int fd_ = -1;
    bool own_fd_ = false;
    size_t max_bytes_ = 0;
    size_t read_ = 0;
    FileRefusal refusal_ = FileRefusal::none;
    int error_ = 0;
};

} // namespace cutils
