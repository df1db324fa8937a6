/*
 * Computes Ogg page checksums with tables built at compile time. update() combines eight table
 * lookups per step, then takes the remaining bytes singly, and its result can be passed back in to
 * continue over more data. ofPage() relies on that to put zeros in place of the stored checksum.
 */
#include "formats/ogg/OggCrc.h"

#include <array>

namespace qoravtool {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// tables[k][b]: the checksum of byte b followed by k zero bytes.
constexpr Tables makeTables() {
    Tables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t crc = b << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        tables[0][b] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t previous = tables[k - 1][b];
            // One more zero byte shifts the checksum by eight bits and folds the byte shifted out
            // back in through table 0.
            tables[k][b] = (previous << 8) ^ tables[0][previous >> 24];
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();

}  // namespace

uint32_t OggCrc::update(uint32_t crc, const uint8_t* data, size_t size) {
    const auto& t = kTables;
    for (; size >= 8; data += 8, size -= 8) {
        // The running checksum overlaps the first four bytes. Byte 0 still has seven bytes after
        // it in the step, hence table 7; byte 7 has none, hence table 0.
        const uint32_t a = crc ^ (uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 |
                                  uint32_t{data[2]} << 8 | uint32_t{data[3]});
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; ++data, --size) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data];
    return crc;
}

uint32_t OggCrc::ofPage(const uint8_t* page, size_t bytes) {
    static constexpr uint8_t kZero[4] = {0, 0, 0, 0};
    // The parts are bytes 0 to 21, four zeros, and the rest from 26. A page under 26 bytes would
    // make the last size wrap around.
    uint32_t crc = update(0, page, 22);
    crc = update(crc, kZero, 4);
    return update(crc, page + 26, bytes - 26);
}

}  // namespace qoravtool
