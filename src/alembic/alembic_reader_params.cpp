// The reader-parameter block copied into an Alembic mesh file, and the
// plug-in settings handed to a mesh file before init.
#include "alembic/alembic_reader_params.h"

#include <cmath>

#include "alembic/alembic_mesh_file.h"

namespace KUtils {

// Carries reader settings into an Alembic mesh file and reports the file's sampled frame rate.
// applyReaderSettings calls the single setters first and hands over the versioned block last;
// setReaderParams then copies the fields which the block's version covers and leaves the others as
// they were. Versions compare as hexadecimal numbers, so 0x110 comes after 0x109. Files of another
// type are recognised by a failed dynamic_cast and left unchanged.
void AlembicMeshFile::setReaderParams(const AlembicReaderParams& block) {
  const int32_t version = block.version;
  if (version < 0x100) return;
  if (block.frameOffsetOut) *block.frameOffsetOut = startFrameOffset_;
  options_.sortVoxels = block.sortVoxels;
  options_.flipFlags = block.flagWord;
  if (version >= 0x102) options_.velocityChannelName = CharString(block.velocityName ? block.velocityName : "");
  if (version >= 0x103) {
    options_.extraText = CharString(block.storedText ? block.storedText : "");
    options_.optionF = block.subdivideMeshes;
    options_.optionBlock = block.subdivision;
    options_.optionG = block.subdivisionLast;
  }
  if (version >= 0x104) options_.instancing = block.instancing;
  if (version >= 0x105) {
    options_.velocityScale = block.velocityMultiplier;
    // A multiplier of 2 can carry points past the bounds stored in the archive. This overwrites
    // the value given to setBoundsFromPoints, so the block has to be applied after that setter.
    if (std::fabs(block.velocityMultiplier) > 1.0f) boundsFromPoints_ = 1;
  }
  if (version >= 0x106) {
    options_.motionBlur = block.motionBlur;
    options_.motionSamples = block.motionSamples;
    options_.shutterLength = block.shutterLength;
    options_.shutterCentre = block.shutterCentre;
  }
  if (version >= 0x107) hairBoundsGrowth_ = block.hairBoundsGrowth;
  if (version >= 0x108) options_.sampleMode = block.alembicMode;
  if (version >= 0x109) options_.velocitySource = block.velocitySource;
  if (version >= 0x110) options_.objectKinds = block.loadMask;
  if (version >= 0x111) options_.useVisibility = block.useAlembicVisibility;
  if (version >= 0x112) particleNormals_ = block.particleUseNormals;
  if (version >= 0x113) options_.channelNumberingHook = block.referenceSets;
}

void applyReaderSettings(MeshFile& file, const MeshFileReaderSettings& settings) {
  auto* alembic = dynamic_cast<AlembicMeshFile*>(&file);
  if (!alembic) return;
  alembic->setNormalsMode(settings.normalsMode, settings.smoothAngle);
  alembic->setBoundsFromPoints(settings.boundsFlags);
  alembic->setPreviewTriangleBudget(settings.previewFaces);
  alembic->setFaceSetMode(settings.faceSetMode);
  alembic->setUseFullPaths(settings.useFullNames);
  alembic->setFirstMapChannel(&settings.firstMapChannel);
  alembic->setDefaultHairWidth(settings.hairWidthMultiplier);
  alembic->setDefaultPointWidth(settings.particleWidthMultiplier);
  alembic->setObjectPath(settings.objectPath);
  alembic->setLayers(settings.layers);
  alembic->setVisibilityLists(settings.visibilityLists);
  alembic->setArchiveCache(settings.archiveCache);
  alembic->setRefinementBudget(settings.refinementBudget);
  // A rate that is zero, negative, infinite or NaN is not passed on, and the file keeps the rate
  // it has.
  if (std::isfinite(settings.frameRate) && settings.frameRate > 0.0f) alembic->setFrameRate(settings.frameRate);
  alembic->setUseTransforms(settings.useAlembicTransform != 0 ? 1 : 0);
  // The block is copied because the settings are const and its name pointer must be replaced. The
  // pointer refers to the string in `settings`, which outlives this call.
  AlembicReaderParams block = settings.block;
  block.velocityName = settings.velocityName.c_str();
  alembic->setReaderParams(block);
}

double sampledFrameRateOf(const MeshFile& file) {
  const auto* alembic = dynamic_cast<const AlembicMeshFile*>(&file);
  return alembic ? alembic->sampledFrameRate() : 0.0;
}

}  // namespace KUtils
