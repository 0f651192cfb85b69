// The registration code that the handler benchmarks send, on whichever
// platform the binary links: a Wi-Fi-calling operator on a device with ePDG,
// Wi-Fi and mobile data on, registration lost and regained in turn, so each
// code sends the listener its line and a synthesised one (two events 803).
#pragma once

#include <stdint.h>

#include <vector>

#include "entity/nwmngr.h"

// A Wi-Fi-calling operator on a device with ePDG, the costliest rules.
void set_wfc_operator();

class CodeScenario {
  public:
    // Sets the operator and the entity's state words; the caller has made
    // priv.task a task of the platform (or needs none).
    explicit CodeScenario(nwmngr_priv_t &priv);
    // One event 104 through nwmngr_task_hdl, lost and regained in turn.
    void send_code();

  private:
    nwmngr_priv_t &priv_;
    std::vector<uint8_t> payloads_[2];
    long sent_ = 0;
};
