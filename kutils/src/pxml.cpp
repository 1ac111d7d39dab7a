// The XML document: its node records, lookups, editing and writing.
#include "kutils/pxml.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kutils/file_utils.h"
#include "kutils/pfile_stream.h"
#include "pxml_text.h"

using KUtils::ErrorCode;
namespace XmlText = KUtils::XmlText;

namespace {

// The segments of a '/'-separated path; one leading '/' is ignored.
std::vector<std::string_view> splitPath(const char* path) {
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

std::unique_ptr<char[]> copyOrNull(const char* text) { return text ? XmlText::copy(text) : nullptr; }

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

const char* PXMLStringPool::copy(std::string_view text) {
  const size_t size = text.size() + 1;
  char* space = nullptr;
  if (size > kBlockSize) {
    // A block of its own; the current block stays current.
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    space = m_blocks.back().get();
  } else {
    if (size >= m_unused) {
      m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
      m_current = m_blocks.back().get();
      m_unused = kBlockSize;
    }
    space = m_current;
    m_current += size;
    m_unused -= size;
  }
  std::memcpy(space, text.data(), text.size());
  space[text.size()] = '\0';
  return space;
}

PXMLAttributeList::PXMLAttributeList(const PXMLAttributeList& other) { *this = other; }

PXMLAttributeList& PXMLAttributeList::operator=(const PXMLAttributeList& other) {
  if (this == &other) return *this;
  PXMLAttributeList copy;
  for (const PXMLAttribute& attribute : other.m_entries) copy.append(attribute.name, attribute.value);
  m_entries = std::move(copy.m_entries);
  m_pool = std::move(copy.m_pool);
  return *this;
}

int32_t PXMLAttributeList::findLast(const char* name) const {
  for (int32_t i = count() - 1; i >= 0; --i) {
    if (XmlText::equalsIgnoringCase(m_entries[i].name, name)) return i;
  }
  return -1;
}

void PXMLAttributeList::append(std::string_view name, const char* value) {
  m_entries.append({m_pool.copy(name), value ? m_pool.copy(value) : nullptr});
}

void PXMLAttributeList::setValue(int32_t i, const char* value) {
  m_entries[i].value = value ? m_pool.copy(value) : nullptr;
}

PXMLNode::PXMLNode(const PXMLNode& other) { *this = other; }

PXMLNode& PXMLNode::operator=(const PXMLNode& other) {
  if (this == &other) return *this;
  m_attributes = other.m_attributes ? std::make_unique<PXMLAttributeList>(*other.m_attributes) : nullptr;
  m_text = copyOrNull(other.m_text.get());
  m_name = copyOrNull(other.m_name.get());
  m_index = other.m_index;
  m_parent = other.m_parent;
  m_textLength = other.m_textLength;
  return *this;
}

PXML::~PXML() = default;

const char* PXML::nameOf(int32_t index) const {
  const char* name = isNode(index) ? m_nodes[index].getName() : nullptr;
  return name ? name : "";
}

int32_t PXML::findChild(int32_t parent, std::string_view name, int32_t first) const {
  for (int32_t i = std::max(first, 0); i < m_nodes.count(); ++i) {
    const PXMLNode& node = m_nodes[i];
    if (node.m_parent == parent && node.m_name && name == node.m_name.get()) return i;
  }
  return -1;
}

int32_t PXML::appendNode(std::string_view name, int32_t parent) {
  const int32_t index = m_nodes.count();
  m_nodes.setCount(index + 1);
  PXMLNode& node = m_nodes[index];
  node = PXMLNode();
  node.m_attributes = std::make_unique<PXMLAttributeList>();
  node.m_name = XmlText::copy(name);
  node.m_index = index;
  node.m_parent = parent;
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
    const int32_t code = err.getErrorCode(0);
    ErrorCode::wrap(result, err, "PXML::ParseFileStrict", code, "Failed parsing XML file: %s", fileName);
  }
  return result;
}

int32_t PXML::findNext(int32_t parent, const char* name, int32_t after) const {
  return name ? findChild(parent, name, after + 1) : -1;
}

int32_t PXML::findNextByName(const char* name, int32_t after) const {
  if (!name) return -1;
  for (int32_t i = std::max(after + 1, 0); i < m_nodes.count(); ++i) {
    if (m_nodes[i].m_name && std::strcmp(m_nodes[i].m_name.get(), name) == 0) return i;
  }
  return -1;
}

int32_t PXML::getChildren(int32_t parent, KUtils::Table<int32_t>& children) const {
  for (int32_t i = 0; i < m_nodes.count(); ++i) {
    if (m_nodes[i].m_parent == parent) children.append(i);
  }
  return 0;
}

int32_t PXML::findPath(const char* path, int32_t after, KUtils::Table<int32_t>* matched) const {
  if (after >= m_nodes.count()) return -1;
  int32_t current = after < 0 ? -1 : m_nodes[after].m_parent;
  for (const std::string_view segment : splitPath(path)) {
    current = findChild(current, segment, after + 1);
    if (current < 0) return -1;
    if (matched) matched->append(current);
  }
  return current;
}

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
  const PXMLAttributeList* attributes = m_nodes[index].getAttributes();
  if (!attributes) return nullptr;
  const int32_t i = attributes->findLast(name);
  return i < 0 ? nullptr : (*attributes)[i].value;
}

