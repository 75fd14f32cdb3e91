#pragma once
// CRC-32 (the IEEE polynomial of zlib and Ethernet, reflected, initial and
// final value 0xFFFFFFFF), continued over several pieces:
//   Crc32(b, Crc32(a)) == Crc32(a followed by b).
// Pure function.

#include <cstddef>
#include <cstdint>

namespace telvora::storage {

std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t previous = 0);

}  // namespace telvora::storage
