// The two engines and the chooser between them.
#include <algorithm>

#include "core/engine.h"
#include "core/general_model.h"
#include "core/simulation.h"

namespace vellorin {

namespace {

// The default model (500 x 500, three groups, one count demand for all): the predicted
// trial chain of the original program, bit for bit.
class FastEngine final : public Engine {
 public:
  explicit FastEngine(const ModelSettings& settings) : Engine(settings) {}
  FastEngine(const FastEngine& other) : Engine(other), sim_(other.sim_) {}
  std::unique_ptr<Engine> Clone() const override { return std::make_unique<FastEngine>(*this); }

  void Fill(std::uint32_t seed) override {
    sim_.SetClock([seed] { return std::int64_t{seed}; });
    sim_.FillWorld();
  }
  void Clear() override { sim_.EmptyWorld(); }
  int Cell(int x, int y) const override { return sim_.World.Get(x, y); }
  void SetCell(int x, int y, int state) override { sim_.World.Set(x, y, state); }
  void CopyColumns(std::uint8_t* out) const override {
    for (int x = 0; x < WorldSize; ++x, out += WorldSize) {
      const std::uint8_t* column = sim_.World.Cells().Data() + TorusGrid::IndexOf(x, 0);
      for (int y = 0; y < WorldSize; ++y) out[y] = std::uint8_t(WorldGrid::StateOfCode[column[y] & WorldGrid::GroupBits]);
    }
  }

  void SetThresholdMap(std::optional<std::vector<std::uint8_t>> map) override {
    map_ = std::move(map);
    if (map_)
      for (int x = 0; x < WorldSize; ++x)
        for (int y = 0; y < WorldSize; ++y) sim_.ThresholdMap.Set(x, y, (*map_)[std::size_t(x) * WorldSize + y]);
  }

  void Seed(std::uint32_t seed) override { sim_.Random.Seed(seed); }
  std::uint64_t RandomState() const override { return sim_.Random.State(); }
  void SetRandomState(std::uint64_t state) override { sim_.Random.SetState(state); }

  std::uint64_t RunFrame(const ScaledView* view) override {
    // A frame as Run makes one: the track bar's threshold is the demand, then the trials.
    const std::uint64_t before = sim_.MovesMade;
    sim_.DesiredNeighbors = int(settings_.demands[0].value);
    const bool paint = view != nullptr && view->Paints();
    sim_.RunTrials(TrialsPerFrame, {map_.has_value(), paint}, paint ? view->Buffer() : PixelBuffer{});
    return sim_.MovesMade - before;
  }

  bool AllContent() const override {
    // Judged by the general rule, which at these settings is the default model's.
    if (!judge_) judge_.emplace(settings_);
    judge_->SetDemands(settings_.demands);
    judge_->SetThresholdMap(map_);
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) judge_->SetCell(x, y, sim_.World.Get(x, y));
    return judge_->AllContent();
  }

  void Present(WorldReader& reader) const override {
    reader.Read(sim_, map_.has_value(), int(settings_.demands[0].value));
  }

  bool Adopt(const ModelSettings& settings) override {
    if (!IsTodaysModel(settings)) return false;
    settings_ = settings;
    return true;
  }

 private:
  Simulation sim_;
  mutable std::optional<GeneralModel> judge_;  // made when first asked who is content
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

  void SetThresholdMap(std::optional<std::vector<std::uint8_t>> map) override {
    map_ = map;
    model_.SetThresholdMap(std::move(map));
  }

  void Seed(std::uint32_t seed) override { model_.Random.Seed(seed); }
  std::uint64_t RandomState() const override { return model_.Random.State(); }
  void SetRandomState(std::uint64_t state) override { model_.Random.SetState(state); }

  std::uint64_t RunFrame(const ScaledView* view) override {
    return model_.RunTrials(settings_.TrialsInFrame(), view != nullptr && view->Paints() ? view : nullptr);
  }
  bool AllContent() const override { return model_.AllContent(); }
  void Present(WorldReader& reader) const override { reader.Read(model_); }

  bool Adopt(const ModelSettings& settings) override {
    // The demands change in place; the rest shapes the model itself.
    ModelSettings same = settings;
    same.demands = settings_.demands;
    same.stopWhen = settings_.stopWhen;
    if (!(same == settings_) || IsTodaysModel(settings)) return false;
    model_.SetDemands(settings.demands);
    settings_ = settings;
    return true;
  }

 private:
  GeneralModel model_;
};

}  // namespace

void Engine::CopyWorldFrom(const Engine& other) {
  std::vector<std::uint8_t> columns(std::size_t(other.Width()) * std::size_t(other.Height()));
  other.CopyColumns(columns.data());
  for (int x = 0; x < Width(); ++x)
    for (int y = 0; y < Height(); ++y) SetCell(x, y, columns[std::size_t(x) * std::size_t(Height()) + std::size_t(y)]);
}

std::unique_ptr<Engine> MakeEngine(const ModelSettings& settings) {
  if (IsTodaysModel(settings)) return std::make_unique<FastEngine>(settings);
  return std::make_unique<GeneralEngine>(settings);
}

void ChangeSettings(std::unique_ptr<Engine>& engine, const ModelSettings& settings) {
  if (engine->Adopt(settings)) return;
  std::unique_ptr<Engine> chosen = MakeEngine(settings);
  chosen->CopyWorldFrom(*engine);
  chosen->SetThresholdMap(engine->ThresholdMap());
  chosen->SetRandomState(engine->RandomState());
  engine = std::move(chosen);
}

}  // namespace vellorin
