#pragma once
// The options of the material browser's thumbnails: the preview scene
// (empty: the sphere beside the program), the samples of each picture, the
// list's column count and whether only the last sample is denoised. Not
// stored between runs; every start begins with the defaults.

#include "props/kldx_property.h"

struct MaterialThumbnailOptions {
  kldx::Property* klscene_path = nullptr;
  kldx::Property* num_samples = nullptr;
  kldx::Property* num_columns = nullptr;
  kldx::Property* denoise_only_last_frame = nullptr;
};

// Declares the group in the process-wide registry the first time; its name.
KUtils::PooledStringRef declareThumbnailOptions();
