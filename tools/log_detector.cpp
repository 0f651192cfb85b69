#include "tools/log_detector.h"

#include "tools/limits.h"

namespace nwhost {

namespace {

// The first lines, which a form that only may be the log's must wait
// for: enough for a terminal session's greeting and a few exchanges.
constexpr size_t kSampleLines = 2000;
constexpr size_t kSampleBytes = size_t{1} << 20;

} // namespace

const LogForm *LogDetector::line(std::string_view text, size_t number, bool too_long) {
    const LogForm *decided = nullptr;
    for (const LogForm &form : log_forms()) {
        if (too_long || decided != nullptr || form.recognize == nullptr)
            continue;
        const Recognition r = form.recognize(text);
        if (r == Recognition::strong)
            decided = &form;
        else if (r == Recognition::weak && weak_ == nullptr)
            weak_ = &form;
    }
    const bool sample_full = held_.size() >= kSampleLines || held_bytes_ >= kSampleBytes;
    if (decided == nullptr && sample_full)
        decided = weak_;
    last_held_ = !sample_full;
    if (last_held_) {
        held_.push_back({number, std::string(text), too_long});
        held_bytes_ += text.size();
    } else if (decided == nullptr) {
        if (unheld_.size() < kMaxReportedBadLines)
            unheld_.push_back(number);
        ++unheld_count_;
    }
    return decided;
}

const LogForm *LogDetector::at_end() {
    return weak_;
}

} // namespace nwhost
