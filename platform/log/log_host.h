/*
 * Host-only side of the log stand-in.  Lines go to standard error in the
 * form of logcat's threadtime format, or to the file that
 * alog_set_output_file or the environment variable NWMNGR_LOG_FILE names.
 */
#pragma once

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

/* Null: standard error.  0, or -1 when the file cannot be opened. */
int alog_set_output_file(const char *path);
/* Off: nothing is written (capture and sink still work). */
void alog_set_output_enabled(int on);

/* Called for every line on the logging thread. */
typedef void (*alog_sink_t)(void *ctx, int prio, const char *tag, const char *msg);
void alog_set_sink(alog_sink_t sink, void *ctx);

/* Android's priority letter: 'V' 'D' 'I' 'W' 'E' 'F', '?' otherwise. */
char alog_prio_letter(int prio);

#ifdef __cplusplus
}

struct alog_line {
    int prio;
    std::string tag;
    std::string msg;  /* the formatted message */
    std::string line; /* the whole line as written */
};
/* Captures every line from now on (all threads) until alog_capture_take. */
void alog_capture_start();
/* The lines captured since the start; capturing stops. */
std::vector<alog_line> alog_capture_take();
#endif
