// SPDX-License-Identifier: Apache-2.0
#include "bitmap/bmp_decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace vellorin {

// --- byte sources

std::size_t ByteSource::Skip(std::size_t count) {
  // Skips by reading into a scratch buffer, at most 4096 bytes at a time, for sources that cannot
  // jump ahead. A result below `count` tells the caller that the bytes ran out.
  std::uint8_t scratch[4096];
  std::size_t skipped = 0;
  while (skipped < count) {
    const std::size_t got = Read(scratch, std::min(sizeof scratch, count - skipped));
    skipped += got;
    // Without this an ended source would keep the loop going forever.
    if (got == 0) break;
  }
  return skipped;
}

std::size_t MemorySource::Read(std::uint8_t* into, std::size_t count) {
  const std::size_t n = std::min(count, size_ - offset_);
  // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(into, data_ + offset_, n);
  offset_ += n;
  return n;
}

std::size_t MemorySource::Skip(std::size_t count) {
  const std::size_t n = std::min(count, size_ - offset_);
  offset_ += n;
  return n;
}

// Only a regular file gets a size and a position. The position is where the descriptor stands now,
// so a file already partly read counts only what is left.
FileSource::FileSource(int fd) : fd_(fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t position = lseek(fd, 0, SEEK_CUR);
    seekable_ = position >= 0;
    size_ = info.st_size;
    offset_ = position >= 0 ? position : 0;
  }
}

// One read() may return less than asked, as from a pipe, so this repeats until `count` is filled.
// ReadExactly relies on that: a short result means the bytes have ended.
std::size_t FileSource::Read(std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd_, into + done, count - done);
    // A signal arrived before any byte did; nothing is lost by asking again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of file, or an error: both end the bytes
    done += std::size_t(got);
  }
  offset_ += std::int64_t(done);
  return done;
}

// -1 means the length is unknown, and DecodeUncompressed then leaves out its check of the size in
// advance. A position past the end gives 0.
std::int64_t FileSource::Remaining() const { return seekable_ ? std::max<std::int64_t>(0, size_ - offset_) : -1; }

// lseek moves past the end of a file without complaint, so the jump is cut to what remains; a file
// that is too short then shows as a short count, as it does when reading.
std::size_t FileSource::Skip(std::size_t count) {
  if (!seekable_) return ByteSource::Skip(count);
  const std::int64_t n = std::min<std::int64_t>(std::int64_t(count), Remaining());
  if (lseek(fd_, off_t(offset_ + n), SEEK_SET) < 0) return 0;
  offset_ += n;
  return std::size_t(n);
}

namespace {

constexpr std::uint32_t CoreHeaderSize = 12;     // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t MaxInfoHeaderSize = 4096;  // the largest real one is 124 bytes
constexpr std::uint32_t CompressionNone = 0, CompressionRle8 = 1, CompressionRle4 = 2, CompressionBitFields = 3,
                        CompressionAlphaBitFields = 6;

[[noreturn]] void StreamReadError() { throw BmpFormatError(StreamReadErrorMessage); }
[[noreturn]] void NotValid() { throw BmpFormatError(NotValidMessage); }

// Built from single bytes, lowest first, so neither the alignment of `p` nor the byte order of the
// machine matters.
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  // Widened before shifting: a byte of 128 or more shifted by 24 would not fit a signed int.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void ReadExactly(ByteSource& source, std::uint8_t* into, std::size_t count) {
  if (source.Read(into, count) != count) StreamReadError();
}

// One colour channel given by a bit mask, scaled to 0..255 (a 5-bit 31 becomes 255).
struct Channel {
  int shift = 0;
  int bits = 0;

  // Splits a mask into the position of its lowest bit and its width: 0x03E0 gives shift 5 and,
  // from the run 31, 5 bits.
  static Channel FromMask(std::uint32_t mask) {
    Channel channel;
    // An absent channel keeps 0 bits and reads as 0. Going on would shift by 32, which is
    // undefined.
    if (mask == 0) return channel;
    channel.shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> channel.shift;
    // Adding one to an unbroken run clears all its bits: 0111 & 1000 is 0, while 1011 & 1100
    // leaves 1000 and is refused.
    if ((run & (run + 1)) != 0) NotValid();  // the bits of a channel must be contiguous
    channel.bits = std::popcount(run);
    return channel;
  }

