/*
 * Fills in property descriptions and runs the registry that owns them. newProperty sets up a
 * heap-allocated description from the default value and enters its address both in a map keyed by
 * group and key index and in the group's ordered list. The angle setters pick conversions from the
 * description's type, so they must run after it is set, as it is on what newProperty returns.
 * createProperties later walks a group's list and builds one Property per description for an
 * object's list.
 */
#include "props/kldx_property_desc.h"

#include <limits>
#include <numbers>
#include <string>

namespace kldx {

namespace {

constexpr const char* kDegreeSuffix = " \xC2\xB0";  // space, U+00B0 DEGREE SIGN

// A conversion of `type` values: multiplies by `mul`, then divides by `div`,
// in the precision of the type (float for Int). Float descriptions always
// give Float; Double ones give Double unless `floatResult`, and Int ones are
// converted only when `floatResult`. Values of another type pass unchanged.
PropertyDesc::Conversion scaling(Variant::Type type, double mul, double div, bool floatResult) {
  // Everything is captured by value, so the conversion stays usable after this call returns. With
  // mul 180 and div pi, a Float 1.5708 becomes 1.5708 * 180 / 3.14159, about 90.
  return [=](const Variant& v) {
    if (v.type() != type) return v;
    Variant r;
    switch (type) {
      case Variant::Type::Float:
        r.setFloat(v.asFloat() * static_cast<float>(mul) / static_cast<float>(div));
        return r;
      case Variant::Type::Double: {
        const double d = v.asDouble() * mul / div;
        if (floatResult) {
          r.setFloat(static_cast<float>(d));
        } else {
          r.resetType(Variant::Type::Double);
          r.asDouble() = d;
        }
        return r;
      }
      case Variant::Type::Int:
        if (!floatResult) return v;
        r.setFloat(static_cast<float>(v.asInt()) * static_cast<float>(mul) / static_cast<float>(div));
        return r;
      default: return v;
    }
  };
}

bool isFloating(Variant::Type type) { return type == Variant::Type::Float || type == Variant::Type::Double; }

}  // namespace

PropertyDesc& PropertyDesc::setLabel(const char* text) {
  label.assign(text);
  return *this;
}

PropertyDesc& PropertyDesc::setHelpText(const char* text) {
  helpText.assign(text);
  return *this;
}

PropertyDesc& PropertyDesc::setUnitSuffix(const char* text) {
  unitSuffix.assign(text);
  return *this;
}

PropertyDesc& PropertyDesc::setRange(Variant minimum, Variant maximum) {
  // The soft range has to take copies first: the next line moves minimum and maximum out, and a
  // soft range built after it would get moved-from values.
  softRange = VariantPair(minimum, maximum);
  hardRange = VariantPair(std::move(minimum), std::move(maximum));
  return *this;
}

PropertyDesc& PropertyDesc::setSoftRange(Variant minimum, Variant maximum) {
  softRange = VariantPair(std::move(minimum), std::move(maximum));
  return *this;
}

PropertyDesc& PropertyDesc::setHardRange(Variant minimum, Variant maximum) {
  hardRange = VariantPair(std::move(minimum), std::move(maximum));
  return *this;
}

void PropertyDesc::addEnumItem(const char* itemLabel, int32_t value, const char* name) {
  enumItems.append({value, KUtils::CharString(itemLabel), KUtils::CharString(name)});
}

int PropertyDesc::findEnumIndex(int32_t value) const {
  for (int i = 0; i < enumItems.count(); ++i) {
    if (enumItems[i].value == value) return i;
  }
  return -1;
}

void PropertyDesc::addFileFilter(const char* pattern) {
  if (pattern == nullptr || pattern[0] == '\0') return;
  fileFilters.append(KUtils::CharString(pattern));
}

void PropertyDesc::setModeTexts(int mode, const char* modeLabel, const char* modeUnitSuffix,
                                const char* modeHelpText) {
  if (mode < 1) return;
  // Entries are indexed by the mode itself: setting mode 2 on an empty table makes it 3 entries
  // long, 0 to 2. The reference below is taken only after this growth, as resizing may move the
  // entries.
  if (modeTexts.count() < mode + 1) modeTexts.setCount(mode + 1);
  ModeTexts& texts = modeTexts[mode];
  texts.label.assign(modeLabel);
  texts.unitSuffix.assign(modeUnitSuffix);
  texts.helpText.assign(modeHelpText);
  texts.hasLabel = true;
  texts.hasHelp = false;
}

const KUtils::CharString& PropertyDesc::helpTextForMode(int mode) const {
  if (mode <= 0 || mode >= modeTexts.count()) return helpText;
  const ModeTexts& texts = modeTexts[mode];
  return texts.hasHelp ? texts.helpText : helpText;
}

const KUtils::CharString& PropertyDesc::labelForMode(int mode) const {
  return mode > 0 && mode < modeTexts.count() ? modeTexts[mode].label : label;
}

const KUtils::CharString& PropertyDesc::componentHelpText(int component) const {
  // Components count from 1 but the table from 0: with two texts, component 2 reads entry 1, while
  // 0 and 3 fall back to helpText.
  return component >= 1 && component <= componentHelpTexts.count() ? componentHelpTexts[component - 1] : helpText;
}

void PropertyDesc::setQuantity_angleInRadians() {
  unitSuffix.assign(kDegreeSuffix);
  // Other types keep the suffix but get no conversions. The type is read now, so changing it later
  // leaves the old type's conversions in place.
  if (!isFloating(type)) return;
  // Typing 90 stores 90 * pi / 180, about 1.5708; toUI turns that back into 90.
  fromUI = scaling(type, std::numbers::pi, 180.0, false);
  toUI = scaling(type, 180.0, std::numbers::pi, false);
}

void PropertyDesc::setQuantity_angleIn01() {
  unitSuffix.assign(kDegreeSuffix);
  if (!isFloating(type)) return;
  // A whole turn is stored as 1, so 90 typed becomes 90 / 360 = 0.25.
  fromUI = scaling(type, 1.0, 360.0, false);
  toUI = scaling(type, 360.0, 1.0, false);
}

void PropertyDesc::setQuantity_fractionShownAsPercent() {
  unitSuffix.assign(" %");
  // Float 25 from the UI is stored as 0.25. No type test is needed here, because scaling hands
  // back unchanged the types it does not convert.
  fromUI = scaling(type, 1.0, 100.0, true);
  toUI = scaling(type, 100.0, 1.0, true);
}

void PropertyDesc::setQuantity_angleInDegrees() { unitSuffix.assign(kDegreeSuffix); }

void PropertyDesc::setQuantity_distance() { unitSuffix.assign(" m"); }

KUtils::CharString PropertyDescriptionsManager::labelFromKey(const char* key) {
  KUtils::CharString label;
  if (key == nullptr) return label;
  std::string text;
  // boundary means the next letter begins a word, and words counts those begun so far; together
  // they decide spaces and case. In "baseResolutionWidth" the b becomes B as the first word, then
  // R finds boundary false, so a space and a lower-case r are written.
  bool boundary = true;
  int words = 0;
  for (const char* p = key; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '_') {
      // Leading underscores are dropped and a run of them yields one space: "a__b" gives "A b".
      if (words > 0 && !boundary) text += ' ';
      boundary = true;
    } else if (c == ' ') {
      text += ' ';
      boundary = true;
    } else if (c >= 'a' && c <= 'z') {
      text += boundary && words == 0 ? static_cast<char>(c - 'a' + 'A') : c;
      if (boundary) ++words;
      boundary = false;
    } else if (c >= '0' && c <= '9') {
      // A digit after '_' follows the space directly; inside a word every
      // digit starts a word of its own.
      if (!boundary) {
        // boundary is left as it was, so "map_2d" becomes "Map 2d" and "size10" becomes "Size 1
        // 0".
        text += ' ';
        ++words;
      }
      text += c;
    } else if (c >= 'A' && c <= 'Z') {
      // Each capital starts a word, even in a run: "useGI" gives "Use g i".
      if (!boundary) text += ' ';
      text += words > 0 ? static_cast<char>(c - 'A' + 'a') : c;
      ++words;
      boundary = false;
    } else {
      text += c;
      boundary = false;
    }
  }
  if (!text.empty()) label.assign(text.c_str());
  return label;
}

