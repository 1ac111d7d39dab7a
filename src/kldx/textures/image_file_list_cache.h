#pragma once
// The image file lists a path resolver has loaded for the scene it serves:
// one list per list path and sequence settings, loaded on first use and
// kept (a list that failed to load is remembered as missing, not retried)
// until the cache is cleared for another scene.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kutils/pixels/image_file_list.h"

namespace kldx {

struct ImageSequenceParams;

class ImageFileListCache {
 public:
  // The list at `path` (already resolved) with the start frame, playback
  // rate and end condition of `params`; null when it cannot be loaded.
  // Names inside the list without a folder are taken from the list's own
  // folder. A list handed out lives on with its holders after `clear`.
  std::shared_ptr<const KUtils::ImageFileList> get(const char* path, const ImageSequenceParams& params);
  void clear();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const KUtils::ImageFileList>> lists_;
};

}  // namespace kldx
