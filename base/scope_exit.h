// Runs a cleanup when a scope is left, unless released on the way out.
#pragma once

#include <utility>

template <typename F> class wsl_scope_exit {
  public:
    explicit wsl_scope_exit(F f) : f_(std::move(f)) {}
    ~wsl_scope_exit() {
        if (active_)
            f_();
    }
    wsl_scope_exit(const wsl_scope_exit &) = delete;
    wsl_scope_exit &operator=(const wsl_scope_exit &) = delete;

    void release() { active_ = false; }

  private:
    F f_;
    bool active_ = true;
};
