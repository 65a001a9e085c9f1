// SPDX-License-Identifier: Apache-2.0
#pragma once

// A PNG file's chunk structure, checked before the file reaches the decoder: the decoder
// reports a file cut short or damaged with a line of its own on standard error, so such
// a file is turned away here, with our own words, first.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellorin::output {

// True when `bytes` start with the PNG signature.
bool LooksLikePng(std::string_view bytes);

// Empty when every chunk is whole, its checksum right, and IEND ends the file; otherwise
// what is wrong ("it is cut short", "chunk IDAT is damaged").
std::string PngChunkProblem(std::string_view bytes);

// PNG text chunks (tEXt): a keyword of 1 to 79 printable Latin-1 characters and its text.
using PngTexts = std::vector<std::pair<std::string, std::string>>;

// `png` (a whole PNG) with these text chunks put right after its header.
std::string WithPngTexts(std::string png, const PngTexts& texts);

// The tEXt chunks of a PNG whose chunks are whole (PngChunkProblem empty), in order.
PngTexts PngTextsOf(std::string_view png);

}  // namespace vellorin::output
