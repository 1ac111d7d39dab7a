// Render channels fed by shader outputs that materials route to a named AOV:
// the outputs a material binds to the AOV (told apart per object by scene
// name, and limited to the prims that use the material) or the scene's extra
// textures of that name, assembled into one texture of a "RenderChannelExtraTex".
#pragma once

#include <usdprovider/kelo_renderer.h>

#include <set>
#include <string>

class HdKeloExporter;
struct HdKeloOutputLess;

// One output as it is; several (or none) blended by a "TexLayeredMax" named "<name>|tex_blend".
Kelo::PluginOutput combineTextureOutputs(HdKeloExporter& exporter,
                                         const std::set<Kelo::PluginOutput, HdKeloOutputLess>& outputs,
                                         const std::string& name);
Kelo::Plugin exportAovBindChannel(HdKeloExporter& exporter, const std::string& pluginName,
                                  const std::string& channelName, const std::string& bindName);
Kelo::Plugin exportExtraTexChannel(HdKeloExporter& exporter, const std::string& pluginName,
                                   const std::string& channelName, const std::string& aovName);
