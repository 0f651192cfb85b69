/*
 * The entity's one log macro.  The message must be a string literal: it is
 * pasted into the format, so outside text can only ever be an argument.
 * The function and line fill both the leading and the trailing pair.
 */
#pragma once

#include <stdio.h>
#include <unistd.h>

#include "base/tafe.h"

/* Entries of the host's android_log_prio table. */
#define NWMNGR_LOG_LEVEL_ERROR 1
#define NWMNGR_LOG_LEVEL_DEBUG 8

#define NWMNGR_LOG(level, fmt, ...)                                                            \
    do {                                                                                       \
        if (__android_log_print(android_log_prio[level],                                       \
                                android_log_tag[getpid() == kel_pid ? 0 : 1],                  \
                                " (%24.24s, %4d) [NWMNGR] " fmt "(%s:%d)", __func__, __LINE__, \
                                ##__VA_ARGS__, __func__, __LINE__) >= 0)                       \
            fflush(stdout);                                                                    \
    } while (0)

#define NWMNGR_LOGE(fmt, ...) NWMNGR_LOG(NWMNGR_LOG_LEVEL_ERROR, fmt, ##__VA_ARGS__)
#define NWMNGR_LOGD(fmt, ...) NWMNGR_LOG(NWMNGR_LOG_LEVEL_DEBUG, fmt, ##__VA_ARGS__)
