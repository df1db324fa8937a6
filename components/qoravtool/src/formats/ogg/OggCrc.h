// The checksum of an Ogg page: CRC-32 with the polynomial 0x04C11DB7, most significant bit
// first, from 0 and without a final inversion, stored little-endian at offset 22 (taken with
// that field as zero). Eight bytes at a time, as a cut checks and writes every page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qoravtool {

class OggCrc {
public:
    // crc continued over size bytes of data.
    static uint32_t update(uint32_t crc, const uint8_t* data, size_t size);
    // The checksum of a whole page of bytes bytes, whatever its checksum field holds.
    static uint32_t ofPage(const uint8_t* page, size_t bytes);
};

}  // namespace qoravtool
