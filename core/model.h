// SPDX-License-Identifier: Apache-2.0
#pragma once

// One world of a model with any settings, run frame by frame by the engine the chooser
// picks for its settings (core/engine.h). A value: copies are whole, independent worlds.
// Every front end that takes model settings runs them through this.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine.h"
#include "core/model_settings.h"

namespace vellorin {

class Model {
 public:
  // The settings must make a model (SettingsProblem empty).
  explicit Model(const ModelSettings& settings) : engine_(MakeEngine(settings)) {}
  // Over an engine already made (one that works on a front end's own state, say).
  explicit Model(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
  Model(const Model& other) : engine_(other.engine_->Clone()) {}
  Model(Model&& other) noexcept = default;
  Model& operator=(const Model& other) {
    if (this != &other) engine_ = other.engine_->Clone();
    return *this;
  }
  Model& operator=(Model&& other) noexcept = default;

  const ModelSettings& Settings() const { return engine_->Settings(); }
  int Width() const { return engine_->Width(); }
  int Height() const { return engine_->Height(); }

  void Fill(std::uint32_t seed) { engine_->Fill(seed); }  // Fill World at this clock reading
  void Clear() { engine_->Clear(); }                      // Empty World
  int Cell(int x, int y) const { return engine_->Cell(x, y); }
  void SetCell(int x, int y, int state) { engine_->SetCell(x, y, state); }
  // Every cell's state into `out`, column by column ([x * height + y]): the quick way to copy
  // a world, for recordings.
  void CopyColumns(std::uint8_t* out) const { engine_->CopyColumns(out); }

  // The bitmap rule: one count demand per cell for every group, indexed [x * height + y];
  // nullopt turns it off.
  void SetThresholdMap(const std::optional<std::vector<std::uint8_t>>& map) { engine_->SetThresholdMap(map); }
  std::optional<std::vector<std::uint8_t>> ThresholdMap() const { return engine_->ThresholdMap(); }
  // The map's values alone (all 0 until loaded), and the rule on or off alone.
  void LoadThresholdMap(const std::vector<std::uint8_t>& columns) { engine_->LoadThresholdMap(columns); }
  std::vector<std::uint8_t> ThresholdMapValues() const { return engine_->ThresholdMapValues(); }
  void UseThresholdMap(bool on) { engine_->UseThresholdMap(on); }
  bool UsesThresholdMap() const { return engine_->UsesThresholdMap(); }

  // Run pressed at this clock reading: the random sequence starts again from it.
  void Seed(std::uint32_t seed) { engine_->Seed(seed); }
  // One frame of trials, continuing the random sequence; returns the moves it made.
  std::uint64_t RunFrame(const ScaledView* view = nullptr) { return engine_->RunFrame(view); }
  // Is every agent content (in the free zone, or satisfied at its own cell)?
  bool AllContent() const { return engine_->AllContent(); }
  bool Settled() const { return engine_->Settled(); }
  // Is each cell's agent content (or the cell empty)? [x * height + y], 1 or 0.
  std::vector<std::uint8_t> ContentColumns() const { return engine_->ContentColumns(); }
  // Threads for each frame's trials from now on (the world's next frames are the same
  // whatever the number; see core/parallel_trials.h).
  void UseThreads(int threads) { engine_->UseThreads(threads); }
  int Threads() const { return engine_->Threads(); }
  std::uint64_t RandomState() const { return engine_->RandomState(); }
  void SetRandomState(std::uint64_t state) { engine_->SetRandomState(state); }
  std::vector<std::int32_t> DemandOffsets() const { return engine_->DemandOffsets(); }
  bool SetDemandOffsets(const std::vector<std::int32_t>& offsets) { return engine_->SetDemandOffsets(offsets); }

  // New settings for the world as it stands (the size and groups the same): the world,
  // the threshold map and the random sequence go on.
  void ChangeSettings(const ModelSettings& settings) { vellorin::ChangeSettings(engine_, settings); }

  // Shows the world to `reader` in the form its engine keeps it.
  WorldView View() const { return engine_->View(); }
  // Paints every cell into `view`; with `markUnhappy`, agents not content darker.
  void PaintWorld(const ScaledView& view, bool markUnhappy = false) const { engine_->PaintWorld(view, markUnhappy); }
  // Makes `target` a copy of this world, into the storage it has when it can (a copy every
  // frame then costs no fresh memory).
  void CopyInto(Model& target) const { engine_->CopyInto(target.engine_); }

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace vellorin
