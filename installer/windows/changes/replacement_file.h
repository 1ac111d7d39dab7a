#pragma once
// A new file written beside its target and renamed over it only when it is
// complete, so that a target is never left half written: a failed write
// leaves the old file as it was. A link at the target is replaced, never
// followed. A replacement that is not committed is deleted.

#include <sys/types.h>

#include <cstddef>
#include <string>

class ReplacementFile {
 public:
  // Creates the new file beside `target` with permissions `mode`.
  ReplacementFile(std::string target, mode_t mode);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  bool isOpen() const { return m_fd >= 0; }
  bool write(const void* data, size_t size);
  // Closes the new file and renames it over the target.
  bool commit();

  // Writes `text` as the whole new content of `target`.
  static bool replaceWith(const std::string& target, const std::string& text, mode_t mode);

 private:
  std::string m_target;
  std::string m_temp;
  int m_fd = -1;
  bool m_ok = true;
};
