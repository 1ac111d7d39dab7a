#pragma once
// Reference-counted, copy-on-write 8-bit text: the string value passed between
// all deliverables of the suite.

#include <atomic>
#include <cstdint>

#include "kutils/strings/cstring.h"
#include "kutils/storage/memory.h"

namespace KUtils {

// The block shared by the copies of one string. Its layout is the same in
// every deliverable: a block records the allocator pair of the deliverable
// that made it and is always freed through its own release function, so a
// string may die in another deliverable than the one that made it.
struct CharStringData {
  Memory::ReallocateFn reallocate;  // resizes the text buffer; null allocates
  Memory::ReleaseFn release;        // frees the text buffer and, last, the block
  char* text;                       // NUL-terminated; at least length + 1 bytes
  std::atomic<int32_t> references;  // CharString values sharing the block
};

// One pointer to a shared block; null is the empty string. Copies share the
// block; the text is copied only before a write to a shared block. Copies of
// one string may be copied and destroyed on several threads at once; a single
// CharString object is written by one thread at a time.
//
// Allocation failures throw std::bad_alloc and leave the string as it was.
class CharString {
 public:
  CharString() noexcept = default;
  // A null text gives the empty string; otherwise a new block holding a copy.
  // Implicit, so C texts can be passed where a string is taken.
  CharString(const char* text);
  // A new block holding the first `length` bytes of `text`; the empty string
  // when the text is null or the length below 1.
  CharString(const char* text, int length);
  CharString(const CharString& other) noexcept;
  CharString(CharString&& other) noexcept;
  ~CharString();

  CharString& operator=(const CharString& other) noexcept;
  CharString& operator=(CharString&& other) noexcept;
  // Takes over `other`'s block (unless both already share it); `other`
  // becomes empty.
  void moveAssign(CharString& other) noexcept;
  // Copies `text` in; null clears, the string's own text pointer is a no-op.
  void assign(const char* text);
  // Copies the first `length` bytes of `text` in; null or a length below 1
  // clears. The source may lie in the string's own text.
  void assign(const char* text, int length);
  // Drops the reference to the block and leaves the string empty.
  void clear() noexcept;

  // The text, null for the empty string.
  const char* ptr() const noexcept { return m_data ? m_data->text : nullptr; }
  // strlen of the text (not stored), 0 for the empty string.
  int length() const noexcept;
  const CharStringData* data() const noexcept { return m_data; }

  // Makes this string the sole owner of a buffer of n + 1 bytes. `keep`
  // keeps the old text (cut to n) when the block has to be copied; a block
  // owned alone is resized in place and always keeps its text.
  void reserve(int n, bool keep);
  // Makes the text unshared; returns it writable (null for the empty string).
  char* detach();
  // Cuts the text to n characters or extends it with `fill`; n below 1
  // empties the string. A NUL fill leaves new positions for the caller.
  void setLength(int n, char fill);
  // Appends in place after a copy on write.
  void append(const char* text);
  void append(const CharString& other);

  // A new string holding a followed by b; a's block is never written.
  static CharString concat(const CharString& a, const CharString& b);
  // A new string with ASCII A to Z lowered; all other bytes unchanged.
  CharString toLower() const;

  // Equal when sharing one block (or both empty); an empty string differs
  // from every string with a block, "" included; texts compare byte by byte.
  friend bool operator==(const CharString& a, const CharString& b) noexcept;

 private:
  bool ownsAlone() const noexcept;
  bool pointsIntoText(const char* p) const noexcept;

  CharStringData* m_data = nullptr;
};

}  // namespace KUtils
