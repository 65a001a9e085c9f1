// SPDX-License-Identifier: Apache-2.0
#include "output/png_chunks.h"

#include <array>
#include <cstdint>

namespace vellorin::output {

namespace {

// Reads and extends a PNG's chunk list directly on its bytes. A chunk is a big-endian length, a
// four-character type, the data and a CRC, so it takes 12 bytes besides its data. PngChunkProblem
// checks lengths and CRCs, starting after the signature that LooksLikePng tests for. WithPngTexts
// inserts tEXt chunks built with the same CRC, and PngTextsOf reads them back.
constexpr std::string_view Signature = "\x89PNG\r\n\x1a\n";

std::uint32_t Get32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The cast keeps bytes from 0x80 up from being sign-extended over the others where char is
  // signed.
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// CRC-32 as PNG defines it (ISO 3309), over a chunk's type and data.
std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : bytes) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
}

}  // namespace

std::string WithPngTexts(std::string png, const PngTexts& texts) {
  std::string chunks;
  for (const auto& [keyword, text] : texts) {
    std::string typeAndData = "tEXt";
    typeAndData += keyword;
    typeAndData += '\0';
    typeAndData += text;
    // The length counts the data alone, while the CRC covers type and data: keyword Seed with text
    // 42 gives length 7 and a 19-byte chunk.
    Put32(chunks, std::uint32_t(typeAndData.size() - 4));
    chunks += typeAndData;
    Put32(chunks, Crc32(typeAndData));
  }
  // After the signature and IHDR (4 + 4 + 13 + 4 bytes), which must come first.
  png.insert(Signature.size() + 25, chunks);
  return png;
}

PngTexts PngTextsOf(std::string_view png) {
  PngTexts texts;
  for (std::size_t at = Signature.size(); at + 12 <= png.size();) {
    const std::uint32_t length = Get32(png, at);
    if (length > png.size() - at - 12) break;
    const std::string_view type = png.substr(at + 4, 4);
    if (type == "IEND") break;
    if (type == "tEXt") {
      const std::string_view data = png.substr(at + 8, length);
      const std::size_t zero = data.find('\0');
      // A chunk without a separator or with an empty keyword is passed over.
      if (zero != std::string_view::npos && zero > 0) texts.emplace_back(data.substr(0, zero), data.substr(zero + 1));
    }
    at += 12 + std::size_t(length);
  }
  return texts;
}

bool LooksLikePng(std::string_view bytes) { return bytes.substr(0, Signature.size()) == Signature; }

std::string PngChunkProblem(std::string_view bytes) {
  std::size_t at = Signature.size();
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) return "it is cut short";
    const std::uint32_t length = Get32(bytes, at);
    // Subtracting on this side keeps a huge length from overflowing a sum.
    if (length > bytes.size() - at - 12) return "it is cut short";
    const std::string_view typeAndData = bytes.substr(at + 4, 4 + std::size_t(length));
    if (Crc32(typeAndData) != Get32(bytes, at + 8 + length))
      return "chunk " + std::string(typeAndData.substr(0, 4)) + " is damaged";
    at += 12 + std::size_t(length);
    if (typeAndData.substr(0, 4) == "IEND") return {};
  }
  // The bytes ended on a chunk boundary with no IEND seen.
  return "it is cut short";
}

}  // namespace vellorin::output
