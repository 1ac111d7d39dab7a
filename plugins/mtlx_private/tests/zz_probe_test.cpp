/*
 * Prints the name of each type in the host's library whose instance is null or answers none of the
 * five interfaces asked for below. The list is for reading, as nothing is asserted.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include "mtlx_network_host.h"
TEST(Probe, Dump) {
  mtlx_test::NetworkHost host;
  struct V final : EnumPluginDescCallback {
    std::vector<std::string> names;
    int32_t visit(PluginDesc* d) override { names.push_back(d->getName()); return 1; }
  } v;
  host.library->enumerate(&v);
  for (auto& n : v.names) {
    auto* p = host.make(n.c_str(), "x");
    bool node = p && (p->getInterface(kTirselMtlXAccessInterfaceId) || p->getInterface(KUtils::kTextureFloatInterfaceId) || p->getInterface(KUtils::kTextureMatrixInterfaceId) || p->getInterface(KUtils::kTextureTransformInterfaceId) || p->getInterface(KUtils::kTextureInterfaceId));
    if (!node) std::printf("%s\n", n.c_str());
  }
}
