// SPDX-License-Identifier: Apache-2.0
// The digest that names maps and worlds in the records: FIPS 180-4's test vectors, fed
// whole and in uneven pieces (the padding crosses a block for some lengths).
#include <gtest/gtest.h>

#include <string>

#include "output/sha256.h"

namespace vellorin::output {
namespace {

TEST(Sha256, MatchesTheStandardsVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.Add(c.message);
    EXPECT_EQ(whole.HexDigest(), c.digest) << c.message.size();
    Sha256 pieces;
    for (std::size_t at = 0, size = 1; at < c.message.size(); at += size, size = size * 3 % 97 + 1)
      pieces.Add(std::string_view(c.message).substr(at, size));
    EXPECT_EQ(pieces.HexDigest(), c.digest) << c.message.size();
  }
}

}  // namespace
}  // namespace vellorin::output
