#include "hdKelo/delegate/render_delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Delegates built at once on several threads run the process's one-time
// steps once: one registry, one rprim list.
TEST(DelegateConcurrency, DelegatesBuiltTogetherShareTheOneTimeState) {
    constexpr int delegateCount = 6;
    std::vector<std::unique_ptr<HdKeloRenderDelegate>> delegates(delegateCount);
    std::vector<std::thread> builders;
    for (int i = 0; i < delegateCount; ++i)
        builders.emplace_back([&delegates, i] { delegates[i] = std::make_unique<HdKeloRenderDelegate>(HdRenderSettingsMap{}); });
    for (std::thread& builder : builders) builder.join();
    const HdResourceRegistrySharedPtr registry = delegates[0]->GetResourceRegistry();
    ASSERT_NE(registry, nullptr);
    for (const auto& delegate : delegates) {
        EXPECT_EQ(delegate->GetResourceRegistry(), registry);
        EXPECT_EQ(delegate->GetSupportedRprimTypes().size(), 9u);
    }
}

}  // namespace
