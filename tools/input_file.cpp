/*
 * Reads bounded input through one buffer, either line by line or as a whole. fill() is the only
 * place that reads: it drops what has been consumed, up to pos_, and appends one chunk, so
 * positions held across a call to it must be shifted. next_line() searches the buffer and lets
 * step_past() move pos_ beyond the line end, while peek() fills without moving pos_. after_cr_
 * carries a "\r" at the buffer's edge over to the next call.
 */
#include "tools/input_file.h"

#include <string.h>

#include "platform/cutils/line_ends.h"

namespace nwhost {

int InputFile::open(const std::string &path, size_t max_bytes, std::string *error) {
    max_bytes_ = max_bytes;
    if (path == "-") {
        name_ = "<stdin>";
        file_.adopt(0, max_bytes);
        return 0;
    }
    name_ = path;
    if (file_.open(path.c_str(), max_bytes) == 0)
        return 0;
    *error = refusal();
    return -1;
}

void InputFile::open_descriptor(int fd, const std::string &name, size_t max_bytes) {
    max_bytes_ = max_bytes;
    name_ = name;
    file_.adopt(fd, max_bytes);
}

// "NAME: reason" of the file's refusal.
std::string InputFile::refusal() const {
    std::string why;
    // Must run before another read or open changes the state of file_ that the reason is taken
    // from.
    switch (file_.refusal()) {
    case cutils::FileRefusal::none:
    case cutils::FileRefusal::system:
        why = strerror(file_.error());
        break;
    case cutils::FileRefusal::not_regular:
        why = "not a regular file (give - to read standard input)";
        break;
    case cutils::FileRefusal::too_large:
        why = "larger than " + std::to_string(max_bytes_) + " bytes";
        break;
    }
    return name_ + ": " + why;
}

int InputFile::fill(std::string *error) {
    if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[65536];
    const ssize_t n = file_.read(chunk, sizeof chunk);
    if (n < 0) {
        *error = refusal();
        return -1;
    }
    // A read of 0 bytes is the end of the input; eof_ then keeps the loops here from reading
    // again.
    if (n == 0)
        eof_ = true;
    else
        buf_.append(chunk, static_cast<size_t>(n));
    return 0;
}

// Past the line end at buf_[end] (npos: the end of what there is).
void InputFile::step_past(size_t end) {
    if (end == std::string::npos) {
        pos_ = buf_.size();
    } else if (buf_[end] == '\r' && end + 1 == buf_.size()) {
        // Whether a "\n" follows is not known yet: "ab\r" may end one chunk and "\ncd" begin the
        // next. Waiting for it here would hold back a line that is already complete.
        pos_ = end + 1;
        after_cr_ = true;
    } else {
        pos_ = cutils::after_line_end(buf_, end);
    }
}

int InputFile::next_line(std::string *line, size_t max_line, std::string *error) {
    // The "\n" of a "\r\n" that the last line ended at, which may come
    // only with the next read.
    if (after_cr_) {
        if (pos_ >= buf_.size() && !eof_ && fill(error) != 0)
            return -1;
        if (pos_ < buf_.size() && buf_[pos_] == '\n')
            ++pos_;
        after_cr_ = false;
    }
    size_t scanned = pos_;
    for (;;) {
        size_t end = cutils::find_line_end(buf_, scanned);
        size_t have = (end == std::string::npos ? buf_.size() : end) - pos_;
        // Tested before a line end is found as well, so an endless line cannot grow the buffer
        // much beyond max_line and one chunk. A line of exactly max_line bytes still passes.
        if (have > max_line) {
            // Passed over to its end, a chunk at a time.
            while ((end = cutils::find_line_end(buf_, pos_)) == std::string::npos && !eof_) {
                // Marks all of it as consumed, so that fill() throws it away.
                pos_ = buf_.size();
                if (fill(error) != 0)
                    return -1;
            }
            line->clear();
            ++line_number_;
            step_past(end);
            return 2;
        }
        if (end != std::string::npos) {
            line->assign(buf_, pos_, end - pos_);
            ++line_number_;
            step_past(end);
            return 1;
        }
        if (eof_) {
            // Text ending in a line end gives no empty extra line: "a\n" is one line, and so is
            // "a".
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
        // Keeps bytes already searched from being searched again. With 100 bytes buffered and pos_
        // at 40, fill() drops 40, so the new bytes start at 60.
        scanned -= offset;
    }
}

int InputFile::peek(size_t n, std::string *bytes, std::string *error) {
    while (buf_.size() - pos_ < n && !eof_)
        if (fill(error) != 0)
            return -1;
    // assign takes what there is when fewer than n bytes remain.
    bytes->assign(buf_, pos_, n);
    return 0;
}

int InputFile::read_rest(std::string *text, std::string *error) {
    while (!eof_)
        if (fill(error) != 0)
            return -1;
    // Skips the second half of a "\r\n" whose "\r" ended the last line, which would otherwise show
    // up as an empty line.
    if (after_cr_ && pos_ < buf_.size() && buf_[pos_] == '\n')
        ++pos_;
    after_cr_ = false;
    text->assign(buf_, pos_, std::string::npos);
    pos_ = buf_.size();
    return 0;
}

int read_input(const std::string &path, size_t max_bytes, std::string *text, std::string *name,
               std::string *error) {
    InputFile in;
    int rc = in.open(path, max_bytes, error);
    *name = in.name();
    // By now *name is set even for a refused input, so the caller can use it either way.
    if (rc != 0)
        return -1;
    // Lines are not limited here; the caller checks them with their numbers.
    return in.read_rest(text, error);
}

} // namespace nwhost
