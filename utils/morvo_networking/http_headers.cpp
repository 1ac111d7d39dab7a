#include "morvo_networking/http_headers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Morvo::Networking {

namespace {

struct KnownName {
  const char* lower;
  const char* canonical;
  int32_t atom;
};

constexpr KnownName kKnownNames[] = {
    {"content-length", "Content-Length", Atom::ContentLength},
    {"content-type", "Content-Type", Atom::ContentType},
    {"connection", "Connection", Atom::Connection},
    {"host", "Host", Atom::Host},
    {"location", "Location", Atom::Location},
    {"user-agent", "User-Agent", Atom::UserAgent},
    {"x-forwarded-for", "X-Forwarded-For", Atom::XForwardedFor},
};

// Bytes compared after OR-ing each with 0x20: the cheap case folding of
// header names.
bool foldedEqual(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if ((static_cast<unsigned char>(a[i]) | 0x20) != (static_cast<unsigned char>(b[i]) | 0x20)) return false;
  return true;
}

bool isAtomPointer(const void* name) { return reinterpret_cast<uintptr_t>(name) < Atom::kLimit; }

char* copyText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

const char* keyText(uint64_t key) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(key)); }

}  // namespace

// --- Atom ---------------------------------------------------------------------

Atom Atom::fromString(const char* name, int length) {
  if (!name) return Atom(None);
  const size_t n = length < 0 ? std::strlen(name) : static_cast<size_t>(length);
  switch (n) {
    case 4:
    case 8:
    case 10:
    case 12:
    case 14:
    case 15:
      break;
    default:
      return Atom(Unknown);
  }
  for (const KnownName& known : kKnownNames)
    if (std::strlen(known.lower) == n && foldedEqual(name, known.lower, n)) return Atom(known.atom);
  return Atom(Unknown);
}

const char* Atom::toString() const {
  if (value == None) return "";
  for (const KnownName& known : kKnownNames)
    if (known.atom == value) return known.canonical;
  return nullptr;
}

// --- Headers::const_iterator --------------------------------------------------

void Headers::const_iterator::next() {
  if (index < 0 || !owner) return;
  *this = owner->iteratorAt(index + 1);
}

const char* Headers::const_iterator::keyName() const {
  if (index < 0) return nullptr;
  if (atom >= 0) return Atom(atom).toString();
  return keyText(key);
}

bool Headers::const_iterator::keyMatches(const char* name, int length) const {
  if (index < 0 || !name) return false;
  if (atom >= 0) {
    if (isAtomPointer(name)) return static_cast<uintptr_t>(atom) == reinterpret_cast<uintptr_t>(name);
    return Atom::fromString(name, length < 0 ? -1 : length).value == atom;
  }
  if (isAtomPointer(name)) return false;
  const size_t n = length < 0 ? std::strlen(name) : static_cast<size_t>(length);
  const char* stored = keyText(key);
  return std::strlen(stored) == n && foldedEqual(stored, name, n);
}

