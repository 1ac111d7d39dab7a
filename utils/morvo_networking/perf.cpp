/*
 * Collects timings, counts and value ranges and prints them to stdout. A Measurement notes a tick
 * at start() and hands the elapsed milliseconds to its TimeElapsed at stop(), which keeps total,
 * minimum, maximum and sample count.
 */
#include "morvo_networking/perf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace Morvo::Networking::Perf {

namespace {

void finish(bool newline) {
  if (newline) std::fputc('\n', stdout);
}

}  // namespace

// Wraps after about 49.7 days. Unsigned differences stay right across one wrap: from 0xFFFFFFF0 to
// 0x10 gives 32 ms.
uint32_t tickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void TimeElapsed::printToConsole(const char* label, bool newline) const {
  // Rounded down: samples of 10 and 15 ms give 12. Without samples the division is skipped.
  const uint32_t average = m_samples ? static_cast<uint32_t>(m_total / m_samples) : 0;
  std::printf("%s [max %03u min %03u avg %03u ms (%d samples)]", label ? label : "timer", m_max, m_min, average,
              static_cast<int>(m_samples));
  finish(newline);
}

void TimeElapsed::addSample(uint32_t milliseconds) {
  // The first sample sets both bounds, so m_samples has to be counted up last.
  if (m_samples == 0 || milliseconds > m_max) m_max = milliseconds;
  if (m_samples == 0 || milliseconds < m_min) m_min = milliseconds;
  m_total += milliseconds;
  ++m_samples;
}

TimeElapsed::Measurement::Measurement(TimeElapsed* owner, bool startNow) : m_owner(owner) {
  if (startNow) start();
}

// The objects are built in malloc memory, so the array has to be released with free, not delete[].
// Null means a count of zero or no memory.
TimeElapsed::Measurement* TimeElapsed::Measurement::newArray(TimeElapsed* owner, bool startNow, uint32_t count) {
  if (count == 0) return nullptr;
  auto* array = static_cast<Measurement*>(std::malloc(sizeof(Measurement) * count));
  if (!array) return nullptr;
  for (uint32_t i = 0; i < count; ++i) new (&array[i]) Measurement(owner, startNow);
  return array;
}

void TimeElapsed::Measurement::start() {
  m_startTick = tickCount();
  m_running = true;
}

void TimeElapsed::Measurement::stop() {
  // A second stop(), or one after stopAndIgnore(), adds no sample.
  if (m_running && m_owner) m_owner->addSample(tickCount() - m_startTick);
  m_running = false;
}

void TimeElapsed::Measurement::stopAndIgnore() { m_running = false; }

void TimeElapsed::Measurement::printToConsole(const char* label, bool newline) const {
  std::printf("%s [elapsed %03u ms]", label ? label : "timer", tickCount() - m_startTick);
  finish(newline);
}

void EventCount::printToConsole(const char* label, bool newline) const {
  std::printf("%s [occurred %u times]", label ? label : "eventcount", m_count);
  finish(newline);
}

void MinMaxInt::printToConsole(const char* label, bool newline) const {
  std::printf("%s [min %d max %d]", label ? label : "minmaxint", m_noValue ? -1 : m_min, m_noValue ? -1 : m_max);
  finish(newline);
}

void MinMaxInt::add(int32_t value) {
  if (m_noValue || value < m_min) m_min = value;
  if (m_noValue || value > m_max) m_max = value;
  m_noValue = false;
}

}  // namespace Morvo::Networking::Perf
