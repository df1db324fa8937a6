/*
 * Reads the dynamic section's run paths straight from a file's bytes. readElfRunPaths loads the
 * whole file, checks the ELF header, walks the section headers to the first dynamic section and
 * takes the path texts from the string table that section links to. Reads of headers, entries and
 * strings go through at and stringAt, which answer nothing instead of reaching past the data.
 */
#include "ElfRunPath.h"

#include <elf.h>

#include <QByteArray>
#include <QFile>
#include <cstring>

namespace varnek::test {

namespace {

// A copy of the `T` at `offset`, when the whole of it lies inside `data`.
template <typename T>
std::optional<T> at(const QByteArray& data, uint64_t offset) {
    // Subtracting from the size, once the offset is known to fit, keeps the check free of
    // overflow. Adding sizeof(T) to a huge offset could wrap round and pass.
    if (offset > static_cast<uint64_t>(data.size()) ||
        sizeof(T) > static_cast<uint64_t>(data.size()) - offset)
        return std::nullopt;
    T value;
    // Copied because an offset taken from the file need not be aligned for T.
    std::memcpy(&value, data.constData() + offset, sizeof(T));
    return value;
}

// The NUL-terminated string at `offset` of a string table of `size` bytes at `base`.
std::optional<QString> stringAt(const QByteArray& data, uint64_t base, uint64_t size,
                                uint64_t offset) {
    // An offset equal to the size is refused too, so an empty table holds no string.
    if (offset >= size || base > static_cast<uint64_t>(data.size()) ||
        size > static_cast<uint64_t>(data.size()) - base)
        return std::nullopt;
    const char* start = data.constData() + base + offset;
    // The search stops at the table's end, so an unterminated last string gives nothing.
    const void* end = std::memchr(start, '\0', size - offset);
    if (end == nullptr) return std::nullopt;
    return QString::fromUtf8(start, static_cast<const char*>(end) - start);
}

}  // namespace

bool isElfFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray magic = f.read(SELFMAG);
    // A file shorter than the magic gives a short read and counts as no ELF file.
    return magic.size() == SELFMAG && std::memcmp(magic.constData(), ELFMAG, SELFMAG) == 0;
}

std::optional<ElfRunPaths> readElfRunPaths(const QString& file, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(file);
        return std::nullopt;
    }
    const QByteArray data = f.readAll();
    const std::optional<Elf64_Ehdr> eh = at<Elf64_Ehdr>(data, 0);
    if (!eh || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
        eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_ident[EI_DATA] != ELFDATA2LSB ||
        eh->e_shentsize != sizeof(Elf64_Shdr)) {
        *error = QStringLiteral("%1 is not a 64-bit little-endian ELF file").arg(file);
        return std::nullopt;
    }
    auto section = [&](uint64_t index) {
        return at<Elf64_Shdr>(data, eh->e_shoff + index * sizeof(Elf64_Shdr));
    };
    ElfRunPaths paths;
    for (uint64_t i = 0; i < eh->e_shnum; ++i) {
        const std::optional<Elf64_Shdr> dynamic = section(i);
        // A header outside the file ends the search, which then reports that there is no dynamic
        // section.
        if (!dynamic) break;
        if (dynamic->sh_type != SHT_DYNAMIC) continue;
        const std::optional<Elf64_Shdr> strings = section(dynamic->sh_link);
        if (!strings) break;
        for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= dynamic->sh_size;
             off += sizeof(Elf64_Dyn)) {
            const std::optional<Elf64_Dyn> entry = at<Elf64_Dyn>(data, dynamic->sh_offset + off);
            if (!entry || entry->d_tag == DT_NULL) break;
            // Both tags store an offset into the linked string table, not the text itself.
            if (entry->d_tag != DT_RPATH && entry->d_tag != DT_RUNPATH) continue;
            const std::optional<QString> text =
                stringAt(data, strings->sh_offset, strings->sh_size, entry->d_un.d_val);
            if (!text) {
                *error = QStringLiteral("%1 has a damaged run path").arg(file);
                return std::nullopt;
            }
            (entry->d_tag == DT_RPATH ? paths.rpath : paths.runpath) = *text;
        }
        // The first dynamic section decides. With neither tag in it the call still succeeds, and
        // both paths stay empty.
        return paths;
    }
    *error = QStringLiteral("%1 has no dynamic section").arg(file);
    return std::nullopt;
}

}  // namespace varnek::test
