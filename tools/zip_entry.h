// A bugreport's text read out of its .zip by Debian's unzip program, as a
// stream: the entry that main_entry.txt names (else the one
// bugreport-*.txt at the top), never unpacked to disk.  The zip is opened
// here and must be a regular file within the replay's size limit; unzip
// reads it through the descriptor, so no name of the user's is ever taken
// by it as a pattern or an option.  What the caller reads of the entry is
// bounded by the caller; what the listing and main_entry.txt may be is
// bounded here.
#pragma once

#include <sys/types.h>

#include <string>

namespace nwhost {

class ZipEntry {
  public:
    ZipEntry() = default;
    ~ZipEntry(); // a child still running is killed and reaped
    ZipEntry(const ZipEntry &) = delete;
    ZipEntry &operator=(const ZipEntry &) = delete;

    // Starts unzip on the bugreport in path, within max_bytes: 0 with
    // fd() to read it from; -1 with "PATH: why" in *error.
    int open(const std::string &path, size_t max_bytes, std::string *error);
    int fd() const { return out_fd_; }
    const std::string &entry() const { return entry_; }
    // Once the entry is read: 0 when unzip gave it whole, -1 with why.
    int finish(std::string *error);

  private:
    int run(const char *const *args, size_t max_out, std::string *out, std::string *error);
    int start(const char *const *args, std::string *error);
    int reap(std::string *error);

    std::string path_;
    int zip_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1; // unzip's messages, in a file of their own
    pid_t pid_ = -1;
    std::string entry_;
};

} // namespace nwhost
