/*
 * Swaps the global log sink for one that appends each line's text to `lines`, and restores the
 * previous sink on destruction, so captures must end in reverse order.
 */
#pragma once
// Keeps the renderer log's lines while it lives.

#include <string>
#include <vector>

#include "kldx/render_log.h"

class RenderLogCapture {
 public:
  RenderLogCapture() : previous(kldx::globalLogSink) { kldx::globalLogSink = {&RenderLogCapture::keep, this}; }
  ~RenderLogCapture() { kldx::globalLogSink = previous; }
  // The sink holds `this`, so the object must stay put.
  RenderLogCapture(const RenderLogCapture&) = delete;
  RenderLogCapture& operator=(const RenderLogCapture&) = delete;
  std::vector<std::string> lines;

 private:
  static void keep(void* self, const char* text, int, int) { static_cast<RenderLogCapture*>(self)->lines.emplace_back(text); }
  kldx::LogSink previous;
};
