// USD shading networks as renderer plug-ins, translated on demand: a shader
// prim becomes one plug-in whose parameters come from its inputs (values read
// at render time, connections followed to the plug-ins of other shaders and
// adapted between colour, float, integer and vector outputs by converter
// plug-ins). Texture shaders of the USD preview set become the renderer's
// bitmap chain or a user-colour texture. Every shader prim is translated once
// per export.
#pragma once

#include "usdprovider/direct_export.h"

#include "pxr/usd/usdShade/schemas.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class Plugin;

namespace KUtils {
class DefPluginListParam;
struct KeloParamDef;
}

class DirectShading {
public:
    explicit DirectShading(KeloUsdDirectExporter& exporter) : _exporter(exporter) {}

    // The shader id, or the prim's type name without one.
    static PXR_NS::TfToken getShaderId(const PXR_NS::UsdShadeConnectableAPI& shader);
    // The renderer plug-in type of a shader id; empty for none.
    static std::string shaderIdToPluginType(const std::string& id);
    static std::string getShaderPluginType(const PXR_NS::UsdShadeConnectableAPI& shader);
    // The shader feeding `input` (through node graphs) and, in `output`, the
    // output it is read from; invalid when the input has not exactly one
    // connection.
    static PXR_NS::UsdShadeConnectableAPI getConnectedSource(const PXR_NS::UsdAttribute& input, std::string& output);
    static PXR_NS::UsdShadeConnectableAPI resolveNodeGraphOutput(const PXR_NS::UsdShadeConnectableAPI& connectable,
                                                                 const PXR_NS::TfToken& output);
    // The attribute that holds the input's value: an interface input of an
    // enclosing graph when one supplies it, else the input itself.
    static PXR_NS::UsdAttribute getValueAttribute(const PXR_NS::UsdShadeInput& input);

    // The plug-in feeding `input` and, in `output`, the output to read.
    Plugin* exportInputSource(const PXR_NS::UsdAttribute& input, double time, bool asTexture, std::string& output,
                              bool linear);
    // The plug-in (or a converter over it) that gives a colour, or a float;
    // `output` follows. adaptToFloat answers null for an output of no kind.
    Plugin* adaptToColor(Plugin* plugin, std::string& output);
    Plugin* adaptToFloat(Plugin* plugin, std::string& output);

    // One shader prim as one new, unnamed plug-in; null without a type.
    Plugin* exportShaderNode(const PXR_NS::UsdShadeConnectableAPI& shader, double time);
    // Cached per shader: a shader read as a BRDF or material ("|brdf"), or as
    // a texture ("|tex"). A shader met again while it is being translated
    // gives null, so a network that loops ends.
    Plugin* exportShaderBrdf(const PXR_NS::UsdShadeConnectableAPI& shader, double time);
    Plugin* exportTextureShader(const PXR_NS::UsdShadeConnectableAPI& shader, double time, bool linear);
    // The bitmap texture of a file attribute, shared by every request for the
    // same file, UV set and transfer function (linear, else as the source
    // colour space and the file's format say); null for an empty path.
    Plugin* exportBitmapTexture(const PXR_NS::UsdAttribute& file, bool linear, const std::string& uvSetName,
                                const std::string& colourSpace = {});
    // A texture of map channel `channel`'s values at the hit, interpolated
    // over the triangle as texture coordinates are; its plug-ins named
    // `name` with "|uvw" and "|tex".
    Plugin* exportChannelTexture(int channel, const std::string& name);
    // Whether readers of `type` (a plug-in type) give what a map channel
    // holds: one (held in all three), three or four components.
    static bool readsChannels(const std::string& type);
    // A user-attribute texture reading the primvar the reader names, or the
    // texture of the channel that holds it.
    Plugin* exportPrimvarReader(const PXR_NS::UsdShadeConnectableAPI& shader, const std::string& type, double time);
    // The primvar a reader's "varname" names; empty when it names none.
    static std::string primvarReaderName(const PXR_NS::UsdShadeConnectableAPI& reader, double time);
    // The plug-in itself when it is a material, else a new single-BRDF
    // material over it.
    Plugin* wrapAsMaterial(Plugin* plugin, const std::string& output);

    // The constant primvars of the prim being shaded, by name, and the map
    // channels of the non-constant ones its colour readers read. The
    // renderer reads no per-object attribute at a hit, so a primvar reader
    // gives the value the prim holds as its colour, or reads the channel;
    // a network that reads any is translated once for each distinct `key`
    // of values and channels, which its plug-ins' names end with.
    struct ReadPrimvars {
        std::map<std::string, PXR_NS::VtValue> values;
        std::map<std::string, int> channels;
        std::string key;
    };
    // Sets the values readers read until the scope ends.
    class PrimvarScope {
    public:
        PrimvarScope(DirectShading& shading, ReadPrimvars values)
            : _shading(shading), _previous(std::move(shading._read)) {
            _shading._read = std::move(values);
        }
        ~PrimvarScope() { _shading._read = std::move(_previous); }
        PrimvarScope(const PrimvarScope&) = delete;
        PrimvarScope& operator=(const PrimvarScope&) = delete;

    private:
        DirectShading& _shading;
        ReadPrimvars _previous;
    };

private:
    bool exportShaderParam(Plugin* plugin, const char* name, std::uint64_t acceptedInterface,
                           const PXR_NS::UsdShadeConnectableAPI& shader, double time);
    // Tries the definition's further names in order; false when the shader
    // has an input for none of them.
    // Sets a file's "<file>__colorspace__" parameter from its input's colour
    // space; false for other parameters.
    bool exportColourSpaceParam(Plugin* plugin, const char* name, const PXR_NS::UsdShadeConnectableAPI& shader);
    bool exportAliasedParam(Plugin* plugin, const KUtils::KeloParamDef& def, const PXR_NS::UsdShadeConnectableAPI& shader,
                            double time);
    void exportInputParam(Plugin* plugin, const char* name, const PXR_NS::UsdShadeInput& input, double time);
    void exportNumberedInputList(const PXR_NS::UsdShadeConnectableAPI& shader, int count, bool asTexture, double time,
                                 KUtils::DefPluginListParam& list);
    void applyDirtRadius(Plugin* plugin, const PXR_NS::UsdShadeConnectableAPI& shader, double time);
    // A converter of `typeName` reading (plug-in, output); the output is cleared.
    Plugin* convert(const char* typeName, Plugin* plugin, std::string& output);
    // Translates through `translate` once per shader, caching under its path.
    template <class Translate>
    Plugin* cachedTranslation(const PXR_NS::UsdShadeConnectableAPI& shader, Translate&& translate);
    template <class... Args>
    void warn(const char* format, Args... args) const;

    KeloUsdDirectExporter& _exporter;
    std::set<std::string> _translating;
    ReadPrimvars _read;
};
