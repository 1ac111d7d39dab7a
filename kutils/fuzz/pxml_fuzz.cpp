// Fuzz target of the strict XML reader. The first byte chooses the
// strictness flags, the rest is the document. Every parsed document is also
// searched, edited and written out, so the code that walks the node table
// sees what the reader leaves behind, failed parses included.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kutils/streams/pbuf_stream.h"
#include "kutils/documents/pxml.h"

namespace {

void exercise(PXML& xml, FILE* sink) {
  const int32_t count = xml.getNodeCount();
  KUtils::Table<int32_t> children;
  for (int32_t i = 0; i < count; ++i) {
    const PXMLNode& node = xml.getNode(i);
    const char* name = node.getName();
    if (name) {
      xml.findNext(node.getParent(), name, i);
      xml.findNextByName(name, i - 1);
      xml.findPath(name, i - 1, &children);
      xml.findChildPath(node.getParent(), name);
    }
    xml.getChildren(i, children);
    if (const PXMLAttributeList* attributes = node.getAttributes()) {
      for (int32_t a = 0; a < attributes->count(); ++a) xml.getAttribute(i, (*attributes)[a].name);
    }
  }
  if (count > 0) {
    xml.setAttribute(0, "fuzz", "&<>\"'");
    xml.addPath(0, "x/y", "text", 1);
  }
  for (int32_t i = 0; i < xml.getNodeCount(); ++i) {
    if (xml.getNode(i).getParent() == -1) xml.writeNode(i, sink, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static FILE* const sink = std::fopen("/dev/null", "w");
  const int32_t flags = data[0] & PXML::FlagsStrict;
  std::vector<uint8_t> document(data + 1, data + size);

  PXML xml;
  PBufStream stream;
  stream.setBuffer(document.data(), static_cast<int32_t>(document.size()));
  xml.ParseStreamStrict(stream, flags);
  // A second copy inserted below the first element.
  if (xml.getNodeCount() > 0) {
    stream.setBuffer(document.data(), static_cast<int32_t>(document.size()));
    stream.Seek(0);
    xml.ParseAndInsertStreamStrict(stream, 0, flags);
  }
  exercise(xml, sink);
  return 0;
}
