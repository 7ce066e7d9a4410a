/*
 * Streaming MD5: Update gathers input into 64-byte blocks and runs Transform on each whole block.
 * Finish pads the message and appends its bit length, and FinishText writes the 16-byte digest as
 * 32 lowercase hex characters. The context holds the four-word chaining state, a 64-bit bit count
 * split over count_[0] and count_[1], and up to 63 pending bytes in buffer_. Finish leaves the
 * context padded; FinishText calls Init afterwards, so the same context can digest another
 * message.
 */
#include "integrity/md5.h"

#include <cstring>

namespace integrity {
namespace {

// The shift counts used here run from 4 to 23, so neither shift is ever by 0 or 32.
inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The four rounds of RFC 1321, written so that the chain through `a` is as
// short as possible: the message word and constant are added before the
// round function, which only waits for b.
//   F(b,c,d) = (b & c) | (~b & d)  as  d ^ (b & (c ^ d))
//   G(b,c,d) = (b & d) | (c & ~d)  as  (c & ~d) + (b & d)   (disjoint bits)
//   H(b,c,d) = b ^ c ^ d
//   I(b,c,d) = c ^ (b | ~d)
#define MD5_F(a, b, c, d, x, t, s)       \
  a += (x) + (t);                        \
  a += (d) ^ ((b) & ((c) ^ (d)));        \
  a = Rotl(a, s) + (b);
#define MD5_G(a, b, c, d, x, t, s)       \
  a += (x) + (t) + ((c) & ~(d));         \
  a += (b) & (d);                        \
  a = Rotl(a, s) + (b);
#define MD5_H(a, b, c, d, x, t, s)       \
  a += (x) + (t);                        \
  a += (b) ^ (c) ^ (d);                  \
  a = Rotl(a, s) + (b);
#define MD5_I(a, b, c, d, x, t, s)       \
  a += (x) + (t);                        \
  a += (c) ^ ((b) | ~(d));               \
  a = Rotl(a, s) + (b);

// Transforms `blocks` whole 64-byte blocks starting at `p`.
void Transform(std::uint32_t state[4], const std::uint8_t* p, std::size_t blocks) {
  // The working words stay local across all blocks and are stored back once at the end.
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks != 0; --blocks, p += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(p + 4 * i);
    // Saved so they can be added back after the 64 steps, which makes each block's result depend
    // on the state before it.
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_F(a, b, c, d, x[0], 0xd76aa478, 7)
    MD5_F(d, a, b, c, x[1], 0xe8c7b756, 12)
    MD5_F(c, d, a, b, x[2], 0x242070db, 17)
    MD5_F(b, c, d, a, x[3], 0xc1bdceee, 22)
    MD5_F(a, b, c, d, x[4], 0xf57c0faf, 7)
    MD5_F(d, a, b, c, x[5], 0x4787c62a, 12)
    MD5_F(c, d, a, b, x[6], 0xa8304613, 17)
    MD5_F(b, c, d, a, x[7], 0xfd469501, 22)
    MD5_F(a, b, c, d, x[8], 0x698098d8, 7)
    MD5_F(d, a, b, c, x[9], 0x8b44f7af, 12)
    MD5_F(c, d, a, b, x[10], 0xffff5bb1, 17)
    MD5_F(b, c, d, a, x[11], 0x895cd7be, 22)
    MD5_F(a, b, c, d, x[12], 0x6b901122, 7)
    MD5_F(d, a, b, c, x[13], 0xfd987193, 12)
    MD5_F(c, d, a, b, x[14], 0xa679438e, 17)
    MD5_F(b, c, d, a, x[15], 0x49b40821, 22)

    MD5_G(a, b, c, d, x[1], 0xf61e2562, 5)
    MD5_G(d, a, b, c, x[6], 0xc040b340, 9)
    MD5_G(c, d, a, b, x[11], 0x265e5a51, 14)
    MD5_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
    MD5_G(a, b, c, d, x[5], 0xd62f105d, 5)
    MD5_G(d, a, b, c, x[10], 0x02441453, 9)
    MD5_G(c, d, a, b, x[15], 0xd8a1e681, 14)
    MD5_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
    MD5_G(a, b, c, d, x[9], 0x21e1cde6, 5)
    MD5_G(d, a, b, c, x[14], 0xc33707d6, 9)
    MD5_G(c, d, a, b, x[3], 0xf4d50d87, 14)
    MD5_G(b, c, d, a, x[8], 0x455a14ed, 20)
    MD5_G(a, b, c, d, x[13], 0xa9e3e905, 5)
    MD5_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
    MD5_G(c, d, a, b, x[7], 0x676f02d9, 14)
    MD5_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

    MD5_H(a, b, c, d, x[5], 0xfffa3942, 4)
    MD5_H(d, a, b, c, x[8], 0x8771f681, 11)
    MD5_H(c, d, a, b, x[11], 0x6d9d6122, 16)
    MD5_H(b, c, d, a, x[14], 0xfde5380c, 23)
    MD5_H(a, b, c, d, x[1], 0xa4beea44, 4)
    MD5_H(d, a, b, c, x[4], 0x4bdecfa9, 11)
    MD5_H(c, d, a, b, x[7], 0xf6bb4b60, 16)
    MD5_H(b, c, d, a, x[10], 0xbebfbc70, 23)
    MD5_H(a, b, c, d, x[13], 0x289b7ec6, 4)
    MD5_H(d, a, b, c, x[0], 0xeaa127fa, 11)
    MD5_H(c, d, a, b, x[3], 0xd4ef3085, 16)
    MD5_H(b, c, d, a, x[6], 0x04881d05, 23)
    MD5_H(a, b, c, d, x[9], 0xd9d4d039, 4)
    MD5_H(d, a, b, c, x[12], 0xe6db99e5, 11)
    MD5_H(c, d, a, b, x[15], 0x1fa27cf8, 16)
    MD5_H(b, c, d, a, x[2], 0xc4ac5665, 23)

    MD5_I(a, b, c, d, x[0], 0xf4292244, 6)
    MD5_I(d, a, b, c, x[7], 0x432aff97, 10)
    MD5_I(c, d, a, b, x[14], 0xab9423a7, 15)
    MD5_I(b, c, d, a, x[5], 0xfc93a039, 21)
    MD5_I(a, b, c, d, x[12], 0x655b59c3, 6)
    MD5_I(d, a, b, c, x[3], 0x8f0ccc92, 10)
    MD5_I(c, d, a, b, x[10], 0xffeff47d, 15)
    MD5_I(b, c, d, a, x[1], 0x85845dd1, 21)
    MD5_I(a, b, c, d, x[8], 0x6fa87e4f, 6)
    MD5_I(d, a, b, c, x[15], 0xfe2ce6e0, 10)
    MD5_I(c, d, a, b, x[6], 0xa3014314, 15)
    MD5_I(b, c, d, a, x[13], 0x4e0811a1, 21)
    MD5_I(a, b, c, d, x[4], 0xf7537e82, 6)
    MD5_I(d, a, b, c, x[11], 0xbd3af235, 10)
    MD5_I(c, d, a, b, x[2], 0x2ad7d2bb, 15)
    MD5_I(b, c, d, a, x[9], 0xeb86d391, 21)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  // state is written only here, so a call with zero blocks leaves it unchanged.
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

void Md5Context::Init() {
  count_[0] = count_[1] = 0;
  // MD5's fixed starting chaining values; the bit count starts at zero.
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
}

void Md5Context::Update(const void* data, std::int32_t length) {
  // A length of zero or less does nothing.
  if (length <= 0) return;
  const auto* in = static_cast<const std::uint8_t*>(data);
  auto len = static_cast<std::uint32_t>(length);

  // The bytes pending in buffer_ come from bits 3 to 8 of the count before it grows, which is the
  // byte count modulo 64.
  const std::uint32_t used = (count_[0] >> 3) & 63;
  const std::uint32_t bits = len << 3;
  count_[0] += bits;
  // A wrapped low word carries into the high one, and len >> 29 supplies the bits that len << 3
  // shifted out; for example, len 0x20000000 gives bits 0 and adds 1 to count_[1].
  if (count_[0] < bits) ++count_[1];
  count_[1] += len >> 29;

  if (used != 0) {
    const std::uint32_t room = 64 - used;
    // Too few bytes to complete the pending block, so they are only appended.
    if (len < room) {
      std::memcpy(buffer_ + used, in, len);
      return;
    }
    std::memcpy(buffer_ + used, in, room);
    // The pending block is now full and is transformed from buffer_.
    Transform(state_, buffer_, 1);
    in += room;
    len -= room;
  }
  // Whole blocks straight from the caller's bytes, no copy.
  Transform(state_, in, len / 64);
  in += len & ~63u;
  // The 0 to 63 leftover bytes start a new pending block at buffer_[0], since the whole blocks
  // emptied it.
  len &= 63;
  if (len != 0) std::memcpy(buffer_, in, len);
}

void Md5Context::Finish(std::uint8_t digest[16]) {
  std::uint8_t lengthBytes[8];
  // The length is taken before padding, because the padding Updates below also advance count_.
  StoreLe32(lengthBytes, count_[0]);
  StoreLe32(lengthBytes + 4, count_[1]);

  static const std::uint8_t kPadding[64] = {0x80};
  const std::uint32_t used = (count_[0] >> 3) & 63;
  // Pads so the data stops 8 bytes short of a block boundary: used 55 takes 1 byte (just 0x80),
  // and used 56 takes 64, leaving 120 plus 8 length bytes.
  const std::uint32_t padLength = used < 56 ? 56 - used : 120 - used;
  Update(kPadding, static_cast<std::int32_t>(padLength));
  // This completes the final block, so nothing is pending when the state is read.
  Update(lengthBytes, 8);

  // The digest is the state words written in little-endian order, state_[0] first.
  for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, state_[i]);
}

void Md5Context::FinishText(std::string& text) {
  std::uint8_t digest[16];
  Finish(digest);
  static const char kHex[] = "0123456789abcdef";
  // Two hex digits per digest byte, high nibble first, replacing whatever text held.
  text.resize(32);
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  // Finish does not reset the context; only FinishText does.
  Init();
}

}  // namespace integrity