uint32_t PropertyDescriptionsManager::GroupHash::operator()(const KUtils::PooledStringRef& group) const {
  return KUtils::DefaultHash<int32_t>()(group.index());
}

bool PropertyDescriptionsManager::SameGroup::operator()(const KUtils::PooledStringRef& a,
                                                        const KUtils::PooledStringRef& b) const {
  return a.index() == b.index();
}

KUtils::PooledStringRef PropertyDescriptionsManager::newGroup(const char* name) {
  KUtils::PooledStringRef group;
  pool_.intern(group, name);
  groupSet_.insert(group);
  return group;
}

PropertyDesc* PropertyDescriptionsManager::newProperty(const NewPropertyContext& context, int64_t memberOffset,
                                                       const char* key, const Variant& defaultValue,
                                                       const char* label) {
  if (key == nullptr) return nullptr;
  // Allocated on its own because the map, the group list and the caller keep the address of desc:
  // growth of declarations_ moves only the owning pointer, not the description.
  auto declaration = std::make_unique<Declaration>();
  pool_.intern(declaration->key, key);
  const DescriptionKey mapKey{context.group.index(), declaration->key.index()};
  // find reports a miss as bucketCount(). On a duplicate the new declaration is freed here and the
  // registry keeps the first one.
  if (descriptionMap_.find(mapKey) != descriptionMap_.bucketCount()) return nullptr;
  declaration->group = context.group;

  PropertyDesc& desc = declaration->desc;
  desc.type = defaultValue.type();
  desc.key.assign(key);
  desc.memberOffset = memberOffset;
  if (label != nullptr) {
    desc.label.assign(label);
  } else {
    desc.label = labelFromKey(key);
  }
  desc.defaultValue = defaultValue;
  desc.flags = context.flags;
  desc.stateCategories = context.stateCategories;
  // The widest finite range of the type is the default, so clamping alters no finite value until a
  // caller narrows it. Types outside these three get neither range nor step.
  switch (desc.type) {
    case Variant::Type::Int:
      desc.setRange(Variant(std::numeric_limits<int32_t>::min()), Variant(std::numeric_limits<int32_t>::max()));
      desc.step = Variant(int32_t{1});
      break;
    case Variant::Type::Float: {
      // The lower end is the negated maximum, since numeric_limits<float>::min() is the smallest
      // positive normal value.
      const float largest = std::numeric_limits<float>::max();
      Variant low, high;
      low.setFloat(-largest);
      high.setFloat(largest);
      desc.setRange(std::move(low), std::move(high));
      desc.step.setFloat(0.1f);
      break;
    }
    case Variant::Type::Double: {
      const double largest = std::numeric_limits<double>::max();
      Variant low, high;
      low.resetType(Variant::Type::Double);
      low.asDouble() = -largest;
      high.resetType(Variant::Type::Double);
      high.asDouble() = largest;
      desc.setRange(std::move(low), std::move(high));
      desc.step.resetType(Variant::Type::Double);
      desc.step.asDouble() = 0.1;
      break;
    }
    default: break;
  }
  desc.decimals = 3;

  descriptionMap_.insert(mapKey, &desc);
  const int32_t group = context.group.index();
  uint32_t list = groupLists_.find(group);
  if (list == groupLists_.bucketCount()) list = groupLists_.insert(group, {});
  groupLists_.value(list).append(&desc);
  declarations_.push_back(std::move(declaration));
  return &desc;
}

