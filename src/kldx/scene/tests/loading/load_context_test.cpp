/*
 * Checks the starting state and ownership rules of the two records a scene load works with. A
 * LoadContext is built from an import mask and takes its live link host from the LoadedAsset
 * attached to it. A LoadedAsset is tied to a hub and, when it goes away holding a renderer scene,
 * hands the deletion to the hub's thread manager, which must therefore be set beforehand and be
 * joined before the count of pending deletions is read.
 */
#include "kldx/convert/geometry/load_context.h"

#include <gtest/gtest.h>

#include <memory>

#include "kelo/scene.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/threads/thread_manager.h"
#include "render_log_capture.h"

namespace {

using kldx::Scene;

const KUtils::Transform kIdentity{KUtils::Matrix::identity(), {}};

TEST(LoadContext, StartsEmptyWithTheGivenMask) {
  for (const int32_t mask : {-1, 1, 6, 30}) {
    const Scene::LoadContext context(mask);
    EXPECT_EQ(context.importMask, mask);
    // Of the masks tried, only -1 counts as opening a scene; the positive ones are imports.
    EXPECT_EQ(context.isOpen(), mask == -1);
    EXPECT_FALSE(context.asset);
    EXPECT_EQ(context.liveLinkHost, nullptr);
    EXPECT_EQ(context.postProcessing, nullptr);
    EXPECT_FALSE(context.assetImport);
    EXPECT_TRUE(context.geometries.empty() && context.placedInstances.empty() && context.camerasToFit.empty());
    EXPECT_TRUE(context.furs.empty() && context.scatters.empty() && context.multiMattes.empty() &&
                context.decals.empty() && context.clippers.empty() && context.materials.empty());
    EXPECT_FALSE(context.bounds.isValid());
    // The empty box is inverted, with min at 1e20 and max at -1e20, so points of ordinary size lie
    // below the one and above the other.
    EXPECT_EQ(context.bounds.min.x, 1e20f);
    EXPECT_EQ(context.bounds.max.z, -1e20f);
    EXPECT_EQ(context.name.length(), 0);
    EXPECT_EQ(context.rootNode, -1);
    EXPECT_EQ(context.objectTransform, kIdentity);
    EXPECT_EQ(context.worldTransform, kIdentity);
    EXPECT_FALSE(context.upDirectionFlag || context.leftHanded || context.pathExists || context.hasScatter ||
                 context.cameraExposure || context.addDefaultSun || context.loopAnimation);
    EXPECT_EQ(context.metersScale, 1.0f);
    EXPECT_TRUE(context.scaleToParent);
    EXPECT_EQ(context.axisConversionMode, 1);
    EXPECT_EQ(context.hierarchyMap, nullptr);
    EXPECT_EQ(context.animation.timeUnitsPerSecond, 1.0);
    EXPECT_EQ(context.animation.overrides.frameRate, 24.0f);
    EXPECT_FALSE(context.animation.animated || context.animation.overrides.enabled);
    EXPECT_EQ(context.animatedParams.registrationCount(), 0);
    EXPECT_EQ(context.progress, nullptr);
    EXPECT_TRUE(context.parsedScenes.empty());
    EXPECT_EQ(context.skipName, nullptr);
    EXPECT_EQ(context.markerPrefix, nullptr);
    EXPECT_EQ(context.morphMode, 0);
  }
}

TEST(LoadContext, SetAssetTakesTheAssetsLiveLinkHostAndTheRootName) {
  kldx::SceneHubData hub;
  auto asset = std::make_shared<Scene::LoadedAsset>(hub);
  // The host is only an address to compare with. It points at the hub and not at a real host, so
  // nothing in this test may read through it.
  auto* host = reinterpret_cast<kldx::LiveLinkHost*>(&hub);
  asset->liveLinkHost = host;
  Scene::LoadContext context(-1);
  context.attach(asset, "Merged");
  EXPECT_EQ(context.asset, asset);
  EXPECT_EQ(context.liveLinkHost, host);
  EXPECT_EQ(context.name, KUtils::CharString("Merged"));
  // No asset: no host.
  context.setAsset(nullptr, "");
  EXPECT_FALSE(context.asset);
  EXPECT_EQ(context.liveLinkHost, nullptr);
}

TEST(LoadedAsset, StartsAsAnUnparsedRendererScene) {
  kldx::SceneHubData hub;
  const Scene::LoadedAsset asset(hub);
  EXPECT_EQ(asset.assetType, 1);
  EXPECT_EQ(asset.rendererScene, nullptr);
  EXPECT_FALSE(asset.opened);
  EXPECT_EQ(asset.framesPerSecond, 24.0f);
  EXPECT_FALSE(asset.bounds.isValid());
  EXPECT_EQ(asset.conversionCount, 0);
  EXPECT_EQ(asset.liveLinkHost, nullptr);
  // As a proxy mesh file's record it has not been used, is no Alembic
  // archive and has one frame from 0; its resolver is its own.
  EXPECT_EQ(asset.useCount, 0);
  EXPECT_FALSE(asset.alembic);
  EXPECT_EQ(asset.frameCount, 1);
  EXPECT_EQ(asset.frameOffset, 0.0f);
  EXPECT_NE(asset.pathResolver, nullptr);
  // Without a resolver passed in, pathResolver points into the record's own resolver, so that
  // pointer lives no longer than the record.
  EXPECT_EQ(asset.pathResolver, asset.ownResolver.get());
}

// Each record dies at the end of its own braces. With no renderer scene to delete, neither the
// message nor a pending deletion may appear, whether the resolver is shared or the record's own.
TEST(LoadedAsset, ARecordWithoutARendererSceneGoesQuietly) {
  kldx_test::LogCapture log;
  KUtils::WinThreadManager pool{nullptr};
  kldx::SceneHubData hub;
  // The hub only borrows the pool, which is declared before it and so outlives it.
  hub.threadManager = &pool;
  kldx::AdvancedPathResolver shared;
  { const Scene::LoadedAsset asset(hub); }
  { const Scene::LoadedAsset asset(hub, &shared); }
  EXPECT_FALSE(log.contains("Deleting scene asynchronously...\n"));
  EXPECT_EQ(hub.pendingDeletions.load(), 0);
  pool.terminateThreads(true);
}

TEST(LoadedAsset, AKeptRendererSceneIsDeletedInTheBackgroundWithTheRecord) {
  kldx_test::LogCapture log;
  KUtils::WinThreadManager pool{nullptr};
  kldx::SceneHubData hub;
  hub.threadManager = &pool;
  {
    Scene::LoadedAsset asset(hub);
    // The record takes over this raw pointer: the test never deletes the scene, and the closing
    // brace below starts its deletion.
    asset.rendererScene = KUtils::keloNewDefaultKeloScene(nullptr, KUtils::newDefaultPluginManager(), nullptr, 0, nullptr);
    ASSERT_NE(asset.rendererScene, nullptr);
  }
  // The message can be checked before the worker is joined, because it is already written when the
  // record's destructor returns.
  EXPECT_TRUE(log.contains("Deleting scene asynchronously...\n"));
  // Joins the worker.
  pool.terminateThreads(true);
  // The count is reliable only after the join; before that the worker could still be busy with the
  // deletion.
  EXPECT_EQ(hub.pendingDeletions.load(), 0);
}

}  // namespace
