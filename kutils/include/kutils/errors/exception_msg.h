#pragma once
// The exception of code that cannot return an error value.

namespace KUtils {

// Carries one printf-formatted message of at most 1023 characters. Callers
// catch it by type and read the message.
class ExceptionMsg {
 public:
  static constexpr int kMessageSize = 1024;

  // A null format gives an empty message.
  explicit ExceptionMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ExceptionMsg(const ExceptionMsg&) = default;
  ExceptionMsg& operator=(const ExceptionMsg&) = default;
  virtual ~ExceptionMsg();

  virtual const char* getMessage() const noexcept;

 private:
  char m_message[kMessageSize];
};

}  // namespace KUtils
