#include "tools/logcat_format.h"

#include <stdarg.h>
#include <stdio.h>

namespace nwhost {

namespace {

constexpr struct {
    const char *name;
    LogcatForm form;
} kForms[] = {
    {"brief", LogcatForm::brief},
    {"process", LogcatForm::process},
    {"tag", LogcatForm::tag},
    {"thread", LogcatForm::thread},
    {"raw", LogcatForm::raw},
    {"time", LogcatForm::time},
    {"threadtime", LogcatForm::threadtime},
};

__attribute__((format(printf, 1, 2))) std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

// "MM-DD HH:MM:SS.mmm", local time.
std::string time_text(const struct timespec &when) {
    struct tm tm {};
    localtime_r(&when.tv_sec, &tm);
    char day[16];
    strftime(day, sizeof day, "%m-%d %H:%M:%S", &tm);
    return format("%s.%03ld", day, when.tv_nsec / 1000000L);
}

} // namespace

std::optional<LogcatForm> logcat_form_named(std::string_view name) {
    for (const auto &f : kForms)
        if (name == f.name)
            return f.form;
    return std::nullopt;
}

std::string logcat_form_names() {
    std::string names;
    for (const auto &f : kForms)
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

std::vector<std::string> logcat_lines(LogcatForm form, const LogcatEntry &e) {
    // logcat's own layouts: the tag left-aligned in 8 columns, the ids
    // right-aligned in 5.
    const int tag_len = static_cast<int>(e.tag.size());
    const char *tag = e.tag.data();
    std::string prefix, suffix;
    switch (form) {
    case LogcatForm::brief:
        prefix = format("%c/%-8.*s(%5d): ", e.prio, tag_len, tag, e.pid);
        break;
    case LogcatForm::process:
        prefix = format("%c(%5d) ", e.prio, e.pid);
        suffix = format("  (%.*s)", tag_len, tag);
        break;
    case LogcatForm::tag:
        prefix = format("%c/%-8.*s: ", e.prio, tag_len, tag);
        break;
    case LogcatForm::thread:
        prefix = format("%c(%5d:%5d) ", e.prio, e.pid, e.tid);
        break;
    case LogcatForm::raw:
        break;
    case LogcatForm::time:
        prefix = time_text(e.when) + format(" %c/%-8.*s(%5d): ", e.prio, tag_len, tag, e.pid);
        break;
    case LogcatForm::threadtime:
        prefix =
            time_text(e.when) + format(" %5d %5d %c %-8.*s: ", e.pid, e.tid, e.prio, tag_len, tag);
        break;
    }
    std::vector<std::string> lines;
    std::string_view rest = e.msg;
    do {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(prefix + std::string(line) + suffix);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    } while (!rest.empty());
    return lines;
}

} // namespace nwhost
