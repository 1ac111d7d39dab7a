// The reader objects over an opened archive's data.
#include <cstddef>
#include <cstring>

#include "Alembic/Abc/All.h"
#include "archive_data.h"

namespace Alembic {
namespace Abc {
namespace {
// Instances may lead back above themselves through their descendants; a
// path nested deeper than this reads as invalid instead of going on.
constexpr int kMaxObjectDepth = 1024;

// Getters that return a header by reference need an object that outlives the call when there is no
// node; this static one serves for all such calls. The two functions below do the same for their
// types.
const ObjectHeader& emptyObjectHeader() {
  static const ObjectHeader header;
  return header;
}
const PropertyHeader& emptyPropertyHeader() {
  static const PropertyHeader header;
  return header;
}
const MetaData& emptyMetaData() {
  static const MetaData metaData;
  return metaData;
}
}  // namespace

// Carries the file name and the error but no data, so getName() still answers while getTop()
// returns an empty object and the counts are 0.
IArchive IArchive::invalid(std::string name, const std::string& error) {
  IArchive archive;
  archive.name_ = std::move(name);
  archive.errors_(error);
  return archive;
}

// The parameter has been moved from by the time the body runs, hence the test on the member. A
// null archive is accepted and leaves the name empty.
IArchive::IArchive(std::shared_ptr<const AbcCoreOgawa::ArchiveData> archive) : IBase(std::move(archive)) {
  if (archive_) name_ = archive_->fileName;
}

std::string IArchive::getName() const { return name_; }

IObject IArchive::getTop() const {
  if (!valid()) return {};
  // Depth 0 marks the root, which getParent() relies on, and the full name "/" is the special case
  // childAt() checks for when it joins paths.
  return IObject(archive_, archive_->top.get(), "ABC", "/", "", 0);
}

uint32_t IArchive::getNumTimeSamplings() const {
  return archive_ ? static_cast<uint32_t>(archive_->timeSamplings.size()) : 0;
}

TimeSamplingPtr IArchive::getTimeSampling(uint32_t index) const {
  // Without an archive the count is 0, so the comparison also keeps archive_ from being
  // dereferenced when null.
  return index < getNumTimeSamplings() ? archive_->timeSamplings[index] : nullptr;
}

index_t IArchive::getMaxNumSamplesForTimeSamplingIndex(uint32_t index) const {
  // Returns -1 for an unknown index, which keeps it apart from a time sampling with 0 samples.
  return index < getNumTimeSamplings() ? archive_->maxSamples[index] : -1;
}

int32_t IArchive::getArchiveVersion() const { return archive_ ? archive_->libraryVersion : 0; }

const MetaData& IArchive::getArchiveMetaData() const { return archive_ ? archive_->metaData : emptyMetaData(); }

// The node is a plain pointer into the archive's tree, so the shared archive passed to the base
// must stay with the object for as long as the node is used.
IObject::IObject(std::shared_ptr<const AbcCoreOgawa::ArchiveData> archive, const AbcCoreOgawa::ObjectData* node,
                 std::string name, std::string fullName, std::string parentPath, int depth)
    : IBase(std::move(archive)),
      node_(node),
      name_(std::move(name)),
      fullName_(std::move(fullName)),
      parentPath_(std::move(parentPath)),
      depth_(depth) {}

// For an instance the node is the source, so this header carries the source's name and path, not
// those the object was reached by.
const ObjectHeader& IObject::getHeader() const { return node_ ? node_->header : emptyObjectHeader(); }

size_t IObject::getNumChildren() const { return node_ ? node_->children.size() : 0; }

// Every step down the tree goes through here, so that path, depth and instance flags stay
// consistent. The new object keeps the child's own name even when its data comes from an instance
// source elsewhere.
IObject IObject::childAt(const AbcCoreOgawa::ObjectData& child) const {
  const std::string& name = child.header.getName();
  // The root's name already ends in a slash: below "/" a child "a" becomes "/a", and below "/a" a
  // child "b" becomes "/a/b".
  std::string fullName = (fullName_ == "/" ? "/" : fullName_ + "/") + name;
  // Objects at depth 1024 can still exist, but asking one for a child gives an invalid object.
  // Without this limit, a recursive walk through an instance of its own ancestor would never end.
  if (depth_ >= kMaxObjectDepth) {
    IObject invalid;
    invalid.errors_("object path " + fullName + " nested too deeply");
    return invalid;
  }
  const AbcCoreOgawa::ObjectData* node = &child;
  const bool instance = child.instanceSource != nullptr;
  // An instance of an instance reads as the final source.
  for (int hops = 0; node->instanceSource && hops < kMaxObjectDepth; ++hops) node = node->instanceSource;
  IObject object(archive_, node, name, std::move(fullName), fullName_, depth_ + 1);
  object.instanceRoot_ = instance;
  // Passed on from parent to child, so it holds for the instance and for everything below it,
  // while instanceRoot_ marks just the instance itself.
  object.instanceDescendant_ = instance || instanceRoot_ || instanceDescendant_;
  return object;
}

IObject IObject::getChild(size_t index) const {
  if (!valid() || index >= node_->children.size()) return {};
  return childAt(*node_->children[index]);
}

IObject IObject::getChild(const std::string& name) const {
  const AbcCoreOgawa::ObjectData* child = valid() ? node_->child(name) : nullptr;
  return child ? childAt(*child) : IObject();
}

const ObjectHeader& IObject::getChildHeader(size_t index) const {
  if (!node_ || index >= node_->children.size()) return emptyObjectHeader();
  // Gives the child's own header without following an instance, unlike
  // getChild(index).getHeader(), which answers with the source's.
  return node_->children[index]->header;
}

// Walks down again from the root along parentPath_ instead of following a link in the data,
// because inside an instance the node belongs to the source's branch. Going through getChild()
// also rebuilds the depth and instance flags. For "/a/b" it visits "a" and then "b"; for "/" the
// loop does not run and the root is returned.
IObject IObject::getParent() const {
  if (!valid() || depth_ == 0) return {};
  IObject object = getArchive().getTop();
  size_t at = 1;
  while (object.valid() && at < parentPath_.size()) {
    // The last name has no slash after it, so find() returns npos, which the minimum turns into
    // the end of the path.
    const size_t slash = std::min(parentPath_.find('/', at), parentPath_.size());
    object = object.getChild(parentPath_.substr(at, slash - at));
    at = slash + 1;
  }
  return object;
}

ICompoundProperty IObject::getProperties() const {
  if (!valid()) return {};
  return ICompoundProperty(archive_, node_->properties.get());
}

IArchive IObject::getArchive() const { return archive_ ? IArchive(archive_) : IArchive(); }

// Leaves the digest untouched when it returns false. For an instance it is the source's hash, so
// instances of one source compare equal.
bool IObject::getPropertiesHash(Digest& digest) const {
  if (!valid()) return false;
  digest = node_->propertiesHash;
  return true;
}

bool IObject::getChildrenHash(Digest& digest) const {
  if (!valid()) return false;
  digest = node_->childrenHash;
  return true;
}

// Works because childAt() has already replaced the node by the final source. Objects below an
// instance return an empty string, as only the instance itself has the flag.
std::string IObject::instanceSourcePath() const { return instanceRoot_ && node_ ? node_->header.getFullName() : ""; }

ICompoundProperty::ICompoundProperty(const ICompoundProperty& parent, const std::string& name) {
  archive_ = parent.archive_;
  const AbcCoreOgawa::PropertyData* child = parent.node_ ? parent.node_->child(name) : nullptr;
  // A simple property of the same name is treated like a missing one: the error is recorded and
  // node_ stays unset.
  if (child && child->header.isCompound())
    node_ = child;
  else
    errors_("no compound property \"" + name + "\"");
}

const std::string& ICompoundProperty::getName() const { return getHeader().getName(); }

const PropertyHeader& ICompoundProperty::getHeader() const { return node_ ? node_->header : emptyPropertyHeader(); }

size_t ICompoundProperty::getNumProperties() const { return node_ ? node_->children.size() : 0; }

const PropertyHeader& ICompoundProperty::getPropertyHeader(size_t index) const {
  if (!node_ || index >= node_->children.size()) return emptyPropertyHeader();
  return node_->children[index]->header;
}

const PropertyHeader* ICompoundProperty::getPropertyHeader(const std::string& name) const {
  const AbcCoreOgawa::PropertyData* child = node_ ? node_->child(name) : nullptr;
  return child ? &child->header : nullptr;
}

ISimpleProperty::ISimpleProperty(const ICompoundProperty& parent, const std::string& name, PropertyType type) {
  archive_ = parent.archive_;
  const AbcCoreOgawa::PropertyData* child = parent.node_ ? parent.node_->child(name) : nullptr;
  // The kind must match too, so opening an array property as a scalar fails. This matters because
  // the two lay out their samples differently: one span per scalar sample, two per array sample.
  if (child && child->header.getPropertyType() == type)
    node_ = child;
  else
    errors_("no " + std::string(type == kScalarProperty ? "scalar" : "array") + " property \"" + name + "\"");
}

const PropertyHeader& ISimpleProperty::getHeader() const { return node_ ? node_->header : emptyPropertyHeader(); }

size_t ISimpleProperty::getNumSamples() const { return node_ ? node_->numSamples : 0; }

// A missing property counts as constant, so callers that combine several properties need not test
// for it first.
bool ISimpleProperty::isConstant() const { return !node_ || node_->isConstant(); }

TimeSamplingPtr ISimpleProperty::getTimeSampling() const { return node_ ? node_->header.getTimeSampling() : nullptr; }

// Takes two steps: the selector picks a sample number within numSamples, then the node maps it to
// the place where that sample is stored. It dereferences node_, so callers test valid() and for
// empty samples first.
size_t ISimpleProperty::storedIndex(const ISampleSelector& selector) const {
  return node_->storedIndex(selector.getIndex(node_->header.getTimeSampling(), node_->numSamples));
}

const uint8_t* ISimpleProperty::bytesAt(uint64_t position) const { return node_->file + position; }

namespace {

// Copies numeric values out of the file, booleans as 0 or 1.
void copyValues(void* out, const uint8_t* from, uint64_t bytes, PlainOldDataType pod) {
  // The caller's buffer must hold all the bytes, since no size is passed for it.
  std::memcpy(out, from, bytes);
  if (pod == kBooleanPOD) {
    auto* flags = static_cast<uint8_t*>(out);
    // A boolean takes one byte, so bytes is also the number of flags; a stored 2 becomes 1.
    for (uint64_t i = 0; i < bytes; ++i) flags[i] = flags[i] != 0;
  }
}

// Each string ends with a zero unit: "ab", 0, "c", 0 gives two strings, and a lone 0 gives one
// empty string. Units after the last zero are not returned.
template <class Char>
std::vector<std::basic_string<Char>> splitStrings(const uint8_t* from, uint64_t bytes) {
  std::vector<std::basic_string<Char>> strings;
  std::basic_string<Char> current;
  for (uint64_t at = 0; at + sizeof(Char) <= bytes; at += sizeof(Char)) {
    Char unit;
    // Copied rather than read through a cast pointer, because file positions need not be aligned
    // for a four-byte unit.
    std::memcpy(&unit, from + at, sizeof unit);
    if (unit == 0) {
      strings.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next one is
      // collected.
      current.clear();
    } else {
      current.push_back(unit);
    }
  }
  return strings;
}

}  // namespace

// Writes to out only when it returns true, which lets callers fill in defaults beforehand. Strings
// are refused because they have no fixed size to copy; getStrings() and getWideStrings() read
// them.
bool IScalarProperty::get(void* out, const ISampleSelector& selector) const {
  if (!valid() || node_->samples.empty()) return false;
  const PlainOldDataType pod = getDataType().getPod();
  if (pod == kStringPOD || pod == kWstringPOD) return false;
  const AbcCoreOgawa::DataSpan span = node_->samples[storedIndex(selector)];
  // The first 16 bytes of a span are not part of the values, so they are skipped and taken off the
  // size.
  copyValues(out, bytesAt(span.position + 16), span.size - 16, pod);
  return true;
}

std::vector<std::string> IScalarProperty::getStrings(const ISampleSelector& selector) const {
  if (!valid() || node_->samples.empty() || getDataType().getPod() != kStringPOD) return {};
  const AbcCoreOgawa::DataSpan span = node_->samples[storedIndex(selector)];
  return splitStrings<char>(bytesAt(span.position + 16), span.size - 16);
}

std::vector<std::wstring> IScalarProperty::getWideStrings(const ISampleSelector& selector) const {
  if (!valid() || node_->samples.empty() || getDataType().getPod() != kWstringPOD) return {};
  const AbcCoreOgawa::DataSpan span = node_->samples[storedIndex(selector)];
  std::vector<std::wstring> strings;
  // Wide strings are stored as 32-bit units, whatever the size of wchar_t, and are converted unit
  // by unit.
  for (const auto& units : splitStrings<char32_t>(bytesAt(span.position + 16), span.size - 16))
    strings.emplace_back(units.begin(), units.end());
  return strings;
}

bool IArrayProperty::isScalarLike() const { return node_ && node_->scalarLike; }

void IArrayProperty::getDimensions(Dimensions& dims, const ISampleSelector& selector) const {
  dims = Dimensions();
  if (!valid() || node_->samples.empty()) return;
  const size_t stored = storedIndex(selector);
  // Array samples take spans in pairs, values first and then sizes: stored sample 3 uses spans 6
  // and 7.
  const AbcCoreOgawa::DataSpan values = node_->samples[2 * stored];
  const AbcCoreOgawa::DataSpan sizes = node_->samples[2 * stored + 1];
  const uint64_t payload = values.size == 0 ? 0 : values.size - 16;
  const size_t element = getDataType().getNumBytes();
  const PlainOldDataType pod = getDataType().getPod();
  // The number of whole elements in the payload: 48 bytes of 12-byte elements hold 4.
  const uint64_t held = element == 0 ? 0 : payload / element;
  if (sizes.size > 0) {
    dims.setRank(static_cast<size_t>(sizes.size / 8));
    // Each axis is an 8-byte number, and unlike the values the sizes start at the first byte of
    // their span.
    for (size_t axis = 0; axis < dims.rank(); ++axis) std::memcpy(&dims[axis], bytesAt(sizes.position + 8 * axis), 8);
    // String lengths vary, so the payload does not tell how many strings there are and the stored
    // sizes are taken as they stand.
    if (pod == kStringPOD || pod == kWstringPOD) return;
    // Stored sizes are believed only as far as the values hold: a sample
    // claiming more points than its bytes would be read past its end.
    uint64_t points = dims.rank() ? 1 : 0;
    // Dividing before multiplying keeps the product from overflowing, and held + 1 marks sizes
    // that do not fit. With 4 elements held, sizes 2 and 2 give 4 and are kept, while 2 and 3 stop
    // at 5 and are dropped.
    for (size_t axis = 0; axis < dims.rank() && points <= held; ++axis)
      points = dims[axis] != 0 && points > held / dims[axis] ? held + 1 : points * dims[axis];
    if (points <= held) return;
  }
  // Without usable sizes the sample reads as a flat list of the elements that are there.
  dims = Dimensions(held);
}

void IArrayProperty::get(ArraySamplePtr& sample, const ISampleSelector& selector) const {
  // Cleared first, so that a missing property or one without samples yields null and not the
  // caller's previous sample.
  sample.reset();
  if (!valid() || node_->samples.empty()) return;
  Dimensions dims;
  getDimensions(dims, selector);
  const AbcCoreOgawa::DataSpan values = node_->samples[2 * storedIndex(selector)];
  const uint8_t* from = values.size == 0 ? nullptr : bytesAt(values.position + 16);
  const uint64_t payload = values.size == 0 ? 0 : values.size - 16;
  const PlainOldDataType pod = getDataType().getPod();
  std::shared_ptr<const void> data;
  if (pod == kStringPOD) {
    auto strings = std::make_shared<std::vector<std::string>>(splitStrings<char>(from, payload));
    // Points at the first string but shares ownership of the whole vector, so the strings live as
    // long as the sample.
    data = std::shared_ptr<const void>(strings, strings->data());
  } else if (pod == kWstringPOD) {
    auto strings = std::make_shared<std::vector<std::wstring>>();
    for (const auto& units : splitStrings<char32_t>(from, payload)) strings->emplace_back(units.begin(), units.end());
    data = std::shared_ptr<const void>(strings, strings->data());
  } else if (payload > 0) {
    // Storage aligned for every value type the traits name.
    std::shared_ptr<std::max_align_t[]> storage(new std::max_align_t[(payload + sizeof(std::max_align_t) - 1) /
                                                                      sizeof(std::max_align_t)]);
    copyValues(storage.get(), from, payload, pod);
    data = std::shared_ptr<const void>(storage, storage.get());
  }
  // An empty numeric sample still gives a non-null ArraySample, with null data; test the size
  // before using the data.
  sample = std::make_shared<ArraySample>(getDataType(), std::move(dims), std::move(data));
}

}  // namespace Abc
}  // namespace Alembic
