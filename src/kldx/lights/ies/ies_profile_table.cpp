/*
 * Reads an IES profile when its name is first asked for, bakes it to a texture and shares the
 * result between handles. A miss in acquire() parses the file, takes a slot, maps the name and
 * fills in the figures; a hit only counts one more reference. The last release unmaps the name,
 * frees the texture and queues the slot number for reuse. Handles call back into their table when
 * they are copied or destroyed, so the table must outlive them.
 */
#include "ies_profile_table.h"

#include <cmath>
#include <utility>

#include "ies_profile.h"
#include "ies_profile_bake.h"
#include "kldx/textures/profile_texture_store.h"
#include "kldx/render_log.h"
#include "kldx/tasks/scope_timer.h"

namespace kldx {
namespace {

constexpr float kFeetToMeters = 0.3048f;

struct BakeSize {
  int width;
  int height;
};
// A profile symmetric about its axis varies with one angle only, so a single row holds it.
constexpr BakeSize kSymmetricBake{1024, 1};
constexpr BakeSize kSphereBake{256, 256};

// Width, length, height and diameter of the opening by shape code: the
// round shapes keep their diameter in the width (or height) of the file.
void storeDimensions(IESProfileSlot& slot, float w, float l, float h) {
  // Signs only select the shape code, so magnitudes are stored: code 4 with w = l = -0.2 and h = 1
  // gives diameter 0.2, height 1 and no width or length.
  float width = w, length = l, height = h, diameter = 0;
  switch (slot.shapeCode) {
    case 2:
    case 3:
      diameter = w;
      width = length = height = 0;
      break;
    case 4:
      diameter = w;
      width = length = 0;
      break;
    case 5:
      diameter = h;
      width = height = 0;
      break;
    case 6:
      diameter = h;
      length = height = 0;
      break;
    default:
      break;
  }
  slot.width = std::fabs(width);
  slot.length = std::fabs(length);
  slot.height = std::fabs(height);
  slot.diameter = std::fabs(diameter);
}

}  // namespace

IESProfileHandle::IESProfileHandle(const IESProfileHandle& other) : table_(other.table_), slot_(other.slot_) {
  if (table_) table_->addReference(slot_);
}

// The source is left without a table, so its destructor releases nothing and the count stays as it
// was.
IESProfileHandle::IESProfileHandle(IESProfileHandle&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), slot_(std::exchange(other.slot_, -1)) {}

IESProfileHandle& IESProfileHandle::operator=(const IESProfileHandle& other) {
  // The new reference comes first, so assigning a handle its own slot never
  // frees it in between.
  IESProfileTable* const table = other.table_;
  // Both fields are copied before reset(), which clears other too when a handle is assigned to
  // itself.
  const int slot = other.slot_;
  if (table) table->addReference(slot);
  reset();
  table_ = table;
  slot_ = slot;
  return *this;
}

IESProfileHandle& IESProfileHandle::operator=(IESProfileHandle&& other) noexcept {
  // Without this test a self-move would drop the reference before taking it over.
  if (this != &other) {
    reset();
    table_ = std::exchange(other.table_, nullptr);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

IESProfileHandle::~IESProfileHandle() { reset(); }

void IESProfileHandle::reset() {
  if (table_) table_->release(slot_);
  table_ = nullptr;
  slot_ = -1;
}

int IESProfileTable::takeSlot() {
  int slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    // The next new number follows highest_, not the vector's size: after reserve(16) on an empty
    // table the first slot is still 0.
    slot = ++highest_;
  }
  ++used_;
  if (slot >= static_cast<int>(slots_.size())) reserve(slot + 1);
  return slot;
}

IESProfileHandle IESProfileTable::acquire(const std::string& fileName) {
  if (const auto found = byName_.find(fileName); found != byName_.end()) {
    addReference(found->second);
    return IESProfileHandle(this, found->second);
  }

  ScopeTimer timer("Loading IES file");
  KUtils::IESProfile profile;
  const KUtils::ErrorCode error = profile.load(fileName.c_str());
  // An empty name fails without a log line, yet still gets a counted, failed slot.
  if (error && !fileName.empty())
    logError("Error loading IES file '%s' : %s", fileName.c_str(), error.toString().ptr());

  const int index = takeSlot();
  byName_.emplace(fileName, index);
  // Bound only after takeSlot(), which may grow slots_ and move its entries.
  IESProfileSlot& slot = slots_[static_cast<size_t>(index)];
  slot.fileName = fileName;
  slot.references = 1;
  if (error) {
    slot.failed = true;
    return IESProfileHandle(this, index);
  }

  slot.shapeCode = profile.shapeCode();
  const float unit = (profile.flags() & KUtils::IESProfile::kFeet) ? kFeetToMeters : 1.0f;
  storeDimensions(slot, profile.width() * unit, profile.length() * unit, profile.height() * unit);
  slot.integratedPower = profile.getIntegratedLightPower(threads_);
  // Lamps times lumens can be zero or negative: 1 lamp at -1 lumens gives -1, so the integrated
  // power stands in.
  slot.prescribedPower = profile.prescribedPower() > 0 ? profile.prescribedPower() : slot.integratedPower;
  slot.maxIntensity = profile.maxCandela();
  // The reader sets the symmetry flag when the last horizontal angle is below 1e-6, as with a
  // single angle of 0.
  slot.axiallySymmetric = profile.photometricType() == KUtils::IESProfile::kTypeC &&
                          (profile.flags() & KUtils::IESProfile::kRotationallySymmetric) &&
                          profile.horizontalOffset() == 0;

  if (textures_) {
    const BakeSize size = slot.axiallySymmetric ? kSymmetricBake : kSphereBake;
    slot.texture.slot = textures_->createTexture(size.width, size.height);
    // A slot that gets no texture keeps its figures and still counts as loaded.
    if (slot.texture.slot >= 0) {
      const std::vector<float> texels = bakeIESProfile(profile, size.width, size.height, threads_);
      textures_->uploadPixels(slot.texture.slot, texels.data(), size.width * static_cast<int>(sizeof(float)));
    }
  }
  return IESProfileHandle(this, index);
}

void IESProfileTable::addReference(int slot) {
  if (valid(slot)) ++slots_[static_cast<size_t>(slot)].references;
}

void IESProfileTable::release(int slot) {
  // A slot that holds no reference is free already: releasing it again must
  // not put it on the free list twice.
  if (!valid(slot) || slots_[static_cast<size_t>(slot)].references <= 0) return;
  IESProfileSlot& entry = slots_[static_cast<size_t>(slot)];
  if (--entry.references > 0) return;
  // Name and texture are let go before the entry is reset, since the reset wipes both.
  byName_.erase(entry.fileName);
  if (entry.texture.slot >= 0 && textures_) textures_->releaseTexture(entry.texture.slot);
  entry = IESProfileSlot();
  freeSlots_.push_back(slot);
  --used_;
}

bool IESProfileTable::isLoaded(const IESProfileHandle& handle) const {
  const IESProfileSlot* slot = handle.table() == this ? find(handle.slot()) : nullptr;
  // find() also returns free slots, hence the test for references.
  return slot && slot->references > 0 && !slot->failed;
}

const std::string& IESProfileTable::fileName(const IESProfileHandle& handle) const {
  static const std::string kNone;
  const IESProfileSlot* slot = handle.table() == this ? find(handle.slot()) : nullptr;
  return slot ? slot->fileName : kNone;
}

// The pointer holds only until slots_ next grows.
const IESProfileSlot* IESProfileTable::find(int slot) const {
  return valid(slot) ? &slots_[static_cast<size_t>(slot)] : nullptr;
}

void IESProfileTable::reserve(int count) {
  // Never shrinks, so slot numbers already handed out stay in range.
  if (count > static_cast<int>(slots_.size())) slots_.resize(static_cast<size_t>(count));
}

}  // namespace kldx