  std::uint8_t Of(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    // The one is 64 bits wide because a mask may cover all 32 bits, and shifting a 32-bit one that
    // far is undefined.
    const std::uint32_t value = (pixel >> shift) & ((std::uint64_t{1} << bits) - 1);
    // Wider channels keep their top eight bits: a 10-bit 1023 becomes 255.
    if (bits >= 8) return std::uint8_t(value >> (bits - 8));
    const std::uint32_t top = (1u << bits) - 1;
    // Half of `top` is added to round to the nearest: a 5-bit 16 gives (4080 + 15) / 31 = 132.
    return std::uint8_t((value * 255 + top / 2) / top);
  }
};

struct Header {
  std::int64_t width = 0, height = 0;  // height < 0: rows stored top-down
  int bitsPerPixel = 0;
  std::uint32_t compression = CompressionNone;
  std::uint32_t coloursUsed = 0;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue
  bool hasMasks = false;
  bool coreHeader = false;
};

bool IsIndexed(const Header& h) { return h.bitsPerPixel <= 8; }

// Reads the length first, then the rest of the header, and takes each optional field only when the
// header is long enough to hold it. The others keep the defaults of Header. `consumed` grows by
// the header's length, which DecodeBmp needs to find the palette's room and the pixels.
Header ReadInfoHeader(ByteSource& source, std::uint32_t& consumed) {
  std::uint8_t sizeBytes[4];
  ReadExactly(source, sizeBytes, 4);
  const std::uint32_t infoSize = Get32(sizeBytes);
  // Checked before the buffer is made, so a senseless length cannot ask for gigabytes, and the
  // copy of the four length bytes fits.
  if (infoSize < CoreHeaderSize || infoSize > MaxInfoHeaderSize) NotValid();
  std::vector<std::uint8_t> info(infoSize, 0);
  std::memcpy(info.data(), sizeBytes, 4);
  ReadExactly(source, info.data() + 4, infoSize - 4);
  consumed += infoSize;

  Header h;
  std::uint16_t planes;
  if (infoSize == CoreHeaderSize) {
    h.coreHeader = true;
    h.width = Get16(&info[4]);
    h.height = Get16(&info[6]);
    planes = Get16(&info[8]);
    h.bitsPerPixel = Get16(&info[10]);
  } else {
    if (infoSize < 16) NotValid();
    // Read as signed, so that a negative height survives as the mark of top-down rows; a negative
    // width is refused by Validate.
    h.width = std::int32_t(Get32(&info[4]));
    h.height = std::int32_t(Get32(&info[8]));
    planes = Get16(&info[12]);
    h.bitsPerPixel = Get16(&info[14]);
    if (infoSize >= 20) h.compression = Get32(&info[16]);
    if (infoSize >= 36) h.coloursUsed = Get32(&info[32]);
    // A header this long holds the masks itself, so DecodeBmp must not look for them after it.
    if (infoSize >= 52) {
      h.masks = {Get32(&info[40]), Get32(&info[44]), Get32(&info[48])};
      h.hasMasks = true;
    }
  }
  if (planes != 1) NotValid();
  return h;
}

