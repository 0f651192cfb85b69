#include "cellinfo/trigger_tokens.h"

#include <stddef.h>
#include <stdint.h>

#include <utility>

#include "base/event_ptr.h"
#include "base/nwmngr_log.h"

namespace {

// Never destroyed: at process exit the task's thread may still be in its
// handler, and the framework that a held trigger belongs to may be gone, so
// the table is left as the process ends instead of freeing from under them.
union token_table {
    cell_info_token_t slots[CELL_INFO_TOKEN_SLOTS];
    constexpr token_table() : slots{} {}
    ~token_table() {}
};
constinit token_table table;
auto &token_slots = table.slots;

// Tokens are never reused, so an answer to a command that has been
// answered already finds nothing, even when its trigger travels on with the
// next command.  0 is the null priv_data and is never handed out.
uint64_t last_token;

uint64_t next_token() {
    return ++last_token;
}

cell_info_token_t *free_slot() {
    for (cell_info_token_t &slot : token_slots) {
        if (slot.token == 0)
            return &slot;
    }
    return nullptr;
}

// The replaced collection whose command went out first; a command that has
// gone unanswered the longest is the one most likely lost.
cell_info_token_t *oldest_replaced_slot() {
    cell_info_token_t *oldest = nullptr;
    for (cell_info_token_t &slot : token_slots) {
        if (slot.token != 0 && !slot.current && (oldest == nullptr || slot.token < oldest->token))
            oldest = &slot;
    }
    return oldest;
}

} // namespace

void nwmngr_token_replace_collection(void) {
    for (cell_info_token_t &slot : token_slots)
        slot.current = false;
}

cell_info_token_t *nwmngr_token_take(event_ptr &trigger) {
    cell_info_token_t *slot = free_slot();
    if (slot == nullptr) {
        slot = oldest_replaced_slot();
        if (slot == nullptr)
            return nullptr;
        NWMNGR_LOGE("no room for another trigger event, dropping the one of token %p",
                    nwmngr_priv_data_pointer(slot->token));
        nwmngr_token_end(slot);
    }
    slot->trigger = std::move(trigger);
    slot->current = true;
    slot->token = next_token();
    return slot;
}

uint64_t nwmngr_token_renew(cell_info_token_t *slot) {
    slot->token = next_token();
    return slot->token;
}

cell_info_token_t *nwmngr_token_find(uint64_t priv_data) {
    if (priv_data == 0)
        return nullptr;
    for (cell_info_token_t &slot : token_slots) {
        if (slot.token == priv_data)
            return &slot;
    }
    return nullptr;
}

void nwmngr_token_end(cell_info_token_t *slot) {
    const event_ptr ended = std::move(slot->trigger);
    *slot = cell_info_token_t{};
}

void nwmngr_token_release_all(void) {
    for (cell_info_token_t &slot : token_slots) {
        if (slot.token != 0)
            nwmngr_token_end(&slot);
    }
}
