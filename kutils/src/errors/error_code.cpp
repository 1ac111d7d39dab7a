/*
 * Keeps errors as chains of reference-counted records, the newest first. An ErrorCode holds one
 * pointer to the head record, and null means no error. Copying a value shares its head, while
 * pushRecord puts a new record in front that takes over the value's reference to the old head. The
 * text functions and getErrorCode walk the chain from the head inwards.
 */
#include "kutils/errors/error_code.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "kutils/strings/cstring.h"
#include "kutils/strings/string_builder.h"

namespace KUtils {

// The code lies directly behind the message and has one pointer's width up to inner, which leaves
// room for padding where pointers are wider than the code. Reordering or resizing a field stops
// the build here.
static_assert(offsetof(ErrorRecord, message) == sizeof(void*) &&
                  offsetof(ErrorRecord, code) == sizeof(void*) + ErrorRecord::kMessageSize &&
                  offsetof(ErrorRecord, inner) == 2 * sizeof(void*) + ErrorRecord::kMessageSize &&
                  offsetof(ErrorRecord, references) ==
                      4 * sizeof(void*) + ErrorRecord::kMessageSize,
              "the record layout is shared by every deliverable");
static_assert(sizeof(ErrorCode) == sizeof(void*));

namespace {

// Matches the malloc in newRecord. Since release calls it through the record's deleter, a record
// is freed by the code that allocated it.
void freeRecord(ErrorRecord* record) { std::free(record); }

// A record with one reference and an empty message, or null.
ErrorRecord* newRecord(const char* where, int32_t code) {
  auto* record = static_cast<ErrorRecord*>(std::malloc(sizeof(ErrorRecord)));
  if (!record) return nullptr;
  // Only the pointer is kept, so the string must outlive the record and all copies of it; a string
  // literal does.
  record->where = where;
  record->message[0] = '\0';
  record->code = code;
  record->inner = nullptr;
  record->deleter = &freeRecord;
  record->references = 1;
  return record;
}

// Writes one piece of the chain text at `used` if it fits whole with its
// terminator; otherwise removes it again. Returns whether it fitted.
__attribute__((format(printf, 4, 5))) bool appendPiece(char* buffer, int size, int& used,
                                                       const char* format, ...) {
  const int room = size - used;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer + used, static_cast<size_t>(room), format, args);
  va_end(args);
  // vsnprintf returns the length of the whole text even when it cuts it. With room for 5 bytes,
  // "abcd" gives 4 and fits, while "abcde" gives 5 and is taken back.
  if (n < 0 || n + 1 > room) {
    buffer[used] = '\0';
    return false;
  }
  used += n;
  return true;
}

}  // namespace

void ErrorRecord::release() noexcept {
  // Along the chain in a loop rather than recursively: chains may be long.
  ErrorRecord* record = this;
  // Stops at the first record that something else still refers to, since that reference also keeps
  // the rest of the chain alive. The inner pointer is read before the deleter frees the record.
  while (record && --record->references == 0) {
    ErrorRecord* const inner = record->inner;
    record->inner = nullptr;
    record->deleter(record);
    record = inner;
  }
}

int ErrorCode::pushRecord(ErrorCode& error, const char* where, int32_t code, const char* format,
                          va_list args) {
  ErrorRecord* const record = newRecord(where, code);
  // Without memory the error keeps its earlier chain, and the caller gets 0 as the length.
  if (!record) return 0;
  int produced = 0;
  if (format) {
    // The message is cut to its field, but the result is the length of the uncut text and may be
    // larger than what was stored.
    produced = std::vsnprintf(record->message, ErrorRecord::kMaxMessageLength + 1, format, args);
  }
  record->inner = error.m_head;  // takes over the value's reference
  error.m_head = record;
  return produced;
}

ErrorCode::ErrorCode(const char* where, int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  pushRecord(*this, where, code, format, args);
  va_end(args);
  // A head that is still null would read as "no error", so a failed allocation must not pass
  // silently.
  if (!m_head) throw std::bad_alloc();
}

ErrorCode::ErrorCode(const ErrorCode& other) noexcept : m_head(other.m_head) {
  // Only the head's count rises; each inner record is held by the record in front of it.
  if (m_head) ++m_head->references;
}

ErrorCode::ErrorCode(ErrorCode&& other) noexcept : m_head(other.m_head) {
  other.m_head = nullptr;
}

