#include "kutils/pixels/region_data.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "kutils/storage/aligned_block.h"
#include "kutils/system/environment.h"
#include "kutils/storage/memory.h"

void* CacheLineAligned::operator new(std::size_t size) {
  void* block = KUtils::allocateCacheLineAligned(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void CacheLineAligned::operator delete(void* block) noexcept { KUtils::releaseCacheLineAligned(block); }

namespace KUtils {
namespace {

// Empties a name without dropping its text buffer.
void emptyInPlace(CharString& name) {
  if (name.ptr()) name.detach()[0] = '\0';
}

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFoldingCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (foldCase(*a) != foldCase(*b)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace

int32_t channelElementSize(int32_t type) {
  static constexpr int32_t kSizes[] = {0, 4, 12, 8, 4, 12, 16};
  return type >= 1 && type <= 6 ? kSizes[type] : 0;
}

bool hasAlias153Channel(const PixelBufferInterface& pixels) {
  const int32_t index = pixels.findChannelByAlias(153);
  return index >= 0 && (pixels.getChannelFlags(index) & 0x300u) == 0;
}

KLRegionData::KLRegionData() { resetSettings(); }

KLRegionData::~KLRegionData() {
  freeStorage();
  freeDefaultRecords();
  releaseRecordChunks();
}

PluginInterface* KLRegionData::getInterface(uint64_t id) const {
  if (id == PixelBufferInterface::kInterfaceID) {
    return const_cast<PixelBufferInterface*>(static_cast<const PixelBufferInterface*>(this));
  }
  return PluginBase::getInterface(id);
}

PluginBase* KLRegionData::getOwner() const { return const_cast<KLRegionData*>(this); }

void KLRegionData::getRect(RegionRect& rect) const { rect = {x0_, y0_, x1_, y1_, width_, height_}; }

void KLRegionData::setRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0_ = x0;
  y0_ = y0;
  x1_ = x1;
  y1_ = y1;
  // Wrapping arithmetic: a rectangle of absurd corners gives an absurd size,
  // not undefined behaviour.
  width_ = static_cast<int32_t>(static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0));
  height_ = static_cast<int32_t>(static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0));
}

void KLRegionData::resetSettings() {
  flags &= ~0x7u;
  normalThreshold = 0.1f;
  depthThreshold = 10.0f;
  thirdThreshold = 0.15f;
  resolveMode = 0;
  normalTest = 0;
  depthTest = 0;
  allocatedPixels_ = 0;
  setRect(0, 0, 0, 0);
  colorCorrectionContext = 0;
  // Freed here rather than trusting every caller to have done it first.
  freeDefaultRecords();
  recordLength_ = 0;

  uint32_t size = kNameSize;
  if (getComputerName(name_, size) == 0) {
    name_[std::min<uint32_t>(size, kNameSize - 1)] = '\0';
  } else {
    name_[0] = '\0';
  }
}

void KLRegionData::setChannelCount(int32_t n) {
  freeStorage();
  channels_.setCount(n, true);
  for (RegionChannel& ch : channels_) {
    ch.type = ChannelType::Float;
    ch.alias = -1;
    emptyInPlace(ch.name);
    ch.storage = nullptr;
    ch.callback = nullptr;
    ch.offset = 0;
    ch.elementSize = 0;
    ch.flags = 0;
  }
}

void KLRegionData::setChannel(int32_t index, int32_t type, int32_t alias, const char* name, uint32_t channelFlags) {
  if (index < 0 || index >= channels_.count()) return;
  RegionChannel& ch = channels_[index];
  ch.alias = alias;
  ch.type = type;
  ch.name.assign(name);
  releaseStorage(ch);
  ch.callback = nullptr;
  ch.offset = 0;
  ch.elementSize = 0;
  ch.flags = channelFlags;
}

int32_t KLRegionData::addChannel(RegionChannelCallback* callback) {
  if (!callback) return -1;
  RegionChannel ch;
  ch.type = callback->getType();
  ch.name.assign(callback->getName());
  ch.alias = callback->getAlias();
  ch.flags = callback->getFlags();
  if (flags & RegionFlag::HalfResolution) ch.flags |= ChannelFlag::HalfResolution;
  ch.callback = callback;
  ch.elementSize = (ch.flags & ChannelFlag::NoRecord) ? 0 : channelElementSize(ch.type);
  if (channels_.count() > 0) {
    const RegionChannel& previous = channels_[channels_.count() - 1];
    ch.offset = previous.offset + previous.elementSize;
  }
  channelBytes_ = ch.offset + ch.elementSize;
  channels_.append(std::move(ch));
  return channels_.count() - 1;
}

void KLRegionData::releaseStorage(RegionChannel& channel) {
  if (!(channel.flags & ChannelFlag::LentStorage)) delete channel.storage;
  channel.storage = nullptr;
}

void KLRegionData::initialiseStorage(const RegionChannel& channel) const {
  const ChannelBuffer& storage = *channel.storage;
  if (channel.callback) {
    storage.forEachPage([&](uint8_t* page, int32_t n) { channel.callback->initValues(page, n); });
  } else {
    for (int32_t p = 0; p < storage.pageCount(); ++p) std::memset(storage.page(p), 0, storage.bytesPerPage());
  }
}

void KLRegionData::updateHalfResolutionFlag(RegionChannel& channel) const {
  if (flags & RegionFlag::HalfResolution) {
    channel.flags |= ChannelFlag::HalfResolution;
  } else {
    channel.flags &= ~ChannelFlag::HalfResolution;
  }
}

void KLRegionData::allocateChannel(int32_t index, bool keepFlags) {
  if (allocatedPixels_ == 0) allocatedPixels_ = static_cast<int32_t>(int64_t{width_} * height_);
  if (index < 0 || index >= channels_.count()) return;
  RegionChannel& ch = channels_[index];
  if (ch.flags & ChannelFlag::LentStorage) return;
  if ((ch.flags & ChannelFlag::Optional) && (options & kRegionOptionSkipOptional)) return;
  if (ch.flags & ChannelFlag::NoStorage) {
    releaseStorage(ch);
  } else {
    const int32_t size = channelElementSize(ch.type);
    if (ch.storage || size == 0) return;
    auto storage = std::make_unique<ChannelBuffer>();
    storage->allocate(allocatedPixels_, size, width_);
    ch.storage = storage.release();
    initialiseStorage(ch);
  }
  if (!keepFlags) updateHalfResolutionFlag(ch);
}

void KLRegionData::allocateStorage() {
  workCounter = 0;
  const auto pixels = static_cast<int32_t>(int64_t{width_} * height_);
  if (allocatedPixels_ < pixels) {
    freeStorage();
    allocatedPixels_ = pixels;
    for (int32_t i = channels_.count() - 1; i >= 0; --i) allocateChannel(i, false);
  }

  int32_t length = 0;
  for (const RegionChannel& ch : channels_) length += ch.elementSize;
  length = std::max(length, 8);
  const bool changed = length != recordLength_;
  if (changed) {
    if (length == recordSize_) {
      // Same record size: hand out the existing chunks again from the first.
      currentChunk_ = nullptr;
      recordsUsedInChunk_ = 0;
    } else {
      releaseRecordChunks();
      recordSize_ = length;
    }
    freeRecords_ = nullptr;
    freeDefaultRecords();
  }
  recordLength_ = length;

  for (int32_t kind = 0; kind < 3; ++kind) {
    uint8_t*& record = defaultRecords_[kind];
    if (!record) {
      record = static_cast<uint8_t*>(Memory::allocate(static_cast<size_t>(length)));
      if (!record) throw std::bad_alloc();
    }
    std::memset(record, 0, static_cast<size_t>(length));
    for (int32_t i = channels_.count() - 1; i >= 0; --i) {
      const RegionChannel& ch = channels_[i];
      if (ch.elementSize != 0 && ch.callback) ch.callback->writeDefault(record + ch.offset, kind);
    }
  }
  rebuildAliasIndex();
}

void KLRegionData::rebuildAliasIndex() {
  aliasBuckets_.setCount(kAliasBuckets, true);
  std::fill(aliasBuckets_.begin(), aliasBuckets_.end(), nullptr);
  aliasEntries_.setCount(channels_.count());
  int32_t used = 0;
  for (int32_t i = 0; i < channels_.count(); ++i) {
    const RegionChannel& ch = channels_[i];
    if (ch.elementSize == 0) continue;
    AliasEntry*& head = aliasBuckets_[ch.alias >= 1 && ch.alias < kAliasBuckets ? ch.alias : 0];
    aliasEntries_[used] = {i, head};
    head = &aliasEntries_[used++];
  }
}

void KLRegionData::clearChannel(int32_t index) {
  if (index < 0 || index >= channels_.count()) return;
  RegionChannel& ch = channels_[index];
  if (!ch.storage) return;
  initialiseStorage(ch);
  updateHalfResolutionFlag(ch);
}

void KLRegionData::freeStorage() {
  for (RegionChannel& ch : channels_) {
    releaseStorage(ch);
    ch.flags &= ~ChannelFlag::HalfResolution;
  }
  aliasBuckets_.setCount(0);
  aliasEntries_.setCount(0);
  allocatedPixels_ = 0;
}

void KLRegionData::freeAll() {
  freeStorage();
  fragmentPool_.clear();
  freeFragments_ = nullptr;
  fragmentsInUse_ = 0;
  freeDefaultRecords();
  resetSettings();
}

void KLRegionData::freeDefaultRecords() {
  for (uint8_t*& record : defaultRecords_) {
    Memory::release(record);
    record = nullptr;
  }
}

void KLRegionData::releaseRecordChunks() {
  while (firstChunk_) {
    RecordChunk* chunk = firstChunk_;
    firstChunk_ = chunk->next;
    Memory::release(chunk);
  }
  currentChunk_ = nullptr;
  recordsUsedInChunk_ = 0;
  freeRecords_ = nullptr;
}

int32_t KLRegionData::getChannelInfo(int32_t index, ChannelInfo* info) const {
  if (index < 0 || index >= channels_.count() || !info) return 0;
  const RegionChannel& ch = channels_[index];
  info->type = ch.type;
  info->name = ch.name.ptr() ? ch.name.ptr() : "";
  info->alias = ch.alias;
  return 1;
}

int32_t KLRegionData::findChannelByAlias(int32_t alias) const {
  for (int32_t i = channels_.count() - 1; i >= 0; --i) {
    if (channels_[i].alias == alias) return i;
  }
  return -1;
}

uint32_t KLRegionData::getChannelFlags(int32_t index) const {
  if (index < 0 || index >= channels_.count() || channels_[index].type == 0) return 0;
  return channels_[index].flags;
}

int32_t KLRegionData::findChannelByName(const char* name) const {
  if (!name) return -1;
  for (int32_t i = channels_.count() - 1; i >= 0; --i) {
    const char* channelName = channels_[i].name.ptr();
    if (equalFoldingCase(channelName ? channelName : "", name)) return i;
  }
  return -1;
}

}  // namespace KUtils