PropertyDesc* PropertyDescriptionsManager::findDescription(const KUtils::PooledStringRef& group, const char* key) {
  if (key == nullptr) return nullptr;
  KUtils::PooledStringRef keyRef;
  // The map knows only indices, so the key goes through the pool first, even when no property has
  // it.
  pool_.intern(keyRef, key);
  const uint32_t slot = descriptionMap_.find({group.index(), keyRef.index()});
  return slot == descriptionMap_.bucketCount() ? nullptr : descriptionMap_.value(slot);
}

bool PropertyDescriptionsManager::createProperties(const KUtils::PooledStringRef& group, PropertyList& list,
                                                   void* record) {
  const uint32_t slot = groupLists_.find(group.index());
  // Checked before the list is cleared, so a failed call keeps the old properties.
  if (slot == groupLists_.bucketCount()) return false;
  list.clear();
  for (const PropertyDesc* desc : groupLists_.value(slot)) {
    auto property = std::make_unique<Property>(*desc, list.owner());
    // Until release, the unique_ptr still frees the property should append throw; afterwards the
    // list's pointer is the one that remains.
    list.properties_.append(property.get());
    Property* created = property.release();
    // An offset of -1 marks a description with no pointer in the record; others are byte offsets,
    // hence the char pointer arithmetic.
    if (record != nullptr && desc->memberOffset != -1) {
      // The access record is a record of Property pointers; the offset names
      // one of them.
      *reinterpret_cast<Property**>(static_cast<char*>(record) + desc->memberOffset) = created;
    }
  }
  list.manager_ = this;
  return true;
}

}  // namespace kldx
