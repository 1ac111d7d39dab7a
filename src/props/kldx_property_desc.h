#pragma once
// Property descriptions and their registry. Every kind of renderer object
// declares its properties once, in a named group of the registry; objects of
// the kind then build their property lists from that group.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include <rapidjson/fwd.h>

#include "kutils/strings/charstring.h"
#include "kutils/containers/hash_map.h"
#include "kutils/containers/hash_set.h"
#include "kutils/containers/string_pool.h"
#include "kutils/storage/table.h"
#include "props/kldx_property.h"
#include "props/kldx_variant.h"

namespace kldx {

struct PropertyDesc {
  // Flag bits.
  static constexpr uint32_t ReadOnly = 1;     // set by the program; shown, never written back or stored
  static constexpr uint32_t Transient = 2;    // neither stored nor loaded
  static constexpr uint32_t KeepOnReset = 4;  // keeps its value when an object is reset to defaults
  static constexpr uint32_t AlwaysSave = 8;   // stored even when not Modified

  struct EnumItem {
    int32_t value = 0;
    KUtils::CharString label;
    KUtils::CharString name;  // the text written to JSON; may be empty
  };

  // Texts of one display mode of the property.
  struct ModeTexts {
    KUtils::CharString label;
    KUtils::CharString unitSuffix;
    KUtils::CharString helpText;
    bool hasLabel = false;
    bool hasHelp = false;
  };

  using Conversion = std::function<Variant(const Variant&)>;
  using Setter = std::function<void(Property&, const Variant&)>;
  using ChangeHandler = std::function<void(Property&)>;

  PropertyDesc() = default;
  PropertyDesc(const PropertyDesc&) = delete;
  PropertyDesc& operator=(const PropertyDesc&) = delete;

  // Copy the text in; null clears; the field's own text changes nothing.
  PropertyDesc& setLabel(const char* text);
  PropertyDesc& setHelpText(const char* text);
  PropertyDesc& setUnitSuffix(const char* text);

  // Set both ranges, the slider range, or the range values from the UI are
  // clamped to.
  PropertyDesc& setRange(Variant minimum, Variant maximum);
  PropertyDesc& setSoftRange(Variant minimum, Variant maximum);
  PropertyDesc& setHardRange(Variant minimum, Variant maximum);

  // Appends a choice; a null text leaves that string empty.
  void addEnumItem(const char* label, int32_t value, const char* name);
  // Index of the first item with `value`, -1 when none has it.
  int findEnumIndex(int32_t value) const;

  // Appends a file-name pattern such as "*.exr"; null or empty is ignored.
  void addFileFilter(const char* pattern);

  // Sets the texts of display mode `mode` (1 or more), growing the table.
  void setModeTexts(int mode, const char* label, const char* unitSuffix, const char* helpText);
  // The help text and the label shown in display mode `mode`.
  const KUtils::CharString& helpTextForMode(int mode) const;
  const KUtils::CharString& labelForMode(int mode) const;

  // The help text of vector component `component` (1 for the first); 0, and
  // any index without a text of its own, give the description's help text.
  const KUtils::CharString& componentHelpText(int component) const;

  // Quantities: the unit suffix and, where the stored unit differs from the
  // shown one, the two conversions.
  void setQuantity_angleInRadians();
  void setQuantity_angleIn01();
  void setQuantity_fractionShownAsPercent();
  void setQuantity_angleInDegrees();
  void setQuantity_distance();

  // Adds a member named by `key` holding `value` in the JSON form of its
  // type (normally `type`; a value of another type keeps its own form).
  void valueToJSON(rapidjson::Value& object, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator,
                   const Variant& value) const;
  // Reads a value of `type` from JSON, starting from the default; a wrong
  // kind of JSON value leaves the default. False only for Transient
  // descriptions, which leave `out` unchanged.
  bool valueFromJSON(Variant& out, const rapidjson::Value& json) const;

