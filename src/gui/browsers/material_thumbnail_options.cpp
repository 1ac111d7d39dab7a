/*
 * Registers the thumbnail options as one property group and returns the group's name. Each
 * property is tied to its pointer in MaterialThumbnailOptions by offsetof, so a member and its
 * registration here have to change together.
 */
#include "gui/browsers/material_thumbnail_options.h"

#include <cstddef>

#include "kldx/hub/tirsel_hub.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"

KUtils::PooledStringRef declareThumbnailOptions() {
  kldx::PropertyDescriptionsManager& registry = kldx::processPropertyRegistry();
  const KUtils::PooledStringRef group = registry.newGroup("MaterialThumbnailOptions");
  // The first property stands for the whole group: once it is found, a repeated call registers
  // nothing twice.
  if (registry.findDescription(group, "klscene_path") != nullptr) return group;
  // Never stored: each start of the program begins with the defaults.
  const kldx::PropertyDescriptionsManager::NewPropertyContext shown{group, kldx::PropertyDesc::Transient, 0};
  kldx::PropertyDesc* scene =
      registry.newProperty(shown, offsetof(MaterialThumbnailOptions, klscene_path), "klscene_path",
                           kldx::Variant(KUtils::CharString("")), "Preview scene");
  scene->addFileFilter("*.klscene");
  scene->fileButtonText.assign("Load klscene");
  scene->fileDialogCaption.assign("Open klscene file for material thumbnail");
  scene->fileDialogFilter.assign("Kelo Scenes (*.klscene)");
  scene->noFileText.assign("<default scene>");
  // Starts at 30 samples and may be set from 4 to 128.
  registry
      .newProperty(shown, offsetof(MaterialThumbnailOptions, num_samples), "num_samples", kldx::Variant(int32_t{30}),
                   "Samples")
      ->setRange(kldx::Variant(int32_t{4}), kldx::Variant(int32_t{128}));
  // The range of 1 to 4 matches the counts that the list's candidateColumns lets through; a wider
  // range here would offer columns without picture candidates of their own.
  registry
      .newProperty(shown, offsetof(MaterialThumbnailOptions, num_columns), "num_columns", kldx::Variant(int32_t{2}),
                   "Columns")
      ->setRange(kldx::Variant(int32_t{1}), kldx::Variant(int32_t{4}));
  registry.newProperty(shown, offsetof(MaterialThumbnailOptions, denoise_only_last_frame), "denoise_only_last_frame",
                       kldx::Variant(true), nullptr);
  return group;
}
