#pragma once
// The error record of every fallible operation of the library. An operation
// that receives an Err already holding an error returns false at once, so a
// caller may chain calls and test the record once at the end.

#include <cstdarg>
#include <cstdint>

#include <kutils/strings/charstring.h>
#include <kutils/errors/error_code.h>

#include "morvo_networking/export.h"

namespace Morvo {

// Library-wide error codes.
enum ErrCode : int32_t {
  ErrBindFailed = -800,
  ErrConnection = -801,
  ErrWrongState = -802,
  ErrSystem = -803,
  ErrShuttingDown = -804,
  ErrNotInitialized = -805,
  ErrResolveAgain = -806,
  ErrResolveFamily = -807,
  ErrNoAddress = -808,
  ErrUnknownHost = -809,
  ErrResolveOther = -810,
  ErrRejected = -811,
  ErrOpenSSL = -812,
  ErrFile = -813,
  ErrAlreadyDone = -814,
  ErrInvalidArgument = -815,
  ErrInvalidPort = -816,
  ErrNotFound = -817,
  ErrNotImplemented = -818,
  ErrMismatch = -819,
  ErrOnlyOnce = -820,
  ErrMalformed = -821,
  ErrRemote = -823,
  ErrSocket = -826,
  ErrRefused = -827,
  ErrApplication = -828,
  ErrStalled = -829,
};

class MORVO_API Err {
 public:
  static constexpr uint32_t kReported = 1;

  Err() = default;
  Err(const Err&) = default;
  Err& operator=(const Err&) = default;
  ~Err() = default;

  static Err Make(int32_t code, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // Stores the error in front of the chain already held and returns false;
  // code 0 clears the record and returns true. A null file gives no where text.
  mgbool setError(int32_t code, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  mgbool setErrorVA(int32_t code, const char* file, int line, const char* format, va_list args);
  // Takes over the records of an existing chain (shared by reference).
  mgbool setError(int32_t code, const KUtils::ErrorCode& chain);
  mgbool setApplicationError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Code, chain and flags of another record.
  void copyFrom(const Err& other);

  int32_t getCode() const { return m_code; }
  bool hasError() const { return m_code != 0; }
  uint32_t getFlags() const { return m_flags; }
  const KUtils::ErrorCode& getChain() const { return m_chain; }
  const char* getErrMsg() const;
  KUtils::CharString getFullErrMsg() const;
  bool needReport();
  void becomeReported() { m_flags |= kReported; }

 private:
  int32_t m_code = 0;
  uint32_t m_flags = 0;
  KUtils::ErrorCode m_chain;
};

}  // namespace Morvo

// Raises an error at the calling source line.
#define MORVO_ERR(err, code, ...) (err).setError((code), __FILE_NAME__, __LINE__, __VA_ARGS__)
