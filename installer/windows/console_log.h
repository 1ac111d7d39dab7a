#pragma once
// The installer's line-oriented log sinks. Every line gets an optional line
// number, thread id and local time stamp in front and CR LF behind; a
// message is never cut.

#include <cstdint>
#include <memory>

#include "kutils/errors/error_code.h"

class PFileStream;

class PConsole {
 public:
  static constexpr int32_t kLineNumbers = 1;
  static constexpr int32_t kTimeStamp = 2;
  static constexpr int32_t kThreadId = 4;

  PConsole() = default;
  virtual ~PConsole() = default;
  virtual KUtils::ErrorCode open(const char* path, uint32_t mode);
  virtual KUtils::ErrorCode close();
  virtual void write(const char* bytes, int64_t length) = 0;

  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void printAlert(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void writeLine(const char* text);

  bool enabled = true;
  int32_t flags = kLineNumbers | kTimeStamp;
  int32_t lineNumber = 0;

 private:
  void printFormatted(const char* lead, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
};

class PFileConsole : public PConsole {
 public:
  PFileConsole();
  ~PFileConsole() override;
  // `mode` is the creation mode of PFileStream::Create.
  KUtils::ErrorCode open(const char* path, uint32_t mode) override;
  KUtils::ErrorCode close() override;
  void write(const char* bytes, int64_t length) override;
  bool isOpen() const;

  bool flushAfterWrite = false;

 private:
  std::unique_ptr<PFileStream> m_stream;
};
