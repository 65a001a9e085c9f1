// SPDX-License-Identifier: Apache-2.0
// The two engines and the chooser between them.
#include <algorithm>

#include "core/engine.h"
#include "core/general_model.h"
#include "core/settings_table.h"
#include "core/simulation.h"

namespace vellorin {

namespace {

// The default model (500 x 500, three groups, one count demand for all): the predicted
// trial chain of the original program, bit for bit.
class FastEngine final : public Engine {
 public:
  explicit FastEngine(const ModelSettings& settings) : Engine(settings) {}
  // Works on the caller's Simulation, which must outlive this engine. Setting home_ marks the
  // state as the caller's; CopyInto and ChangeSettings both act on that mark.
  FastEngine(const ModelSettings& settings, Home home) : Engine(settings), sim_(home.defaultModel) { home_ = home; }
  // Reads the other world through its sim_, wherever that is kept, into own_. Here sim_ takes its
  // default, this object's own_; a memberwise copy would leave it pointing at the other engine's
  // state. The judge is not copied, since it is made again when needed.
  FastEngine(const FastEngine& other) : Engine(other), own_(*other.sim_), mapOn_(other.mapOn_) {}
  std::unique_ptr<Engine> Clone() const override { return std::make_unique<FastEngine>(*this); }

  void Fill(std::uint32_t seed) override {
    // Fill World at that clock reading; the simulation's own clock stays as it was.
    const Clock clock = sim_->GetClock();
    // The given seed stands in for the clock reading while the world is filled, and the saved
    // clock goes back afterwards.
    sim_->SetClock([seed] { return std::int64_t{seed}; });
    sim_->FillWorld();
    sim_->SetClock(clock);
  }
  void Clear() override { sim_->EmptyWorld(); }
  int Cell(int x, int y) const override { return sim_->World.Get(x, y); }
  void SetCell(int x, int y, int state) override { sim_->World.Set(x, y, state); }
  void CopyColumns(std::uint8_t* out) const override {
    for (int x = 0; x < WorldSize; ++x, out += WorldSize) {
      const std::uint8_t* column = sim_->World.Cells().Data() + TorusGrid::IndexOf(x, 0);
      // A stored byte holds a group code and may hold other bits, so it is masked and then
      // translated to a state 0..3. The loop relies on a column's 500 rows lying in adjacent bytes
      // from IndexOf(x, 0).
      for (int y = 0; y < WorldSize; ++y) out[y] = std::uint8_t(WorldGrid::StateOfCode[column[y] & WorldGrid::GroupBits]);
    }
  }

  void LoadThresholdMap(const std::vector<std::uint8_t>& columns) override {
    // The map must hold 500 * 500 values. The cell x = 2, y = 3 is read from 2 * 500 + 3 = 1003.
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) sim_->ThresholdMap.Set(x, y, columns[std::size_t(x) * WorldSize + y]);
  }
  void UseThresholdMap(bool on) override { mapOn_ = on; }
  bool UsesThresholdMap() const override { return mapOn_; }
  std::vector<std::uint8_t> ThresholdMapValues() const override {
    std::vector<std::uint8_t> columns(std::size_t(WorldSize) * WorldSize);
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) columns[std::size_t(x) * WorldSize + y] = std::uint8_t(sim_->ThresholdMap.Get(x, y));
    return columns;
  }

  void Seed(std::uint32_t seed) override { sim_->Random.Seed(seed); }
  std::uint64_t RandomState() const override { return sim_->Random.State(); }
  void SetRandomState(std::uint64_t state) override { sim_->Random.SetState(state); }

  std::uint64_t RunFrame(const ScaledView* view) override {
    // A frame as Run makes one: the track bar's threshold is the demand, then the trials.
    const std::uint64_t before = sim_->MovesMade;
    sim_->DesiredNeighbors = int(settings_.demands[0].value);
    // A view that does not paint is treated like no view: the trials run with painting off and an
    // empty buffer.
    const bool paint = view != nullptr && view->Paints();
    sim_->RunTrials(TrialsPerFrame, {mapOn_, paint}, paint ? view->Buffer() : PixelBuffer{});
    return sim_->MovesMade - before;
  }

  bool AllContent() const override {
    // The judge holds a copy of the world, so it must be refreshed before each question, or it
    // would answer for an earlier world.
    Judge();
    return judge_->AllContent();
  }
  bool Settled() const override {
    Judge();
    return judge_->Settled();
  }

  WorldView View() const override { return {WorldView::DefaultGrid{sim_, mapOn_, int(settings_.demands[0].value)}, nullptr}; }

