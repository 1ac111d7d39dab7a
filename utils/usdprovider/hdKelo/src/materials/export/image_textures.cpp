/*
 * Builds the plugins that read an image file and connects them to an image node. A texture
 * consists of a UV generator, a bitmap buffer and the texture joining them, all named from a hash
 * of the file path, so that nodes reading the same file in the same way reach the same plugins.
 * The node export finds the UV set, the file and the transfer function first, then applies the
 * node's scale and bias on top. Primvar names met on the way, from UV readers and from tags in the
 * path, are collected in the settings' attribute names.
 */
#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/converters.h"
#include "hdKelo/materials/texture_transfer.h"

#include "../../exporter/plugin_text.h"

#include "pxr/base/gf/vec4d.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/base/tf/pathUtils.h"

#include <array>
#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {


bool readImageVec4(const HdMaterialNode& node, const TfToken& name, KUtils::AColor& out) {
    // Double vectors are narrowed to float. Any other type, a three-component vector included,
    // reads as absent and leaves the output untouched.
    const VtValue* value = nodeParameter(node, name);
    if (!value) return false;
    GfVec4f v;
    if (value->IsHolding<GfVec4f>())
        v = value->UncheckedGet<GfVec4f>();
    else if (value->IsHolding<GfVec4d>())
        v = GfVec4f(value->UncheckedGet<GfVec4d>());
    else
        return false;
    out = KUtils::AColor{{v[0], v[1], v[2]}, v[3]};
    return true;
}

}  // namespace

std::string bitmapTextureName(const std::string& file) { return "|data|texture|" + HdKelo::hexText(fnv1aHash(file)); }

std::string bitmapTextureName(const std::string& file, int transferMode) {
    // The suffix keeps the sRGB reading of a file apart from its other readings, which share the
    // plain name. Without it, a second export of the file would overwrite the transfer function
    // set by the first.
    return bitmapTextureName(file) + (transferMode == kTextureTransferSrgb ? "|srgb" : "");
}

void collectPathPrimvars(const std::string& file, std::set<TfToken>& primvars) {
    // Tags are added to what the set already holds, so one set can gather the names of many files.
    const std::set<TfToken> tags = findHdKeloFileTags(file);
    primvars.insert(tags.begin(), tags.end());
}

Kelo::PluginOutput exportBitmapBuffer(HdKeloExporter& exporter, const std::string& file, int transferMode,
                                      int flags) {
    const Kelo::Plugin buffer =
        exporter.getOrCreatePlugin(bitmapTextureName(file, transferMode) + "|bitmap", "BitmapBuffer");
    // An empty path is passed on as it is, because TfNormPath would turn it into ".", the current
    // directory.
    exporter.setString(buffer, "file", file.empty() ? file : TfNormPath(file));
    exporter.setInt(buffer, "transfer_function", transferMode);
    if (buffer.handle) exporter.setBool(buffer, "allow_negative_colors", (flags & kTextureFlagLinear) != 0);
    return outputOfPlugin(buffer);
}

Kelo::PluginOutput exportBitmapTexture(HdKeloExporter& exporter, const std::string& file,
                                       std::set<TfToken>& primvars, int transferMode, int flags,
                                       const std::string& uvSet) {
    const std::string name = bitmapTextureName(file, transferMode);
    collectPathPrimvars(file, primvars);
    Kelo::Plugin generator;
    // Environment images are mapped by screen and ignore the UV set. The others read the named
    // set, or "uv" when the caller gives none.
    if (flags & kTextureFlagEnvironment) {
        generator = exporter.getOrCreatePlugin(name + "|uvwgen", "UVWGenEnvironment");
        exporter.setString(generator, "mapping_type", "screen");
    } else {
        generator = exporter.getOrCreatePlugin(name + "|uvwgen", "UVWGenMayaPlace2dTexture");
        exporter.setInt(generator, "uvw_channel", 0);
        exporter.setString(generator, "uv_set_name", uvSet.empty() ? std::string("uv") : uvSet);
    }
    const Kelo::PluginOutput bitmap = exportBitmapBuffer(exporter, file, transferMode, flags);
    const Kelo::Plugin texture = exporter.getOrCreatePlugin(name, "TexBitmap");
    exporter.setPlugin(texture, "uvwgen", generator);
    exporter.setPluginOutput(texture, "bitmap", bitmap);
    return outputOfPlugin(texture);
}

