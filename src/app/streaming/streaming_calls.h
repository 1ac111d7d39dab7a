#pragma once
// The application's viewport streaming members: TirselApp takes them from here, and each
// hands the call to AppStreaming.

#include <memory>

#include "app/streaming/app_streaming.h"

class StreamingCalls {
 public:
  bool remoteInputArrived() const { return area->inputArrived(); }
  StreamServer* streamingServer() const { return area->server(); }
  void setStreamingLibraryFolder(const QString& folder) { area->setLibraryFolder(folder); }

 protected:
  // The owner's AppStreaming, bound before it is made; called only once it is.
  explicit StreamingCalls(const std::unique_ptr<AppStreaming>& owned) : area(owned) {}
  ~StreamingCalls() = default;

 private:
  const std::unique_ptr<AppStreaming>& area;
};