void Validate(const Header& h) {
  static constexpr int Depths[] = {1, 4, 8, 16, 24, 32};
  if (std::find(std::begin(Depths), std::end(Depths), h.bitsPerPixel) == std::end(Depths)) NotValid();
  if (h.width <= 0 || h.height == 0) NotValid();
  // The sides are 64-bit, so even the lowest 32-bit height can be negated without overflow. This
  // limit also bounds the sizes computed from them later.
  if (h.width > MaxPictureSide || h.height > MaxPictureSide || -h.height > MaxPictureSide)
    throw BmpFormatError("The picture is " + std::to_string(h.width) + " x " +
                         std::to_string(h.height < 0 ? -h.height : h.height) + " pixels, over the " +
                         std::to_string(MaxPictureSide) + " a side that can be loaded");
  switch (h.compression) {
    case CompressionNone:
      break;
    case CompressionRle8:
    case CompressionRle4:
      // Each run-length scheme has one depth, and its rows must be bottom-up, since
      // DecodeRunLength counts them from the bottom.
      if (h.bitsPerPixel != (h.compression == CompressionRle8 ? 8 : 4) || h.height < 0) NotValid();
      break;
    case CompressionBitFields:
    case CompressionAlphaBitFields:
      if (h.bitsPerPixel != 16 && h.bitsPerPixel != 32) NotValid();
      break;
    default:
      NotValid();  // embedded JPEG or PNG, and unknown schemes
  }
}

// Pixels as palette indices or packed values become blue, green, red bytes.
class PixelConverter {
 public:
  PixelConverter(const Header& h, std::vector<std::array<std::uint8_t, 3>> palette) : palette_(std::move(palette)) {
    // With 256 entries, FromIndex can take any byte without a range check.
    palette_.resize(256, {0, 0, 0});  // indices past the file's palette are black
    std::array<std::uint32_t, 3> masks = h.masks;
    const bool useMasks = h.compression == CompressionBitFields || h.compression == CompressionAlphaBitFields;
    // Without masks of its own a 16-bit pixel has five bits a channel, the top bit unused.
    if (!useMasks && h.bitsPerPixel == 16) masks = {0x7C00, 0x03E0, 0x001F};
    if (!useMasks && h.bitsPerPixel == 32) masks = {0xFF0000, 0x00FF00, 0x0000FF};
    if (h.bitsPerPixel == 16)
      for (std::uint32_t m : masks)
        if (m > 0xFFFF) NotValid();
    for (int c = 0; c < 3; ++c) channels_[c] = Channel::FromMask(masks[c]);
  }

  void FromIndex(std::uint8_t index, std::uint8_t* bgr) const {
    const auto& colour = palette_[index];
    std::memcpy(bgr, colour.data(), 3);
  }

  void FromPacked(std::uint32_t pixel, std::uint8_t* bgr) const {
    // The channels are held red first but the bytes go out blue first, hence the reversed indices.
    bgr[0] = channels_[2].Of(pixel);
    bgr[1] = channels_[1].Of(pixel);
    bgr[2] = channels_[0].Of(pixel);
  }

 private:
  std::vector<std::array<std::uint8_t, 3>> palette_;  // blue, green, red
  std::array<Channel, 3> channels_;                   // red, green, blue
};

// Converts the first `count` pixels of one stored row.
void ConvertRow(const Header& h, const PixelConverter& convert, const std::uint8_t* row, int count,
                std::uint8_t* bgr) {
  const int bits = h.bitsPerPixel;
  for (int x = 0; x < count; ++x, bgr += 3) {
    switch (bits) {
      case 1:
      case 4:
      case 8: {
        const int bit = x * bits;
        // For 4 bits and x = 3, `bit` is 12: byte 1, shift 8 - 4 - 4 = 0, its low half. For 1 bit
        // and x = 10: byte 1, shift 8 - 1 - 2 = 5.
        const int shift = 8 - bits - bit % 8;  // leftmost pixel in the high bits
        convert.FromIndex(std::uint8_t((row[bit / 8] >> shift) & ((1 << bits) - 1)), bgr);
        break;
      }
      case 16:
        convert.FromPacked(Get16(row + 2 * x), bgr);
        break;
      case 24:
        std::memcpy(bgr, row + 3 * x, 3);
        break;
      // Validate leaves only 32 bits for this case.
      default:
        convert.FromPacked(Get32(row + 4 * x), bgr);
    }
  }
}

