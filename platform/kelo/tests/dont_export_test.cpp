// The do-not-export marker: one object that any number of plug-ins carry and
// none of them owns.

#include <gtest/gtest.h>
#include <kelo/dont_export.h>

#include <memory>

namespace {

using namespace KUtils;

TEST(DontExportInterface, SharedByPluginsAndOwnedByNone) {
  EXPECT_EQ(dontExportInterface.getInterfaceID(), kDontExportInterfaceId);
  EXPECT_STREQ(dontExportInterface.getInterfaceName(), "EXT_DONT_EXPORT");
  EXPECT_EQ(dontExportInterface.getOwner(), nullptr);

  PluginBase kept;
  EXPECT_EQ(kept.getInterface(kDontExportInterfaceId), nullptr);
  {
    // A holder that releases its interfaces when it goes leaves the shared
    // marker intact for the others.
    auto helper = std::make_unique<PluginBase>();
    helper->addInterface(&dontExportInterface, PluginBase::kReleaseWithHolder);
    kept.addInterface(&dontExportInterface, 0);
    EXPECT_EQ(helper->getInterface(kDontExportInterfaceId), &dontExportInterface);
  }
  EXPECT_EQ(kept.getInterface(kDontExportInterfaceId), &dontExportInterface);
  EXPECT_EQ(dontExportInterface.getInterfaceID(), kDontExportInterfaceId);
  kept.removeInterface(&dontExportInterface);
  EXPECT_EQ(kept.getInterface(kDontExportInterfaceId), nullptr);
}

}  // namespace
