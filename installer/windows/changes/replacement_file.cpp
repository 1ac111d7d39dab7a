#include "changes/replacement_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

ReplacementFile::ReplacementFile(std::string target, mode_t mode)
    : m_target(std::move(target)), m_temp(m_target + ".XXXXXX") {
  m_fd = mkstemp(m_temp.data());
  if (m_fd >= 0 && fchmod(m_fd, mode) != 0) m_ok = false;
}

ReplacementFile::~ReplacementFile() {
  if (m_fd >= 0) close(m_fd);
  if (!m_temp.empty()) unlink(m_temp.c_str());
}

bool ReplacementFile::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (m_ok && m_fd >= 0 && size > 0) {
    const ssize_t n = ::write(m_fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) m_ok = false;
    else {
      bytes += n;
      size -= size_t(n);
    }
  }
  return m_ok && m_fd >= 0;
}

bool ReplacementFile::commit() {
  if (m_fd < 0) return false;
  const bool closed = close(m_fd) == 0;
  m_fd = -1;
  if (!m_ok || !closed || std::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
  m_temp.clear();
  return true;
}

bool ReplacementFile::replaceWith(const std::string& target, const std::string& text, mode_t mode) {
  ReplacementFile file(target, mode);
  return file.write(text.data(), text.size()) && file.commit();
}