void DecodeUncompressed(ByteSource& source, const Header& h, const PixelConverter& convert, DecodedBitmap& out) {
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 =
  // 16 bytes, the last one padding.
  const std::int64_t rowBytes = (h.width * h.bitsPerPixel + 31) / 32 * 4;
  const std::int64_t rows = h.height < 0 ? -h.height : h.height;
  // A file too short for its rows is refused before any row is read.
  if (source.Remaining() >= 0 && source.Remaining() < rowBytes * rows) StreamReadError();
  std::vector<std::uint8_t> row(std::size_t(rowBytes), 0);
  for (std::int64_t stored = 0; stored < rows; ++stored) {
    // In a bottom-up picture of 10 rows the first stored row is picture row 9.
    const std::int64_t pictureRow = h.height < 0 ? stored : rows - 1 - stored;
    // Rows below the kept part are passed over unconverted, but must still be there: a short skip
    // is a read error.
    if (pictureRow >= out.keptHeight) {
      if (source.Skip(std::size_t(rowBytes)) != std::size_t(rowBytes)) StreamReadError();
      continue;
    }
    ReadExactly(source, row.data(), row.size());
    ConvertRow(h, convert, row.data(), out.keptWidth, &out.bgr[std::size_t(pictureRow) * out.keptWidth * 3]);
  }
}

// A run-length stream is read a byte at a time; this keeps that to one read of the
// source per 64 KB.
class BufferedBytes {
 public:
  // Reads ahead of what the decoder uses, so the source's own position means nothing afterwards;
  // the pixels must be the last thing read from it.
  explicit BufferedBytes(ByteSource& source) : source_(source), buffer_(1 << 16) {}
  bool Next(std::uint8_t& byte) {
    if (next_ == end_) {
      end_ = source_.Read(buffer_.data(), buffer_.size());
      next_ = 0;
      if (end_ == 0) return false;
    }
    byte = buffer_[next_++];
    return true;
  }

 private:
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0, end_ = 0;
};

// Run-length encoded rows, bottom-up. Pixels the stream skips (deltas, an early end of a
// line or of the picture) keep palette index 0. Runs past a row's end or past the
// picture are refused; a stream that stops before the picture is complete is a read error.
void DecodeRunLength(ByteSource& unbuffered, const Header& h, const PixelConverter& convert, DecodedBitmap& out) {
  BufferedBytes source(unbuffered);
  const bool fourBit = h.compression == CompressionRle4;
  const std::int64_t width = h.width, height = h.height;
  std::vector<std::uint8_t> indices(std::size_t(out.keptWidth) * out.keptHeight, 0);
  std::int64_t x = 0, y = 0;  // y counts stored rows from the bottom

  // Checks against the whole picture, not the kept part, so a bad run is refused even where its
  // pixels would be dropped. Pixels outside the kept part still move `x` on.
  auto put = [&](std::uint8_t index) {
    if (x >= width || y >= height) NotValid();
    const std::int64_t pictureRow = height - 1 - y;
    if (x < out.keptWidth && pictureRow < out.keptHeight)
      indices[std::size_t(pictureRow) * out.keptWidth + std::size_t(x)] = index;
    ++x;
  };
  auto next = [&]() -> std::uint8_t {
    std::uint8_t byte;
    if (!source.Next(byte)) StreamReadError();
    return byte;
  };

  for (;;) {
      std::uint8_t count;
      if (!source.Next(count)) {
        // `y` reaches the height only through an end of line or a move, so a last row without its
        // end of line still needs the end marker.
        if (y >= height) break;  // every row done: the end marker may be left out
        StreamReadError();
      }
      const std::uint8_t value = next();
      if (count > 0) {  // a run of one index (RLE8) or two alternating ones (RLE4)
        // In RLE4 a count of 5 with the value 0x3A gives 3, A, 3, A, 3.
        for (int i = 0; i < count; ++i) put(fourBit ? ((i % 2 == 0) ? value >> 4 : value & 0x0F) : value);
      } else if (value == 0) {  // end of line
        if (y >= height) NotValid();
        x = 0;
        ++y;
      } else if (value == 1) {  // end of picture
        break;
      } else if (value == 2) {  // move right and up
        const std::uint8_t dx = next(), dy = next();
        x += dx;
        y += dy;
        // Standing just past the last column or row is allowed, as nothing is written yet; a pixel
        // put there is refused.
        if (x > width || y > height) NotValid();
      } else {  // `value` literal indices, padded to a whole number of 16-bit words
        // Five RLE4 literals take 3 bytes, and one padding byte follows. At most 255 bytes are
        // needed, so `literal` holds them.
        const int bytes = fourBit ? (value + 1) / 2 : value;
        std::uint8_t literal[256];
        for (int i = 0; i < bytes; ++i) literal[i] = next();
        for (int i = 0; i < value; ++i)
          put(fourBit ? ((i % 2 == 0) ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F) : literal[i]);
        if (bytes % 2 == 1) next();
      }
  }

  for (std::size_t i = 0; i < indices.size(); ++i) convert.FromIndex(indices[i], &out.bgr[i * 3]);
}

}  // namespace

