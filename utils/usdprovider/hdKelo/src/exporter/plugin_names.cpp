/*
 * Turns scene paths and other texts into plug-in names and builds an object's scene name list.
 * Some punctuation gets a readable substitute and other characters a name can't hold become
 * underscores, so cleaning a cleaned name again changes nothing.
 */
#include "hdKelo/exporter/plugin_names.h"

#include <array>
#include <string_view>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kNameSubstitutes{{
    {" ", "_sp_"},
    {".", "_dot_"},
    {"+", "_plus_"},
    {"-", "_"},
    {"#", "_hash_"},
    {":", "_semi_"},
    {"\\", "|"},
    {"/", "|"},
    {"=", "_eq_"},
    {"!", "_excl_"},
    {"{", "_oc_"},
    {"}", "_cc_"},
}};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a substitute is not searched itself.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool keptInName(unsigned char c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // Bytes from 128 up are kept, so UTF-8 text outside ASCII survives.
    return letter || digit || c == '@' || c == '_' || c == '|' || c >= 128;
}

constexpr std::string_view kPrototypeRoot = "/__Prototype_";

}  // namespace

// /World/my mesh.001 becomes |World|my_sp_mesh_dot_001. Different texts can end in one name, as
// a-b and a_b do.
std::string sanitizePluginName(const std::string& name) {
    std::string text = name;
    for (const auto& [from, to] : kNameSubstitutes) replaceAll(text, from, to);
    for (char& c : text)
        if (!keptInName(static_cast<unsigned char>(c))) c = '_';
    return text;
}

const Kelo::PluginMetaImpl* pluginMetaOf(const Kelo::Plugin& plugin) {
    return plugin.renderer && plugin.handle ? plugin.renderer->getPluginMeta(plugin.handle) : nullptr;
}

std::string pluginNameFromPath(const SdfPath& path) { return sanitizePluginName(path.GetString()); }

// For /__Prototype_1/geo/mesh with stripPrototypeRoot set, the list holds mesh and scene/geo/mesh.
// The path's text goes in without cleaning.
Kelo::KUtils::StringRefList sceneNameList(const SdfPath& path, bool stripPrototypeRoot) {
    std::string text = path.GetString();
    if (stripPrototypeRoot && text.starts_with(kPrototypeRoot)) {
        // A prototype root without a further element keeps its text.
        if (const std::size_t second = text.find('/', 1); second != std::string::npos) text.erase(0, second);
    }
    Kelo::KUtils::StringRefList list;
    list.allocate(2);
    list[0] = KUtils::CharString(path.GetName().c_str());
    list[1] = KUtils::CharString(("scene" + text).c_str());
    return list;
}
