// One form of modem log: how its lines are recognised when the form is to
// be detected, and a reader that gives the transcript what each line
// holds.  The forms, one file each (log_form_NAME.cpp), are listed in one
// table, log_forms.cpp, which --log-format names them from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tools/at_transcript.h"
#include "tools/log_times.h"

namespace nwhost {

struct LogPatterns;

// What a line is to the form that reads it.
enum class LineVerdict : uint8_t {
    taken,       // the AT traffic it holds went to the transcript
    passed_over, // another line of the form (a logcat line of another tag)
    unreadable,  // a line the form should read and cannot: reported
};

// How surely a line shows a form, for detecting it.
enum class Recognition : uint8_t {
    none,
    weak,  // could be this form's: a bare "AT+CGREG?" or "OK" of a terminal
    strong // no other form writes it
};

class LogFormReader {
  public:
    virtual ~LogFormReader() = default;
    // A line, without its line end.  For an unreadable one, *why says why.
    virtual LineVerdict line(std::string_view text, size_t number, std::string *why) = 0;
    // The log's end, before the transcript's: what is still held goes to
    // it, or is unreadable (*why) from the line *bad_line on.
    virtual void end(size_t *bad_line, std::string *why) {
        (void)bad_line;
        (void)why;
    }
    // The variant read, for the form's description ("threadtime"), or "".
    virtual std::string variant() const { return ""; }
};

// What a reader writes to.
struct ReaderSetup {
    AtTranscript &transcript;
    RecordedTime &time;
    const LogPatterns *patterns = nullptr; // the pattern form's only
};

struct LogForm {
    std::string_view name;        // --log-format NAME
    std::string_view description; // as the replay names what it read
    // nullptr: never detected, only named.
    Recognition (*recognize)(std::string_view line);
    std::unique_ptr<LogFormReader> (*make)(const ReaderSetup &setup);
    // Why a line is unreadable when it came before the form was known and
    // was not kept to be read again; "" when the form passes such lines over.
    std::string_view other_line_why;
    // Added to "no AT exchange in it" when the form was read and held none.
    std::string_view none_found;
};

std::span<const LogForm> log_forms();
const LogForm *find_log_form(std::string_view name);
// "modemmanager, plain, ...": the names --log-format takes.
std::string log_form_names();

// Each form's recognizer and reader, in its own file.
Recognition recognize_modemmanager(std::string_view line);
std::unique_ptr<LogFormReader> make_modemmanager_reader(const ReaderSetup &setup);
Recognition recognize_plain(std::string_view line);
std::unique_ptr<LogFormReader> make_plain_reader(const ReaderSetup &setup);
Recognition recognize_logcat(std::string_view line);
std::unique_ptr<LogFormReader> make_logcat_reader(const ReaderSetup &setup);
Recognition recognize_bugreport(std::string_view line);
std::unique_ptr<LogFormReader> make_bugreport_reader(const ReaderSetup &setup);
Recognition recognize_ofono(std::string_view line);
std::unique_ptr<LogFormReader> make_ofono_reader(const ReaderSetup &setup);
Recognition recognize_gammu(std::string_view line);
std::unique_ptr<LogFormReader> make_gammu_reader(const ReaderSetup &setup);
Recognition recognize_arrows(std::string_view line);
std::unique_ptr<LogFormReader> make_arrows_reader(const ReaderSetup &setup);
Recognition recognize_terminal(std::string_view line);
std::unique_ptr<LogFormReader> make_terminal_reader(const ReaderSetup &setup);
std::unique_ptr<LogFormReader> make_pattern_reader(const ReaderSetup &setup);

} // namespace nwhost
