// Reads the dynamic symbol table of an ELF64 shared object, as the dynamic
// loader sees it: which names it defines and which it leaves to its host.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// A defined symbol's kind (STT_FUNC, STT_OBJECT, ...) and size in bytes.
struct elf_symbol_kind {
    unsigned type;
    uint64_t size;
};

struct elf_dynamic_view {
    std::set<std::string> defined;                // global, weak or unique, with a section
    std::map<std::string, elf_symbol_kind> kinds; // of each defined name
    std::set<std::string> undefined;              // to be bound at load time
    std::vector<std::string> needed;              // DT_NEEDED entries
    std::string error;                            // non-empty when the file could not be read
};

elf_dynamic_view elf_read_dynamic(const std::string &path);
