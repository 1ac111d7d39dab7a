#pragma once
// Material library documents (.klmat, versions 0 and 1): the XML is read
// into a small tree of plug-in and parameter nodes with text members and
// typed values, which the plug-in conversion turns into renderer plug-ins.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kldx/materials/klmat_document.h"
#include "kutils/errors/error_code.h"

class PStream;

namespace KUtils::KLMatParser {

// Value type codes: base kind (bits 0-2), shape (bits 3-7), arrangement
// (bits 8-9) and the no-data mark.
namespace Type {
inline constexpr uint32_t kFloat = 1;
inline constexpr uint32_t kInteger = 2;
inline constexpr uint32_t kText = 4;
inline constexpr uint32_t kBaseMask = 7;
inline constexpr uint32_t kShapeMask = 0xF8;
inline constexpr uint32_t kSingle = 0x100;
inline constexpr uint32_t kList = 0x200;
inline constexpr uint32_t kArrangementMask = 0x300;
inline constexpr uint32_t kNoData = 0x8000;
}  // namespace Type

// Member bits of the three node kinds.
namespace Member {
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kCategory = 2;
inline constexpr uint32_t kPreview = 4;
inline constexpr uint32_t kRootName = 8;
inline constexpr uint32_t kDocumentPath = 16;
inline constexpr uint32_t kRootMask = 31;
inline constexpr uint32_t kInstanceName = 32;
inline constexpr uint32_t kPluginType = 64;
inline constexpr uint32_t kPluginClass = 128;
inline constexpr uint32_t kPluginVersion = 256;
inline constexpr uint32_t kPluginMask = 480;
inline constexpr uint32_t kParamName = 512;
inline constexpr uint32_t kParamType = 1024;
inline constexpr uint32_t kUserData = 2048;
inline constexpr uint32_t kFilePath = 4096;
inline constexpr uint32_t kParamMask = 7680;
}  // namespace Member

// The code of a type word ("float", "acolor", "componentTransform" ...),
// without the arrangement bits; 0 for a word that names no type.
uint32_t typeCode(const std::string& word);

class DataContainer {
 public:
  class Node {
   public:
    explicit Node(uint32_t mask) : mask_(mask) {}
    // Null for an unset member or a bit that is not the node's.
    const char* getMember(uint32_t bit) const;
    // A null text clears the member; false for a bit that is not the node's.
    bool setMember(uint32_t bit, const char* text);
    uint32_t mask() const { return mask_; }

   private:
    std::array<std::optional<std::string>, 5> slots_;
    uint32_t mask_;
  };
  struct Value {
    uint32_t type = 0;
    int32_t items = 0;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
  };

  DataContainer() { reset(); }
  virtual ~DataContainer() = default;
  DataContainer(const DataContainer&) = delete;
  DataContainer& operator=(const DataContainer&) = delete;

  // Only the root node (id 0) with its name member "klmat".
  void reset();
  Node* findNode(int32_t id);
  const Node* findNode(int32_t id) const;
  // Ids run 1, 2, 3 ... over plug-in and parameter nodes alike.
  int32_t addPluginNode();
  // 0 when `parent` is not a plug-in node.
  int32_t addChildNode(int32_t parent);
  // A parameter node with its value; false for any other id.
  bool removeNode(int32_t id);
  // The value of `texts` read as type `type` (items of the shape's
  // components, `count` items for a list); false when a text does not read
  // as the type, which stores the value without data.
  bool setValue(int32_t id, uint32_t type, const std::vector<const char*>& texts, int32_t count);
  // Raw floats of `count` items.
  bool setFloats(int32_t id, uint32_t type, std::vector<float> floats, int32_t count);
  // Without the no-data bit; 0 without a value.
  uint32_t getValueType(int32_t id) const;
  const Value* value(int32_t id) const;
  // In id order.
  std::vector<int32_t> pluginNodes() const;
  std::vector<int32_t> children(int32_t id) const;
  // A text parameter's texts, those not absolute joined to the folder of the
  // root's document path; false without a text value.
  bool getFilePaths(int32_t id, std::vector<std::string>& paths) const;

 private:
  Value* prepare(int32_t id, uint32_t& type, int32_t count);

  std::map<int32_t, Node> nodes_;
  std::map<int32_t, std::vector<int32_t>> children_;
  std::map<int32_t, int32_t> parents_;
  std::map<int32_t, Value> values_;
  int32_t lastId_ = 0;
};

// Reads the document into `container` (reset by its owner). Component
// transforms stay as their twelve raw numbers when `rawComponents` points at
// a non-zero value.
KUtils::ErrorCode parseXML(PStream& stream, DataContainer& container, const int32_t* rawComponents);

}  // namespace KUtils::KLMatParser

namespace kldx {

// The program's material-file reader: the document's plug-ins in id order,
// their parameters in document order.
class KLMatFileParser final : public KLMatParsing {
 public:
  KUtils::ErrorCode parseXML(const std::string& text, const std::string& documentPath,
                             KLMatDocument& document) override;
};

// The reader scenes use when no other is installed.
KLMatParsing& defaultKLMatParser();

}  // namespace kldx