  Variant::Type type = Variant::Type::None;
  KUtils::CharString key;
  KUtils::CharString label;
  KUtils::CharString helpText;
  KUtils::CharString unitSuffix;
  KUtils::CharString unitPrefix;  // shown before the value ("f ", "1/")
  int64_t memberOffset = -1;  // of the property pointer in the owner's access record
  KUtils::Table<EnumItem, -1> enumItems;
  KUtils::Table<KUtils::CharString, -1> fileFilters;
  KUtils::Table<ModeTexts, -1> modeTexts;  // by display mode; entry 0 unused
  KUtils::Table<KUtils::CharString, -1> componentHelpTexts;  // of components 1, 2, ...
  Variant defaultValue;
  uint32_t flags = 0;
  uint32_t stateCategories = 0;
  VariantPair softRange;
  VariantPair hardRange;
  bool wraps = false;
  Variant step;
  int32_t decimals = 0;
  Conversion fromUI;  // UI value to stored value
  Conversion toUI;    // stored value to UI value
  Setter setter;      // when set, stores values from the UI instead of setValue
  ChangeHandler onChanged;
  KUtils::CharString fileButtonText;
  KUtils::CharString fileDialogCaption;
  KUtils::CharString fileDialogFilter;
  KUtils::CharString noFileText;
  bool acceptsDrop = true;
  // Hovering an entry of a path field's recent-files menu applies that path
  // at once; choosing the entry applies it either way.
  bool hoverPreview = true;
  // The value is a length in scene units: the panel appends the scene's
  // length unit.
  bool sceneLength = false;
};

class PropertyDescriptionsManager {
 public:
  // What newProperty copies into each description of a run of declarations.
  struct NewPropertyContext {
    KUtils::PooledStringRef group;
    uint32_t flags = 0;
    uint32_t stateCategories = 0;
  };

  PropertyDescriptionsManager() = default;
  PropertyDescriptionsManager(const PropertyDescriptionsManager&) = delete;
  PropertyDescriptionsManager& operator=(const PropertyDescriptionsManager&) = delete;
  ~PropertyDescriptionsManager() = default;

  KUtils::PooledStringRef newGroup(const char* name);

  // Declares a property of the context's group. Null for a null key or a key
  // the group already has. Without a label, one is made from the key.
  PropertyDesc* newProperty(const NewPropertyContext& context, int64_t memberOffset, const char* key,
                            const Variant& defaultValue, const char* label);

  PropertyDesc* findDescription(const KUtils::PooledStringRef& group, const char* key);

  // Fills `list` with one property per description of the group, in
  // declaration order, and stores each property's address in `record` at its
  // description's member offset. False, list untouched, for a group without
  // descriptions.
  bool createProperties(const KUtils::PooledStringRef& group, PropertyList& list, void* record);

  // The groups of scene object kinds: a changed property of one of them is
  // a change of a scene object.
  void addMovableObjectGroup(const KUtils::PooledStringRef& group) { movableObjectGroups_.insert(group.index()); }
  bool isMovableObjectGroup(const KUtils::PooledStringRef& group) const {
    return movableObjectGroups_.contains(group.index());
  }

  // "baseResolutionWidth" -> "Base resolution width", "enable_gi" -> "Enable gi".
  static KUtils::CharString labelFromKey(const char* key);

 private:
  // A description with the references to its group and key names.
  struct Declaration {
    KUtils::PooledStringRef group;
    KUtils::PooledStringRef key;
    PropertyDesc desc;
  };

  // Descriptions are found by the interned indices of their group and key.
  struct DescriptionKey {
    int64_t group;
    int64_t key;
    bool operator==(const DescriptionKey&) const = default;
  };

  struct GroupHash {
    uint32_t operator()(const KUtils::PooledStringRef& group) const;
  };
  struct SameGroup {
    bool operator()(const KUtils::PooledStringRef& a, const KUtils::PooledStringRef& b) const;
  };

  // The pool of group names and keys; declared first, so that it outlives
  // every reference below.
  KUtils::StringPool pool_;
  KUtils::HashSet<KUtils::PooledStringRef, GroupHash, SameGroup> groupSet_;
  KUtils::HashMap<DescriptionKey, PropertyDesc*> descriptionMap_;
  // Group index to the group's descriptions in declaration order.
  KUtils::HashMap<int32_t, KUtils::Table<PropertyDesc*>> groupLists_;
  std::vector<std::unique_ptr<Declaration>> declarations_;
  std::unordered_set<int32_t> movableObjectGroups_;
};

}  // namespace kldx
