// SPDX-License-Identifier: Apache-2.0
#include "output/gif_animation.h"

#include <gif_lib.h>

#include <cstring>

#include "core/cell_state.h"
#include "output/whole_file.h"

namespace vellorin::output {

namespace {

// Encodes worlds into a looping GIF on a worker thread. Open or OpenIn sets up the Encoder, writes
// the header and starts Work; Add then passes worlds through queue_, which Work drains into
// Encoder::AddFrame, and Finish or the destructor sets closing_ and joins. lock_ guards queue_,
// closing_ and error_, while the Encoder belongs to the worker alone as long as it runs. The first
// error stays in error_ and keeps the file from being committed. ReadGifFrames goes the other way,
// rebuilding full pictures from the stored differences.
constexpr std::size_t MaxQueued = 8;  // worlds waiting to be encoded, at most
constexpr std::uint8_t Unchanged = 7;  // the palette's spare entry, transparent after the first frame

std::string GifError(int code) { return GifErrorString(code) ? GifErrorString(code) : "GIF error " + std::to_string(code); }

}  // namespace

struct GifAnimation::Encoder {
  std::string path;
  WholeFileWriter file;
  GifFileType* gif = nullptr;
  int width = 0, height = 0, delay = 0;
  std::string writeError;
  std::vector<std::uint8_t> shown;  // the picture as the frames so far leave it
  std::vector<std::uint8_t> rows;   // the frame being encoded, row by row
  bool first = true;

  // giflib's output callback. A count other than length tells giflib the write failed, so an error
  // returns 0, and the first message is kept for Failure to report in place of giflib's own code.
  static int Write(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* self = static_cast<Encoder*>(gif->UserData);
    const std::string error =
        self->file.Append(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length)));
    if (!error.empty()) {
      if (self->writeError.empty()) self->writeError = error;
      return 0;
    }
    return length;
  }

  std::string Failure(const char* step, int code) {
    if (!writeError.empty()) return writeError;
    return "cannot write " + path + ": " + step + ": " + GifError(code);
  }

  std::string Start() {
    int code = 0;
    // The Encoder itself becomes UserData, which Write casts back, so it must not move while gif
    // is open.
    gif = EGifOpen(this, &Encoder::Write, &code);
    if (!gif) return Failure("starting the GIF", code);
    // The extensions used below belong to GIF89a, and the version goes out with the screen
    // descriptor, so it has to be chosen first.
    EGifSetGifVersion(gif, true);
    // The palette: empty and the six groups' colours, and one unused entry (8 in all).
    GifColorType colours[8] = {};
    for (std::size_t i = 0; i < GroupColours.size(); ++i)
      colours[i] = {GifByteType((GroupColours[i] >> 16) & 0xFF), GifByteType((GroupColours[i] >> 8) & 0xFF),
                    GifByteType(GroupColours[i] & 0xFF)};
    ColorMapObject* palette = GifMakeMapObject(8, colours);
    const int described = EGifPutScreenDesc(gif, width, height, 8, 0, palette);
    GifFreeMapObject(palette);
    if (described != GIF_OK) return Failure("the screen", gif->Error);
    // Loop for ever (the NETSCAPE2.0 application extension).
    const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof application, application) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof loop, loop) != GIF_OK || EGifPutExtensionTrailer(gif) != GIF_OK)
      return Failure("the loop", gif->Error);
    return {};
  }

  std::string AddFrame(const std::vector<std::uint8_t>& columns) {
    // Column by column becomes row by row, the order GIF lines need: with width 3 and height 2,
    // cell x = 1, y = 0 moves from columns[2] to rows[1].
    rows.resize(columns.size());
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y)
        rows[std::size_t(y) * std::size_t(width) + std::size_t(x)] = columns[std::size_t(x) * std::size_t(height) + std::size_t(y)];
    std::vector<std::uint8_t>& states = rows;
    // After the first frame, a cell that did not change is left transparent: the frame
    // before shows through, and the long stretches of one index cost LZW next to nothing.
    if (first) {
      shown = states;
    } else {
      for (std::size_t i = 0; i < states.size(); ++i) {
        const std::uint8_t state = states[i];
        const bool same = state == shown[i];
        // shown takes the true state before states, which is rows, may be overwritten with
        // Unchanged. A cell going 2, 2, 3 is written as 2, 7, 3, while shown holds 2, 2, 3.
        shown[i] = state;
        states[i] = same ? Unchanged : state;
      }
    }
    GraphicsControlBlock control{};
    // The frame must stay on screen, since the next one's transparent cells rely on it.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay;
    // first is cleared only after this line, as the first frame has nothing beneath it to show
    // through.
    control.TransparentColor = first ? NO_TRANSPARENT_COLOR : Unchanged;
    first = false;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK ||
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_OK)
      return Failure("a frame", gif->Error);
    for (int y = 0; y < height; ++y)
      if (EGifPutLine(gif, states.data() + std::size_t(y) * std::size_t(width), width) != GIF_OK)
        return Failure("a frame", gif->Error);
    return {};
  }

  std::string Close() {
    int code = 0;
    const int closed = EGifCloseFile(gif, &code);
    // Cleared whether or not closing worked, so the destructor does not close it a second time.
    gif = nullptr;
    if (closed != GIF_OK) return Failure("closing the GIF", code);
    return file.Commit();
  }

  ~Encoder() {
    // Closing can still call Write, and file is alive for it because members are destroyed only
    // after this body.
    if (gif) EGifCloseFile(gif, nullptr);
  }
};

