/*
 * Checks Md5Context against published digests, against every two-piece split of the same input,
 * against ignored non-positive lengths, against reuse after finishing, and against the raw byte
 * order of Finish. DigestText is the one-shot path. The split test compares the incremental path
 * with it.
 */
#include "integrity/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace integrity {
namespace {

// Hashes the whole string in one Update and returns the lowercase hex text that FinishText
// produces.
std::string DigestText(const std::string& input) {
  Md5Context md5;
  md5.Update(input.data(), static_cast<std::int32_t>(input.size()));
  std::string text;
  md5.FinishText(text);
  return text;
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DigestText(c.input), c.digest) << '"' << c.input << '"';
}

// Feeding the same bytes in two pieces, split anywhere, must not change the
// digest: covers a partly filled block being completed and the padding
// crossing a block edge (lengths 55, 56, 63, 64, 65 are all passed through).
TEST(Md5, AnySplitGivesTheSameDigest) {
  std::string input(200, '\0');
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 37 + 11);
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 128u, 200u}) {
    const std::string whole = DigestText(input.substr(0, length));
    // Split runs from 0 to length inclusive, so one of the two Update calls is empty at each end.
    for (size_t split = 0; split <= length; ++split) {
      Md5Context md5;
      md5.Update(input.data(), static_cast<std::int32_t>(split));
      md5.Update(input.data() + split, static_cast<std::int32_t>(length - split));
      std::string text;
      md5.FinishText(text);
      ASSERT_EQ(text, whole) << "length " << length << " split " << split;
    }
  }
}

TEST(Md5, NonPositiveLengthsAreIgnored) {
  Md5Context md5;
  md5.Update("abc", 0);
  // A negative length is passed as a call that must be ignored, not read.
  md5.Update("abc", -5);
  md5.Update("abc", 3);
  std::string text;
  md5.FinishText(text);
  EXPECT_EQ(text, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, FinishingAgainStartsAfresh) {
  Md5Context md5;
  md5.Update("abc", 3);
  std::string text = "previous contents are replaced";
  // The earlier contents of text must be overwritten, not appended to.
  md5.FinishText(text);
  EXPECT_EQ(text, "900150983cd24fb0d6963f7d28e17f72");
  // Finishing resets the context, so a second finish with no input gives the digest of the empty
  // string.
  md5.FinishText(text);
  EXPECT_EQ(text, "d41d8cd98f00b204e9800998ecf8427e");
  md5.Update("a", 1);
  md5.FinishText(text);
  EXPECT_EQ(text, "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, RawDigestBytesInOutputOrder) {
  Md5Context md5;
  md5.Update("abc", 3);
  std::uint8_t digest[16];
  md5.Finish(digest);
  // Finish writes the bytes in the same order as the hex text of "abc" reads.
  const std::vector<std::uint8_t> expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::vector<std::uint8_t>(digest, digest + 16), expected);
}

}  // namespace
}  // namespace integrity
