#include "runs/confined_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text_utils.h"

namespace {

// The parts of a path between its separators; empty parts (doubled
// separators) are dropped.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  for (std::string& part : splitText(path, '/'))
    if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

bool isDotPart(const std::string& part) { return part == "." || part == ".."; }

}  // namespace

ConfinedTree::ConfinedTree(const std::string& prefix) : m_prefix(prefix) {
  const std::vector<std::string> parts = components(prefix);
  if (prefix.empty() || prefix[0] != '/' || parts.empty() || std::any_of(parts.begin(), parts.end(), isDotPart)) return;
  m_prefix.clear();
  for (const std::string& part : parts) m_prefix += "/" + part;
  m_usable = true;
  // The prefix itself is trusted: reaching it may follow links. When it is
  // gone, so is everything inside it.
  m_root = ::open(m_prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_root < 0) m_rootError = errno;
}

ConfinedTree::~ConfinedTree() {
  if (m_root >= 0) ::close(m_root);
}

ConfinedTree::Parent::~Parent() {
  if (m_directory >= 0) ::close(m_directory);
}

std::string ConfinedTree::Parent::throughDescriptor() const {
  return "/proc/self/fd/" + std::to_string(m_directory) + "/" + m_leaf;
}

std::vector<std::string> ConfinedTree::below(const std::string& path) const {
  if (!m_usable || path.compare(0, m_prefix.size(), m_prefix) != 0 || path.size() <= m_prefix.size() ||
      path[m_prefix.size()] != '/')
    return {};
  std::vector<std::string> parts = components(path.substr(m_prefix.size()));
  for (const std::string& part : parts)
    if (isDotPart(part)) return {};
  return parts;
}

bool ConfinedTree::contains(const std::string& path) const { return !below(path).empty(); }

bool ConfinedTree::isTop(const std::string& path) const {
  return m_usable && path.compare(0, m_prefix.size(), m_prefix) == 0 &&
         path.find_first_not_of('/', m_prefix.size()) == std::string::npos;
}

std::optional<ConfinedTree::Parent> ConfinedTree::openParent(const std::string& path) const {
  const std::vector<std::string> parts = below(path);
  if (parts.empty() || m_root < 0) {
    errno = parts.empty() ? EPERM : m_rootError;
    return std::nullopt;
  }
  int directory = ::dup(m_root);
  if (directory < 0) return std::nullopt;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(directory, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(directory);
    if (next < 0) {
      errno = error;
      return std::nullopt;
    }
    directory = next;
  }
  return Parent(directory, parts.back());
}

int ConfinedTree::removeFile(const std::string& path) const {
  const std::optional<Parent> parent = openParent(path);
  if (!parent) return errno;
  return ::unlinkat(parent->directory(), parent->leaf().c_str(), 0) == 0 ? 0 : errno;
}

int ConfinedTree::removeDirectory(const std::string& path) const {
  // The prefix's own path is trusted, not the log's text.
  if (isTop(path)) return ::rmdir(m_prefix.c_str()) == 0 ? 0 : errno;
  const std::optional<Parent> parent = openParent(path);
  if (!parent) return errno;
  return ::unlinkat(parent->directory(), parent->leaf().c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool ConfinedTree::exists(const std::string& path) const {
  const std::optional<Parent> parent = openParent(path);
  struct stat st {};
  return parent && ::fstatat(parent->directory(), parent->leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ConfinedTree::isPlainFile(const std::string& path) const {
  const std::optional<Parent> parent = openParent(path);
  struct stat st {};
  return parent && ::fstatat(parent->directory(), parent->leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

int ConfinedTree::makeDirectories(const std::string& path, int& created, std::string& blocked) const {
  created = 0;
  if (m_root < 0) return m_rootError != 0 ? m_rootError : EPERM;
  if (isTop(path)) return 0;
  const std::vector<std::string> parts = below(path);
  if (parts.empty()) return EPERM;
  int directory = ::dup(m_root);
  if (directory < 0) return errno;
  std::string reached = m_prefix;
  for (const std::string& part : parts) {
    reached += "/" + part;
    if (::mkdirat(directory, part.c_str(), 0755) == 0) {
      ++created;
    } else if (errno != EEXIST) {
      const int error = errno;
      ::close(directory);
      blocked = reached;
      return error;
    }
    const int next = ::openat(directory, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(directory);
    if (next < 0) {
      blocked = reached;
      return error;
    }
    directory = next;
  }
  ::close(directory);
  return 0;
}
