#include "kutils/reporting/progress_callback.h"

#include <algorithm>

#include "kutils/strings/string_builder.h"

namespace KUtils {

int ProgressCallback::prepare() {
  steps_ = 0;
  if (!getInterface(ProgressCallbackOnce::kInterfaceId)) {
    addInterface(new DefaultProgressCallbackOnce(this), kReleaseWithHolder);
  }
  return 1;
}

int ProgressCallback::setSteps(int n) { return steps_.exchange(std::max(n, 1)); }

int ProgressCallback::getSteps() const { return steps_; }

void ProgressCallback::addSteps(int n) { steps_.fetch_add(n); }

void ProgressCallback::setAbortCode(int code) {
  for (ProgressCallback* listener : listeners_) listener->setAbortCode(code);
}

int ProgressCallback::addListener(ProgressCallback* listener) {
  if (hasListener(listener)) return 0;
  listeners_.append(listener);
  return 1;
}

int ProgressCallback::removeListener(ProgressCallback* listener) {
  auto* found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found == listeners_.end()) return 0;
  *found = listeners_[listeners_.count() - 1];
  listeners_.setCount(listeners_.count() - 1);
  return 1;
}

int ProgressCallback::hasListener(ProgressCallback* listener) const {
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

void ProgressCallback::messageV(int level, const char* format, va_list args) {
  va_list sinkArgs;
  va_copy(sinkArgs, args);
  messageSink(level, format, sinkArgs);
  va_end(sinkArgs);
  auto* forwarder = static_cast<ProgressMessageForwarder*>(getInterface(ProgressMessageForwarder::kInterfaceId));
  if (forwarder && forwarder->enabled) forwarder->forward(level, format, args, 0);
}

void ProgressCallback::message(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  messageV(level, format, args);
  va_end(args);
}

void ProgressCallback::begin(const char* text, int total, int value) {
  setText(text, total, value);
  setSteps(total);
  setProgress(value);
  beginDone();
}

#define KUTILS_LEVEL_MESSAGE(name, level) \
  void ProgressCallback::name(const char* format, ...) { \
    va_list args;                                        \
    va_start(args, format);                              \
    messageV(level, format, args);                       \
    va_end(args);                                        \
  }
KUTILS_LEVEL_MESSAGE(messageLevel39998, kMessageInfo)
KUTILS_LEVEL_MESSAGE(messageLevel19998, kMessageWarning)
KUTILS_LEVEL_MESSAGE(messageLevel9998, kMessageError)
KUTILS_LEVEL_MESSAGE(messageLevel20000, kMessageSummary)
#undef KUTILS_LEVEL_MESSAGE

void ProgressCallback::printError(const ErrorCode& error) {
  const ErrorRecord* record = error.head();
  if (!record) {
    message(0, "%s", "No error");
    return;
  }
  for (bool first = true; record; record = record->inner, first = false) {
    char buffer[500];
    StringBuilder text;
    text.attach(buffer, sizeof(buffer), 0);
    if (!first) text.append("  ");
    if (record->where) text.append("[").append(record->where).append("] ");
    text.appendInt(record->code, 10);
    if (record->message[0]) text.append(": ").append(record->message);
    message(0, "%s", text.ptr());
  }
}

PluginBase* DefaultProgressCallbackOnce::getOwner() const { return owner_; }

void DefaultProgressCallbackOnce::clear() { marked_ = HashSet<ProgressKeyPair>(10, 0.8f, 0.25f); }

int DefaultProgressCallbackOnce::unmark(uintptr_t a, uintptr_t b) { return marked_.erase({a, b}); }

int DefaultProgressCallbackOnce::isUnmarked(uintptr_t a, uintptr_t b) {
  CriticalSectionGuard guard(lock_);
  return marked_.find({a, b}) == marked_.bucketCount();
}

int DefaultProgressCallbackOnce::mark(uintptr_t a, uintptr_t b) {
  CriticalSectionGuard guard(lock_);
  if (marked_.find({a, b}) != marked_.bucketCount()) return 0;
  marked_.insert({a, b}, false);
  return 1;
}

}  // namespace KUtils