GifAnimation::GifAnimation() = default;

GifAnimation::~GifAnimation() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard guard(lock_);
    // Both are set under one lock, so the worker cannot see closing_ without the error that makes
    // it skip Close.
    closing_ = true;
    if (error_.empty()) error_ = "abandoned";  // nothing is committed
  }
  changed_.notify_all();
  worker_.join();
}

std::string GifAnimation::Open(const std::string& path, int width, int height, int delayCentiseconds) {
  encoder_ = std::make_unique<Encoder>();
  encoder_->path = path;
  if (std::string error = encoder_->file.Open(path); !error.empty()) return error;
  return Start(width, height, delayCentiseconds);
}

std::string GifAnimation::OpenIn(int folderFd, const std::string& name, const std::string& shownPath, int width,
                                 int height, int delayCentiseconds, bool removeStale) {
  encoder_ = std::make_unique<Encoder>();
  encoder_->path = shownPath;
  if (std::string error = encoder_->file.OpenIn(folderFd, name, shownPath, removeStale); !error.empty()) return error;
  return Start(width, height, delayCentiseconds);
}

std::string GifAnimation::Start(int width, int height, int delayCentiseconds) {
  encoder_->width = width;
  encoder_->height = height;
  encoder_->delay = delayCentiseconds;
  if (std::string error = encoder_->Start(); !error.empty()) return error;
  closing_ = false;
  error_.clear();
  // Started last, once the header is out and the flags are reset; a failure earlier leaves worker_
  // not joinable, so IsOpen stays false.
  worker_ = std::thread([this] { Work(); });
  return {};
}

void GifAnimation::Add(std::vector<std::uint8_t> states) {
  std::unique_lock guard(lock_);
  // Blocks while eight worlds wait. Work keeps emptying the queue even after an error, so a failed
  // encoder does not leave the caller stuck here.
  changed_.wait(guard, [this] { return queue_.size() < MaxQueued; });
  queue_.push_back(std::move(states));
  changed_.notify_all();
}

void GifAnimation::Work() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return closing_ || !queue_.empty(); });
    // The queue is empty here only when closing_ is set, so worlds queued before Finish are still
    // encoded.
    if (queue_.empty()) break;
    std::vector<std::uint8_t> states = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    const bool failed = !error_.empty();
    guard.unlock();
    std::string error = failed ? std::string() : encoder_->AddFrame(states);
    guard.lock();
    // The destructor may have set error_ during the encoding, and the earlier reason wins.
    if (error_.empty()) error_ = error;
  }
  if (error_.empty()) {
    guard.unlock();
    std::string error = encoder_->Close();
    guard.lock();
    error_ = error;
  }
}

std::string GifAnimation::Finish() {
  if (!worker_.joinable()) return "the animation was never started";
  {
    std::lock_guard guard(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  encoder_.reset();  // an uncommitted file goes with it
  return error_;
}

std::string ReadGifFrames(const std::string& path, int& width, int& height, std::vector<std::vector<std::uint8_t>>& frames) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) return path + ": " + GifError(code);
  if (DGifSlurp(gif) != GIF_OK) {
    const std::string why = path + ": " + GifError(gif->Error);
    DGifCloseFile(gif, nullptr);
    return why;
  }
  width = gif->SWidth;
  height = gif->SHeight;
  frames.clear();
  for (int i = 0; i < gif->ImageCount; ++i) {
    // Each frame drawn over the one before, its transparent pixels letting that show.
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    // A frame without a control block leaves this default in place, so all its pixels are drawn.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    std::vector<std::uint8_t> picture = frames.empty() ? std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height))
                                                       : frames.back();
    const GifImageDesc& at = image.ImageDesc;
    for (int y = 0; y < at.Height; ++y)
      for (int x = 0; x < at.Width; ++x) {
        const std::uint8_t index = image.RasterBits[std::size_t(y) * std::size_t(at.Width) + std::size_t(x)];
        if (index != control.TransparentColor)
          picture[std::size_t(at.Top + y) * std::size_t(width) + std::size_t(at.Left + x)] = index;
      }
    frames.push_back(std::move(picture));
  }
  DGifCloseFile(gif, nullptr);
  return {};
}

}  // namespace vellorin::output
