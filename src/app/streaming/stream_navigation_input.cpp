/*
 * Turns a remote viewer's raw input record into checked navigation values and movement bits.
 * TirselApp::applyStreamingInput has the record checked first and drops it whole when there is no
 * result, then takes the movement bits from the same record. The functions keep no state between
 * records.
 */
#include "app/streaming/stream_navigation_input.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kldx/scene/queries/camera_collision.h"

namespace {

// No screen moves a pointer this far in one record, and no wheel turns this
// many notches.
constexpr double kLargestMotion = 1.0e6;

}  // namespace

std::optional<StreamNavigationInput> streamNavigationInput(const StreamLib::StreamInputRecord& record, QSize render) {
  // Finiteness is tested first: a NaN compares false with the limit below and would pass it.
  for (const double value : {record.cursorX, record.cursorY, record.moveX, record.moveY, record.wheel})
    if (!std::isfinite(value)) return std::nullopt;
  for (const double value : {record.moveX, record.moveY, record.wheel})
    if (std::abs(value) > kLargestMotion) return std::nullopt;
  if (record.dragMode < 0 || record.dragMode > 2) return std::nullopt;
  const auto inside = [](double value, int size) {
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs. With a width of 1280,
    // 1500.7 gives 1279 and 12.9 gives 12.
    return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(std::max(size - 1, 0))));
  };
  StreamNavigationInput input;
  input.x = inside(record.cursorX, render.width());
  input.y = inside(record.cursorY, render.height());
  // The motion limit keeps this cast within int's range; the fraction is dropped, so -0.9 becomes
  // 0.
  input.dx = static_cast<int>(record.moveX);
  input.dy = static_cast<int>(record.moveY);
  input.wheel = record.wheel;
  input.kind = record.dragMode;
  input.pressed = record.press != 0;
  input.ctrl = record.ctrl != 0;
  input.alt = record.alt != 0;
  return input;
}

uint32_t streamMovementBits(const StreamLib::StreamInputRecord& record, bool collisionsOn) {
  constexpr std::array<uint32_t, 6> kKeyBits{kldx::kMoveForward, kldx::kMoveBack, kldx::kMoveLeft,
                                             kldx::kMoveRight,   kldx::kMoveUp,   kldx::kMoveDown};
  uint32_t bits = 0;
  for (size_t key = 0; key < kKeyBits.size(); ++key)
    if (record.keys[key] != 0) bits |= kKeyBits[key];
  if (record.further != 0) bits |= kldx::kMoveRun;
  // Forward and running held with collisions off give kMoveForward, kMoveRun and kMoveFly
  // together.
  if ((record.keys[0] != 0 || record.keys[1] != 0) && !collisionsOn) bits |= kldx::kMoveFly;
  return bits;
}

bool streamInputArrived(const StreamLib::StreamInputRecord& record) {
  return std::any_of(record.keys, record.keys + 4, [](uint8_t key) { return key != 0; }) || record.moveX != 0.0 ||
         record.moveY != 0.0 || record.wheel != 0.0;
}