  void PaintWorld(const ScaledView& view, bool markUnhappy) const override {
    // Unmarked, the world is painted as Render World has always painted it, a cell a pixel.
    if (markUnhappy || view.ShownWidth() != WorldSize || view.ShownHeight() != WorldSize || view.Left() != 0 ||
        view.Top() != 0)
      return Engine::PaintWorld(view, markUnhappy);
    RenderWorld(sim_->World, view.Buffer());
  }
  std::vector<std::uint8_t> ContentColumns() const override {
    Judge();
    std::vector<std::uint8_t> content(std::size_t(WorldSize) * WorldSize);
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y)
        content[std::size_t(x) * WorldSize + y] = sim_->World.Get(x, y) == 0 || judge_->IsContent(x, y);
    return content;
  }

  void CopyInto(std::unique_ptr<Engine>& target) const override {
    auto* same = dynamic_cast<FastEngine*>(target.get());
    // An empty target or another kind of engine is replaced by a clone. So is an engine kept by a
    // front end, since writing into own_ would not reach the state its sim_ points at.
    if (!same || same->KeptIn()) {
      target = Clone();
      return;
    }
    same->settings_ = settings_;
    same->own_.World = sim_->World;  // into the storage the copy has
    if (mapOn_) same->own_.ThresholdMap = sim_->ThresholdMap;
    same->mapOn_ = mapOn_;
  }

  bool Adopt(const ModelSettings& settings) override {
    // Settings that leave the default model are refused with nothing changed. Otherwise storing
    // them is enough, because RunFrame and Judge read the demands from settings_ on each call.
    if (!IsTodaysModel(settings)) return false;
    settings_ = settings;
    return true;
  }

 private:
  // Contentment is judged by the general rule, which at these settings is the default
  // model's: the world copied into a general model made the first time it is asked.
  void Judge() const {
    // The general model is built once, but demands, map and cells are handed over on every call,
    // since any of them may have changed in between. Each call therefore copies all 250000 cells,
    // so callers looping over cells call this once before the loop.
    if (!judge_) judge_.emplace(settings_);
    judge_->SetDemands(settings_.demands);
    judge_->SetThresholdMap(mapOn_ ? std::optional(ThresholdMapValues()) : std::nullopt);
    judgedColumns_.resize(std::size_t(WorldSize) * WorldSize);
    CopyColumns(judgedColumns_.data());
    judge_->LoadColumns(judgedColumns_.data());
  }

  Simulation own_;
  Simulation* sim_ = &own_;  // own_, or the state a front end keeps
  bool mapOn_ = false;
  mutable std::optional<GeneralModel> judge_;  // made when first asked who is content
  mutable std::vector<std::uint8_t> judgedColumns_;  // the world handed to it, kept from call to call
};

// Every other model: any size, groups, neighbourhood, demand and move rule.
class GeneralEngine final : public Engine {
 public:
  explicit GeneralEngine(const ModelSettings& settings) : Engine(settings), model_(settings) {}
  std::unique_ptr<Engine> Clone() const override { return std::make_unique<GeneralEngine>(*this); }

  void Fill(std::uint32_t seed) override { model_.Fill(seed); }
  void Clear() override { model_.Clear(); }
  int Cell(int x, int y) const override { return model_.Cell(x, y); }
  void SetCell(int x, int y, int state) override { model_.SetCell(x, y, state); }
  void CopyColumns(std::uint8_t* out) const override {
    for (int x = 0; x < Width(); ++x, out += Height()) std::copy_n(model_.Column(x), Height(), out);
  }

  void LoadThresholdMap(const std::vector<std::uint8_t>& columns) override {
    // The values are kept even with the rule off, so that turning it on later finds them; the
    // model is told at once only when the rule is already on.
    values_ = columns;
    if (mapOn_) model_.SetThresholdMap(values_);
  }
  void UseThresholdMap(bool on) override {
    // Nothing to do when the state stays the same: a map loaded while the rule is on has already
    // reached the model.
    if (on == mapOn_) return;
    mapOn_ = on;
    model_.SetThresholdMap(on ? std::optional(ThresholdMapValues()) : std::nullopt);
  }
  bool UsesThresholdMap() const override { return mapOn_; }
  std::vector<std::uint8_t> ThresholdMapValues() const override {
    return values_ ? *values_ : std::vector<std::uint8_t>(std::size_t(Width()) * std::size_t(Height()), 0);
  }

  void Seed(std::uint32_t seed) override { model_.Random.Seed(seed); }
  std::uint64_t RandomState() const override { return model_.Random.State(); }
  void SetRandomState(std::uint64_t state) override { model_.Random.SetState(state); }
  std::vector<std::int32_t> DemandOffsets() const override { return model_.DemandOffsets(); }
  bool SetDemandOffsets(const std::vector<std::int32_t>& offsets) override { return model_.SetDemandOffsets(offsets); }

