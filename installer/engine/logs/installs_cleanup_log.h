#pragma once
// The machine-wide installs clean-up log "morvo_installs_cleanup.log" in the
// maker's folder of the common program files folder: files, folders and
// environment entries that installations recorded, plus free lines.

#include <string>
#include <vector>

class InstallsCleanupLog {
 public:
  enum List { Free = 0, Files = 1, Dirs = 2, Env = 3 };
  static constexpr const char* kFileName = "morvo_installs_cleanup.log";

  InstallsCleanupLog() = default;

  void clear();
  const std::vector<std::string>& list(int index) const { return m_lists[index]; }
  void addFree(const char* text) { add(Free, text); }
  void addFile(const char* text) { add(Files, text); }
  void addDir(const char* text) { add(Dirs, text); }
  void addEnv(const char* text) { add(Env, text); }
  void removeFile(const char* text) { remove(Files, text); }
  void removeDir(const char* text) { remove(Dirs, text); }
  void removeEnv(const char* text) { remove(Env, text); }
  // Sorts each list (bytes as signed values: from 0x80 on before ASCII) and
  // drops repeats.
  void normalise();
  // Each list becomes the sorted union of its own and `other`'s, in the same
  // order.
  void merge(InstallsCleanupLog& other);
  bool normalised() const { return m_normalised; }

  // The full path of the file, or empty when the common program files
  // folder is not available.
  std::string cleanupLogPath() const;
  // 0 when the file was read; -1 without a path, when it cannot be opened,
  // or when it is not a regular file owned by this user (or root) and
  // writable by its owner alone.
  int read();
  // 0 when the file was written (beside it, then renamed over it), else -1.
  int write();

  // Reads and writes this file instead of the machine's (for tests).
  void setPath(const std::string& path) { m_path = path; }

 private:
  void add(int index, const char* text);
  void remove(int index, const char* text);

  std::vector<std::string> m_lists[4];
  bool m_normalised = false;
  std::string m_path;
};
