/*
 * Host-only side of the log stand-in.  Lines go to standard error in the
 * form of logcat's threadtime format, or to the file that
 * alog_set_output_file or the environment variable NWMNGR_LOG_FILE names
 * (the file is appended to; the variable is read at the first line unless a
 * file was set before).
 *
 * A line is "MM-DD HH:MM:SS.mmm  PID  TID P TAG     : message\n": local
 * time, pid and tid right-aligned in 5 columns, the priority letter, the tag
 * left-aligned in 8 columns (a longer one whole), ": " and the message.  A
 * message that ends in a line feed gets no second one; a message is cut to
 * 4067 bytes as liblog cuts its payload.  A null tag is the program's name.
 * A line is built without allocating (only a capture copies it).
 * __android_log_print returns the line's length in bytes, or a negative
 * errno when it cannot be written; with the output off and no capture the
 * line's time and ids are not made, and the length is that of the rest.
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
/* The errno of the first line that could not be written since the output
 * was last set, 0 when every line was; so a host can tell its user. */
int alog_output_error(void);

/* Called for every line on the logging thread, after the line is written and
 * outside the log's locks; msg is the formatted message.  Null clears it. */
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
    std::string line; /* the whole line as written, its line feed included */
};
/* Captures every line from now on (all threads) until alog_capture_take;
 * lines captured before are dropped. */
void alog_capture_start();
/* A copy of the lines captured so far; capturing goes on. */
std::vector<alog_line> alog_capture_lines();
/* The lines captured since the start; capturing stops. */
std::vector<alog_line> alog_capture_take();
#endif
