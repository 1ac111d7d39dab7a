#pragma once
// The interface through which long operations report progress, texts and log
// messages to whoever started them, often from several worker threads. The
// base keeps the listener list, a step counter and the fixed-level message
// operations; the rest is supplied by each subclass.

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "kutils/errors/error_code.h"
#include "kutils/containers/hash_set.h"
#include "kutils/system/locks.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/storage/table.h"

namespace KUtils {

// Message levels understood by every sink.
inline constexpr int kMessageError = 9998;
inline constexpr int kMessageWarning = 19998;
inline constexpr int kMessageSummary = 20000;
inline constexpr int kMessageInfo = 39998;

// An extension attached by outside code: when enabled, every message of the
// callback is forwarded to it as well.
class ProgressMessageForwarder : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceId = 2021051201;
  uint64_t getInterfaceID() const override { return kInterfaceId; }
  virtual void forward(int level, const char* format, va_list args, int reserved) = 0;

  bool enabled = false;
};

class ProgressCallback : public PluginBase {
 public:
  // Clears the step counter and makes sure the once-only extension is attached.
  virtual int prepare();
  virtual int start() = 0;
  // Stores max(n, 1); returns the old value.
  virtual int setSteps(int n);
  virtual int getSteps() const;
  virtual void addSteps(int n);
  virtual void setProgress(int value) = 0;
  virtual int getProgress() const = 0;
  // Reserved slots (here and below): inert operations that keep every later
  // operation in its place in the table of virtual operations.
  virtual int reservedSlot8() { return 0; }
  virtual void reservedSlot9() {}
  virtual void setText(const char* text, int a, int b) = 0;
  // 0 while the operation may go on, otherwise the code to stop it with.
  virtual int getAbortCode() const = 0;
  virtual int getAbortState() const = 0;
  // Passes the code to every listener's setAbortCode, in table order.
  virtual void setAbortCode(int code);
  // Listeners are callbacks that follow this one's abort code; not owned.
  // 0 when already present, else appended and 1.
  virtual int addListener(ProgressCallback* listener);
  // 0 when absent; else the last listener takes its place and 1.
  virtual int removeListener(ProgressCallback* listener);
  virtual int hasListener(ProgressCallback* listener) const;
  // Whether the caller should let the callback process pending events.
  virtual int hasEvents() = 0;
  virtual void processEvents() = 0;
  virtual int reservedSlot19() { return 0; }
  virtual void reservedSlot20() {}
  // Hands the message to the sink, then to an enabled forwarder extension.
  virtual void message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual void reservedSlot22() {}
  virtual void reservedSlot23() {}
  // Brackets a group of related lines.
  virtual void groupStart() = 0;
  virtual void groupEnd() = 0;
  virtual void reservedSlot26() {}
  virtual void reservedSlot27() {}
  // Called at the end of begin().
  virtual void beginDone() {}
  // setText, setSteps(total) and setProgress(value), then beginDone().
  virtual void begin(const char* text, int total, int value);
  virtual void reservedSlot30() {}
  virtual void reservedSlot31() {}
  virtual void reservedSlot32() {}
  virtual void messageLevel39998(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void messageLevel19998(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One level-0 message per record of the chain ("No error" for none).
  virtual void printError(const ErrorCode& error);
  virtual void messageLevel9998(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void messageLevel20000(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void notify() {}
  virtual void messageSink(int level, const char* format, va_list args) = 0;

 private:
  void messageV(int level, const char* format, va_list args);

  std::atomic<int32_t> steps_{0};
  Table<ProgressCallback*, 100> listeners_;
};

// The once-only extension: a reporter marks a pair of keys and sends its
// message only when the mark is new.
class ProgressCallbackOnce : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceId = 0x2020113014;
  uint64_t getInterfaceID() const override { return kInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_PROGRESS_CALLBACK_ONCE"; }

  virtual ProgressCallback* owner() const = 0;
  // Forgets every pair. Not safe while other threads mark pairs.
  virtual void clear() = 0;
  // Removes the pair; whether it was present. Not safe while other threads mark pairs.
  virtual int unmark(uintptr_t a, uintptr_t b) = 0;
  virtual int isUnmarked(uintptr_t a, uintptr_t b) = 0;
  // 1 when the pair is new (and now marked), 0 when it was marked already.
  virtual int mark(uintptr_t a, uintptr_t b) = 0;
};

// A pair of keys that a reporter marks.
struct ProgressKeyPair {
  uintptr_t a;
  uintptr_t b;
  bool operator==(const ProgressKeyPair&) const = default;
};

class DefaultProgressCallbackOnce final : public ProgressCallbackOnce {
 public:
  explicit DefaultProgressCallbackOnce(ProgressCallback* owner) : owner_(owner) {}

  PluginBase* getOwner() const override;
  // Owned by its callback: releasing deletes it.
  void release() override { delete this; }

  ProgressCallback* owner() const override { return owner_; }
  void clear() override;
  int unmark(uintptr_t a, uintptr_t b) override;
  int isUnmarked(uintptr_t a, uintptr_t b) override;
  int mark(uintptr_t a, uintptr_t b) override;

 private:
  ProgressCallback* owner_;
  CriticalSection lock_;
  HashSet<ProgressKeyPair> marked_{10, 0.8f, 0.25f};
};

}  // namespace KUtils
