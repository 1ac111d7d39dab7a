/*
 * Stores a build stamp, made of the revision, compile date and compile time, under "kelorevision";
 * a null or empty revision produces no stamp and no entry.
 */
#include "kutils/klimg/kelo_info_map.h"

#include <string>

#ifndef PELLORN_KELO_REVISION
#define PELLORN_KELO_REVISION ""
#endif

KeloInfoMap::KeloInfoMap() : StringHashMap(10, 0.8f, 0.25f) {
  const KUtils::CharString stamp = buildStamp(PELLORN_KELO_REVISION);
  if (stamp.ptr()) insert("kelorevision", stamp);
}

KUtils::CharString KeloInfoMap::buildStamp(const char* revision) {
  if (!revision || !*revision) return {};
  const std::string value = std::string(revision) + " " + __DATE__ + " " + __TIME__;
  return KUtils::CharString(value.c_str());
}
