/*
 * Reads a bounded file in chunks and hands it out by line or as one text. buf_ holds what was read
 * and pos_ marks the first byte not yet handed out; fill() drops the bytes before pos_ and appends
 * the next chunk. Both readers share this state, so lines can be taken first and the rest
 * afterwards.
 */
#include "tools/input_file.h"

#include <string.h>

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

// "NAME: reason" of the file's refusal.
std::string InputFile::refusal() const {
    std::string why;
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
    // This moves the remaining bytes to the front, so an index into buf_ taken before the call is
    // too large by the old pos_.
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
    if (n == 0)
        eof_ = true;
    else
        buf_.append(chunk, static_cast<size_t>(n));
    return 0;
}

int InputFile::next_line(std::string *line, size_t max_line, std::string *error) {
    size_t scanned = pos_;
    for (;;) {
        size_t nl = buf_.find('\n', scanned);
        // The length of the line, or of the part read so far: an overlong line is noticed before
        // its end is found, and the buffer cannot grow with it.
        size_t have = (nl == std::string::npos ? buf_.size() : nl) - pos_;
        if (have > max_line) {
            // Passed over to its end, a chunk at a time.
            while ((nl = buf_.find('\n', pos_)) == std::string::npos && !eof_) {
                // Marks everything buffered as used, so fill() throws it away before reading on.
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
        // A last line without a newline still counts: "a\nb" gives "a", "b", then 0, and "a\n"
        // gives "a", then 0.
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
        // Follows the shift made by fill() so that only new bytes are searched: with pos_ 10 and
        // 30 bytes buffered, fill() drops 10 and the search resumes at 20.
        scanned -= offset;
    }
}

int InputFile::read_rest(std::string *text, std::string *error) {
    while (!eof_)
        if (fill(error) != 0)
            return -1;
    text->assign(buf_, pos_, std::string::npos);
    pos_ = buf_.size();
    return 0;
}

int read_input(const std::string &path, size_t max_bytes, std::string *text, std::string *name,
               std::string *error) {
    InputFile in;
    int rc = in.open(path, max_bytes, error);
    *name = in.name();
    // Checked only after the name is copied out, so the caller has it for a failed open too.
    if (rc != 0)
        return -1;
    // Lines are not limited here; the caller checks them with their numbers.
    return in.read_rest(text, error);
}

} // namespace nwhost
