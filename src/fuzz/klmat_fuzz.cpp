// Fuzz target of the material library reader. The first byte's low bit asks
// for raw component transforms; the rest is the document. Whatever it
// reads, the container keeps its promises: plug-in ids rise, every
// parameter hangs under a plug-in, and a value with data holds exactly its
// items' numbers or texts.
#include <cstdint>
#include <string>
#include <vector>

#include "assets/klmat_parser.h"
#include "kutils/streams/pbuf_stream.h"

namespace {

namespace KLM = KUtils::KLMatParser;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

size_t components(uint32_t type) {
  switch (type & KLM::Type::kShapeMask) {
    case 8: return 1;
    case 16: return 3;
    case 32: return 4;
    case 64: return 9;
    case 128: return 12;
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t raw = data[0] & 1;
  std::vector<char> bytes(data + 1, data + size);
  PBufStream stream;
  stream.setBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  KLM::DataContainer container;
  (void)KLM::parseXML(stream, container, &raw);
  int32_t previous = 0;
  for (const int32_t plugin : container.pluginNodes()) {
    check(plugin > previous);
    previous = plugin;
    for (const int32_t child : container.children(plugin)) {
      check(child > plugin);
      const KLM::DataContainer::Value* value = container.value(child);
      if (!value || (value->type & KLM::Type::kNoData)) continue;
      const size_t items = static_cast<size_t>(value->items);
      switch (value->type & KLM::Type::kBaseMask) {
        case KLM::Type::kFloat: {
          // Component transforms keep twelve numbers an item.
          const size_t n = value->floats.size();
          check(n == items * components(value->type) || n == items * 12);
          break;
        }
        case KLM::Type::kInteger:
          check(value->ints.size() == items);
          break;
        case KLM::Type::kText:
          check(value->texts.size() == items);
          break;
        default:
          check(false);
      }
    }
  }
  kldx::KLMatDocument document;
  (void)kldx::KLMatFileParser().parseXML(std::string(bytes.begin(), bytes.end()), "/lib/a.klmat", document);
  return 0;
}
