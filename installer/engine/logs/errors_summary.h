#pragma once
// The engine's list of failure lines, shown again to the user when a run
// ends so that failures that scrolled by are not missed.

#include <cstdint>
#include <memory>

class InstallerUI;

class ErrorsSummary {
 public:
  static constexpr int32_t kSlotSize = 1560;

  // A step of -1 doubles the capacity when growing.
  explicit ErrorsSummary(int32_t step = -1) : m_step(step) {}

  // Adds at most 1559 characters of `text`; a null text adds nothing.
  void add(const char* text);
  // Sets the number of lines, growing the storage as needed (exactly to `count`
  // with `exact`); new lines are empty.
  void setCount(int32_t count, bool exact);
  // The heading (when given) and every line through the front-end's detail
  // output, flushing after every 32nd line and at the end.
  void show(InstallerUI* ui, const char* heading) const;

  int32_t count() const { return m_count; }
  int32_t capacity() const { return m_capacity; }
  const char* line(int32_t i) const { return i >= 0 && i < m_count ? &m_lines[size_t(i) * kSlotSize] : nullptr; }

 private:
  int32_t m_count = 0;
  int32_t m_step;
  int32_t m_capacity = 0;
  std::unique_ptr<char[]> m_lines;
};
