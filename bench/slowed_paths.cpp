// The slowed build (NWMNGR_BENCH_SLOWED): a function on each path that a
// goal watches, wrapped at link time so that it does some more work before
// it goes on.  The code path and a code through the handler pass the
// registration code's split, the 802 read its fill, the handover and the
// code's way to the listener the framework's send.  A report on this build
// must miss every goal; one it still meets would not see its path get
// slower.  The work is NWMNGR_BENCH_DRAG empty loops a call (default 1000,
// about 2,000 instructions); the script asks for more in the timed runs.
#include <stdlib.h>

#include "base/tafe.h"
#include "psreg/ps_reg_wire.h"
#include "psreg/reg_code_fields.h"

namespace {

long drag_loops() {
    static const long loops = [] {
        const char *env = getenv("NWMNGR_BENCH_DRAG");
        return env != nullptr && *env != '\0' ? atol(env) : 1000L;
    }();
    return loops;
}

void drag() {
    for (long i = drag_loops(); i > 0; i--)
        asm volatile("" : : : "memory");
}

} // namespace

// The names the linker gives the wrapped functions: the C++ functions by
// their mangled names.
extern "C" {
bool __real__Z22nwmngr_reg_code_fieldsPKcR15reg_code_fields(const char *line,
                                                            reg_code_fields &fields);
bool __real__Z20nwmngr_fill_reg_readR14ps_reg_state_t(ps_reg_state_t &state);
int __real_tafe_task_send_event(tafe_task_t *task, tafe_event_t *event, int32_t dest);

bool __wrap__Z22nwmngr_reg_code_fieldsPKcR15reg_code_fields(const char *line,
                                                            reg_code_fields &fields) {
    drag();
    return __real__Z22nwmngr_reg_code_fieldsPKcR15reg_code_fields(line, fields);
}

bool __wrap__Z20nwmngr_fill_reg_readR14ps_reg_state_t(ps_reg_state_t &state) {
    drag();
    return __real__Z20nwmngr_fill_reg_readR14ps_reg_state_t(state);
}

int __wrap_tafe_task_send_event(tafe_task_t *task, tafe_event_t *event, int32_t dest) {
    drag();
    return __real_tafe_task_send_event(task, event, dest);
}
}