ErrorCode::~ErrorCode() {
  if (m_head) m_head->release();
  m_head = nullptr;
}

ErrorCode& ErrorCode::operator=(const ErrorCode& other) noexcept {
  // Covers self-assignment and two values that share a record. Releasing first could free the very
  // record about to be taken over.
  if (m_head == other.m_head) return *this;
  if (m_head) m_head->release();
  m_head = other.m_head;
  if (m_head) ++m_head->references;
  return *this;
}

ErrorCode& ErrorCode::operator=(ErrorCode&& other) noexcept {
  // Compares the objects rather than the heads: when two values share a record, the source must
  // still be emptied and one reference dropped.
  if (this == &other) return *this;
  if (m_head) m_head->release();
  m_head = other.m_head;
  other.m_head = nullptr;
  return *this;
}

void ErrorCode::wrap(ErrorCode& result, ErrorCode& inner, const char* where, int32_t code,
                     const char* format, ...) {
  // The earlier chain of result is released and inner is left empty. If the new record cannot be
  // allocated, result still holds inner's chain.
  result = std::move(inner);
  va_list args;
  va_start(args, format);
  pushRecord(result, where, code, format, args);
  va_end(args);
}

int ErrorCode::addError(ErrorCode& error, const char* where, int32_t code, const char* format,
                        ...) {
  va_list args;
  va_start(args, format);
  const int produced = pushRecord(error, where, code, format, args);
  va_end(args);
  return produced;
}

void ErrorCode::copy(ErrorCode& destination, const ErrorCode& source) {
  ErrorRecord* first = nullptr;
  // Points to the slot where the next copy belongs, which keeps the order. A source A, B copied to
  // a destination holding C gives A, B, C, with new records for A and B.
  ErrorRecord** link = &first;
  for (const ErrorRecord* r = source.m_head; r; r = r->inner) {
    ErrorRecord* const record = newRecord(r->where, r->code);
    // When memory runs out, the records copied so far are still put in front of the destination's
    // chain.
    if (!record) break;
    strCopy(record->message, r->message, ErrorRecord::kMessageSize);
    *link = record;
    link = &record->inner;
  }
  if (!first) return;
  *link = destination.m_head;  // takes over the destination's reference
  destination.m_head = first;
}

int32_t ErrorCode::getErrorCode(int n) const noexcept {
  // Index 0 is the newest record. A negative index or one past the end gives 0, the same as a
  // value without an error.
  if (n < 0) return 0;
  const ErrorRecord* record = m_head;
  for (; record && n > 0; --n) record = record->inner;
  return record ? record->code : 0;
}

CharString ErrorCode::toString() const {
  if (!m_head) return CharString("No error");
  StringBuilder text(128, 1.7f);
  for (const ErrorRecord* r = m_head; r; r = r->inner) {
    if (r->where) text.append("[").append(r->where).append("] ");
    text.appendInt(r->code, 10);
    if (r->message[0] != '\0') text.append(": ").append(r->message);
    if (r->inner) text.append(" | ");
  }
  return CharString(text.ptr());
}

void ErrorCode::getErrorText(char* buffer, int size) const {
  if (!m_head) {
    strCopy(buffer, "No error", size);
    return;
  }
  if (size < 1) return;
  buffer[0] = '\0';
  int used = 0;
  // Another record is started only if at least one character and the terminator still fit.
  for (const ErrorRecord* r = m_head; r && size - used >= 2; r = r->inner) {
    if (r != m_head) used += strCopy(buffer + used, " | ", size - used) - 1;
    if (r->where && !appendPiece(buffer, size, used, "[%s] ", r->where)) return;
    const bool fitted = r->message[0] != '\0'
                            ? appendPiece(buffer, size, used, "%d: %s", r->code, r->message)
                            : appendPiece(buffer, size, used, "%d", r->code);
    if (!fitted) return;
  }
}

ErrorCode makeErrorCode(const char* where, int32_t code, const char* format, ...) {
  char message[ErrorRecord::kMessageSize] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, ErrorRecord::kMaxMessageLength + 1, format, args);
    va_end(args);
  }
  // The finished message is passed through "%s", so that a percent sign in it is not read as a
  // format again.
  return ErrorCode(where, code, "%s", message);
}

}  // namespace KUtils
