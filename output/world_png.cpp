// SPDX-License-Identifier: Apache-2.0
#include "output/world_png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/png_chunks.h"

namespace vellorin::output {

// Turns a model's cell states into palette PNG bytes and reads such pictures back into states,
// with optional text notes carried alongside. Writing goes from a column-by-column copy of the
// model through a row-by-row transpose into libpng's simplified API, and notes are added to the
// finished bytes afterwards. Reading goes from file bytes through a chunk check and a decode to
// BGRA pixels, whose colours are then looked up in GroupColours. A state is its colour's index in
// that table, so both directions depend on the table's order. Failures come back as empty values,
// with the reason in `error` where a function takes one.
std::string IndexedWorldPng(const std::vector<std::uint8_t>& columns, int width, int height, bool fast) {
  std::vector<std::uint8_t> rows(columns.size());
  // PNG wants rows, the model gives columns. In a world 3 wide and 2 high, cell (1, 0) moves from
  // columns[1 * 2 + 0] = 2 to rows[0 * 3 + 1] = 1.
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y)
      rows[std::size_t(y) * std::size_t(width) + std::size_t(x)] = columns[std::size_t(x) * std::size_t(height) + std::size_t(y)];
  std::uint8_t palette[GroupColours.size() * 3];
  for (std::size_t i = 0; i < GroupColours.size(); ++i) {
    // The narrowing cast keeps the low byte, which drops alpha and higher channels: 0xFF123456 >>
    // 16 is 0xFF12, stored as red 0x12.
    palette[3 * i] = std::uint8_t(GroupColours[i] >> 16);
    palette[3 * i + 1] = std::uint8_t(GroupColours[i] >> 8);
    palette[3 * i + 2] = std::uint8_t(GroupColours[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = png_uint_32(GroupColours.size());
  if (fast) image.flags |= PNG_IMAGE_FLAG_FAST;
  // An upper bound, used to allocate once. The write call replaces `size` with the bytes really
  // used, and the string is cut to that below.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rows.data(), width, palette)) {
    png_image_free(&image);
    return {};
  }
  png.resize(size);
  return png;
}

std::string WorldPng(const Model& model) {
  std::vector<std::uint8_t> columns(std::size_t(model.Width()) * std::size_t(model.Height()));
  model.CopyColumns(columns.data());
  return IndexedWorldPng(columns, model.Width(), model.Height());
}

namespace {

constexpr const char* SettingsKey = "Vellorin settings";
constexpr const char* FillSeedKey = "Vellorin fill seed";
constexpr const char* RunSeedKey = "Vellorin run seed";
constexpr const char* FrameKey = "Vellorin frame";

// A whole number lowest..highest, or nullopt.
std::optional<long long> WholeNumber(const std::string& text, long long highest) {
  // Digits alone, so signs and spaces are refused. At most 12 of them also keeps std::stoll within
  // range, as it would throw on overflow.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const long long value = std::stoll(text);
  return value <= highest ? std::optional(value) : std::nullopt;
}

}  // namespace

std::string WorldPng(const Model& model, const WorldNotes& notes) {
  const std::string png = WorldPng(model);
  if (png.empty()) return png;
  std::string settings;
  // Words are joined by single spaces and split on spaces when read, so a word holding a space
  // would come back as two.
  for (const std::string& word : notes.settings) {
    if (!settings.empty()) settings += ' ';
    settings += word;
  }
  PngTexts texts = {{"Software", "Vellorin"}, {SettingsKey, settings}};
  // An unset note gets no chunk at all, so reading can tell "not known" from a seed or frame of 0.
  if (notes.fillSeed) texts.emplace_back(FillSeedKey, std::to_string(*notes.fillSeed));
  if (notes.runSeed) texts.emplace_back(RunSeedKey, std::to_string(*notes.runSeed));
  if (notes.frame) texts.emplace_back(FrameKey, std::to_string(*notes.frame));
  return WithPngTexts(png, texts);
}

std::optional<WorldNotes> WorldNotesOf(std::string_view png) {
  if (!LooksLikePng(png) || !PngChunkProblem(png).empty()) return std::nullopt;
  WorldNotes notes;
  bool any = false;
  for (const auto& [key, text] : PngTextsOf(png)) {
    if (key == SettingsKey) {
      any = true;
      // For "--width 200" the first word is [0, 7), the next starts at 8 and runs to the end at
      // 11, and start = 12 ends the loop. Empty words between doubled spaces are skipped.
      for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) notes.settings.push_back(text.substr(start, end - start));
        start = end + 1;
      }
    } else if (key == FillSeedKey || key == RunSeedKey) {
      // A seed that does not read, or exceeds 32 bits, leaves its field unset without discarding
      // the other notes.
      if (const auto seed = WholeNumber(text, 4294967295LL)) (key == FillSeedKey ? notes.fillSeed : notes.runSeed) = std::uint32_t(*seed);
    } else if (key == FrameKey) {
      if (const auto frame = WholeNumber(text, 1'000'000'000LL)) notes.frame = int(*frame);
    }
  }
  // The settings text decides whether there are notes: seeds or a frame without it give nullopt.
  return any ? std::optional(notes) : std::nullopt;
}

std::optional<WorldNotes> WorldNotesOfFile(const std::string& path) {
  std::string error;
  const std::optional<std::string> bytes = ReadWorldFile(path, error);
  return bytes ? WorldNotesOf(*bytes) : std::nullopt;
}

std::optional<DecodedPicture> DecodePng(std::string_view bytes, std::size_t maxPixels, std::string& error) {
  if (!LooksLikePng(bytes)) {
    error = "is not a picture: a saved world is a PNG file";
    return std::nullopt;
  }
  // libpng reports a damaged file on standard error too: such a file is turned away first.
  if (std::string problem = PngChunkProblem(bytes); !problem.empty()) {
    error = "is not a whole picture: " + problem;
    return std::nullopt;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = std::string("cannot be read as PNG: ") + image.message;
    return std::nullopt;
  }
  DecodedPicture picture;
  picture.width = int(image.width);
  picture.height = int(image.height);
  // The header has given the size, so an oversized picture is turned away before its pixels are
  // allocated. Widening to size_t first keeps the product from wrapping at 32 bits.
  if (std::size_t(image.width) * image.height > maxPixels) {
    png_image_free(&image);
    return picture;  // its size alone
  }
  image.format = PNG_FORMAT_BGRA;  // in memory, a little-endian 0xAARRGGBB: a Pixel
  picture.pixels.resize(std::size_t(image.width) * image.height);
  // Stride 0 means tightly packed rows, matching the y * width + x indexing of the caller. libpng
  // frees its own state here on success and on failure, so no png_image_free follows.
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    error = std::string("cannot be read as PNG: ") + image.message;
    return std::nullopt;
  }
  return picture;
}

std::optional<std::string> ReadWorldFile(const std::string& path, std::string& error) {
  constexpr std::size_t MaxWorldFileBytes = 256 << 20;  // a saved world is a few kilobytes, a large one a few megabytes
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "Cannot open file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[1 << 16];
  ssize_t got;
  // The size is tested before each append, so the string can pass the limit by at most one buffer.
  // That overshoot is what the check after the loop detects.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= MaxWorldFileBytes)
    bytes.append(buffer, std::size_t(got));
  // Saved before close, which may overwrite errno.
  const int readError = errno;
  ::close(fd);
  if (got < 0) {
    error = "Cannot read file " + path + ": " + std::strerror(readError);
    return std::nullopt;
  }
  if (bytes.size() > MaxWorldFileBytes) {
    error = path + " is too large to be a saved world";
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::vector<std::uint8_t>> LoadWorldCells(const std::string& path, int width, int height, int groups,
                                                        std::string& error) {
  const std::optional<std::string> bytes = ReadWorldFile(path, error);
  if (!bytes) return std::nullopt;
  std::string why;
  // The limit is exactly the expected world's pixel count. A picture with more returns without
  // pixels, but its size must then differ too, so the check below rejects it before any pixel is
  // indexed.
  const std::optional<DecodedPicture> picture = DecodePng(*bytes, std::size_t(width) * std::size_t(height), why);
  if (!picture) {
    error = path + " " + why;
    return std::nullopt;
  }
  if (picture->width != width || picture->height != height) {
    error = path + ": the picture is " + std::to_string(picture->width) + " x " + std::to_string(picture->height) +
            " pixels, but the model's world is " + std::to_string(width) + " x " + std::to_string(height);
    return std::nullopt;
  }
  std::vector<std::uint8_t> cells(std::size_t(width) * std::size_t(height));
  // One entry for the empty cell plus one per group: with 2 groups, the first three colours are
  // searched, and a third group's colour is refused. `groups` must therefore stay below
  // GroupColours.size().
  const auto end = GroupColours.begin() + groups + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Pixel pixel = picture->pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
      // The whole Pixel is compared, alpha included, so a matching RGB with a different alpha is
      // not accepted.
      const auto state = std::find(GroupColours.begin(), end, pixel);
      if (state == end) {
        error = path + ": the pixel at (" + std::to_string(x) + ", " + std::to_string(y) +
                ") is not the colour of an empty cell or of one of the model's " + std::to_string(groups) +
                " groups, so this is not a saved world of it";
        return std::nullopt;
      }
      // Back to column order, the inverse of the transpose used for writing; the position in the
      // table is the state.
      cells[std::size_t(x) * std::size_t(height) + std::size_t(y)] = std::uint8_t(state - GroupColours.begin());
    }
  return cells;
}

}  // namespace vellorin::output
