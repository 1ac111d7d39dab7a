#pragma once
// The folder tree an installation may change on uninstall: the install
// prefix it recorded. Paths are taken only when they lie strictly inside the
// prefix, and are reached from the prefix one component at a time without
// following a link, so a log or backup (or a link planted below the prefix)
// cannot steer a removal or a restore to anything outside it.

#include <optional>
#include <string>
#include <vector>

class ConfinedTree {
 public:
  // An unusable prefix (not absolute, the root, or with "." or ".." parts)
  // takes in nothing: every path is refused. A prefix that does not exist
  // takes in paths that are all missing.
  explicit ConfinedTree(const std::string& prefix);
  ~ConfinedTree();
  ConfinedTree(const ConfinedTree&) = delete;
  ConfinedTree& operator=(const ConfinedTree&) = delete;

  const std::string& prefix() const { return m_prefix; }
  // Whether `path` names something strictly inside the prefix, by its text.
  bool contains(const std::string& path) const;
  // Whether `path` names the prefix itself.
  bool isTop(const std::string& path) const;

  // The directory holding `path`, opened from the prefix without following
  // links, and the path's last component. Closes the directory with itself.
  class Parent {
   public:
    Parent(int directory, std::string leaf) : m_directory(directory), m_leaf(std::move(leaf)) {}
    Parent(Parent&& other) noexcept : m_directory(other.m_directory), m_leaf(std::move(other.m_leaf)) {
      other.m_directory = -1;
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    Parent& operator=(Parent&&) = delete;
    ~Parent();
    int directory() const { return m_directory; }
    const std::string& leaf() const { return m_leaf; }
    // A path to the leaf through the open directory, which the system
    // resolves without walking the original path again.
    std::string throughDescriptor() const;

   private:
    int m_directory;
    std::string m_leaf;
  };
  // Nothing when the path is not inside the prefix or a directory on the way
  // is a link, missing or no directory; errno tells which.
  std::optional<Parent> openParent(const std::string& path) const;

  // 0 when removed, else the errno value (EPERM for a path outside).
  int removeFile(const std::string& path) const;
  // Removes an empty directory inside the prefix, or the prefix itself;
  // as removeFile.
  int removeDirectory(const std::string& path) const;
  // Whether the path exists (a link counts as itself).
  bool exists(const std::string& path) const;
  // Whether the path is a regular file itself, not a link to one.
  bool isPlainFile(const std::string& path) const;
  // Makes the folder `path` inside the prefix (or the prefix itself) and
  // every missing folder on the way, a component at a time from the prefix
  // without following links; `created` counts the folders made. 0, or the
  // errno value with `blocked` naming the component that is a link or no
  // folder (EPERM for a path outside).
  int makeDirectories(const std::string& path, int& created, std::string& blocked) const;

 private:
  // The components of `path` below the prefix; empty when it is not inside.
  std::vector<std::string> below(const std::string& path) const;

  std::string m_prefix;
  bool m_usable = false;
  int m_root = -1;
  int m_rootError = 0;
};
