// What the tool reads from a user: a regular file, or standard input for
// "-", within a size limit.  A device, a FIFO or a directory is refused
// before anything is read, so such a name can neither block the tool nor
// feed it without end; standard input is read as it comes (a pipe, a
// terminal, a redirected file) and cut off at the limit with an error.
#pragma once

#include <stddef.h>

#include <string>

#include "platform/cutils/bounded_file.h"

namespace nwhost {

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // 0; -1 with "NAME: reason" in *error.
    int open(const std::string &path, size_t max_bytes, std::string *error);
    // A descriptor open already (a pipe from another program), read to
    // its end under the same limit and named name in messages; the caller
    // closes it.
    void open_descriptor(int fd, const std::string &name, size_t max_bytes);
    // "<stdin>" for "-", else the path: what messages name.
    const std::string &name() const { return name_; }

    // The next line, without its line end ("\n", "\r\n" or "\r"): 1; 0 at
    // the end; 2 for a line longer than max_line, which is passed over to
    // its end (*line is empty, line_number() counts it); -1 with
    // "NAME: reason" in *error (the size limit, a read error).
    int next_line(std::string *line, size_t max_line, std::string *error);
    // The first n bytes still to come (fewer at the end), which stay to
    // come: 0; -1 with "NAME: reason" in *error.
    int peek(size_t n, std::string *bytes, std::string *error);
    // All that is still to come: 0; -1 with "NAME: reason" in *error.
    int read_rest(std::string *text, std::string *error);
    // The number of the line next_line returned last.
    size_t line_number() const { return line_number_; }

  private:
    int fill(std::string *error);
    void step_past(size_t end);
    std::string refusal() const;

    cutils::BoundedFile file_;
    std::string name_;
    size_t max_bytes_ = 0;
    bool eof_ = false;
    std::string buf_;
    size_t pos_ = 0;
    bool after_cr_ = false;
    size_t line_number_ = 0;
};

// The whole of path ("-": standard input) in *text, within max_bytes.
// 0; -1 with "NAME: reason" in *error.  *name gets what messages name.
int read_input(const std::string &path, size_t max_bytes, std::string *text, std::string *name,
               std::string *error);

} // namespace nwhost
