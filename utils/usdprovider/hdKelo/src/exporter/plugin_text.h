// Texts the exporter's trace messages show of plug-ins and keys.
#pragma once

#include <kutils/plugin_api/plugin_desc.h>
#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <string>

namespace HdKelo {

// Upper-case hexadecimal without leading zeros.
std::string hexText(std::uint64_t value);
// The plug-in's name and type name; empty for an empty reference.
std::string pluginNameText(const Kelo::Plugin& plugin);
std::string pluginTypeText(const Kelo::Plugin& plugin);

}  // namespace HdKelo
