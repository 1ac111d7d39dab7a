#pragma once
// The progress callback a scene parse reports through: the parser sets the
// total and the current position, and the load's progress function hears
// "Parsing scene ..." once per whole percent gained; the parser's messages go
// to the program's log at their levels and, in a console run, its warnings
// and errors to standard error too.

#include <string>

#include "kldx/convert/load_progress.h"
#include "kutils/reporting/progress_callback.h"

namespace kldx {

// In a console run (`on`) each distinct warning or error a parse reports
// (a USD file's among them, outside its load too) is also printed once on
// standard error, at most 1,024 of them.
void echoParseWarnings(bool on);

class ParsingCB final : public KUtils::ProgressCallback {
 public:
  ParsingCB(LoadProgressFunction function, void* userData, const char* path)
      : function_(function), userData_(userData), path_(path ? path : "") {}

  int start() override { return 1; }
  // Reports the integer percentage of the total when it exceeds every one
  // reported before; nothing while the total is not positive.
  void setProgress(int value) override;
  int getProgress() const override { return current_; }
  void setText(const char*, int, int) override {}
  int getAbortCode() const override { return 0; }
  int getAbortState() const override { return 0; }
  int hasEvents() override { return 0; }
  void processEvents() override {}
  void groupStart() override {}
  void groupEnd() override {}
  void messageSink(int level, const char* format, va_list args) override;

 private:
  LoadProgressFunction function_;
  void* userData_;
  std::string path_;
  int current_ = 0;
  int highestPercentage_ = 0;
};

}  // namespace kldx
