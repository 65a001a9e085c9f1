// SPDX-License-Identifier: Apache-2.0
#pragma once

// An animated GIF of a run's worlds: one frame per world given, in the groups' colours as
// a palette, looping. giflib does the encoding, on a thread of its own fed copies of the
// worlds, so a run waits for it only when it falls several frames behind. The file is
// written whole or not at all.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellorin::output {

class GifAnimation {
 public:
  GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;
  ~GifAnimation();  // without Finish, nothing is left at the path

  // Starts the file for worlds of width x height cells, each shown `delayCentiseconds`.
  // Empty, or the reason nothing can be written there.
  std::string Open(const std::string& path, int width, int height, int delayCentiseconds);
  // The same for `name` inside the folder open as `folderFd` (never through a link);
  // `shownPath` names it in messages; `removeStale` as for WholeFileWriter::OpenIn.
  std::string OpenIn(int folderFd, const std::string& name, const std::string& shownPath, int width, int height,
                     int delayCentiseconds, bool removeStale = true);
  // Adds a world: its states (0 empty, 1..6 the groups) column by column, [x * height + y],
  // as Model::CopyColumns gives them (turned into rows on the encoding thread).
  void Add(std::vector<std::uint8_t> columns);
  // Waits for every frame to be encoded and puts the file in place. Empty, or the reason
  // (then nothing is at the path).
  std::string Finish();
  bool IsOpen() const { return worker_.joinable(); }

 private:
  struct Encoder;
  void Work();
  std::string Start(int width, int height, int delayCentiseconds);

  std::unique_ptr<Encoder> encoder_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queue_;
  bool closing_ = false;
  std::string error_;
  std::thread worker_;
};

// The worlds an animation holds, decoded (for tests and checks): each frame's states, row
// by row, and the picture's size. Empty, or the reason it cannot be read.
std::string ReadGifFrames(const std::string& path, int& width, int& height,
                          std::vector<std::vector<std::uint8_t>>& frames);

}  // namespace vellorin::output
