/*
 * Checks what the plug-in renderer answers before a server is attached: it hands out its live link
 * and base interfaces by id, gives null for an unknown id, and fails data requests at once.
 */
#include "kldx/livelink/tirsel_kelo_plugin_renderer.h"

#include <gtest/gtest.h>

#include "kutils/plugin_host/plugin_manager.h"

namespace kldx {
namespace {

TEST(PluginRenderer, IsALiveLinkRendererWithoutAServer) {
  PluginManager* manager = KUtils::newDefaultPluginManager();
  {
    // The inner block ends the renderer's life before the manager it was given is deleted.
    TirselKeloPluginRenderer renderer(manager);
    auto* link = static_cast<KUtils::LiveLinkInterface*>(renderer.getInterface(KUtils::kLiveLinkInterfaceId));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->isLiveLink(), 1);
    EXPECT_EQ(link->getInterfaceID(), KUtils::kLiveLinkInterfaceId);
    EXPECT_TRUE(renderer.isStreamTransferRunning());
    auto* base = static_cast<KUtils::KeloPluginRendererInterface*>(
        renderer.getInterface(KUtils::kPluginRendererInterfaceId));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->getInterfaceID(), KUtils::kPluginRendererInterfaceId);
    EXPECT_EQ(base->getRendererPluginManager(), manager);
    EXPECT_EQ(renderer.getInterface(12345), nullptr);
    // No server has filled in its API: requests fail rather than wait.
    void* reply = nullptr;
    uint32_t length = 0;
    const uint8_t request[16] = {};
    // A result of 1 reports the failure, and the reply pointer stays null, so the caller has
    // nothing to free.
    EXPECT_EQ(renderer.getRenderData(nullptr, request, sizeof(request), &reply, &length), 1);
    EXPECT_EQ(reply, nullptr);
  }
  KUtils::deletePluginManager(manager);
}

}  // namespace
}  // namespace kldx
