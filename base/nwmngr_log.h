// The entity's one log macro.  The message must be a string literal: it is
// pasted into the format, so outside text can only ever be an argument.
// The function and line fill both the leading and the trailing pair.  The
// choices the line needs (the host's priority, the tag, the flush) are made
// by the small functions below, so the macro is one call wherever it stands.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "base/tafe.h"

// Entries of the host's android_log_prio table.
#define NWMNGR_LOG_LEVEL_ERROR 1
#define NWMNGR_LOG_LEVEL_DEBUG 8

// The host's priority for one of the levels above.
inline int nwmngr_log_prio(int level) {
    return android_log_prio[level];
}

// Tag 0 in the host process, tag 1 in any other (a child it forked).
inline const char *nwmngr_log_tag(void) {
    return android_log_tag[getpid() == kel_pid ? 0 : 1];
}

// Standard output is flushed after a line the log took, and only then.
inline void nwmngr_log_flush_if_written(int written) {
    if (written >= 0)
        fflush(stdout);
}

#define NWMNGR_LOG(level, fmt, ...)                                                          \
    nwmngr_log_flush_if_written(__android_log_print(                                         \
        nwmngr_log_prio(level), nwmngr_log_tag(), " (%24.24s, %4d) [NWMNGR] " fmt "(%s:%d)", \
        __func__, __LINE__, ##__VA_ARGS__, __func__, __LINE__))

#define NWMNGR_LOGE(fmt, ...) NWMNGR_LOG(NWMNGR_LOG_LEVEL_ERROR, fmt, ##__VA_ARGS__)
#define NWMNGR_LOGD(fmt, ...) NWMNGR_LOG(NWMNGR_LOG_LEVEL_DEBUG, fmt, ##__VA_ARGS__)

// A command's priv_data as "%p" shows it; only ever printed, never followed,
// so the cast costs the optimiser nothing that matters.
inline void *nwmngr_priv_data_pointer(uint64_t priv_data) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<void *>(static_cast<uintptr_t>(priv_data));
}
