#include "kutils/strings/charstring.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace KUtils {

static_assert(sizeof(CharString) == sizeof(void*), "a string is one pointer");
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
static_assert(offsetof(CharStringData, reallocate) == 0 &&
                  offsetof(CharStringData, release) == sizeof(void*) &&
                  offsetof(CharStringData, text) == 2 * sizeof(void*) &&
                  offsetof(CharStringData, references) == 3 * sizeof(void*),
              "the block layout is shared by every deliverable");

namespace {

// Lengths are ints: a text, or a sum of lengths, past what one holds cannot
// be allocated.
int checkedLength(int64_t n) {
  if (n < 0 || n >= std::numeric_limits<int>::max()) throw std::bad_alloc();
  return static_cast<int>(n);
}

// Resizes the text buffer of `block` to `size` bytes through the block's own
// functions. A size of 0 or less frees the text. A failed reallocation keeps
// the old buffer.
void resizeText(CharStringData* block, int64_t size) {
  if (size <= 0) {
    block->release(block->text);
    block->text = nullptr;
    return;
  }
  void* text = block->reallocate(block->text, size);
  if (!text) throw std::bad_alloc();
  block->text = static_cast<char*>(text);
}

// A block of this deliverable's allocator pair with one reference and an
// uninitialised text buffer of `size` bytes.
CharStringData* newBlock(int64_t size) {
  void* memory = Memory::allocate(sizeof(CharStringData));
  if (!memory) throw std::bad_alloc();
  auto* block = new (memory) CharStringData{Memory::reallocate, Memory::release, nullptr, 1};
  try {
    resizeText(block, size);
  } catch (...) {
    block->release(block);
    throw;
  }
  return block;
}

void addReference(CharStringData* block) noexcept { block->references.fetch_add(1); }

void dropReference(CharStringData* block) noexcept {
  if (block->references.fetch_sub(1) != 1) return;
  // Last reference: free through the block's own functions, whichever
  // deliverable runs this code.
  const Memory::ReleaseFn release = block->release;
  release(block->text);
  block->text = nullptr;
  release(block);
}

}  // namespace

CharString::CharString(const char* text) {
  if (!text) return;
  const int size = checkedLength(static_cast<int64_t>(std::strlen(text))) + 1;
  m_data = newBlock(size);
  strCopy(m_data->text, text, size);
}

CharString::CharString(const char* text, int length) {
  if (!text || length < 1) return;
  m_data = newBlock(int64_t{length} + 1);
  std::memcpy(m_data->text, text, static_cast<size_t>(length));
  m_data->text[length] = '\0';
}

CharString::CharString(const CharString& other) noexcept : m_data(other.m_data) {
  if (m_data) addReference(m_data);
}

CharString::CharString(CharString&& other) noexcept : m_data(other.m_data) {
  other.m_data = nullptr;
}

CharString::~CharString() { clear(); }

CharString& CharString::operator=(const CharString& other) noexcept {
  if (m_data == other.m_data) return *this;
  if (other.m_data) addReference(other.m_data);
  CharStringData* const old = m_data;
  m_data = other.m_data;
  if (old) dropReference(old);
  return *this;
}

CharString& CharString::operator=(CharString&& other) noexcept {
  moveAssign(other);
  return *this;
}

void CharString::moveAssign(CharString& other) noexcept {
  if (m_data == other.m_data) return;
  clear();
  m_data = other.m_data;
  other.m_data = nullptr;
}

void CharString::clear() noexcept {
  if (!m_data) return;
  dropReference(m_data);
  m_data = nullptr;
}

int CharString::length() const noexcept {
  return m_data && m_data->text ? static_cast<int>(std::strlen(m_data->text)) : 0;
}

// The acquire load pairs with the decrement of a copy that was just dropped
// on another thread, so that copy's reads of the text happen before this
// string writes to it in place.
bool CharString::ownsAlone() const noexcept {
  return m_data->references.load(std::memory_order_acquire) <= 1;
}

