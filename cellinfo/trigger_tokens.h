// The trigger events (808) that travel with the cell-information task's AT
// commands.  A command does not carry the event's address: it carries a
// token, a number that this table handed out for that one command and that
// designates the event while the command is outstanding.  An answer's
// priv_data is looked up here and nowhere else, so a duplicated, stale or
// forged answer can never reach an event that is gone or free one twice.
//
// Only the cell-information task's thread uses the table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/event_ptr.h"
#include "base/tafe.h"

// One collection in progress and a few replaced ones whose answers are
// still on their way; a collection that lost its answer is evicted.
inline constexpr size_t CELL_INFO_TOKEN_SLOTS = 8;

struct cell_info_token_t {
    uint64_t token = 0;   // the priv_data of the outstanding command; 0: slot free
    event_ptr trigger;    // held while token is not 0
    bool current = false; // the trigger of the collection in progress
};

// A new trigger arrived: every outstanding trigger now belongs to a
// replaced collection.
void nwmngr_token_replace_collection(void);

// A slot that holds trigger as the current collection's, with a token for
// its first command.  When every slot is taken, the replaced collection
// whose command went out first is evicted and its trigger freed.  Null when
// no slot can be had; trigger then stays with the caller.
cell_info_token_t *nwmngr_token_take(event_ptr &trigger);

// A fresh token for the slot's next command; the one before is spent.
uint64_t nwmngr_token_renew(cell_info_token_t *slot);

// The slot whose outstanding command carries priv_data, or null.  Never
// dereferences priv_data.
cell_info_token_t *nwmngr_token_find(uint64_t priv_data);

// The collection's trigger ends here: it is freed and the slot emptied.
void nwmngr_token_end(cell_info_token_t *slot);

// Frees every outstanding trigger.  Only while the task's handler cannot
// run (before start, after tafe_task_exit).
void nwmngr_token_release_all(void);