bool Headers::const_iterator::valueAsInt(int& out) const {
  if (!value || !*value) return false;
  if (!(std::isdigit(static_cast<unsigned char>(*value)) || *value == '+' || *value == '-')) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(value, &end, 10);
  if (*end != '\0' || end == value || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  out = static_cast<int>(parsed);
  return true;
}

// --- Headers ------------------------------------------------------------------

Headers::Headers(Headers&& other) noexcept
    : m_flags(std::exchange(other.m_flags, 0)), m_reserved(std::exchange(other.m_reserved, 0)) {
  m_entries.swap(other.m_entries);
}

Headers::~Headers() { clear(); }

void Headers::freeEntry(Entry& entry) {
  if (!owning()) return;
  if (!isAtomPointer(keyText(entry.key))) std::free(const_cast<char*>(keyText(entry.key)));
  std::free(entry.value);
  entry = Entry{};
}

void Headers::clear() {
  m_flags &= ~Error;
  for (Entry& entry : m_entries) freeEntry(entry);
  m_entries.setCount(0);
}

void Headers::copy(const Headers& from, mgbool ownCopies) {
  if (&from == this) return;
  for (Entry& entry : m_entries) freeEntry(entry);
  m_entries.setCount(0);
  m_flags = ownCopies ? (from.m_flags & ~ExternalStrings) : from.m_flags;
  m_reserved = from.m_reserved;
  const bool share = (from.m_flags & ExternalStrings) && !ownCopies;
  for (const Entry& source : from.m_entries) {
    Entry entry = source;
    if (!share) {
      const char* name = keyText(source.key);
      if (!isAtomPointer(name)) entry.key = reinterpret_cast<uintptr_t>(copyText(name, std::strlen(name)));
      if (source.value) entry.value = copyText(source.value, std::strlen(source.value));
    }
    m_entries.append(entry);
  }
}

void Headers::moveAssign(Headers& from) {
  if (&from == this) return;
  clear();
  m_flags = from.m_flags;
  m_reserved = from.m_reserved;
  m_entries.swap(from.m_entries);
}

Headers::const_iterator Headers::iteratorAt(int32_t index) const {
  const_iterator it;
  it.owner = this;
  if (index < 0 || index >= m_entries.count()) return it;
  const Entry& entry = m_entries[index];
  it.index = index;
  it.key = entry.key;
  it.atom = isAtomPointer(keyText(entry.key)) ? static_cast<int32_t>(entry.key) : -1;
  it.value = entry.value ? entry.value : "";
  return it;
}

Headers::const_iterator Headers::enumerate() const { return iteratorAt(0); }

bool Headers::resolveName(const char* name, int& length, int32_t& atom) const {
  atom = 0;
  if (!name) {
    m_flags |= Error;
    return false;
  }
  if (isAtomPointer(name)) {
    if (length != 0 && length != -2) {
      m_flags |= Error;
      return false;
    }
    atom = static_cast<int32_t>(reinterpret_cast<uintptr_t>(name));
    return true;
  }
  if (length == -1 || length == -2) length = static_cast<int>(std::strlen(name));
  if (length <= 0) {
    m_flags |= Error;
    return false;
  }
  const Atom known = Atom::fromString(name, length);
  if (known.value > 0) atom = known.value;
  return true;
}

int32_t Headers::findIndex(const char* name, int length) const {
  int32_t atom = 0;
  if (!resolveName(name, length, atom)) return -1;
  for (int32_t i = 0; i < m_entries.count(); ++i) {
    const char* key = keyText(m_entries[i].key);
    if (atom) {
      if (isAtomPointer(key) && static_cast<int32_t>(m_entries[i].key) == atom) return i;
    } else if (!isAtomPointer(key) && std::strlen(key) == static_cast<size_t>(length) &&
               foldedEqual(key, name, static_cast<size_t>(length))) {
      return i;
    }
  }
  return -1;
}

Headers::const_iterator Headers::find(const char* name, int length) const {
  return iteratorAt(findIndex(name, length));
}

void Headers::remove(const char* name, int length) {
  const int32_t index = findIndex(name, length);
  if (index < 0) return;
  freeEntry(m_entries[index]);
  const int32_t last = m_entries.count() - 1;
  m_entries[index] = m_entries[last];
  m_entries.setCount(last);
}

Headers::const_iterator Headers::setAndInspect(const char* name, int nameLength, const char* value, int valueLength,
                                               mgbool replace) {
  int index = -1;
  internalSet(name, nameLength, value, valueLength, replace, &index);
  return iteratorAt(index);
}

mgbool Headers::internalSet(const char* name, int nameLength, const char* value, int valueLength, mgbool replace,
                            int* outIndex) {
  if (outIndex) *outIndex = -1;
  int32_t atom = 0;
  if (!resolveName(name, nameLength, atom)) return false;
  if (value ? valueLength < -1 : (valueLength != -1 && valueLength != 0)) {
    m_flags |= Error;
    return false;
  }
  if (value && valueLength == -1) valueLength = static_cast<int>(std::strlen(value));

  int32_t index = replace ? findIndex(name, nameLength) : -1;
  if (index >= 0) {
    if (owning()) std::free(m_entries[index].value);
    m_entries[index].value = nullptr;
  } else {
    Entry entry;
    if (atom)
      entry.key = static_cast<uint64_t>(atom);
    else if (owning())
      entry.key = reinterpret_cast<uintptr_t>(copyText(name, static_cast<size_t>(nameLength)));
    else
      entry.key = reinterpret_cast<uintptr_t>(name);
    m_entries.append(entry);
    index = m_entries.count() - 1;
  }

  if ((m_flags & UnquoteValues) && value && valueLength >= 2 && value[0] == '"') {
    // An opening quote without its closing one leaves the entry empty.
    if (value[valueLength - 1] != '"') return true;
    ++value;
    valueLength -= 2;
  }
  if (value && valueLength > 0)
    m_entries[index].value = owning() ? copyText(value, static_cast<size_t>(valueLength)) : const_cast<char*>(value);
  if (outIndex) *outIndex = index;
  return true;
}

void Headers::setUseExternalStrings() {
  if (m_flags & ExternalStrings) return;
  if (m_entries.count() > 0 || (m_flags & UnquoteValues)) {
    m_flags |= Error;
    return;
  }
  m_flags |= ExternalStrings;
}

void Headers::setUnquoteValuesIfNeeded() {
  if (m_flags & UnquoteValues) return;
  if (m_flags & ExternalStrings) {
    m_flags |= Error;
    return;
  }
  m_flags |= UnquoteValues;
}

}  // namespace Morvo::Networking
