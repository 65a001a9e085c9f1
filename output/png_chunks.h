// SPDX-License-Identifier: Apache-2.0
#pragma once

// A PNG file's chunk structure, checked before the file reaches the decoder: the decoder
// reports a file cut short or damaged with a line of its own on standard error, so such
// a file is turned away here, with our own words, first.
#include <string>
#include <string_view>

namespace vellorin::output {

// True when `bytes` start with the PNG signature.
bool LooksLikePng(std::string_view bytes);

// Empty when every chunk is whole, its checksum right, and IEND ends the file; otherwise
// what is wrong ("it is cut short", "chunk IDAT is damaged").
std::string PngChunkProblem(std::string_view bytes);

}  // namespace vellorin::output
