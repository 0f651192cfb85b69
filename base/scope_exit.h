// Runs a cleanup when a scope is left, unless released on the way out.
#pragma once

#include <utility>

template <typename F> class scope_exit {
  public:
    explicit scope_exit(F f) : f_(std::move(f)) {}
    ~scope_exit() {
        if (active_)
            f_();
    }
    scope_exit(const scope_exit &) = delete;
    scope_exit &operator=(const scope_exit &) = delete;

    void release() { active_ = false; }

  private:
    F f_;
    bool active_ = true;
};
