// An Android bugreport (adb bugreport, as text or the .zip's main entry):
// dumpstate's sections, of which the radio log is read,
//
//     == dumpstate: 2024-01-02 11:22:33
//     ...
//     ------ RADIO LOG (logcat -b radio -v threadtime -v printable -v uid -d *:v) ------
//     01-02 11:22:33.456  1001  1234  1250 D AT      : AT> AT+CGREG?
//     ...
//     ------ 0.120s was the duration of 'RADIO LOG' ------
//
// as logcat's lines (log_form_logcat.cpp).  Every other section is passed
// over: the system log holds the RIL's lines only when it has no radio
// buffer, and its other lines are no AT traffic.  logcat writes no year;
// dumpstate's own date and time, when the logs were taken, gives it.
#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

constexpr std::string_view kDumpstate = "== dumpstate: ";
constexpr std::string_view kSection = "------ ";
constexpr std::string_view kRadioSection = "------ RADIO LOG";

class BugreportReader final : public LogFormReader {
  public:
    explicit BugreportReader(const ReaderSetup &setup)
        : time_(setup.time), logcat_(make_logcat_reader(setup)) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        const std::string_view text = log_trim(raw);
        if (text.starts_with(kDumpstate)) {
            size_t end = 0;
            const int64_t taken = log_date_time_at(text, kDumpstate.size(), &end);
            if (taken != kNoTime)
                time_.dates_near(taken);
            return LineVerdict::passed_over;
        }
        if (text.starts_with(kSection)) {
            in_radio_ = text.starts_with(kRadioSection);
            return LineVerdict::passed_over;
        }
        return in_radio_ ? logcat_->line(raw, number, why) : LineVerdict::passed_over;
    }

    std::string variant() const override {
        const std::string logcat = logcat_->variant();
        return "its radio log" + (logcat.empty() ? "" : " in logcat's " + logcat + " form");
    }

  private:
    RecordedTime &time_;
    std::unique_ptr<LogFormReader> logcat_;
    bool in_radio_ = false;
};

} // namespace

Recognition recognize_bugreport(std::string_view line) {
    const std::string_view text = log_trim(line);
    return text.starts_with(kDumpstate) || text.starts_with(kRadioSection) ||
                   text.starts_with("Bugreport format version: ")
               ? Recognition::strong
               : Recognition::none;
}

std::unique_ptr<LogFormReader> make_bugreport_reader(const ReaderSetup &setup) {
    return std::make_unique<BugreportReader>(setup);
}

} // namespace nwhost
