#pragma once
// Small performance counters that print themselves to the console.

#include <cstdint>

#include "morvo_networking/export.h"

namespace Morvo::Networking::Perf {

class MORVO_API TimeElapsed {
 public:
  // One timing run bound to a TimeElapsed.
  class MORVO_API Measurement {
   public:
    explicit Measurement(TimeElapsed* owner, bool startNow = false);
    // Null for count 0; the array comes from the C runtime heap (std::free it).
    static Measurement* newArray(TimeElapsed* owner, bool startNow, uint32_t count);
    void start();
    void stop();
    void stopAndIgnore();
    bool isRunning() const { return m_running; }
    void printToConsole(const char* label, bool newline) const;

   private:
    TimeElapsed* m_owner;
    uint32_t m_startTick = 0;
    bool m_running = false;
  };

  virtual ~TimeElapsed() = default;
  virtual void printToConsole(const char* label, bool newline) const;
  void addSample(uint32_t milliseconds);
  uint32_t getMax() const { return m_max; }
  uint32_t getMin() const { return m_min; }
  uint64_t getTotal() const { return m_total; }
  uint32_t getSamples() const { return m_samples; }

 private:
  uint32_t m_max = 0;
  uint32_t m_min = 0;
  uint64_t m_total = 0;
  uint32_t m_samples = 0;
};

class MORVO_API EventCount {
 public:
  virtual ~EventCount() = default;
  virtual void printToConsole(const char* label, bool newline) const;
  void increment() { ++m_count; }
  uint32_t getCount() const { return m_count; }

 private:
  uint32_t m_count = 0;
};

class MORVO_API MinMaxInt {
 public:
  virtual ~MinMaxInt() = default;
  virtual void printToConsole(const char* label, bool newline) const;
  void add(int32_t value);

 private:
  int32_t m_min = -1;
  int32_t m_max = -1;
  bool m_noValue = true;
};

// Milliseconds of the system's monotonic tick count.
MORVO_API uint32_t tickCount();

}  // namespace Morvo::Networking::Perf
