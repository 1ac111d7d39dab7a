// The XML document: its node records, lookups, editing and writing.
#include "kutils/documents/pxml.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "kutils/files/file_utils.h"
#include "kutils/streams/pfile_stream.h"
#include "pxml_text.h"

using KUtils::ErrorCode;
namespace XmlText = KUtils::XmlText;

namespace {

// The segments of a '/'-separated path; one leading '/' is ignored.
std::vector<std::string_view> splitPath(const char* path) {
  // A null path acts like an empty one and yields a single empty segment, so the result is never
  // empty. "/a/b" gives "a" and "b"; "a//b" keeps an empty segment in the middle.
  std::string_view rest = path ? path : "";
  if (rest.starts_with('/')) rest.remove_prefix(1);
  std::vector<std::string_view> segments;
  for (;;) {
    const size_t slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    rest.remove_prefix(slash + 1);
  }
}

// Lets a unique_ptr close the file on early returns; the result of fclose is lost on that route.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// Hands out raw, uninitialised space from the current block by moving a pointer forward. Pieces
// are not freed one by one, so a replaced text or array keeps its space while its block lives.
char* PXMLStringPool::allocate(size_t size) {
  // Every piece starts aligned, so attribute records can live here too.
  size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  if (size > kBlockSize / 4) {
    // A large text gets a block of its own; the current block stays current.
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    return m_blocks.back().get();
  }
  // The rest of the old block is given up. It is smaller than the request, so less than a quarter
  // of a block is lost.
  if (size > m_unused) {
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    m_current = m_blocks.back().get();
    m_unused = kBlockSize;
  }
  char* const space = m_current;
  m_current += size;
  m_unused -= size;
  return space;
}

// The copy is NUL-terminated, so a view into a larger buffer can be stored as a C string.
const char* PXMLStringPool::copy(std::string_view text) {
  char* const space = allocate(text.size() + 1);
  std::memcpy(space, text.data(), text.size());
  space[text.size()] = '\0';
  return space;
}

// A full list moves to a new array from the pool with capacity 4, then 8, 16 and so on; pointers
// to the old entries no longer show later changes.
void PXML::appendAttribute(PXMLAttributeList& list, const PXMLAttribute& attribute) {
  if (list.m_count == list.m_capacity) {
    const int32_t capacity = std::max(4, 2 * list.m_capacity);
    auto* entries = reinterpret_cast<PXMLAttribute*>(
        m_strings.allocate(sizeof(PXMLAttribute) * static_cast<size_t>(capacity)));
    // Pool space is raw bytes, so the records must be constructed before they are assigned to.
    std::uninitialized_default_construct_n(entries, capacity);
    std::copy_n(list.m_entries, list.m_count, entries);
    list.m_entries = entries;
    list.m_capacity = capacity;
  }
  list.m_entries[list.m_count++] = attribute;
}

int32_t PXMLAttributeList::findLast(const char* name) const {
  // Searching backwards makes the last of several attributes with the same name win; the reader
  // appends repeated names without merging them.
  for (int32_t i = count() - 1; i >= 0; --i) {
    if (XmlText::equalsIgnoringCase((*this)[i].name, name)) return i;
  }
  return -1;
}

PXML::~PXML() = default;

// Falls back to an empty string, so that messages and output can use the result without a null
// check.
const char* PXML::nameOf(int32_t index) const {
  const char* name = isNode(index) ? m_nodes[index].getName() : nullptr;
  return name ? name : "";
}

// Scans the node table upwards from `first`, so among equal names the lowest index wins. The name
// comparison is exact, including case, unlike the one for attributes.
int32_t PXML::findChild(int32_t parent, std::string_view name, int32_t first) const {
  for (int32_t i = std::max(first, 0); i < getNodeCount(); ++i) {
    const PXMLNode& candidate = getNode(i);
    if (candidate.m_parent == parent && candidate.m_name && name == candidate.m_name) return i;
  }
  return -1;
}

// The index is the table position, which is what parent links refer to, so nodes must not be
// reordered.
int32_t PXML::appendNode(std::string_view name, int32_t parent) {
  const int32_t index = getNodeCount();
  PXMLNode& added = m_nodes.emplace_back();
  added.m_name = m_strings.copy(name);
  added.m_index = index;
  added.m_parent = parent;
  return index;
}

ErrorCode PXML::ParseFileStrict(const char* fileName, int32_t flags) {
  if (!fileName || !*fileName) return ErrorCode("PXML::ParseFileStrict", -1, "Empty file name");
  PFileStream stream;
  ErrorCode err = stream.open(fileName, PFileStream::GenericRead, PFileStream::ShareRead, 0);
  ErrorCode result;
  if (err) {
    ErrorCode::wrap(result, err, "PXML::ParseFileStrict", -1, "Could not open file %s for parsing.", fileName);
    return result;
  }
  err = ParseStreamStrict(stream, flags);
  if (err) {
    // The outer error repeats the parser's own code, so callers can still tell failures apart by
    // the code.
    const int32_t code = err.getErrorCode(0);
    ErrorCode::wrap(result, err, "PXML::ParseFileStrict", code, "Failed parsing XML file: %s", fileName);
  }
  return result;
}

// Passing the last result back as `after` walks through all children of that name; -1 starts from
// the beginning.
int32_t PXML::findNext(int32_t parent, const char* name, int32_t after) const {
  return name ? findChild(parent, name, after + 1) : -1;
}

int32_t PXML::findNextByName(const char* name, int32_t after) const {
  if (!name) return -1;
  for (int32_t i = std::max(after + 1, 0); i < getNodeCount(); ++i) {
    if (getNode(i).m_name && std::strcmp(getNode(i).m_name, name) == 0) return i;
  }
  return -1;
}

// Appends to `children` without clearing what it already holds; grandchildren are not included.
int32_t PXML::getChildren(int32_t parent, KUtils::Table<int32_t>& children) const {
  for (int32_t i = 0; i < getNodeCount(); ++i) {
    if (getNode(i).m_parent == parent) children.append(i);
  }
  return 0;
}

// With `after` at -1 the path starts at the top level. Otherwise its first segment is looked up
// among the later siblings of `after`, and each further segment also only at indices above
// `after`. If a segment is missing, `matched` still holds the nodes found before it.
int32_t PXML::findPath(const char* path, int32_t after, KUtils::Table<int32_t>* matched) const {
  if (after >= getNodeCount()) return -1;
  int32_t current = after < 0 ? -1 : getNode(after).m_parent;
  for (const std::string_view segment : splitPath(path)) {
    current = findChild(current, segment, after + 1);
    if (current < 0) return -1;
    if (matched) matched->append(current);
  }
  return current;
}

// Each segment follows the first child of that name only. With two "a" children, "a/b" fails if
// just the second one has a "b".
int32_t PXML::findChildPath(int32_t parent, const char* path) const {
  int32_t current = parent;
  for (const std::string_view segment : splitPath(path)) {
    current = findChild(current, segment, 0);
    if (current < 0) return -1;
  }
  return current;
}

const char* PXML::getAttribute(int32_t index, const char* name) const {
  if (!isNode(index) || !name) return nullptr;
  const PXMLAttributeList& attributes = getNode(index).m_attributes;
  const int32_t i = attributes.findLast(name);
  return i < 0 ? nullptr : attributes[i].value;
}

int32_t PXML::setAttribute(int32_t index, const char* name, const char* value) {
  if (!isNode(index) || !name) return -1;
  PXMLAttributeList& attributes = node(index).m_attributes;
  // A null value is kept as null, so getAttribute returns null for it just as for a missing
  // attribute; saving writes it as an empty value.
  const char* const copied = value ? m_strings.copy(value) : nullptr;
  const int32_t i = attributes.findLast(name);
  if (i < 0) {
    appendAttribute(attributes, {m_strings.copy(name), copied});
  } else {
    attributes.m_entries[i].value = copied;
  }
  return 0;
}

// Walks the path, reusing the first matching child at each step and creating what is missing. With
// `append` set, the last segment always becomes a new node: adding "a/b" twice gives one "a" with
// two "b" children. Returns the index of the last node.
int32_t PXML::addPath(int32_t parent, const char* path, const char* text, int32_t append) {
  // A parent that is no node could become the parent of itself.
  if (parent != -1 && !isNode(parent)) return -1;
  const std::vector<std::string_view> segments = splitPath(path);
  int32_t current = parent;
  for (size_t k = 0; k < segments.size(); ++k) {
    const bool last = k + 1 == segments.size();
    const int32_t found = last && append ? -1 : findChild(current, segments[k], 0);
    if (found >= 0) {
      // An existing last element gets the new text; its length stays.
      if (last) node(found).m_text = text ? m_strings.copy(text) : nullptr;
      current = found;
      continue;
    }
    current = appendNode(segments[k], current);
    // Fetched after appendNode, since growing the node table may move the records.
    PXMLNode& added = node(current);
    if (!last) {
      added.m_text = m_strings.copy("");
    } else if (text) {
      added.m_text = m_strings.copy(text);
      added.m_textLength = static_cast<int32_t>(std::strlen(text));
    }
  }
  return current;
}

// Returns -1 when there is no path or the file cannot be opened, and 1 when writing or closing
// fails. Opening with "w" empties an existing file first, so a failed write can leave it
// incomplete.
int32_t PXML::saveFile(const char* path) const {
  if (!path) return -1;
  std::unique_ptr<FILE, FileCloser> file(KUtils::fopenUtf8(path, "w"));
  if (!file) return -1;
  // Built once for the whole document, so that writing a node does not search the full table for
  // its children.
  const std::vector<std::vector<int32_t>> children = childLists();
  for (const int32_t top : children[0]) {
    if (writeNode(top, file.get(), 0, children) != 0) return 1;
  }
  // Buffered output reaches the file, and shows its errors, only on closing.
  return std::fclose(file.release()) == 0 ? 0 : 1;
}

// Slot p + 1 holds the children of node p in index order, and slot 0 the top-level nodes. A root 0
// with children 1 and 2 gives {0}, {1, 2}, {}, {}.
std::vector<std::vector<int32_t>> PXML::childLists() const {
  std::vector<std::vector<int32_t>> children(m_nodes.size() + 1);
  for (int32_t i = 0; i < getNodeCount(); ++i) {
    const int32_t parent = getNode(i).m_parent;
    // A parent outside the table (never made by the reader) lists nowhere.
    if (parent >= -1 && parent < getNodeCount()) children[static_cast<size_t>(parent + 1)].push_back(i);
  }
  return children;
}

// Writes a single subtree; it builds the child lists itself, while the recursion below reuses
// them.
int32_t PXML::writeNode(int32_t index, FILE* file, int32_t depth) const {
  if (!isNode(index)) return 1;
  return writeNode(index, file, depth, childLists());
}

// Writes a node and its subtree, indented by one space per level. An element without children goes
// on one line, even an empty one, as <a></a>; one with children puts its closing tag on a line of
// its own.
int32_t PXML::writeNode(int32_t index, FILE* file, int32_t depth,
                        const std::vector<std::vector<int32_t>>& children) const {
  const PXMLNode& written = getNode(index);
  std::string out(static_cast<size_t>(std::max(depth, 0)), ' ');
  out += '<';
  out += nameOf(index);
  for (int32_t i = 0; i < written.m_attributes.count(); ++i) {
    const PXMLAttribute& attribute = written.m_attributes[i];
    out += ' ';
    out += attribute.name;
    out += "=\"";
    out += XmlText::escape(attribute.value ? attribute.value : "");
    out += '"';
  }
  out += '>';
  const std::string closing = std::string("</") + nameOf(index) + ">\n";
  const std::vector<int32_t>& own = children[static_cast<size_t>(index + 1)];
  // Text is written only for an element without children; a text set on a parent node does not
  // reach the output.
  if (own.empty()) {
    if (written.m_text) out += XmlText::escape(written.m_text);
    out += closing;
    return std::fputs(out.c_str(), file) < 0 ? 1 : 0;
  }
  out += '\n';
  if (std::fputs(out.c_str(), file) < 0) return 1;
  for (const int32_t child : own) {
    if (writeNode(child, file, depth + 1, children) != 0) return 1;
  }
  const std::string indent(static_cast<size_t>(std::max(depth, 0)), ' ');
  return std::fputs((indent + closing).c_str(), file) < 0 ? 1 : 0;
}
