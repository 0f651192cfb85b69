// Texts kept once each under a number: a replayed log repeats a few codes
// and commands millions of times, and may hold millions of distinct ones.
// The bytes sit end to end in large blocks and the index is a table of
// numbers, so a distinct text costs its bytes and about 24 more; a text is
// never moved once kept, so its view stays good for the pool's life.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string_view>
#include <vector>

namespace nwhost {

class TextPool {
  public:
    TextPool() = default;
    TextPool(const TextPool &) = delete;
    TextPool &operator=(const TextPool &) = delete;

    // The text's number, kept on its first sight.
    uint32_t intern(std::string_view text);
    // The number of a text kept, or -1.
    int64_t find(std::string_view text) const;
    std::string_view text(uint32_t id) const { return views_[id]; }
    size_t size() const { return views_.size(); }

  private:
    std::string_view keep(std::string_view text);
    size_t slot_of(std::string_view text) const;
    void grow_index();

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t block_left_ = 0;
    char *block_next_ = nullptr;
    std::vector<std::string_view> views_;
    // Each slot 0 (free) or a text's number + 1; a power of two in size,
    // at most half full, so a search ends after a slot or two.
    std::vector<uint32_t> slots_;
};

} // namespace nwhost
