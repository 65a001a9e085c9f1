#include "core/model.h"

#include <algorithm>

namespace vellorin {

Model::Model(const ModelSettings& settings) : settings_(settings) {
  if (IsTodaysModel(settings))
    fast_ = std::make_unique<Simulation>();
  else
    general_.emplace(settings);
}

Model::Model(const Model& other)
    : settings_(other.settings_),
      fast_(other.fast_ ? std::make_unique<Simulation>(*other.fast_) : nullptr),
      map_(other.map_),
      general_(other.general_) {}

Model::Model(Model&& other) noexcept = default;
Model& Model::operator=(Model&& other) noexcept = default;

Model& Model::operator=(const Model& other) {
  if (this != &other) *this = Model(other);  // the move assignment
  return *this;
}

Model::~Model() = default;

void Model::Fill(std::uint32_t seed) {
  if (fast_) {
    fast_->SetClock([seed] { return std::int64_t{seed}; });
    fast_->FillWorld();
  } else {
    general_->Fill(seed);
  }
}

void Model::Clear() {
  if (fast_)
    fast_->EmptyWorld();
  else
    general_->Clear();
}

int Model::Cell(int x, int y) const { return fast_ ? fast_->World.Get(x, y) : general_->Cell(x, y); }

void Model::CopyColumns(std::uint8_t* out) const {
  const int w = Width(), h = Height();
  for (int x = 0; x < w; ++x, out += h) {
    if (!fast_) {
      std::copy_n(general_->Column(x), h, out);
      continue;
    }
    const std::uint8_t* column = fast_->World.Cells().Data() + TorusGrid::IndexOf(x, 0);
    for (int y = 0; y < h; ++y) out[y] = std::uint8_t(WorldGrid::StateOfCode[column[y] & WorldGrid::GroupBits]);
  }
}

void Model::SetCell(int x, int y, int state) {
  if (fast_)
    fast_->World.Set(x, y, state);
  else
    general_->SetCell(x, y, state);
}

void Model::SetThresholdMap(std::optional<std::vector<std::uint8_t>> map) {
  map_ = std::move(map);
  if (fast_) {
    if (map_)
      for (int x = 0; x < WorldSize; ++x)
        for (int y = 0; y < WorldSize; ++y) fast_->ThresholdMap.Set(x, y, (*map_)[std::size_t(x) * WorldSize + y]);
  } else {
    general_->SetThresholdMap(map_);
  }
}

void Model::Seed(std::uint32_t seed) {
  if (fast_)
    fast_->Random.Seed(seed);
  else
    general_->Random.Seed(seed);
}

std::uint64_t Model::RunFrame() {
  if (!fast_) return general_->RunTrials(settings_.TrialsInFrame());
  // A frame as Run makes one: the track bar's threshold is the demand, then the trials.
  const std::uint64_t before = fast_->MovesMade;
  fast_->DesiredNeighbors = int(settings_.demands[0].value);
  fast_->RunTrials(TrialsPerFrame, {map_.has_value(), false}, {});
  return fast_->MovesMade - before;
}

bool Model::AllContent() const {
  if (fast_) {
    // Judged by the general rule, which at these settings is today's.
    if (!general_) general_.emplace(settings_);
    general_->SetThresholdMap(map_);
    for (int x = 0; x < WorldSize; ++x)
      for (int y = 0; y < WorldSize; ++y) general_->SetCell(x, y, fast_->World.Get(x, y));
  }
  return general_->AllContent();
}

void Model::SetRandomState(std::uint64_t state) {
  if (fast_)
    fast_->Random.SetState(state);
  else
    general_->Random.SetState(state);
}

std::uint64_t Model::RandomState() const { return fast_ ? fast_->Random.State() : general_->Random.State(); }

int RunFrames(Model& model, int frames, StopRule stopWhen,
              const std::function<bool(int frame, std::uint64_t moves)>& afterFrame) {
  for (int frame = 1; frame <= frames; ++frame) {
    const std::uint64_t moves = model.RunFrame();
    const bool goOn = !afterFrame || afterFrame(frame, moves);
    if (!goOn || (stopWhen == StopRule::Still && moves == 0) ||
        (stopWhen == StopRule::Content && model.AllContent()))
      return frame;
  }
  return frames;
}

}  // namespace vellorin
