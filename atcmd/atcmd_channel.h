// AT commands to the modem manager (task 105), blocking or not.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "atcmd/atcmd_codec.h"
#include "base/tafe.h"

// Sends cmd and holds the calling task until the answer.  0: OK; -1: the
// modem answered ERROR; -2: no command, not sent, or no usable answer (also,
// before sending, a buffer whose size is not positive).  On OK the
// registration line of the answer goes into rsp (cut to rsp_size - 1), or an
// empty text when there is none.
int32_t nwmngr_send_atcmd(tafe_task_t *task, const char *cmd, char *rsp, int32_t rsp_size);

// The registration line of an answer's text into rsp, cut to rsp_size - 1;
// an empty text, and an error line, when the answer has none.  rsp_size
// must be positive.
void nwmngr_copy_answer_reg_line(const atcmd_rsp_view_t &answer, char *rsp, size_t rsp_size);

// Sends cmd tagged with priv_data and returns at once; the answer comes as
// event 102 to the sending task.  -2: no command or not sent; otherwise the
// send's non-negative result.
int32_t nwmngr_send_atcmd_non_block(tafe_task_t *task, const char *cmd, uint64_t priv_data);
