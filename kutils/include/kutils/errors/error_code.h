#pragma once
// Error values of the utility functions: a chain of records, outermost
// context first, root cause last. A null chain is success.

#include <cstdarg>
#include <cstdint>

#include "kutils/strings/charstring.h"

namespace KUtils {

// One link of an error chain. The layout is shared by every deliverable;
// records come from the C runtime heap and are always freed through their
// own deleter, so a record made in one deliverable may die in another.
struct ErrorRecord {
  static constexpr int kMessageSize = 512;
  // Formatting writes at most this many characters into the message.
  static constexpr int kMaxMessageLength = 510;

  const char* where;  // static text naming the raiser, not owned; may be null
  char message[kMessageSize];
  int32_t code;        // the raiser's own numbering; 0 is an ordinary code
  ErrorRecord* inner;  // the cause, or null
  void (*deleter)(ErrorRecord* record);
  // ErrorCode values and inner links holding this record. Not atomic: a
  // chain belongs to one thread at a time and is moved, not shared, between
  // threads.
  int32_t references;

  // Drops one reference; the last one frees the record and releases its
  // inner record in turn.
  void release() noexcept;
};

// A counted pointer to the head record of a chain; null is success.
// Constructors throw std::bad_alloc when a record cannot be allocated.
class ErrorCode {
 public:
  ErrorCode() noexcept = default;
  // One new record; the message is formatted printf-style and cut to 510
  // characters. A null format leaves the message empty.
  ErrorCode(const char* where, int32_t code, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  ErrorCode(const ErrorCode& other) noexcept;
  ErrorCode(ErrorCode&& other) noexcept;
  ~ErrorCode();
  ErrorCode& operator=(const ErrorCode& other) noexcept;
  ErrorCode& operator=(ErrorCode&& other) noexcept;

  // Moves `inner`'s chain into `result` (`inner` becomes success) and puts a
  // new record in front of it.
  static void wrap(ErrorCode& result, ErrorCode& inner, const char* where, int32_t code,
                   const char* format, ...) __attribute__((format(printf, 5, 6)));
  // Puts a new record in front of `error`'s chain. Returns the number of
  // characters the formatting produced (negative on an encoding error), or 0
  // with the chain unchanged when no record can be allocated.
  static int addError(ErrorCode& error, const char* where, int32_t code, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Puts a deep copy of `source`'s chain in front of `destination`'s. If an
  // allocation fails the copies made so far are linked in.
  static void copy(ErrorCode& destination, const ErrorCode& source);

  // True for an error, false for success.
  explicit operator bool() const noexcept { return m_head != nullptr; }
  const ErrorRecord* head() const noexcept { return m_head; }

  // The code of the n-th record from the head; 0 when there is none.
  int32_t getErrorCode(int n) const noexcept;
  // "[where] code: message" per record, joined by " | "; "No error" for
  // success.
  CharString toString() const;
  // The same text into `buffer` of `size` bytes, holding whole pieces only
  // (a bracketed where, a code with its message), possibly followed by a cut
  // separator.
  void getErrorText(char* buffer, int size) const;

 private:
  // Puts a new record in front of `error`'s chain; as addError.
  static int pushRecord(ErrorCode& error, const char* where, int32_t code, const char* format,
                        va_list args) __attribute__((format(printf, 4, 0)));

  ErrorRecord* m_head = nullptr;
};

// The same error as the constructor makes, its message formatted first into
// a buffer of its own.
ErrorCode makeErrorCode(const char* where, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace KUtils
