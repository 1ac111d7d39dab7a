/*
 * Holds an error as a code plus a chain of records with message and place. The setters that take a
 * code and a message add a record and return false, so a failing function can set the error and
 * return in one statement; given code 0 they clear both and return true. The getters read the
 * chain's head record, and the code alone decides whether there is an error.
 */
#include "morvo_networking/err.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include <kutils/strings/string_builder.h>

namespace Morvo {

namespace {

constexpr int kMessageLimit = 2047;  // at most 2046 characters and the NUL

// The records of the chain keep only a pointer to their where text; each
// distinct "file:line" is kept here for the life of the process.
const char* internWhere(const char* file, int line) {
  if (!file) return nullptr;
  static std::mutex lock;
  static std::unordered_set<std::string> texts;
  char where[512];
  std::snprintf(where, sizeof where, "%s:%d", file, line);
  std::lock_guard guard(lock);
  // Set nodes keep their address when the table grows and no text is ever erased, so the returned
  // pointer stays valid.
  return texts.emplace(where).first->c_str();
}

}  // namespace

Err Err::Make(int32_t code, const char* file, int line, const char* format, ...) {
  Err err;
  va_list args;
  va_start(args, format);
  err.setErrorVA(code, file, line, format, args);
  va_end(args);
  return err;
}

mgbool Err::setError(int32_t code, const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const mgbool result = setErrorVA(code, file, line, format, args);
  va_end(args);
  return result;
}

mgbool Err::setErrorVA(int32_t code, const char* file, int line, const char* format, va_list args) {
  if (code == 0) {
    m_code = 0;
    m_chain = KUtils::ErrorCode();
    return true;
  }
  char message[kMessageLimit];
  // The text is built before m_chain changes, so args may point into the current chain, such as
  // its own message.
  if (format)
    std::vsnprintf(message, sizeof message, format, args);
  else
    std::snprintf(message, sizeof message, "unspecified error");
  m_code = code;
  // Passing the text through "%s" keeps percent signs in it from being read as a format.
  KUtils::ErrorCode::addError(m_chain, internWhere(file, line), code, "%s", message);
  return false;
}

mgbool Err::setError(int32_t code, const KUtils::ErrorCode& chain) {
  if (code == 0 && !chain) {
    m_code = 0;
    m_chain = KUtils::ErrorCode();
    return true;
  }
  // A chain given with code 0 is still an error and needs a nonzero code, because the getters take
  // 0 for success.
  m_code = code == 0 ? ErrRejected : code;
  m_chain = chain;
  return false;
}

mgbool Err::setApplicationError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  setErrorVA(ErrApplication, nullptr, 0, format, args);
  va_end(args);
  return false;
}

void Err::copyFrom(const Err& other) {
  m_code = other.m_code;
  m_chain = other.m_chain;
  m_flags = other.m_flags;
}

// Null means no error, an empty string an error without a record. The pointer belongs to the chain
// and dies with its record.
const char* Err::getErrMsg() const {
  if (m_code == 0) return nullptr;
  const KUtils::ErrorRecord* head = m_chain.head();
  return head ? head->message : "";
}

KUtils::CharString Err::getFullErrMsg() const {
  if (m_code == 0) return {};
  const KUtils::ErrorRecord* head = m_chain.head();
  char initial[512];
  KUtils::StringBuilder text;
  text.attach(initial, sizeof initial, 0);
  // An empty chain with a code prints as an error without where text or message.
  text.appendFormat("%s [%d] %s", head && head->where ? head->where : "(null)", m_code, head ? head->message : "");
  return KUtils::CharString(text.ptr());
}

// True the first time only, so that one error is reported once; copyFrom carries the mark along.
bool Err::needReport() {
  if (m_flags & kReported) return false;
  m_flags |= kReported;
  return true;
}

}  // namespace Morvo
