// Which form a log is in, found from its lines as they come: the first
// line that a form recognizes surely (log_forms.cpp's order) decides it;
// a form that only may be the log's (a terminal's bare "AT" and "OK"
// lines, which others' logs hold too) is taken only once the first lines
// have shown no other.  The lines before the decision are held to be read
// again by the form found; past the first ones, only their numbers are
// kept, for the forms that call every other line unreadable.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

#include "tools/log_form.h"

namespace nwhost {

class LogDetector {
  public:
    struct Held {
        size_t number;
        std::string text;
        bool too_long; // passed over as longer than the limit: no text
    };

    // The form once a line decides it, else nullptr; the lines held are
    // then to be read in order, and this one after them unless it is held.
    const LogForm *line(std::string_view text, size_t number, bool too_long);
    // The form at the log's end, or nullptr when nothing in it is any's.
    const LogForm *at_end();

    std::vector<Held> &held() { return held_; }
    bool last_held() const { return last_held_; }
    // The lines that came undecided past what is held: the first of them, and how many.
    const std::vector<size_t> &unheld() const { return unheld_; }
    size_t unheld_count() const { return unheld_count_; }

  private:
    const LogForm *weak_ = nullptr;
    bool last_held_ = false;
    std::vector<Held> held_;
    size_t held_bytes_ = 0;
    std::vector<size_t> unheld_;
    size_t unheld_count_ = 0;
};

} // namespace nwhost
