#pragma once
// A small XML document: a flat table of element nodes in the order of their
// opening tags, each knowing its parent's index, with its name, attributes and
// text. It is filled by a single-pass reader whose strictness is chosen per
// call. The reader knows elements, quoted attributes, comments, processing
// instructions and the five predefined entities; there are no namespaces,
// CDATA sections, character references or document types.
//
// Lookups speak in node indices; -1 means no node, or the top level.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/streams/pstream.h"
#include "kutils/storage/table.h"

struct PXMLAttribute {
  const char* name = nullptr;
  const char* value = nullptr;  // null once cleared by PXML::setAttribute
};

// String space of one document: names, texts and attribute texts are handed
// out from large blocks filled front to back, so that they cost no
// allocation each. They live as long as the document.
class PXMLStringPool {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;

  // Room for `size` bytes, aligned for any scalar.
  char* allocate(size_t size);
  // A NUL-terminated copy of `text`.
  const char* copy(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> m_blocks;
  char* m_current = nullptr;
  size_t m_unused = 0;
};

// The attributes of one element, in document order; their texts live in the
// document's string pool.
class PXMLAttributeList {
 public:
  int32_t count() const { return m_count; }
  const PXMLAttribute& operator[](int32_t i) const { return m_entries[i]; }

 private:
  friend class PXML;

  // Index of the last attribute named `name`, ignoring ASCII case; -1 if none.
  int32_t findLast(const char* name) const;

  // In the document's string pool too, so an element costs no allocation.
  PXMLAttribute* m_entries = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};

// An element of a document; its texts belong to the document, so a node is
// only ever used in place (getNode) and cannot be copied.
class PXMLNode {
 public:
  PXMLNode() = default;
  PXMLNode(const PXMLNode&) = delete;
  PXMLNode& operator=(const PXMLNode&) = delete;
  PXMLNode(PXMLNode&&) noexcept = default;
  PXMLNode& operator=(PXMLNode&&) noexcept = default;

  // The element's attributes (an empty list when it has none).
  const PXMLAttributeList* getAttributes() const { return &m_attributes; }
  // The decoded text; null when the element has child elements or was never
  // closed. An element written in the self-closing form has the empty text.
  const char* getText() const { return m_text; }
  const char* getName() const { return m_name; }
  int32_t getIndex() const { return m_index; }
  int32_t getParent() const { return m_parent; }
  // Characters in the decoded text; 1 for the self-closing form.
  int32_t getTextLength() const { return m_textLength; }

 private:
  friend class PXML;

  PXMLAttributeList m_attributes;
  const char* m_text = nullptr;
  const char* m_name = nullptr;
  int32_t m_index = -1;
  int32_t m_parent = -1;
  int32_t m_textLength = 0;
};

class PXML {
 public:
  // Strictness flags of the parse operations.
  static constexpr int32_t FlagNoOpeningInTag = 1;      // a '<' inside a tag is an error
  static constexpr int32_t FlagMatchClosingTag = 2;     // a closing tag repeats the name it closes
  static constexpr int32_t FlagNoEndInTag = 4;          // input ending inside a tag is an error
  static constexpr int32_t FlagSingleRoot = 8;          // one element at the top level
  static constexpr int32_t FlagRootClosed = 16;         // input ending before the root is closed is an error
  static constexpr int32_t FlagCheckTagNames = 32;      // tag names hold no invalid characters
  static constexpr int32_t FlagCheckAttributeNames = 64;  // attribute names hold no invalid characters
  static constexpr int32_t FlagsStrict = 127;

  PXML() = default;
  PXML(const PXML&) = delete;
  PXML& operator=(const PXML&) = delete;
  virtual ~PXML();

  // Parses the file `fileName` (UTF-8) at the top level.
  KUtils::ErrorCode ParseFileStrict(const char* fileName, int32_t flags);
  KUtils::ErrorCode ParseStreamStrict(PStream& stream, int32_t flags);
  // Reads the whole stream (opening it when needed, closing it afterwards)
  // and appends its elements; top-level elements get `parent` (-1: none). A
  // failed parse leaves the nodes appended before the failure.
  KUtils::ErrorCode ParseAndInsertStreamStrict(PStream& stream, int32_t parent, int32_t flags);

  int32_t getNodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
  // `index` must be below getNodeCount().
  const PXMLNode& getNode(int32_t index) const { return m_nodes[static_cast<size_t>(index)]; }

  // The first node after `after` (-1: from the start) with that parent and name.
  int32_t findNext(int32_t parent, const char* name, int32_t after) const;
  // The first node after `after` with that name, at any depth.
  int32_t findNextByName(const char* name, int32_t after) const;
  // Appends the indices of the children of `parent`, in index order. Returns 0.
  int32_t getChildren(int32_t parent, KUtils::Table<int32_t>& children) const;
  // Follows the '/'-separated element names of `path` (one leading '/' is
  // ignored) from the parent of node `after` (the top level when after < 0),
  // considering nodes after `after` only. Each matched index is appended to
  // `matched` when given. Returns the node of the last name, -1 when a name
  // has no match.
  int32_t findPath(const char* path, int32_t after, KUtils::Table<int32_t>* matched) const;
  // The same walk from `parent`, over all nodes.
  int32_t findChildPath(int32_t parent, const char* path) const;
  // The value of the last attribute of node `index` named `name`, ignoring
  // ASCII case; null when there is none or the index is bad.
  const char* getAttribute(int32_t index, const char* name) const;

  // Sets (null clears) the value of the last attribute named `name` (ignoring
  // case), or appends one. -1 for a bad index, else 0.
  int32_t setAttribute(int32_t index, const char* name, const char* value);
  // Walks `path` from `parent`, creating the elements that are missing. The
  // last element gets a copy of `text`; with `append` set a further element
  // of that name is always appended. Returns the last element's index.
  int32_t addPath(int32_t parent, const char* path, const char* text, int32_t append);
  // Writes every top-level element. -1 when the file cannot be opened, 1 on
  // a write failure, 0 on success.
  int32_t saveFile(const char* path) const;
  // Writes node `index` and its children, indented by `depth` spaces. Returns
  // 0 on success, 1 on a write failure or a bad index.
  int32_t writeNode(int32_t index, FILE* file, int32_t depth) const;

 private:
  class Parser;

  bool isNode(int32_t index) const { return index >= 0 && index < getNodeCount(); }
  PXMLNode& node(int32_t index) { return m_nodes[static_cast<size_t>(index)]; }
  // Adds an attribute whose texts are already in the pool; a full list moves
  // to pool space twice its size.
  void appendAttribute(PXMLAttributeList& list, const PXMLAttribute& attribute);
  const char* nameOf(int32_t index) const;
  // The first node from `first` on with that parent and name.
  int32_t findChild(int32_t parent, std::string_view name, int32_t first) const;
  int32_t appendNode(std::string_view name, int32_t parent);
  // The children of every node (index + 1; slot 0 holds the top level).
  std::vector<std::vector<int32_t>> childLists() const;
  int32_t writeNode(int32_t index, FILE* file, int32_t depth, const std::vector<std::vector<int32_t>>& children) const;

  std::vector<PXMLNode> m_nodes;
  PXMLStringPool m_strings;
};
