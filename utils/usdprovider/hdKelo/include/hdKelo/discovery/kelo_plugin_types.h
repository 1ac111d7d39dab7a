// The renderer plug-in types the shader-node registry offers, and the
// renderer version its nodes carry.
#pragma once

#include <kutils/plugin_api/plugin_desc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DefaultPluginManager;

// Every plug-in descriptor's type name, in enumeration order. Built once per
// process from the libraries of the plug-in folder; concurrent first callers
// wait for the one that builds.
const std::vector<std::string>& getKeloPluginTypes();

// 6.30.1: major version in bits 16 and up, minor in 8 to 15, build in 0 to 7.
constexpr std::uint32_t keloVersionNumber() { return 0x061E01; }

// Appends each visited descriptor's type name to a list.
class EnumPluginTypes final : public EnumPluginDescCallback {
public:
    explicit EnumPluginTypes(std::vector<std::string>& types) : _types(&types) {}
    int32_t visit(PluginDesc* desc) override;

private:
    std::vector<std::string>* _types;
};

struct DefaultPluginManagerRelease {
    void operator()(DefaultPluginManager* manager) const;
};
using KeloPluginManagerPtr = std::unique_ptr<DefaultPluginManager, DefaultPluginManagerRelease>;

// A manager holding the renderer plug-in libraries of the folder named by
// "KELO_PLUGINS". An unset "KELO_STANDALONE_MAIN" or "KELO_PLUGINS" is
// reported on stderr; without a plug-in folder nothing is loaded, rather than
// libraries of the working folder.
KeloPluginManagerPtr loadKeloPluginManager();
