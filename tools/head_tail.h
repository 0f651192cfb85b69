// The first and the last entries of a list that may grow without bound (a
// replay's notifications, say), and how many there were: what a summary
// prints of a long log, kept in memory that does not grow with it.
#pragma once

#include <stddef.h>

#include <deque>
#include <utility>
#include <vector>

namespace nwhost {

template <typename T> class HeadTail {
  public:
    HeadTail(size_t head, size_t tail) : head_max_(head), tail_max_(tail) {}

    void add(T entry) {
        ++total_;
        if (head_.size() < head_max_) {
            head_.push_back(std::move(entry));
            return;
        }
        tail_.push_back(std::move(entry));
        if (tail_.size() > tail_max_)
            tail_.pop_front();
    }

    size_t total() const { return total_; }
    const std::vector<T> &head() const { return head_; }
    const std::deque<T> &tail() const { return tail_; }
    // Entries neither in the head nor in the tail.
    size_t left_out() const { return total_ - head_.size() - tail_.size(); }

  private:
    size_t head_max_;
    size_t tail_max_;
    size_t total_ = 0;
    std::vector<T> head_;
    std::deque<T> tail_;
};

} // namespace nwhost
