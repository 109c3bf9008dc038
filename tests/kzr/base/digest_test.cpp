/*
 * Checks the CRC-32, MD5 and SHA-1 functions against fixed answers. One table of inputs drives the
 * one-shot calls, whose binary digests are turned into hex text for comparison. Two further tests
 * drive the MD5 context directly: they feed it in pieces, use it again after a new MD5Init, and
 * call it in orders that must fail.
 */
#include "kzr/base/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kzr::base {
namespace {

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  for (const auto byte : bytes) {
    // Two hex digits and the terminating NUL. The padding in the format keeps a byte such as 0x0a
    // as "0a", so the text has two characters per byte.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

struct Vector {
  std::string input;
  std::uint32_t crc;
  const char* md5;
  const char* sha1;
};

const Vector kVectors[] = {
    {"", 0x00000000, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", 0x352441C2, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"123456789", 0xCBF43926, "25f9e794323b453885f5181f1b624d0b", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339, "9e107d9d372bb6826bd81d3542a419d6",
     "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
};

TEST(Digest, KnownVectorsOfCrcMd5AndSha1) {
  for (const auto& vector : kVectors) {
    SCOPED_TRACE(vector.input);
    EXPECT_EQ(crcUpdate32(0, vector.input.data(), vector.input.size()), vector.crc);

    Md5Digest md5{};
    ASSERT_EQ(mdaGenerate(vector.input.data(), vector.input.size(), md5), 0);
    EXPECT_EQ(Hex(md5), vector.md5);

    Sha1Digest sha1{};
    ASSERT_EQ(sha1GenerateHash(vector.input.data(), vector.input.size(), sha1), 0);
    EXPECT_EQ(Hex(sha1), vector.sha1);
  }
}

TEST(Digest, PiecewiseCrcAndMd5EqualTheOneShotResult) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  Md5Context context;
  ASSERT_EQ(MD5Init(context), 0);
  std::uint32_t crc = 0;
  // The text has 43 characters, so the loop feeds six pieces of 7 and a last one of 1; without the
  // minimum the last piece would read past the end.
  for (std::size_t pos = 0; pos < text.size(); pos += 7) {
    const auto piece = std::min<std::size_t>(7, text.size() - pos);
    // The previous result goes back in as the seed; starting again from 0 would give the checksum
    // of the last piece alone.
    crc = crcUpdate32(crc, text.data() + pos, piece);
    ASSERT_EQ(MD5Update(context, text.data() + pos, piece), 0);
  }
  Md5Digest digest{};
  ASSERT_EQ(MD5Final(digest, context), 0);
  EXPECT_EQ(crc, 0x414FA339u);
  EXPECT_EQ(Hex(digest), "9e107d9d372bb6826bd81d3542a419d6");

  // The context can be used again after a new MD5Init.
  ASSERT_EQ(MD5Init(context), 0);
  ASSERT_EQ(MD5Final(digest, context), 0);
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digest, Md5CallsOutOfOrderFailInsteadOfDigestingGarbage) {
  Md5Context context;
  Md5Digest digest{};
  EXPECT_NE(MD5Update(context, "x", 1), 0);
  EXPECT_NE(MD5Final(digest, context), 0);
  ASSERT_EQ(MD5Init(context), 0);
  ASSERT_EQ(MD5Final(digest, context), 0);
  EXPECT_NE(MD5Final(digest, context), 0);
  // A null pointer is refused here together with a length of 3, where there would be bytes to
  // read.
  EXPECT_NE(mdaGenerate(nullptr, 3, digest), 0);
}

}  // namespace
}  // namespace kzr::base
