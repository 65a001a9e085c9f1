// SPDX-License-Identifier: Apache-2.0
#pragma once

// One world of a model and the rule that moves its agents, behind one interface: the
// default model's fast engine and the general engine for every other setting implement it,
// and the chooser (MakeEngine) picks one from the settings. Nothing outside the chooser
// asks which engine runs; each shows its world in its own form (a WorldView), so that the
// measures keep the speed of each.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/model_settings.h"
#include "core/scaled_view.h"

namespace vellorin {

class GeneralModel;
class Simulation;

// A read-only view of an engine's world in the form the engine keeps it: a reader that
// needs speed (the measures) takes the pass that form allows, with the same results.
struct WorldView {
  // The default model's grid, when the fast engine keeps the world: with its threshold
  // map when the bitmap rule is on, and the one count demand of every group.
  struct DefaultGrid {
    const Simulation* world;
    bool mapOn;
    int demand;
  };
  std::optional<DefaultGrid> defaultGrid;
  const GeneralModel* general = nullptr;  // any other model's world
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::unique_ptr<Engine> Clone() const = 0;

  const ModelSettings& Settings() const { return settings_; }
  int Width() const { return settings_.width; }
  int Height() const { return settings_.height; }

  virtual void Fill(std::uint32_t seed) = 0;  // Fill World at this clock reading
  virtual void Clear() = 0;                   // Empty World
  virtual int Cell(int x, int y) const = 0;   // 0 empty, 1..groups
  virtual void SetCell(int x, int y, int state) = 0;
  // Every cell's state into `out`, column by column ([x * height + y]).
  virtual void CopyColumns(std::uint8_t* out) const = 0;
  // Another engine's world of the same size, cell for cell.
  void CopyWorldFrom(const Engine& other);

  // The bitmap rule: one count demand per cell for every group, [x * height + y]. Load
  // puts the values in place (all 0 until then), Use turns the rule on or off.
  virtual void LoadThresholdMap(const std::vector<std::uint8_t>& columns) = 0;
  virtual void UseThresholdMap(bool on) = 0;
  virtual bool UsesThresholdMap() const = 0;
  // The values loaded, on or off.
  virtual std::vector<std::uint8_t> ThresholdMapValues() const = 0;
  // Both at once: the map and the rule on, or nullopt for the rule off.
  void SetThresholdMap(const std::optional<std::vector<std::uint8_t>>& map) {
    if (map) LoadThresholdMap(*map);
    UseThresholdMap(map.has_value());
  }
  // The map when the rule is on.
  std::optional<std::vector<std::uint8_t>> ThresholdMap() const {
    return UsesThresholdMap() ? std::optional(ThresholdMapValues()) : std::nullopt;
  }

  // Run pressed at this clock reading: the random sequence starts again from it.
  virtual void Seed(std::uint32_t seed) = 0;
  virtual std::uint64_t RandomState() const = 0;
  virtual void SetRandomState(std::uint64_t state) = 0;
  // Each agent's demand less its group's, [x * height + y], moving with it (with a threshold
  // spread); empty without one. Set back, a checkpoint's agents demand what they did.
  virtual std::vector<std::int32_t> DemandOffsets() const { return {}; }
  virtual bool SetDemandOffsets(const std::vector<std::int32_t>& offsets) { return offsets.empty(); }

  // One frame of trials, continuing the random sequence; each move painted into `view`
  // when one is given. Returns the moves made.
  virtual std::uint64_t RunFrame(const ScaledView* view = nullptr) = 0;
  // Threads for the trials of each frame from now on, where the engine can share them out
  // (core/parallel_trials.h): the result is the same whatever the number. A setting of the
  // run, not of the model: a copy keeps it, a new engine for new settings takes it over.
  virtual void UseThreads(int threads) { threads_ = threads; }
  int Threads() const { return threads_; }
  // Is every agent content (in the free zone, or satisfied at its own cell)?
  virtual bool AllContent() const = 0;
  // Could no trial move an agent (no agent the move rule would move has an empty cell it
  // would accept)?
  virtual bool Settled() const = 0;

  virtual WorldView View() const = 0;

  // Paints every cell into `view`; with `markUnhappy`, agents not content darker.
  virtual void PaintWorld(const ScaledView& view, bool markUnhappy) const;
  // Is each cell's agent content (or the cell empty)? [x * height + y], 1 or 0.
  virtual std::vector<std::uint8_t> ContentColumns() const = 0;

  // Makes `target` a copy of this world, its map and settings: into the storage it already
  // has when it is an engine of the same kind that keeps its own (a copy made by Clone),
  // so that copying every frame costs no fresh memory.
  virtual void CopyInto(std::unique_ptr<Engine>& target) const = 0;

  // Takes these settings in place, keeping the world and the random sequence, when only
  // what this engine can change between frames differs (a demand, say). False: the
  // chooser must make another engine for them.
  virtual bool Adopt(const ModelSettings& settings) = 0;

  // Where the default model's world is kept when a front end keeps it (the window's
  // module-level state: world, map and random source); null when the engine keeps its own.
  struct Home {
    Simulation* defaultModel;
  };
  const Home* KeptIn() const { return home_ ? &*home_ : nullptr; }

 protected:
  explicit Engine(const ModelSettings& settings) : settings_(settings) {}
  Engine(const Engine& other) : settings_(other.settings_), threads_(other.threads_) {}  // a copy keeps its own world
  ModelSettings settings_;
  std::optional<Home> home_;
  int threads_ = 1;
};

// The chooser: the fast engine when the settings are the default model's, the general
// engine otherwise. The settings must make a model (SettingsProblem empty).
std::unique_ptr<Engine> MakeEngine(const ModelSettings& settings);
// The same, the default model's world kept where the caller keeps it (and keeps alive),
// `home.defaultModel`; any other model keeps its own. Copies keep their own.
std::unique_ptr<Engine> MakeEngineIn(const ModelSettings& settings, Engine::Home home);

// New settings for a world that goes on: the same engine when it can take them, otherwise
// the chosen one (kept where the old one was kept) with the world, the threshold map and
// the random sequence carried over. The size and the groups must stay.
void ChangeSettings(std::unique_ptr<Engine>& engine, const ModelSettings& settings);

}  // namespace vellorin
