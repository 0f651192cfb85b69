/*
 * Stores texts in append-only blocks and finds them by linear probing in a hash table. Interning
 * probes first and copies the bytes only on a miss, numbering texts from 0 in order of first
 * sight; lookup shares the probe but changes nothing.
 */
#include "tools/text_pool.h"

#include <string.h>

#include <functional>

namespace nwhost {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;
// A text this long has a block of its own, so a block's unused end stays small.
constexpr size_t kOwnBlockBytes = kBlockBytes / 16;
constexpr size_t kFirstSlots = 1024;

} // namespace

std::string_view TextPool::keep(std::string_view text) {
    if (text.empty())
        return {};
    // From 65536 bytes up; the shared block's cursor stays put, so later short texts go on filling
    // it.
    if (text.size() >= kOwnBlockBytes) {
        blocks_.push_back(std::make_unique<char[]>(text.size()));
        memcpy(blocks_.back().get(), text.data(), text.size());
        return {blocks_.back().get(), text.size()};
    }
    if (text.size() > block_left_) {
        blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
        block_next_ = blocks_.back().get();
        block_left_ = kBlockBytes;
    }
    char *at = block_next_;
    memcpy(at, text.data(), text.size());
    block_next_ += text.size();
    block_left_ -= text.size();
    return {at, text.size()};
}

// The slot that holds the text, or the free one where it would go.
size_t TextPool::slot_of(std::string_view text) const {
    // Needs a non-empty table with a free slot, or the probe for an absent text would never end.
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(text)&mask;; i = (i + 1) & mask) {
        if (slots_[i] == 0 || views_[slots_[i] - 1] == text)
            return i;
    }
}

void TextPool::grow_index() {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
    // Kept texts are distinct, so each lands on a free slot and keeps its number.
    for (uint32_t entry : old)
        if (entry != 0)
            slots_[slot_of(views_[entry - 1])] = entry;
}

uint32_t TextPool::intern(std::string_view text) {
    // Must precede the probe, since growing moves slots. With 1024 slots and 512 texts, 513 * 2 =
    // 1026 doubles the table.
    if ((views_.size() + 1) * 2 > slots_.size())
        grow_index();
    const size_t slot = slot_of(text);
    if (slots_[slot] != 0)
        return slots_[slot] - 1;
    views_.push_back(keep(text));
    const auto id = static_cast<uint32_t>(views_.size() - 1);
    slots_[slot] = id + 1;
    return id;
}

int64_t TextPool::find(std::string_view text) const {
    if (slots_.empty())
        return -1;
    const uint32_t entry = slots_[slot_of(text)];
    return entry == 0 ? -1 : static_cast<int64_t>(entry) - 1;
}

} // namespace nwhost
