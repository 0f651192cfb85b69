/*
 * Guards the sink pointer with one mutex held throughout each call into the sink, so attach waits
 * for a running call to finish.
 */
#include "platform/mdmngr/mdmngr_host.h"

namespace mdmngr {

void ModemBackend::attach(LineSink *sink) {
    std::lock_guard lock(sink_mu_);
    sink_ = sink;
}

bool ModemBackend::sink_is_code(std::string_view line) {
    std::lock_guard lock(sink_mu_);
    return sink_ != nullptr && sink_->is_code(line);
}

void ModemBackend::emit_code(std::string_view line) {
    std::lock_guard lock(sink_mu_);
    if (sink_ != nullptr)
        sink_->on_code(line);
}

} // namespace mdmngr