  std::uint64_t RunFrame(const ScaledView* view) override {
    return model_.RunFrame(view);
  }
  void UseThreads(int threads) override {
    Engine::UseThreads(threads);
    model_.UseThreads(threads);
  }
  bool AllContent() const override { return model_.AllContent(); }
  bool Settled() const override { return model_.Settled(); }
  WorldView View() const override { return {std::nullopt, &model_}; }
  std::vector<std::uint8_t> ContentColumns() const override {
    std::vector<std::uint8_t> content(std::size_t(Width()) * std::size_t(Height()));
    for (int x = 0; x < Width(); ++x)
      for (int y = 0; y < Height(); ++y)
        content[std::size_t(x) * std::size_t(Height()) + std::size_t(y)] = model_.Cell(x, y) == 0 || model_.IsContent(x, y);
    return content;
  }

  void CopyInto(std::unique_ptr<Engine>& target) const override {
    auto* same = dynamic_cast<GeneralEngine*>(target.get());
    // Storage is reused only between equal settings, which is why settings_ itself is not assigned
    // below. No test for a front end's state is needed, as this engine never sets home_.
    if (!same || !(same->settings_ == settings_)) {
      target = Clone();
      return;
    }
    same->model_ = model_;  // into the storage the copy has
    same->values_ = values_;
    same->mapOn_ = mapOn_;
  }

  bool Adopt(const ModelSettings& settings) override {
    // What may change during a run (as the settings table's rows say) changes in place, each
    // agent's demand offset kept; the rest shapes the model itself.
    if (!SameButForChangeable(settings, settings_) || IsTodaysModel(settings)) return false;
    model_.Adopt(settings);
    settings_ = settings;
    return true;
  }

 private:
  GeneralModel model_;
  std::optional<std::vector<std::uint8_t>> values_;  // the map loaded; all 0 until then
  bool mapOn_ = false;
};

}  // namespace

void Engine::CopyWorldFrom(const Engine& other) {
  // The cells pass through a plain column buffer, so the two engines may be of different kinds.
  // The sizes must match, because the buffer is sized by the other world and indexed by this one's
  // height.
  std::vector<std::uint8_t> columns(std::size_t(other.Width()) * std::size_t(other.Height()));
  other.CopyColumns(columns.data());
  for (int x = 0; x < Width(); ++x)
    for (int y = 0; y < Height(); ++y) SetCell(x, y, columns[std::size_t(x) * std::size_t(Height()) + std::size_t(y)]);
}

std::unique_ptr<Engine> MakeEngine(const ModelSettings& settings) {
  if (IsTodaysModel(settings)) return std::make_unique<FastEngine>(settings);
  return std::make_unique<GeneralEngine>(settings);
}

std::unique_ptr<Engine> MakeEngineIn(const ModelSettings& settings, Engine::Home home) {
  // The home is used by the fast engine alone; a general engine keeps its own world, and its
  // KeptIn gives null.
  if (IsTodaysModel(settings)) return std::make_unique<FastEngine>(settings, home);
  return std::make_unique<GeneralEngine>(settings);
}

void Engine::PaintWorld(const ScaledView& view, bool markUnhappy) const {
  std::vector<std::uint8_t> cells(std::size_t(Width()) * std::size_t(Height()));
  CopyColumns(cells.data());
  const std::vector<std::uint8_t> content = markUnhappy ? ContentColumns() : std::vector<std::uint8_t>{};
  for (int x = 0; x < Width(); ++x)
    for (int y = 0; y < Height(); ++y) {
      const std::size_t at = std::size_t(x) * std::size_t(Height()) + std::size_t(y);
      // Without marking, the content vector is empty; testing markUnhappy first keeps it from
      // being indexed.
      view.PaintCell(x, y, cells[at], markUnhappy && content[at] == 0);
    }
}

void ChangeSettings(std::unique_ptr<Engine>& engine, const ModelSettings& settings) {
  if (engine->Adopt(settings)) return;
  const std::unique_ptr<Engine> old = std::move(engine);
  const Engine& from = *old;
  engine = old->KeptIn() ? MakeEngineIn(settings, *old->KeptIn()) : MakeEngine(settings);
  engine->CopyWorldFrom(from);
  engine->LoadThresholdMap(from.ThresholdMapValues());
  engine->UseThresholdMap(from.UsesThresholdMap());
  engine->SetRandomState(from.RandomState());
  engine->UseThreads(from.Threads());
}

}  // namespace vellorin
