#pragma once
// The kinds of sub-states that a scene state combines.

#include <cstddef>
#include <cstdint>
#include <optional>

enum class SubStateType : int32_t {
  Lights = 0,
  Objects = 1,
  Materials = 2,
  PostProcessing = 3,
  Environment = 4,
  None = 5,  // a property that belongs to no kind
};

inline constexpr std::size_t kSubStateTypeCount = 5;

// Index of a kind (not None) into the per-kind tables.
constexpr std::size_t kindIndex(SubStateType kind) { return static_cast<std::size_t>(kind); }

// The kind of a number that comes from outside the program (a live-link
// request): none for anything but 0 to 4.
constexpr std::optional<SubStateType> subStateTypeFromNumber(int64_t number) {
  if (number < 0 || number >= static_cast<int64_t>(kSubStateTypeCount)) return std::nullopt;
  return static_cast<SubStateType>(number);
}
