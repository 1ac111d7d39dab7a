// Image file lists loaded once per list path and sequence settings.
#include "image_file_list_cache.h"

#include <cstdio>

#include "assets/image_sequence_files.h"
#include "kutils/imgfiles/image_file_lists.h"

namespace kldx {

namespace {

// The same list file under other sequence settings maps frames apart, so the
// settings are part of the key.
std::string imageFileListKey(const char* path, const ImageSequenceParams& params) {
  char settings[96];
  std::snprintf(settings, sizeof settings, ":%d:%f:%d", params.iflStartFrame, static_cast<double>(params.iflPlaybackRate),
                params.iflEndCondition);
  return std::string(path) + settings;
}

}  // namespace

std::shared_ptr<const KUtils::ImageFileList> ImageFileListCache::get(const char* path, const ImageSequenceParams& params) {
  if (!path || !*path) return nullptr;
  const std::string key = imageFileListKey(path, params);
  const std::lock_guard guard(mutex_);
  if (const auto found = lists_.find(key); found != lists_.end()) return found->second;
  auto list = std::make_shared<KUtils::ImageFileList>();
  list->startFrame = params.iflStartFrame;
  list->playbackRate = params.iflPlaybackRate;
  list->endCondition = params.iflEndCondition;
  if (!loadImageFileList(list.get(), path, nullptr, nullptr, 1)) list.reset();
  return lists_.emplace(key, std::move(list)).first->second;
}

void ImageFileListCache::clear() {
  const std::lock_guard guard(mutex_);
  lists_.clear();
}

}  // namespace kldx
