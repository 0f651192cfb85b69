// A scenario: the steps of one run, as the parser reads them from a text
// (a file, or the built-in demo) and the runner carries them out.  The
// format is described in tools/scenarios/README.md.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace nwhost {

// A value written in a step: a number, or a text (bare or quoted).
struct Value {
    bool numeric = false;
    int64_t number = 0;
    std::string text; // the text as written, unquoted and unescaped
};

struct Assignment {
    std::string name;
    Value value;
};

// One field test of an expect or wait step: name=value or name~=text.
struct FieldMatch {
    std::string name;
    bool contains = false; // ~= : the field's text holds the value
    Value value;
};

enum class StepKind {
    set_property, // set KEY VALUE
    start,        // start
    modem,        // modem CONTROL-LINE
    urc,          // urc TEXT
    send,         // send EVENT [name=value ...]
    epdga,        // epdga mac=TEXT | answers=N
    supplicant,   // supplicant bss BSSID freq=N [ie=HEX] | reply=MODE
    wait_idle,    // wait idle
    wait_event,   // wait TASK EVENT [matches]
    expect_event, // expect TASK EVENT [matches]
    expect_none,  // expect-none TASK EVENT [matches]
    expect_seen,  // expect-seen TASK EVENT [matches]: anywhere in the run
    expect_log,   // expect-log TEXT
    sleep,        // sleep MS
    // expect-hangup: the --modem line drops, and its hang-up fails nothing
    expect_hangup,
};

struct Step {
    StepKind kind = StepKind::start;
    std::string file; // where it was written
    int line = 0;
    std::string source; // the line as written, trimmed

    std::string key;  // set: the property; supplicant: bss's BSSID
    std::string text; // set: the value; modem, urc, expect-log: the text
    uint32_t event = 0;
    int32_t task = 0;                // wait, expect: the destination task
    std::vector<Assignment> args;    // send, epdga, supplicant
    std::vector<FieldMatch> matches; // wait, expect
    int64_t ms = 0;                  // sleep

    std::string where() const { return file + ":" + std::to_string(line); }
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

} // namespace nwhost
