#pragma once

// One world of a model with any settings, run frame by frame: today's model on the fast
// path, everything else on the general path, chosen once when the model is made. Every
// front end that takes model settings runs them through this.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/general_model.h"
#include "core/model_settings.h"
#include "core/simulation.h"

namespace vellorin {

class Model {
 public:
  // The settings must make a model (SettingsProblem empty).
  explicit Model(const ModelSettings& settings);
  Model(const Model& other);
  Model(Model&& other) noexcept;
  Model& operator=(const Model& other);
  Model& operator=(Model&& other) noexcept;
  ~Model();

  const ModelSettings& Settings() const { return settings_; }
  bool OnFastPath() const { return fast_ != nullptr; }
  int Width() const { return settings_.width; }
  int Height() const { return settings_.height; }

  void Fill(std::uint32_t seed);  // Fill World at this clock reading
  void Clear();                   // Empty World
  int Cell(int x, int y) const;
  void SetCell(int x, int y, int state);
  // Every cell's state into `out`, column by column ([x * height + y]): the quick way to copy
  // a world, for recordings.
  void CopyColumns(std::uint8_t* out) const;

  // The bitmap rule: one count demand per cell for every group, indexed [x * height + y];
  // nullopt turns it off.
  void SetThresholdMap(std::optional<std::vector<std::uint8_t>> map);

  // Run pressed at this clock reading: the random sequence starts again from it.
  void Seed(std::uint32_t seed);
  // One frame of trials, continuing the random sequence; returns the moves it made.
  std::uint64_t RunFrame();
  // Is every agent content (in the free zone, or satisfied at its own cell)?
  bool AllContent() const;
  std::uint64_t RandomState() const;
  void SetRandomState(std::uint64_t state);

  // Today's model's simulation, on the fast path (for what reads its 500 x 500 world);
  // the general model otherwise. Exactly one of the two is there.
  const Simulation* Fast() const { return fast_.get(); }
  const GeneralModel* General() const { return fast_ ? nullptr : &*general_; }
  // The bitmap rule's map, when it is on.
  const std::optional<std::vector<std::uint8_t>>& ThresholdMap() const { return map_; }

 private:
  ModelSettings settings_;
  std::unique_ptr<Simulation> fast_;
  std::optional<std::vector<std::uint8_t>> map_;
  mutable std::optional<GeneralModel> general_;  // on the fast path: made on demand to judge content
};

// Runs frames until `frames` have run or the stop rule ends the run; after each frame,
// `afterFrame(frame, moves)`, which may end the run by returning false. Returns the frames run.
int RunFrames(Model& model, int frames, StopRule stopWhen,
              const std::function<bool(int frame, std::uint64_t moves)>& afterFrame = {});

}  // namespace vellorin
