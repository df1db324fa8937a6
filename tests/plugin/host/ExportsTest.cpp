// The module exports exactly its seven entry points.
#include <elf.h>
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <set>
#include <string>

#include "support/HostFolder.h"

namespace {

// The names of the symbols that an ELF64 shared object defines in its dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const QByteArray& image) {
    std::set<std::string> names;
    // A buffer shorter than the ELF header gives an empty set, so the test fails by listing all
    // seven names as missing.
    if (image.size() < static_cast<qsizetype>(sizeof(Elf64_Ehdr))) return names;
    const auto* base = reinterpret_cast<const unsigned char*>(image.constData());
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // For a dynamic symbol section, sh_link holds the index of the string table with its
        // names; st_name is an offset into that table.
        const Elf64_Shdr& strtab = sections[sections[i].sh_link];
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is the reserved null symbol, so the walk starts at 1.
        for (size_t s = 1; s < count; ++s) {
            // An undefined entry is an import that the module needs from elsewhere, not something
            // it exports.
            if (syms[s].st_shndx == SHN_UNDEF) continue;
            const int bind = ELF64_ST_BIND(syms[s].st_info);
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            names.insert(reinterpret_cast<const char*>(base + strtab.sh_offset + syms[s].st_name));
        }
    }
    return names;
}

}  // namespace

TEST(Exports, ExactlyTheSevenEntryPoints) {
    QFile module(varnek::test::builtHostFolder() + QStringLiteral("Varnek.so"));
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    std::set<std::string> names = definedDynamicSymbols(module.readAll());
    // Sanitizer runtimes may add their own hooks; they are not the module's.
    std::erase_if(names, [](const std::string& n) { return n.rfind("__", 0) == 0; });
    const std::set<std::string> expected = {"HaveMax",        "TotalSteps", "LoadForm",
                                            "ChangeFormSize", "IfCanClose", "SetAppHandle",
                                            "FreeForm"};
    // Comparing whole sets catches an extra export as well as a missing one. A C++ function
    // exported by accident shows up here too, since its mangled name starts with _Z and passes the
    // filter above.
    EXPECT_EQ(names, expected);
}
