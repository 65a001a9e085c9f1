// SPDX-License-Identifier: Apache-2.0
// A world's picture tells its settings, seeds and frame in text chunks that any PNG reader
// passes over: the cells are those of the world, and the notes read back as written.
#include <gtest/gtest.h>

#include "output/png_chunks.h"
#include "output/world_png.h"

namespace vellorin::output {
namespace {

TEST(WorldPng, ItsNotesReadBackAndLeaveThePictureWholeAndItsCellsAsTheyWere) {
  ModelSettings settings;
  settings.width = 30;
  settings.height = 20;
  settings.groups = 6;
  Model model(settings);
  model.Fill(9);
  const WorldNotes notes{{"--width", "30", "--height", "20", "--groups", "6", "--threshold", "40%"}, 9u, 12u, 300};
  const std::string plain = WorldPng(model);
  const std::string noted = WorldPng(model, notes);
  EXPECT_EQ(PngChunkProblem(noted), "");
  EXPECT_EQ(WorldNotesOf(noted), notes);
  EXPECT_EQ(WorldNotesOf(plain), std::nullopt);
  // The same pixels, with or without the notes.
  std::string error;
  const std::optional<DecodedPicture> a = DecodePng(plain, 1 << 20, error), b = DecodePng(noted, 1 << 20, error);
  ASSERT_TRUE(a && b) << error;
  EXPECT_EQ(a->pixels, b->pixels);
  // Seeds and frame are each left out when unknown; a damaged picture tells nothing.
  const WorldNotes settingsOnly{{"--groups", "6"}, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(WorldNotesOf(WorldPng(model, settingsOnly)), settingsOnly);
  std::string damaged = noted;
  damaged[40] ^= 1;
  EXPECT_EQ(WorldNotesOf(damaged), std::nullopt);
  EXPECT_EQ(PngTextsOf(noted).front(), (std::pair<std::string, std::string>{"Software", "Vellorin"}));
}

}  // namespace
}  // namespace vellorin::output
