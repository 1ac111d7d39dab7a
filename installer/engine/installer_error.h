#pragma once
// The engine's exceptions. InstallerError ends the current engine step;
// NonFatalError is thrown where the caller may go on (a warning).

#include <cstdarg>
#include <cstdio>

class GenericError {
 public:
  static constexpr int kMaxMessage = 4095;

  explicit GenericError(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
  }
  virtual ~GenericError() = default;
  virtual const char* getMessage() const { return m_message; }

 protected:
  GenericError() = default;
  void setMessage(const char* format, va_list args) __attribute__((format(printf, 2, 0))) {
    std::vsnprintf(m_message, sizeof m_message, format, args);
  }

 private:
  char m_message[kMaxMessage + 1] = {};
};

class InstallerError : public GenericError {
 public:
  // Takes over the message of another error, a warning included.
  explicit InstallerError(const GenericError& other) : GenericError("%s", other.getMessage()) {}
  explicit InstallerError(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
  }
};

class NonFatalError : public GenericError {
 public:
  explicit NonFatalError(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
  }
};
