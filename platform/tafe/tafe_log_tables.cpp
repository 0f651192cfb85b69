// The host data that the entity's log macro reads: the level table, the two
// tags and the host process's id.
#include <unistd.h>

#include "base/tafe.h"

extern "C" {

// Indexed by the stack's own log levels: 0 fatal, 1 error, 2-3 warning,
// 4-7 info, 8 debug, 9 verbose; the values are Android's priorities.
int android_log_prio[10] = {
    7 /* FATAL */, 6 /* ERROR */, 5 /* WARN */, 5 /* WARN */,  4 /* INFO */,
    4 /* INFO */,  4 /* INFO */,  4 /* INFO */, 3 /* DEBUG */, 2 /* VERBOSE */,
};

const char *android_log_tag[2] = {"KEL", "KEL_EXT"};

pid_t kel_pid = 0;

} // extern "C"

namespace {

// Taken when the library is loaded: the process that loads the stand-in is
// the host process; a child it forks logs under the other tag.
__attribute__((constructor)) void record_host_pid() {
    kel_pid = getpid();
}

} // namespace
