// SPDX-License-Identifier: Apache-2.0
#pragma once

// How much memory a piece of work may take before it starts: a recording of a million
// worlds, or eight runs of 10^8 cells at once, must be refused (or made smaller) with the
// numbers, not discovered when the machine runs out.
#include <cstdint>
#include <optional>
#include <string>

namespace vellorin {

// Bytes this process can still take: the least of what the system has available, what its
// control group allows beyond its use, and its address-space and data limits beyond what
// it has mapped. nullopt when none of them can be read.
std::optional<std::uint64_t> AvailableMemoryBytes();

// The address space each thread of work takes besides its data (its stack and malloc's
// arena for it), which counts only where the address space is limited: 0 elsewhere.
std::uint64_t AddressSpacePerThread();

// A size for people: "100 GB", "512 MB", "3.2 GB".
std::string MemoryText(std::uint64_t bytes);

// Empty when `needed` bytes fit in what is available (or nothing can be known), otherwise
// "needs 100 GB, 21 GB available".
std::string MemoryShortfall(std::uint64_t needed, std::optional<std::uint64_t> available = AvailableMemoryBytes());

// What one model's world costs while it runs and is measured, per cell: its cells and the
// census, the measures' cluster runs and labels.
inline constexpr std::uint64_t RunBytesPerCell = 16;
// What one frame's row of measures costs when every frame is kept.
inline constexpr std::uint64_t MeasuredFrameBytes = 1024;

}  // namespace vellorin
