#include "updates/ed25519.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cutloom::updates {
namespace {

// SHA-512 (FIPS 180-4): the first 64 bits of the fractional parts of the cube roots of
// the first 80 primes, and of the square roots of the first 8 for the start.
constexpr std::uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

constexpr std::uint64_t kStart[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

std::uint64_t load_be(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
  return value;
}

void sha512_block(std::uint64_t* h, const std::uint8_t* block) {
  std::uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be(block + 8 * i);
  for (int i = 16; i < 80; ++i) {
    const std::uint64_t s0 = std::rotr(w[i - 15], 1) ^ std::rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
    const std::uint64_t s1 = std::rotr(w[i - 2], 19) ^ std::rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 80; ++i) {
    const std::uint64_t t1 = k + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) +
                             ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint64_t t2 =
        (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

// SHA-512 over pieces given one after another, so that a long message is never copied
// to sit behind the signature's R and the key.
class Sha512 {
 public:
  Sha512() { std::memcpy(h_, kStart, sizeof h_); }

  void update(std::span<const std::uint8_t> bytes) {
    // An empty span may have no data at all, which memcpy must not be handed.
    if (bytes.empty()) return;
    total_ += bytes.size();
    if (filled_ > 0) {
      const std::size_t take = std::min(bytes.size(), 128 - filled_);
      std::memcpy(buffer_ + filled_, bytes.data(), take);
      filled_ += take;
      bytes = bytes.subspan(take);
      if (filled_ < 128) return;
      sha512_block(h_, buffer_);
      filled_ = 0;
    }
    while (bytes.size() >= 128) {
      sha512_block(h_, bytes.data());
      bytes = bytes.subspan(128);
    }
    std::memcpy(buffer_, bytes.data(), bytes.size());
    filled_ = bytes.size();
  }

  // The tail, a 1 bit, zeros, and the length in bits in the last 16 bytes.
  Sha512Digest finish() {
    std::uint8_t tail[256] = {};
    std::memcpy(tail, buffer_, filled_);
    tail[filled_] = 0x80;
    const std::size_t blocks = filled_ + 17 > 128 ? 2 : 1;
    std::uint8_t* end = tail + 128 * blocks;
    for (int i = 0; i < 8; ++i) end[-1 - i] = static_cast<std::uint8_t>((total_ << 3) >> (8 * i));
    end[-9] = static_cast<std::uint8_t>(total_ >> 61);
    for (std::size_t b = 0; b < blocks; ++b) sha512_block(h_, tail + 128 * b);
    Sha512Digest digest;
    for (int i = 0; i < 64; ++i)
      digest[i] = static_cast<std::uint8_t>(h_[i / 8] >> (56 - 8 * (i % 8)));
    return digest;
  }

 private:
  std::uint64_t h_[8];
  std::uint8_t buffer_[128] = {};
  std::size_t filled_ = 0;
  std::uint64_t total_ = 0;
};

// Field elements of GF(2^255 - 19) as sixteen 16-bit limbs, kept in 64-bit integers so
// that products and sums have room before a carry.
using Field = std::array<std::int64_t, 16>;

void carry(Field& o) {
  for (int i = 0; i < 16; ++i) {
    o[i] += std::int64_t{1} << 16;
    const std::int64_t c = o[i] >> 16;
    if (i < 15) {
      o[i + 1] += c - 1;
    } else {
      o[0] += 38 * (c - 1);  // 2^256 = 38 modulo p
    }
    o[i] -= c * (std::int64_t{1} << 16);
  }
}

Field add(const Field& a, const Field& b) {
  Field o;
  for (int i = 0; i < 16; ++i) o[i] = a[i] + b[i];
  return o;
}

Field sub(const Field& a, const Field& b) {
  Field o;
  for (int i = 0; i < 16; ++i) o[i] = a[i] - b[i];
  return o;
}

Field mul(const Field& a, const Field& b) {
  std::int64_t t[31] = {};
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) t[i + j] += a[i] * b[j];
  for (int i = 0; i < 15; ++i) t[i] += 38 * t[i + 16];
  Field o;
  for (int i = 0; i < 16; ++i) o[i] = t[i];
  carry(o);
  carry(o);
  return o;
}

Field square(const Field& a) { return mul(a, a); }

Field constant(std::int64_t value) {
  Field o{};
  o[0] = value;
  return o;
}

// The canonical 32 bytes (the value reduced below p).
std::array<std::uint8_t, 32> pack(const Field& n) {
  Field t = n;
  carry(t);
  carry(t);
  carry(t);
  for (int pass = 0; pass < 2; ++pass) {
    Field m;
    m[0] = t[0] - 0xffed;
    for (int i = 1; i < 15; ++i) {
      m[i] = t[i] - 0xffff - ((m[i - 1] >> 16) & 1);
      m[i - 1] &= 0xffff;
    }
    m[15] = t[15] - 0x7fff - ((m[14] >> 16) & 1);
    const bool borrow = ((m[15] >> 16) & 1) != 0;
    m[14] &= 0xffff;
    if (!borrow) t = m;  // t was at least p
  }
  std::array<std::uint8_t, 32> out;
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(t[i] & 0xff);
    out[2 * i + 1] = static_cast<std::uint8_t>(t[i] >> 8);
  }
  return out;
}

Field unpack(std::span<const std::uint8_t, 32> bytes) {
  Field o;
  for (int i = 0; i < 16; ++i) o[i] = bytes[2 * i] + (std::int64_t{bytes[2 * i + 1]} << 8);
  o[15] &= 0x7fff;
  return o;
}

bool equal(const Field& a, const Field& b) { return pack(a) == pack(b); }

int parity(const Field& a) { return pack(a)[0] & 1; }

// a^(2^255 - 21) = 1/a.
Field invert(const Field& a) {
  Field c = a;
  for (int i = 253; i >= 0; --i) {
    c = square(c);
    if (i != 2 && i != 4) c = mul(c, a);
  }
  return c;
}

// a^((p - 5) / 8), the step of a square root modulo p.
Field pow_p58(const Field& a) {
  Field c = a;
  for (int i = 250; i >= 0; --i) {
    c = square(c);
    if (i != 1) c = mul(c, a);
  }
  return c;
}

// The curve's constants, derived from their definitions rather than written out: d =
// -121665/121666, sqrt(-1) = 2^((p - 1) / 4).
struct Curve {
  Field d;
  Field d2;
  Field sqrt_m1;
};

const Curve& curve() {
  static const Curve value = [] {
    Curve c;
    c.d = mul(sub(constant(0), constant(121665)), invert(constant(121666)));
    c.d2 = add(c.d, c.d);
    // 2^((p - 1) / 4) = 2^(2^253 - 5): square-and-multiply over the exponent's bits
    // (252 ones then 011).
    Field r = constant(1);
    const Field two = constant(2);
    for (int i = 252; i >= 0; --i) {
      r = square(r);
      const bool bit = i >= 3 || i == 1 || i == 0;
      if (bit) r = mul(r, two);
    }
    c.sqrt_m1 = r;
    return c;
  }();
  return value;
}

// Extended coordinates (X, Y, Z, T) with x = X/Z, y = Y/Z, xy = T/Z.
struct Point {
  Field x, y, z, t;
};

Point neutral() { return {constant(0), constant(1), constant(1), constant(0)}; }

Point add_points(const Point& p, const Point& q) {
  const Curve& c = curve();
  const Field a = mul(sub(p.y, p.x), sub(q.y, q.x));
  const Field b = mul(add(p.x, p.y), add(q.x, q.y));
  const Field cc = mul(mul(p.t, q.t), c.d2);
  const Field d = mul(add(p.z, p.z), q.z);
  const Field e = sub(b, a);
  const Field f = sub(d, cc);
  const Field g = add(d, cc);
  const Field h = add(b, a);
  return {mul(e, f), mul(h, g), mul(g, f), mul(e, h)};
}

// s * q for a 256-bit little-endian scalar.
Point multiply(std::span<const std::uint8_t, 32> s, Point q) {
  Point p = neutral();
  for (int i = 255; i >= 0; --i) {
    p = add_points(p, p);
    if (((s[i / 8] >> (i % 8)) & 1) != 0) p = add_points(p, q);
  }
  return p;
}

std::array<std::uint8_t, 32> encode(const Point& p) {
  const Field zi = invert(p.z);
  auto out = pack(mul(p.y, zi));
  out[31] ^= static_cast<std::uint8_t>(parity(mul(p.x, zi)) << 7);
  return out;
}

// The point of a 32-byte encoding; false for a y not below p or no x on the curve.
bool decode(std::span<const std::uint8_t, 32> bytes, Point& out) {
  const Curve& c = curve();
  const Field y = unpack(bytes);
  std::array<std::uint8_t, 32> y_bytes;
  std::memcpy(y_bytes.data(), bytes.data(), 32);
  y_bytes[31] &= 0x7f;
  if (pack(y) != y_bytes) return false;  // y was not reduced
  const Field one = constant(1);
  const Field yy = square(y);
  const Field u = sub(yy, one);            // y^2 - 1
  const Field v = add(mul(yy, c.d), one);  // d y^2 + 1
  // x = u v^3 (u v^7)^((p - 5) / 8), then fixed up by sqrt(-1) when v x^2 = -u.
  const Field v3 = mul(square(v), v);
  Field x = mul(mul(pow_p58(mul(mul(square(v3), v), u)), v3), u);
  Field check = mul(square(x), v);
  if (!equal(check, u)) {
    x = mul(x, c.sqrt_m1);
    check = mul(square(x), v);
    if (!equal(check, u)) return false;
  }
  const int sign = bytes[31] >> 7;
  if (pack(x) == pack(constant(0)) && sign == 1) return false;  // no negative zero
  if (parity(x) != sign) x = sub(constant(0), x);
  out = {x, y, one, mul(x, y)};
  return true;
}

Point negate(const Point& p) { return {sub(constant(0), p.x), p.y, p.z, sub(constant(0), p.t)}; }

const Point& base_point() {
  static const Point value = [] {
    std::array<std::uint8_t, 32> encoding;
    encoding.fill(0x66);  // y = 4/5
    encoding[0] = 0x58;
    Point p;
    decode(encoding, p);
    return p;
  }();
  return value;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t kOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

bool below_order(std::span<const std::uint8_t, 32> s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;
}

// A 512-bit little-endian number modulo L, by folding the top limbs down with
// 2^252 = -(L - 2^252) (mod L), in signed byte limbs.
std::array<std::uint8_t, 32> reduce_mod_order(const Sha512Digest& digest) {
  std::int64_t x[64];
  for (int i = 0; i < 64; ++i) x[i] = digest[i];
  for (int i = 63; i >= 32; --i) {
    std::int64_t c = 0;
    int j = i - 32;
    for (; j < i - 12; ++j) {
      x[j] += c - 16 * x[i] * kOrder[j - (i - 32)];
      c = (x[j] + 128) >> 8;
      x[j] -= c * 256;
    }
    x[j] += c;
    x[i] = 0;
  }
  std::int64_t c = 0;
  for (int j = 0; j < 32; ++j) {
    x[j] += c - (x[31] >> 4) * kOrder[j];
    c = x[j] >> 8;
    x[j] &= 255;
  }
  for (int j = 0; j < 32; ++j) x[j] -= c * kOrder[j];
  std::array<std::uint8_t, 32> r;
  for (int i = 0; i < 32; ++i) {
    x[i + 1] += x[i] >> 8;
    r[i] = static_cast<std::uint8_t>(x[i] & 255);
  }
  return r;
}

}  // namespace

Sha512Digest sha512(std::span<const std::uint8_t> bytes) {
  Sha512 hash;
  hash.update(bytes);
  return hash.finish();
}

bool ed25519_verify(std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 32> public_key) {
  const auto r = signature.first<32>();
  const auto s = signature.last<32>();
  if (!below_order(s)) return false;
  Point a;
  Point r_point;
  if (!decode(public_key, a) || !decode(r, r_point)) return false;
  // k = SHA-512(R || A || M) mod L; the signature holds when [S]B - [k]A encodes as R.
  Sha512 hash;
  hash.update(r);
  hash.update(public_key);
  hash.update(message);
  const auto k = reduce_mod_order(hash.finish());
  const Point check = add_points(multiply(s, base_point()), multiply(k, negate(a)));
  const auto encoded = encode(check);
  return std::equal(encoded.begin(), encoded.end(), r.begin());
}

}  // namespace cutloom::updates
