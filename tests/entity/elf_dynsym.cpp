/*
 * Loads the whole file into memory, accepts it only if it carries the ELF magic and the 64-bit
 * class, and copies out the section headers. One pass over those headers then handles the symbol
 * and dynamic sections, resolving names through the string table that each section links to. Reads
 * go through bounds-checked helpers, since offsets and sizes come from the file itself. A bad
 * header, section table or link returns early with the error set.
 */
#include "elf_dynsym.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

template <typename T> bool read_at(const std::vector<char> &file, size_t off, T *out) {
    // The first test keeps the unsigned subtraction from wrapping. In a 100-byte file, offset 90
    // leaves 10 bytes, so a 24-byte symbol is refused.
    if (off > file.size() || file.size() - off < sizeof(T))
        return false;
    // Copied rather than cast, because the offset need not be aligned for T.
    memcpy(out, file.data() + off, sizeof(T));
    return true;
}

std::string string_at(const std::vector<char> &file, size_t strtab_off, size_t strtab_size,
                      size_t idx) {
    if (idx >= strtab_size || strtab_off + idx >= file.size())
        return {};
    const char *s = file.data() + strtab_off + idx;
    // The scan stops at the end of the table or of the file, whichever is nearer, so an
    // unterminated name cannot run past the buffer.
    return std::string(s, strnlen(s, std::min(strtab_size - idx, file.size() - strtab_off - idx)));
}

} // namespace

elf_dynamic_view elf_read_dynamic(const std::string &path) {
    elf_dynamic_view view;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the first header read then
    // rejects.
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr eh;
    if (!read_at(file, 0, &eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64) {
        view.error = "not an ELF64 file: " + path;
        return view;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (size_t i = 0; i < sections.size(); i++) {
        if (!read_at(file, eh.e_shoff + i * eh.e_shentsize, &sections[i])) {
            view.error = "cut section table";
            return view;
        }
    }
    for (const Elf64_Shdr &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM && sh.sh_type != SHT_DYNAMIC)
            continue;
        if (sh.sh_link >= sections.size()) {
            view.error = "bad string table link";
            return view;
        }
        const Elf64_Shdr &strtab = sections[sh.sh_link];
        if (sh.sh_type == SHT_DYNSYM) {
            // Entry 0 is the reserved null symbol, so a 72-byte table yields the two symbols at
            // offsets 24 and 48.
            for (size_t off = sizeof(Elf64_Sym); off + sizeof(Elf64_Sym) <= sh.sh_size;
                 off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                if (!read_at(file, sh.sh_offset + off, &sym))
                    break;
                // A unique symbol (an inline function's static, say) binds
                // across objects as a global one does.
                const unsigned bind = ELF64_ST_BIND(sym.st_info);
                if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)
                    continue;
                std::string name = string_at(file, strtab.sh_offset, strtab.sh_size, sym.st_name);
                if (sym.st_shndx == SHN_UNDEF) {
                    view.undefined.insert(name);
                } else {
                    // Must precede the insert below, which moves the name away.
                    view.kinds[name] = {static_cast<unsigned>(ELF64_ST_TYPE(sym.st_info)),
                                        sym.st_size};
                    view.defined.insert(std::move(name));
                }
            }
        } else {
            for (size_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size; off += sizeof(Elf64_Dyn)) {
                Elf64_Dyn dyn;
                // DT_NULL ends the array; entries after it carry no meaning.
                if (!read_at(file, sh.sh_offset + off, &dyn) || dyn.d_tag == DT_NULL)
                    break;
                if (dyn.d_tag == DT_NEEDED)
                    view.needed.push_back(
                        string_at(file, strtab.sh_offset, strtab.sh_size, dyn.d_un.d_val));
            }
        }
    }
    return view;
}
