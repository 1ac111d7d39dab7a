/*
 * Answers version queries from a process-wide, mutex-guarded map that setFileVersion fills, keyed
 * by the exact path text. A caller asks for the size, has the block copied into its own buffer,
 * then gets a pointer to that same buffer from VerQueryValueA, so the result lives only as long as
 * the buffer.
 */
#include "win32/file_version.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr DWORD kFixedFileInfoSignature = 0xFEEF04BD;

struct Versions {
  std::mutex mutex;
  std::map<std::string, VS_FIXEDFILEINFO> files;
};

Versions& versions() {
  static Versions v;
  return v;
}

// Copies the entry out under the lock, so callers hold no reference into the map that a later
// clear could invalidate.
bool versionOf(LPCSTR fileName, VS_FIXEDFILEINFO& info) {
  if (!fileName) return false;
  std::lock_guard lock(versions().mutex);
  const auto found = versions().files.find(fileName);
  if (found == versions().files.end()) return false;
  info = found->second;
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle) {
  if (handle) *handle = 0;
  VS_FIXEDFILEINFO info;
  return versionOf(fileName, info) ? sizeof(VS_FIXEDFILEINFO) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
  VS_FIXEDFILEINFO info;
  if (!data || length < sizeof(info) || !versionOf(fileName, info)) return FALSE;
  std::memcpy(data, &info, sizeof(info));
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer || std::strcmp(subBlock, "\\") != 0) return FALSE;
  VS_FIXEDFILEINFO info;
  // The copy lets the signature be read whatever the block's alignment.
  std::memcpy(&info, block, sizeof(info));
  if (info.dwSignature != kFixedFileInfoSignature) return FALSE;
  *buffer = const_cast<void*>(block);
  if (length) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

void win32::testing::setFileVersion(const std::string& path, UINT16 p1, UINT16 p2, UINT16 p3, UINT16 p4) {
  VS_FIXEDFILEINFO info{};
  info.dwSignature = kFixedFileInfoSignature;
  info.dwStrucVersion = 0x00010000;
  // Each DWORD packs two parts, high half first: 1, 2, 3, 4 gives 0x00010002 and 0x00030004.
  info.dwFileVersionMS = (DWORD{p1} << 16) | p2;
  info.dwFileVersionLS = (DWORD{p3} << 16) | p4;
  info.dwProductVersionMS = info.dwFileVersionMS;
  info.dwProductVersionLS = info.dwFileVersionLS;
  std::lock_guard lock(versions().mutex);
  versions().files[path] = info;
}

void win32::testing::clearFileVersions() {
  std::lock_guard lock(versions().mutex);
  versions().files.clear();
}
