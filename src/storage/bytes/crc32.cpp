#include "storage/bytes/crc32.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace telvora::storage {
namespace {

// Slicing by eight: table k gives the CRC of a byte followed by k zero
// bytes, so eight bytes are folded in with eight lookups and no loop-carried
// dependency between them. The journal checksums every page it saves, so
// this runs on every write; where the processor multiplies without carries
// (below), only the last few bytes of a long run come here.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

std::uint32_t LoadLittle32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

#if defined(__x86_64__)

// Carry-less multiplication folds 64 bytes per step (four 16-byte lanes at
// once), then the lanes into one, then 128 bits to 32 by a Barrett
// reduction: the folding of Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ", with its constants for this reflected
// polynomial (k1 = x^(4*128+32), k2 = x^(4*128-32), k3 = x^(128+32),
// k4 = x^(128-32), k5 = x^64 mod P, reflected; mu and P for the reduction).
// A page the journal saves costs a few hundred cycles instead of thousands.
// REQUIRES: length >= 64 and a multiple of 16; c is the running value
// (already inverted).
#define TELVORA_CLMUL __attribute__((target("pclmul,sse4.1")))

TELVORA_CLMUL __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// a * k (low halves) xor a * k (high halves) xor next: one fold.
TELVORA_CLMUL __m128i Fold16(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), next);
}

TELVORA_CLMUL std::uint32_t FoldWithCarrylessMultiply(const std::uint8_t* bytes,
                                                                                 std::size_t length,
                                                                                 std::uint32_t c) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly_mu = _mm_set_epi64x(0x01f7011641, 0x01db710641);

  __m128i x1 = _mm_xor_si128(Load16(bytes), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = Load16(bytes + 16);
  __m128i x3 = Load16(bytes + 32);
  __m128i x4 = Load16(bytes + 48);
  bytes += 64;
  length -= 64;
  for (; length >= 64; bytes += 64, length -= 64) {
    x1 = Fold16(x1, k1k2, Load16(bytes));
    x2 = Fold16(x2, k1k2, Load16(bytes + 16));
    x3 = Fold16(x3, k1k2, Load16(bytes + 32));
    x4 = Fold16(x4, k1k2, Load16(bytes + 48));
  }
  x1 = Fold16(x1, k3k4, x2);
  x1 = Fold16(x1, k3k4, x3);
  x1 = Fold16(x1, k3k4, x4);
  for (; length >= 16; bytes += 16, length -= 16) x1 = Fold16(x1, k3k4, Load16(bytes));

  // 128 bits to 64, then to 32 with k5.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
  // Barrett reduction.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly_mu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly_mu, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

#undef TELVORA_CLMUL

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t previous) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t c = previous ^ 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (length >= 64 && HasCarrylessMultiply()) {
    const std::size_t whole = length & ~std::size_t{15};
    c = FoldWithCarrylessMultiply(bytes, whole, c);
    bytes += whole;
    length -= whole;
  }
#endif
  for (; length >= 8; bytes += 8, length -= 8) {
    const std::uint32_t low = c ^ LoadLittle32(bytes);
    const std::uint32_t high = LoadLittle32(bytes + 4);
    c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
        kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
        kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
  }
  for (; length > 0; ++bytes, --length) c = kTables[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace telvora::storage
