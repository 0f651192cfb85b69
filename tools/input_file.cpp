#include "tools/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nwhost {

InputFile::~InputFile() {
    if (own_fd_ && fd_ >= 0)
        ::close(fd_);
}

int InputFile::open(const std::string &path, size_t max_bytes, std::string *error) {
    max_bytes_ = max_bytes;
    if (path == "-") {
        name_ = "<stdin>";
        fd_ = 0;
        return 0;
    }
    name_ = path;
    // O_NONBLOCK: opening a FIFO that has no writer would wait for one.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        *error = name_ + ": " + strerror(errno);
        return -1;
    }
    own_fd_ = true;
    struct stat st;
    std::string why;
    if (fstat(fd_, &st) != 0)
        why = strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file (give - to read standard input)";
    else if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        why = "larger than " + std::to_string(max_bytes) + " bytes";
    else if (fcntl(fd_, F_SETFL, O_RDONLY) != 0)
        why = strerror(errno);
    if (!why.empty()) {
        *error = name_ + ": " + why;
        return -1;
    }
    return 0;
}

int InputFile::fill(std::string *error) {
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = name_ + ": " + strerror(errno);
            return -1;
        }
        if (n == 0) {
            eof_ = true;
            return 0;
        }
        read_ += static_cast<size_t>(n);
        if (read_ > max_bytes_) {
            *error = name_ + ": larger than " + std::to_string(max_bytes_) + " bytes";
            return -1;
        }
        buf_.append(chunk, static_cast<size_t>(n));
        return 0;
    }
}

int InputFile::next_line(std::string *line, size_t max_line, std::string *error) {
    size_t scanned = pos_;
    for (;;) {
        size_t nl = buf_.find('\n', scanned);
        size_t have = (nl == std::string::npos ? buf_.size() : nl) - pos_;
        if (have > max_line) {
            // Passed over to its end, a chunk at a time.
            while ((nl = buf_.find('\n', pos_)) == std::string::npos && !eof_) {
                pos_ = buf_.size();
                if (fill(error) != 0)
                    return -1;
            }
            pos_ = nl == std::string::npos ? buf_.size() : nl + 1;
            line->clear();
            ++line_number_;
            return 2;
        }
        if (nl != std::string::npos) {
            line->assign(buf_, pos_, nl - pos_);
            pos_ = nl + 1;
            ++line_number_;
            return 1;
        }
        if (eof_) {
            if (pos_ >= buf_.size())
                return 0;
            line->assign(buf_, pos_, std::string::npos);
            pos_ = buf_.size();
            ++line_number_;
            return 1;
        }
        scanned = buf_.size();
        size_t offset = pos_;
        if (fill(error) != 0)
            return -1;
        scanned -= offset;
    }
}

int read_input(const std::string &path, size_t max_bytes, std::string *text, std::string *name,
               std::string *error) {
    InputFile in;
    int rc = in.open(path, max_bytes, error);
    *name = in.name();
    if (rc != 0)
        return -1;
    std::string line;
    text->clear();
    // Lines are not limited here; the caller checks them with their numbers.
    while ((rc = in.next_line(&line, max_bytes, error)) > 0) {
        *text += line;
        *text += '\n';
    }
    return rc;
}

} // namespace nwhost
