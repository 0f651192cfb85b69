// Reads the dynamic symbol table of an ELF64 shared object, as the dynamic
// loader sees it: which names it defines and which it leaves to its host.
#pragma once

#include <set>
#include <string>
#include <vector>

struct elf_dynamic_view {
    std::set<std::string> defined;   // global or weak, with a section
    std::set<std::string> undefined; // to be bound at load time
    std::vector<std::string> needed; // DT_NEEDED entries
    std::string error;               // non-empty when the file could not be read
};

elf_dynamic_view elf_read_dynamic(const std::string &path);
