#pragma once
// LZW as TIFF pages carry it: codes of 9 to 12 bits, most significant bit
// first, a clear code at the start and whenever the table is about to fill,
// the code width growing one code early as TIFF readers expect.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sg::codec {

// Appends the LZW stream of `count` bytes (one strip) to `out`.
void TiffLzwEncode(const std::uint8_t* data, std::size_t count, std::vector<std::uint8_t>& out);

}  // namespace sg::codec
