// The events a scenario's `send` step makes: for each request the stack's
// peers send to the entity, who sends it, to which task, and how its named
// fields fill the payload.  The parser checks a step with it; the runner
// builds the event from it.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "tools/scenario.h"

namespace nwhost {

struct OutgoingEvent {
    int32_t from = 0;
    int32_t to = 0;
    uint32_t id = 0;
    std::vector<uint8_t> payload;
};

// Builds the event of a send step from its event and arguments.  0; -1 with
// the reason in *error (an unknown field, a value of the wrong kind, a
// sender this host does not run).
int build_outgoing_event(uint32_t event_id, const std::vector<Assignment> &args, OutgoingEvent *out,
                         std::string *error);

// "00A1..." as bytes: true; false for an odd count or a character that is
// no hexadecimal digit.  A send step's hex= and a supplicant BSS's ie=.
bool parse_hex(std::string_view text, std::vector<uint8_t> *out);

// The tasks a scenario can send from: the host's own peers.
bool is_sending_peer(int32_t task_id);

} // namespace nwhost
