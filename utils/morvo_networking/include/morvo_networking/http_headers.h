#pragma once
// HTTP header lists of the server and the client. The seven header names the
// library cares about are stored as small odd numbers (atoms) instead of
// strings; a name argument whose pointer value is below 1024 is read as an
// atom number, so `find(Atom(Atom::Location).asName(), 0)` looks for
// "Location".

#include <cstdint>

#include <kutils/storage/table.h>

#include "morvo_networking/export.h"

namespace Morvo::Networking {

class MORVO_API Atom {
 public:
  enum Value : int32_t {
    None = 0,
    ContentLength = 1,
    ContentType = 3,
    Connection = 5,
    Host = 7,
    Location = 9,
    UserAgent = 11,
    XForwardedFor = 13,
    Unknown = -1,
  };
  // Name pointers below this value are atom numbers.
  static constexpr uintptr_t kLimit = 1024;

  constexpr Atom(int32_t value = None) : value(value) {}

  // 0 for a null name; a negative length means NUL-terminated; the atom of a
  // known name (case ignored) or -1.
  static Atom fromString(const char* name, int length);
  // The canonical spelling; "" for 0, null for anything unknown.
  const char* toString() const;
  const char* asName() const { return reinterpret_cast<const char*>(static_cast<uintptr_t>(value)); }

  int32_t value;
};

// An ordered list of header entries. Names may repeat and lookups find the
// first match; removal moves the last entry into the freed slot. Invalid
// calls never fail loudly: they set the sticky error flag, which only
// `clear` resets.
//
// Name arguments: null is invalid; an atom number needs the length 0 or -2;
// a string needs a non-zero length, where -1 and -2 mean NUL-terminated (an
// empty string is invalid). A string spelling a known name is stored and
// compared as its atom.
class MORVO_API Headers {
 public:
  enum Flags : uint32_t {
    // Names and values are the caller's pointers, never copied or freed.
    ExternalStrings = 0x1,
    // A value in double quotes is stored without them.
    UnquoteValues = 0x2,
    Error = 0x4,
  };

  class MORVO_API const_iterator {
   public:
    void next();
    // Null at the end; the canonical spelling of an atom key.
    const char* keyName() const;
    bool keyMatches(const char* name, int length) const;
    // True only for a non-empty value that is a whole base-10 number.
    bool valueAsInt(int& out) const;

    int32_t index = -1;  // -1 at the end
    int32_t atom = -1;   // -1 for a string key
    uint64_t key = 0;
    const char* value = nullptr;  // "" for a null value, null at the end
    const Headers* owner = nullptr;
  };

  Headers() = default;
  Headers(Headers&& other) noexcept;
  Headers(const Headers&) = delete;
  Headers& operator=(const Headers&) = delete;
  ~Headers();

  void clear();
  void copy(const Headers& from, mgbool ownCopies);
  void moveAssign(Headers& from);

  const_iterator enumerate() const;
  const_iterator find(const char* name, int length) const;
  void remove(const char* name, int length);
  const_iterator setAndInspect(const char* name, int nameLength, const char* value, int valueLength,
                               mgbool replace);
  void setUseExternalStrings();
  void setUnquoteValuesIfNeeded();

  uint32_t getFlags() const { return m_flags; }
  int count() const { return m_entries.count(); }

 private:
  struct Entry {
    uint64_t key = 0;  // an atom number or a pointer to the name
    char* value = nullptr;
  };

  // Validates a name argument and turns known names into their atom; false
  // (with the error flag set) for an invalid one. `key` receives the atom, or
  // 0 for a string name.
  bool resolveName(const char* name, int& length, int32_t& atom) const;
  int32_t findIndex(const char* name, int length) const;
  const_iterator iteratorAt(int32_t index) const;
  mgbool internalSet(const char* name, int nameLength, const char* value, int valueLength, mgbool replace,
                     int* outIndex);
  void freeEntry(Entry& entry);
  bool owning() const { return !(m_flags & ExternalStrings); }

  // Mutable: a lookup with an invalid name marks the list as well.
  mutable uint32_t m_flags = 0;
  uint32_t m_reserved = 0;
  KUtils::Table<Entry> m_entries;
};

}  // namespace Morvo::Networking
