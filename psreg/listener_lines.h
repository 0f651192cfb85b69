// Which lines the PS-registration listener (201) gets for one input, decided
// from the state it meets and nothing else, so that the registration code's
// handler and the Wi-Fi and data handlers share one rule book.  Besides the
// modem's own line the listener knows two synthesised ones, "+CGREG: 99"
// (packet service reachable over Wi-Fi while the cellular side is not
// registered) and "+CGREG: 98" (that Wi-Fi path is gone, or cellular
// registration took over again).
#pragma once

#include <stdint.h>

// What reached the main task.
enum class listener_input : uint8_t {
    REG_CODE,        // a registration code ("+CGREG", "+CEREG", "+C5GREG")
    WIFI_STATE,      // a Wi-Fi indication (602)
    DATA_TURNED_ON,  // a data switch (806) from off to on
    DATA_TURNED_OFF, // a data switch (806) from on to off
    DATA_UNCHANGED,  // a data switch (806) that turned nothing
};

// The state the input meets, as the handler holds it when it decides: Wi-Fi
// as a 602 has just set it, data as an 806 has just set it.  Only a code
// changes the registration; for the others was and now are the same.
struct listener_facts {
    bool wfc;  // nwmngr_is_wfc_support(): a Wi-Fi-calling operator
    bool was;  // registered before the input
    bool now;  // registered after it
    bool wifi; // Wi-Fi connected
    bool data; // mobile data on
};

enum class listener_line : uint8_t {
    NONE,
    CODE,       // the code's own line, as the modem sent it
    WIFI_GONE,  // PS_REG_LINE_WIFI_GONE
    WIFI_REACH, // PS_REG_LINE_WIFI_REACH
};

// Sent in this order; NONE sends nothing.
struct listener_lines {
    listener_line first;
    listener_line second;
    bool operator==(const listener_lines &) const = default;
};

listener_lines nwmngr_listener_lines(listener_input input, const listener_facts &facts);