Kelo::Plugin makeConstantTexture(HdKeloExporter& exporter, const Kelo::PluginOutput& owner, const std::string& name,
                                 int index, const KUtils::Color& color) {
    // The owner's name, the parameter name and the index together identify the constant, so list
    // entries stay separate and a repeated export updates its own plugin. Alpha is fixed at 1.
    const Kelo::Plugin constant =
        exporter.getOrCreatePlugin(pluginNameOf(owner) + "|" + name + "_" + std::to_string(index), "TexAColor");
    exporter.setAColor(constant, "texture", KUtils::AColor{color, 1.0f});
    return constant;
}

Kelo::PluginOutput makeChannelTexture(HdKeloExporter& exporter, const Kelo::PluginOutput& color, int channel) {
    static constexpr std::array<const char*, 4> channelNames{"red", "green", "blue", "alpha"};
    // Channel 1 gives the name ending "|output_green" and mode 1. A channel outside 0 to 3 is
    // named "intensity", and its number is still passed on as the mode.
    const char* channelName =
        channel >= 0 && channel < static_cast<int>(channelNames.size()) ? channelNames[static_cast<std::size_t>(channel)]
                                                                          : "intensity";
    const Kelo::Plugin picker =
        exporter.getOrCreatePlugin(pluginNameOf(color) + "|output_" + channelName, "TexAColorChannel");
    exporter.setPluginOutput(picker, "color_a", color);
    exporter.setInt(picker, "mode", channel);
    return outputOfPlugin(picker);
}

Kelo::PluginOutput HdKeloShaderExporter::exportImageNode(const ShaderNetworkView& view, const HdMaterialNode& node,
                                                         int flags) {
    const auto& preview = previewNodeTokens();
    std::string uvSet;
    ShaderConnection connection;
    const HdMaterialNode* reader = view.findUpstream(node, TfToken("st"), connection);
    // A UV transform between reader and texture is passed over: the UVs are
    // read untransformed.
    if (reader && startsWith(reader->identifier.GetString(), "UsdTransform"))
        reader = view.findUpstream(*reader, mtlxNodeTable().in, connection);
    if (reader)
        if (const VtValue* varname = nodeParameter(*reader, preview.varname);
            varname && vtValueToString(*varname, uvSet, 0, HdKelo::kConvertAny)) {
            // A reader of "st" has that name recorded and is then pointed at "uv", which is
            // recorded too. Any other set, such as "map1", is recorded and read under its own
            // name.
            if (uvSet == "st") {
                _settings.userAttributeNames.insert(TfToken("st"));
                uvSet = "uv";
            }
            _settings.userAttributeNames.insert(TfToken(uvSet));
        }

    std::string file;
    const VtValue* fileValue = nodeParameter(node, fileTokens().file);
    // Without a readable file no plugin is made and the output is empty; UV names recorded above
    // stay in the settings.
    if (!fileValue || !vtValueToString(*fileValue, file, 0, HdKelo::kConvertAny)) return {};

    int transfer = kTextureTransferLinear;
    // Linear data and normal maps skip the colour space altogether, since decoding would change
    // their numbers. For the rest, the choice rests on both the colour space name and the file.
    if (!(flags & (kTextureFlagLinear | kTextureFlagNormalMap))) {
        TfToken spaceName;
        if (const VtValue* space = nodeParameter(node, TfToken("sourceColorSpace"))) vtValueToToken(*space, spaceName, 0);
        transfer = textureTransferFunction(spaceName.GetString(), file);
    }
    Kelo::PluginOutput out =
        exportBitmapTexture(_exporter, file, _settings.userAttributeNames, transfer, flags, uvSet);

    // Scale and bias are named after the node, not the file, because nodes sharing a bitmap may
    // scale it differently. Scale comes first: a normal map value of 0.5 with scale 2 and bias -1
    // becomes 0, and the reverse order would give -1.
    const std::string name = _exporter.getPluginName(node.path);
    if (KUtils::AColor scale; readImageVec4(node, mtlxNodeTable().scale, scale))
        out = _exporter.multiplyOutputByAColor(out, scale, name + "|scale");
    if (KUtils::AColor bias; readImageVec4(node, TfToken("bias"), bias))
        out = _exporter.addAColorToOutput(out, bias, name + "|bias");
    return out;
}
