// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace vellorin {

// The program's one source of chance: a 64-bit linear congruential generator whose raw
// values are the high half of the state with the top bit cleared.
class RandomSource {
 public:
  static constexpr std::uint64_t Multiplier = 0x0000015A00004E35ull;
  static constexpr std::uint32_t SeedMultiplier = 22695477u;  // 0x015A4E35

  void Seed(std::uint32_t seed) {
    std::uint32_t low = seed * SeedMultiplier + 1u;  // only the low half is stirred
    state_ = low;
  }

  std::int32_t NextRaw() {
    state_ = state_ * Multiplier + 1u;
    return RawOf(state_);
  }

  // 0 for n == 0 (and then no raw value is used), otherwise raw mod n.
  std::int32_t Below(std::int32_t n) { return n == 0 ? 0 : NextRaw() % n; }

  std::uint64_t State() const { return state_; }
  void SetState(std::uint64_t state) { state_ = state; }

  static constexpr std::int32_t RawOf(std::uint64_t state) {
    return static_cast<std::int32_t>((state >> 32) & 0x7FFFFFFFu);
  }

 private:
  std::uint64_t state_ = 0;
};

// a % d for a fixed d >= 1 and any 32-bit a, by two multiplications instead of a division
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
class FastModulo {
 public:
  explicit constexpr FastModulo(std::uint32_t d) : m_(~std::uint64_t{0} / d + 1), d_(d) {}
  constexpr std::uint32_t Of(std::uint32_t a) const {
    const std::uint64_t low = m_ * a;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * d_) >> 64);
  }

 private:
  std::uint64_t m_;
  std::uint32_t d_;
};

// Advancing k steps at once: state -> state * Multiply + Add, all mod 2^64.
struct RandomJump {
  std::uint64_t multiply = 1;
  std::uint64_t add = 0;

  static constexpr RandomJump Steps(int k) {
    RandomJump jump;
    for (int i = 0; i < k; ++i) {
      jump.multiply *= RandomSource::Multiplier;
      jump.add = jump.add * RandomSource::Multiplier + 1u;
    }
    return jump;
  }

  constexpr std::uint64_t Apply(std::uint64_t state) const { return state * multiply + add; }
};

// The state after `draws` more draws, by powers of two.
inline std::uint64_t AdvanceState(std::uint64_t state, std::uint64_t draws) {
  RandomJump power = RandomJump::Steps(1);
  while (draws != 0) {
    if (draws & 1) state = power.Apply(state);
    power = {power.multiply * power.multiply, power.add * power.multiply + power.add};
    draws >>= 1;
  }
  return state;
}

}  // namespace vellorin
