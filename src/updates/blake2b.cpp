#include "updates/blake2b.h"

#include <bit>
#include <cstring>
#include <utility>

namespace cutloom::updates {
namespace {

constexpr std::uint64_t kIv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                  0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                  0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// The message schedule of the ten rounds; rounds 11 and 12 take rows 0 and 1 again.
constexpr int kRounds = 12;
constexpr std::uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

constexpr std::size_t kBlock = 128;

std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, p, sizeof value);
  } else {
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  }
  return value;
}

// Every index below is a constant of the unrolled rounds, so the sixteen words of the
// state stay in registers: with indices known only at run time they went through memory
// on each step, which made a pass over a large installer take 1.7 times as long.
template <int A, int B, int C, int D>
[[gnu::always_inline]] inline void mix(std::uint64_t (&v)[16], std::uint64_t x, std::uint64_t y) {
  v[A] = v[A] + v[B] + x;
  v[D] = std::rotr(v[D] ^ v[A], 32);
  v[C] = v[C] + v[D];
  v[B] = std::rotr(v[B] ^ v[C], 24);
  v[A] = v[A] + v[B] + y;
  v[D] = std::rotr(v[D] ^ v[A], 16);
  v[C] = v[C] + v[D];
  v[B] = std::rotr(v[B] ^ v[C], 63);
}

template <int Round>
[[gnu::always_inline]] inline void round(std::uint64_t (&v)[16], const std::uint64_t (&m)[16]) {
  constexpr const std::uint8_t* s = kSigma[Round % 10];
  mix<0, 4, 8, 12>(v, m[s[0]], m[s[1]]);
  mix<1, 5, 9, 13>(v, m[s[2]], m[s[3]]);
  mix<2, 6, 10, 14>(v, m[s[4]], m[s[5]]);
  mix<3, 7, 11, 15>(v, m[s[6]], m[s[7]]);
  mix<0, 5, 10, 15>(v, m[s[8]], m[s[9]]);
  mix<1, 6, 11, 12>(v, m[s[10]], m[s[11]]);
  mix<2, 7, 8, 13>(v, m[s[12]], m[s[13]]);
  mix<3, 4, 9, 14>(v, m[s[14]], m[s[15]]);
}

template <std::size_t... Rounds>
[[gnu::always_inline]] inline void rounds(std::uint64_t (&v)[16], const std::uint64_t (&m)[16],
                                          std::index_sequence<Rounds...>) {
  (round<static_cast<int>(Rounds)>(v, m), ...);
}

// One block; `length` counts every byte hashed so far including this block's (the
// hash's counter is 128 bits wide, but no input here comes near 2^64 bytes).
void compress(std::uint64_t* h, const std::uint8_t* block, std::uint64_t length, bool last) {
  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le(block + 8 * i);
  std::uint64_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h[i];
    v[i + 8] = kIv[i];
  }
  v[12] ^= length;
  if (last) v[14] = ~v[14];
  rounds(v, m, std::make_index_sequence<kRounds>{});
  for (int i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
}

}  // namespace

Blake2b512 blake2b_512(std::span<const std::uint8_t> bytes) {
  std::uint64_t h[8];
  std::memcpy(h, kIv, sizeof h);
  h[0] ^= 0x01010000 ^ 64;  // fan-out and depth 1, no key, 64-byte digest
  std::uint64_t length = 0;
  // Every block but the last is compressed as it comes; the last (perhaps empty, perhaps
  // full) is padded with zeros and flagged.
  while (bytes.size() > kBlock) {
    length += kBlock;
    compress(h, bytes.data(), length, false);
    bytes = bytes.subspan(kBlock);
  }
  std::uint8_t last[kBlock] = {};
  if (!bytes.empty()) std::memcpy(last, bytes.data(), bytes.size());
  length += bytes.size();
  compress(h, last, length, true);
  Blake2b512 digest;
  for (int i = 0; i < 64; ++i) digest[i] = static_cast<std::uint8_t>(h[i / 8] >> (8 * (i % 8)));
  return digest;
}

}  // namespace cutloom::updates