// Goes through the source forwards only: file header, info header, masks, palette, gap, pixels.
// `consumed` counts the bytes taken so far, so each part must add its own before the next is
// placed. An empty source gives an empty bitmap rather than an error.
DecodedBitmap DecodeBmp(ByteSource& source, int keepWidth, int keepHeight) {
  std::uint8_t fileHeader[14];
  const std::size_t got = source.Read(fileHeader, sizeof fileHeader);
  if (got == 0) return {};
  if (got < 2) StreamReadError();
  // Tested before the length, so a short file of another kind is called invalid rather than cut
  // off.
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') NotValid();
  if (got < sizeof fileHeader) StreamReadError();
  const std::uint32_t pixelStart = Get32(fileHeader + 10);
  std::uint32_t consumed = sizeof fileHeader;

  Header h = ReadInfoHeader(source, consumed);
  Validate(h);

  // Masks that follow a 40-byte header.
  if (!h.hasMasks && !h.coreHeader &&
      (h.compression == CompressionBitFields || h.compression == CompressionAlphaBitFields)) {
    // The fourth mask, alpha, is read only to get past it.
    const int count = h.compression == CompressionAlphaBitFields ? 4 : 3;
    std::uint8_t masks[16];
    ReadExactly(source, masks, std::size_t(count) * 4);
    consumed += std::uint32_t(count) * 4;
    h.masks = {Get32(masks), Get32(masks + 4), Get32(masks + 8)};
  }
  // This also keeps the unsigned subtractions below from wrapping round.
  if (pixelStart < consumed) NotValid();  // pixels may not overlap the headers

  std::vector<std::array<std::uint8_t, 3>> palette;
  if (IsIndexed(h)) {
    const std::uint32_t entrySize = h.coreHeader ? 3 : 4;
    const std::uint32_t declared = h.coloursUsed != 0 ? h.coloursUsed : (1u << h.bitsPerPixel);
    // With pixels at 118 and 54 bytes consumed, 64 / 4 = 16 entries fit. Reading more would eat
    // into the pixels.
    const std::uint32_t room = (pixelStart - consumed) / entrySize;  // some writers store fewer
    const std::uint32_t entries = std::min({declared, room, 256u});
    palette.resize(entries);
    for (auto& colour : palette) {
      std::uint8_t entry[4];
      ReadExactly(source, entry, entrySize);
      colour = {entry[0], entry[1], entry[2]};
    }
    consumed += entries * entrySize;
  }
  // Passes over whatever lies between the palette and the pixels.
  if (source.Skip(pixelStart - consumed) != pixelStart - consumed) StreamReadError();

  const PixelConverter convert(h, std::move(palette));
  DecodedBitmap out;
  out.width = int(h.width);
  out.height = int(h.height < 0 ? -h.height : h.height);
  // The kept part is never larger than the picture, so callers may get less than they asked for
  // and must look at these sizes.
  out.keptWidth = std::min(out.width, keepWidth);
  out.keptHeight = std::min(out.height, keepHeight);
  out.bgr.assign(std::size_t(out.keptWidth) * out.keptHeight * 3, 0);
  if (h.compression == CompressionRle8 || h.compression == CompressionRle4)
    DecodeRunLength(source, h, convert, out);
  else
    DecodeUncompressed(source, h, convert, out);
  return out;
}

}  // namespace vellorin
