#pragma once
// The text pairs describing the renderer build and the render that made an
// image. Every map starts with the build stamp "kelorevision" when the build
// has a revision text; a key inserted again keeps its first value.

#include "kutils/strings/charstring.h"
#include "kutils/containers/string_hash_map.h"

class KeloInfoMap : public KUtils::StringHashMap<KUtils::CharString> {
 public:
  KeloInfoMap();

  // f(name, value) for every entry in storage order.
  template <class F>
  void forEach(F&& f) const {
    for (uint32_t i = 0; i < bucketCount(); ++i) {
      if (isUsed(i)) f(slot(i).key.get(), slot(i).value);
    }
  }

  // The build stamp value for a revision text: the text, the build date and
  // time as the compiler writes them; empty for an empty revision.
  static KUtils::CharString buildStamp(const char* revision);
};