// Whether `p` points into this string's text (its NUL included): such a
// source would be freed or moved by resizing the block in place.
bool CharString::pointsIntoText(const char* p) const noexcept {
  if (!m_data || !m_data->text) return false;
  const char* begin = m_data->text;
  const char* end = begin + std::strlen(begin);
  const std::less<const char*> less;
  return !less(p, begin) && !less(end, p);
}

void CharString::assign(const char* text) {
  if (!text) {
    clear();
    return;
  }
  if (m_data && text == m_data->text) return;
  if (pointsIntoText(text)) {
    CharString copy(text);
    moveAssign(copy);
    return;
  }
  const int n = checkedLength(static_cast<int64_t>(std::strlen(text)));
  reserve(n, false);
  strCopy(m_data->text, text, n + 1);
}

void CharString::assign(const char* text, int length) {
  if (!text || length < 1) {
    clear();
    return;
  }
  if (pointsIntoText(text)) {
    CharString copy(text, length);
    moveAssign(copy);
    return;
  }
  reserve(length, false);
  std::memcpy(m_data->text, text, static_cast<size_t>(length));
  m_data->text[length] = '\0';
}

void CharString::reserve(int n, bool keep) {
  const int64_t size = int64_t{n} + 1;
  if (!m_data) {
    m_data = newBlock(size);
    return;
  }
  if (ownsAlone()) {
    resizeText(m_data, size);
    return;
  }
  CharStringData* const block = newBlock(size);
  if (keep) strCopy(block->text, m_data->text, n + 1);
  dropReference(m_data);
  m_data = block;
}

char* CharString::detach() {
  if (!m_data) return nullptr;
  if (!ownsAlone()) {
    const int n = length();
    CharStringData* const block = newBlock(int64_t{n} + 2);
    strCopy(block->text, m_data->text, n + 1);
    dropReference(m_data);
    m_data = block;
  }
  return m_data->text;
}

void CharString::setLength(int n, char fill) {
  if (n < 1) {
    clear();
    return;
  }
  int old = 0;
  if (m_data) {
    old = length();
    if (old == n) return;
    reserve(n, true);
    if (old >= n) {
      m_data->text[n] = '\0';
      return;
    }
  } else {
    reserve(n, false);
  }
  if (fill != '\0') std::memset(m_data->text + old, fill, static_cast<size_t>(n - old));
  m_data->text[n] = '\0';
}

void CharString::append(const char* text) {
  if (!text) return;
  if (pointsIntoText(text)) {
    const CharString copy(text);
    append(copy.ptr());
    return;
  }
  const int m = checkedLength(static_cast<int64_t>(std::strlen(text)));
  if (!m_data) {
    reserve(m, false);
    strCopy(m_data->text, text, m + 1);
    return;
  }
  const int n = length();
  const int total = checkedLength(int64_t{n} + m);
  reserve(total, true);
  strAppend(m_data->text, text, total + 1);
}

void CharString::append(const CharString& other) {
  if (other.ptr()) append(other.ptr());
}

CharString CharString::concat(const CharString& a, const CharString& b) {
  if (!b.m_data) return a;
  if (!a.m_data) return CharString(b.ptr());
  // The result shares a's block, so the reserve copies the text to a block
  // of its own and a's block is never written.
  CharString result(a);
  const int size = checkedLength(int64_t{a.length()} + b.length()) + 1;
  result.reserve(size - 1, true);
  strAppend(result.m_data->text, b.ptr(), size);
  return result;
}

CharString CharString::toLower() const {
  CharString result(ptr());
  if (char* p = result.detach()) {
    for (; *p != '\0'; ++p) {
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
  }
  return result;
}

bool operator==(const CharString& a, const CharString& b) noexcept {
  if (a.m_data == b.m_data) return true;
  if (!a.m_data || !b.m_data) return false;
  return strCompare(a.m_data->text, b.m_data->text) == 0;
}

}  // namespace KUtils
