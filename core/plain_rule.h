// SPDX-License-Identifier: Apache-2.0
#pragma once

// The written rule's tests of a trial, for the general engine's trial loops (the serial
// one and the threads'), with what they read kept in locals: the world is written through
// bytes, which could alias any member, so members would be read again after every move.
// Cells are given by index in the model's bordered cells and by coordinates x << 16 | y.
#include <cstdint>

#include "core/general_model.h"
#include "core/trial_draws.h"

namespace vellorin {

template <typename Census>
struct PlainRule {
  explicit PlainRule(const GeneralModel& m)
      : cells(m.cells_.data()),
        stride(std::ptrdiff_t(m.stride_)),
        map(m.thresholdMap_ ? m.thresholdMap_->data() : nullptr),
        height(m.settings_.height),
        needCount(m.needCount_),
        needShare(m.needShare_),
        freeZone(m.settings_.freeZone),
        zoneLowX(2 * m.settings_.width / 5),
        zoneHighX(3 * m.settings_.width / 5),
        zoneLowY(2 * m.settings_.height / 5),
        zoneHighY(3 * m.settings_.height / 5) {}

  // In the free zone (which accepts and contents anyone)?
  bool InZone(std::uint32_t at) const {
    const int x = draws::XOf(at), y = draws::YOf(at);
    return freeZone & (x > zoneLowX) & (x < zoneHighX) & (y > zoneLowY) & (y < zoneHighY);
  }
  // Is a group-g agent satisfied at this cell (the agent itself there or not)?
  bool Satisfied(int group, std::uint32_t index, std::uint32_t at) const {
    int like, occupied;
    Census::Count(cells + index, stride, group, like, occupied);
    if (map) return like >= map[std::size_t(draws::XOf(at)) * std::size_t(height) + std::size_t(draws::YOf(at))];
    return GeneralModel::MeetsDemand(needCount, needShare, group, like, occupied);
  }

  const std::uint8_t* cells;
  std::ptrdiff_t stride;
  const std::uint8_t* map;
  int height;
  GeneralModel::Needs needCount, needShare;
  bool freeZone;
  int zoneLowX, zoneHighX, zoneLowY, zoneHighY;
};

}  // namespace vellorin