int32_t PXML::setAttribute(int32_t index, const char* name, const char* value) {
  if (!isNode(index) || !name) return -1;
  std::unique_ptr<PXMLAttributeList>& attributes = m_nodes[index].m_attributes;
  if (!attributes) attributes = std::make_unique<PXMLAttributeList>();
  const int32_t i = attributes->findLast(name);
  if (i < 0) {
    attributes->append(name, value);
  } else {
    attributes->setValue(i, value);
  }
  return 0;
}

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
      if (last) m_nodes[found].m_text = copyOrNull(text);
      current = found;
      continue;
    }
    current = appendNode(segments[k], current);
    PXMLNode& node = m_nodes[current];
    if (!last) {
      node.m_text = XmlText::copy("");
    } else if (text) {
      node.m_text = XmlText::copy(text);
      node.m_textLength = static_cast<int32_t>(std::strlen(text));
    }
  }
  return current;
}

int32_t PXML::saveFile(const char* path) const {
  if (!path) return -1;
  std::unique_ptr<FILE, FileCloser> file(KUtils::fopenUtf8(path, "w"));
  if (!file) return -1;
  for (int32_t i = 0; i < m_nodes.count(); ++i) {
    if (m_nodes[i].m_parent == -1 && writeNode(i, file.get(), 0) != 0) return 1;
  }
  // Buffered output reaches the file, and shows its errors, only on closing.
  return std::fclose(file.release()) == 0 ? 0 : 1;
}

int32_t PXML::writeNode(int32_t index, FILE* file, int32_t depth) const {
  if (!isNode(index)) return 1;
  const PXMLNode& node = m_nodes[index];
  std::string out(static_cast<size_t>(std::max(depth, 0)), ' ');
  out += '<';
  out += nameOf(index);
  if (node.m_attributes) {
    for (const PXMLAttribute& attribute : node.m_attributes->m_entries) {
      out += ' ';
      out += attribute.name;
      out += "=\"";
      out += XmlText::escape(attribute.value ? attribute.value : "");
      out += '"';
    }
  }
  out += '>';
  const std::string closing = std::string("</") + nameOf(index) + ">\n";
  const int32_t firstChild = [&] {
    for (int32_t i = 0; i < m_nodes.count(); ++i) {
      if (m_nodes[i].m_parent == index) return i;
    }
    return -1;
  }();
  if (firstChild < 0) {
    if (node.m_text) out += XmlText::escape(node.m_text.get());
    out += closing;
    return std::fputs(out.c_str(), file) < 0 ? 1 : 0;
  }
  out += '\n';
  if (std::fputs(out.c_str(), file) < 0) return 1;
  for (int32_t i = firstChild; i < m_nodes.count(); ++i) {
    if (m_nodes[i].m_parent == index && writeNode(i, file, depth + 1) != 0) return 1;
  }
  const std::string indent(static_cast<size_t>(std::max(depth, 0)), ' ');
  return std::fputs((indent + closing).c_str(), file) < 0 ? 1 : 0;
}
