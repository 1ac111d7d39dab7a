// The UsdShade schema classes: shading inputs and outputs with their
// connections, shaders, node graphs, materials and material binding. Each
// has the header USD gives it ("pxr/usd/usdShade/material.h" and so on),
// which includes this one.
#pragma once

#include "pxr/usd/usd/schemaBase.h"
#include "pxr/usd/usdGeom/subset.h"
#include "pxr/usd/usdShade/tokens.h"

#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

enum class UsdShadeAttributeType { Invalid, Input, Output };
enum class UsdShadeConnectionModification { Replace, Prepend, Append };

using UsdShadeAttributeVector = std::vector<UsdAttribute>;

class UsdShadeConnectableAPI;
class UsdShadeInput;
class UsdShadeOutput;
struct UsdShadeConnectionSourceInfo;
using UsdShadeSourceInfoVector = std::vector<UsdShadeConnectionSourceInfo>;

class USDSHADE_API UsdShadeUtils {
public:
    // "inputs:", "outputs:" or "".
    static std::string GetPrefixForAttributeType(UsdShadeAttributeType type);
    static TfToken GetFullName(const TfToken& baseName, UsdShadeAttributeType type);
    // The name without its prefix, and which prefix it had.
    static std::pair<TfToken, UsdShadeAttributeType> GetBaseNameAndType(const TfToken& fullName);
    static UsdShadeAttributeType GetType(const TfToken& fullName);
    static UsdShadeAttributeVector GetValueProducingAttributes(const UsdShadeInput& input,
                                                               bool shaderOutputsOnly = false);
    static UsdShadeAttributeVector GetValueProducingAttributes(const UsdShadeOutput& output,
                                                               bool shaderOutputsOnly = false);
};

// A prim seen as a node of a shading network: shaders, node graphs,
// materials and lights.
class USDSHADE_API UsdShadeConnectableAPI : public UsdAPISchemaBase {
public:
    static constexpr const char* schemaTypeName = "ConnectableAPI";
    explicit UsdShadeConnectableAPI(const UsdPrim& prim = UsdPrim()) : UsdAPISchemaBase(prim, "", false) {}
    explicit UsdShadeConnectableAPI(const UsdSchemaBase& schema) : UsdShadeConnectableAPI(schema.GetPrim()) {}

    bool IsShader() const;
    bool IsNodeGraph() const;
    // Node graphs and materials hold networks; their inputs are interface inputs.
    bool IsContainer() const;

    UsdShadeInput CreateInput(const TfToken& name, const SdfValueTypeName& typeName) const;
    UsdShadeInput GetInput(const TfToken& name) const;
    std::vector<UsdShadeInput> GetInputs(bool onlyAuthored = true) const;
    UsdShadeOutput CreateOutput(const TfToken& name, const SdfValueTypeName& typeName) const;
    UsdShadeOutput GetOutput(const TfToken& name) const;
    std::vector<UsdShadeOutput> GetOutputs(bool onlyAuthored = true) const;

    // Connects `shadingAttr` to the source, creating the source attribute
    // (with the consumer's type when the source names none) if it is missing.
    static bool ConnectToSource(const UsdAttribute& shadingAttr, const UsdShadeConnectionSourceInfo& source,
                                UsdShadeConnectionModification mod = UsdShadeConnectionModification::Replace);
    static bool ConnectToSource(const UsdAttribute& shadingAttr, const SdfPath& sourcePath);
    // The sources of the connections whose attribute exists and is an input
    // or output; the other connection paths go to `invalidSourcePaths`.
    static UsdShadeSourceInfoVector GetConnectedSources(const UsdAttribute& shadingAttr,
                                                        SdfPathVector* invalidSourcePaths = nullptr);
    static UsdShadeSourceInfoVector GetConnectedSources(const UsdShadeInput& input,
                                                        SdfPathVector* invalidSourcePaths = nullptr);
    static UsdShadeSourceInfoVector GetConnectedSources(const UsdShadeOutput& output,
                                                        SdfPathVector* invalidSourcePaths = nullptr);
    static bool HasConnectedSource(const UsdAttribute& shadingAttr);
    static bool HasConnectedSource(const UsdShadeInput& input);
    static bool HasConnectedSource(const UsdShadeOutput& output);
    static bool DisconnectSource(const UsdAttribute& shadingAttr);

protected:
    bool _IsCompatible() const override;
};

struct USDSHADE_API UsdShadeConnectionSourceInfo {
    UsdShadeConnectableAPI source;
    TfToken sourceName;
    UsdShadeAttributeType sourceType = UsdShadeAttributeType::Invalid;
    SdfValueTypeName typeName;

    UsdShadeConnectionSourceInfo() = default;
    UsdShadeConnectionSourceInfo(const UsdShadeConnectableAPI& source_, const TfToken& sourceName_,
                                 UsdShadeAttributeType sourceType_, const SdfValueTypeName& typeName_ = {})
        : source(source_), sourceName(sourceName_), sourceType(sourceType_), typeName(typeName_) {}
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
};

// What inputs and outputs share: a shading attribute and its connections.
class USDSHADE_API UsdShade_PortBase {
public:
    const UsdAttribute& GetAttr() const { return _attr; }
    UsdPrim GetPrim() const { return _attr.GetPrim(); }
    TfToken GetFullName() const { return _attr.GetName(); }
    TfToken GetBaseName() const;
    SdfValueTypeName GetTypeName() const { return _attr.GetTypeName(); }
    bool Get(VtValue* value, UsdTimeCode time = UsdTimeCode::Default()) const { return _attr.Get(value, time); }
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const {
        return _attr.Get(value, time);
    }
    template <class T>
    bool Set(const T& value, UsdTimeCode time = UsdTimeCode::Default()) const {
        return _attr.Set(value, time);
    }

    bool ConnectToSource(const UsdShadeConnectionSourceInfo& source,
                         UsdShadeConnectionModification mod = UsdShadeConnectionModification::Replace) const {
        return UsdShadeConnectableAPI::ConnectToSource(_attr, source, mod);
    }
    bool ConnectToSource(const UsdShadeConnectableAPI& source, const TfToken& sourceName,
                         UsdShadeAttributeType sourceType = UsdShadeAttributeType::Output,
                         const SdfValueTypeName& typeName = {}) const {
        return ConnectToSource(UsdShadeConnectionSourceInfo(source, sourceName, sourceType, typeName));
    }
    // Connects to another input or output.
    bool ConnectToSource(const UsdShade_PortBase& source) const;
    bool ConnectToSource(const SdfPath& sourcePath) const {
        return UsdShadeConnectableAPI::ConnectToSource(_attr, sourcePath);
    }
    bool HasConnectedSource() const { return UsdShadeConnectableAPI::HasConnectedSource(_attr); }
    UsdShadeSourceInfoVector GetConnectedSources(SdfPathVector* invalidSourcePaths = nullptr) const {
        return UsdShadeConnectableAPI::GetConnectedSources(_attr, invalidSourcePaths);
    }
    bool DisconnectSource() const { return UsdShadeConnectableAPI::DisconnectSource(_attr); }
    // Follows connections through node graphs to the attributes that give
    // the value: shader outputs, and (unless `shaderOutputsOnly`) inputs
    // with an authored value and no connection.
    UsdShadeAttributeVector GetValueProducingAttributes(bool shaderOutputsOnly = false) const;

protected:
    UsdShade_PortBase() = default;
    explicit UsdShade_PortBase(const UsdAttribute& attr) : _attr(attr) {}
    UsdAttribute _attr;
};

class USDSHADE_API UsdShadeInput : public UsdShade_PortBase {
public:
    UsdShadeInput() = default;
    explicit UsdShadeInput(const UsdAttribute& attr) : UsdShade_PortBase(attr) {}
    static bool IsInput(const UsdAttribute& attr);
    explicit operator bool() const { return IsInput(_attr); }
};

class USDSHADE_API UsdShadeOutput : public UsdShade_PortBase {
public:
    UsdShadeOutput() = default;
    explicit UsdShadeOutput(const UsdAttribute& attr) : UsdShade_PortBase(attr) {}
    static bool IsOutput(const UsdAttribute& attr);
    explicit operator bool() const { return IsOutput(_attr); }
};

// The inputs and outputs every connectable schema class offers.
#define PXR_SHADE_PORTS                                                                                 \
    UsdShadeConnectableAPI ConnectableAPI() const { return UsdShadeConnectableAPI(_prim); }              \
    UsdShadeInput CreateInput(const TfToken& name, const SdfValueTypeName& typeName) const {            \
        return ConnectableAPI().CreateInput(name, typeName);                                             \
    }                                                                                                    \
    UsdShadeInput GetInput(const TfToken& name) const { return ConnectableAPI().GetInput(name); }        \
    std::vector<UsdShadeInput> GetInputs(bool onlyAuthored = true) const {                               \
        return ConnectableAPI().GetInputs(onlyAuthored);                                                 \
    }                                                                                                    \
    UsdShadeOutput CreateOutput(const TfToken& name, const SdfValueTypeName& typeName) const {          \
        return ConnectableAPI().CreateOutput(name, typeName);                                            \
    }                                                                                                    \
    UsdShadeOutput GetOutput(const TfToken& name) const { return ConnectableAPI().GetOutput(name); }     \
    std::vector<UsdShadeOutput> GetOutputs(bool onlyAuthored = true) const {                             \
        return ConnectableAPI().GetOutputs(onlyAuthored);                                                \
    }

// The shader id of a prim with "info:" properties.
#define PXR_SHADE_NODE_DEF                                                                               \
    PXR_SCHEMA_ATTR(ImplementationSource, "info:implementationSource")                                  \
    PXR_SCHEMA_ATTR(Id, "info:id")                                                                      \
    /* "id", "sourceAsset" or "sourceCode"; an unknown value reads as "id". */                          \
    TfToken GetImplementationSource() const;                                                             \
    /* The "info:id" value when the implementation source is "id". */                                  \
    bool GetShaderId(TfToken* id) const;                                                                 \
    bool SetShaderId(const TfToken& id) const;

class USDSHADE_API UsdShadeNodeDefAPI : public UsdAPISchemaBase {
    PXR_API_SCHEMA_CLASS(UsdShadeNodeDefAPI, "NodeDefAPI")
    PXR_SHADE_NODE_DEF
};

class USDSHADE_API UsdShadeShader : public UsdTyped {
    PXR_SCHEMA_CLASS(UsdShadeShader, UsdTyped, "Shader")
    PXR_SHADE_PORTS
    PXR_SHADE_NODE_DEF
};

class USDSHADE_API UsdShadeNodeGraph : public UsdTyped {
    PXR_SCHEMA_CLASS(UsdShadeNodeGraph, UsdTyped, "NodeGraph")
    PXR_SHADE_PORTS

    // The shader whose output the graph's output `outputName` reads, through
    // nested graphs; invalid when it reads none.
    UsdShadeShader ComputeOutputSource(const TfToken& outputName, TfToken* sourceName = nullptr,
                                       UsdShadeAttributeType* sourceType = nullptr) const;
};

class USDSHADE_API UsdShadeMaterial : public UsdShadeNodeGraph {
    PXR_SCHEMA_CLASS(UsdShadeMaterial, UsdShadeNodeGraph, "Material")

    // Each terminal (surface, displacement, volume) is an output:
    // "outputs:surface" for the universal render context,
    // "outputs:<context>:surface" for another. Its source is the shader
    // behind the terminal of the first context in `contextVector` that has
    // one; the universal terminal is tried last in any case.
#define PXR_SHADE_TERMINAL(Name, Terminal)                                                                      \
    UsdShadeOutput Create##Name##Output(const TfToken& renderContext = UsdShadeTokens->universalRenderContext)  \
        const {                                                                                                  \
        return CreateOutput(_TerminalName(renderContext, UsdShadeTokens->Terminal), SdfValueTypeNames->Token);  \
    }                                                                                                            \
    UsdShadeOutput Get##Name##Output(const TfToken& renderContext = UsdShadeTokens->universalRenderContext)     \
        const {                                                                                                  \
        return GetOutput(_TerminalName(renderContext, UsdShadeTokens->Terminal));                              \
    }                                                                                                            \
    UsdShadeShader Compute##Name##Source(const TfToken& renderContext, TfToken* sourceName = nullptr,          \
                                         UsdShadeAttributeType* sourceType = nullptr) const {                   \
        return _ComputeTerminalSource(UsdShadeTokens->Terminal, {renderContext}, sourceName, sourceType);      \
    }                                                                                                            \
    UsdShadeShader Compute##Name##Source(                                                                       \
        const TfTokenVector& contextVector = {UsdShadeTokens->universalRenderContext},                          \
        TfToken* sourceName = nullptr, UsdShadeAttributeType* sourceType = nullptr) const {                     \
        return _ComputeTerminalSource(UsdShadeTokens->Terminal, contextVector, sourceName, sourceType);        \
    }
    PXR_SHADE_TERMINAL(Surface, surface)
    PXR_SHADE_TERMINAL(Displacement, displacement)
    PXR_SHADE_TERMINAL(Volume, volume)
#undef PXR_SHADE_TERMINAL

private:
    static TfToken _TerminalName(const TfToken& renderContext, const TfToken& terminal);
    UsdShadeShader _ComputeTerminalSource(const TfToken& terminal, const TfTokenVector& contextVector,
                                          TfToken* sourceName, UsdShadeAttributeType* sourceType) const;
};

class USDSHADE_API UsdShadeMaterialBindingAPI : public UsdAPISchemaBase {
    PXR_API_SCHEMA_CLASS(UsdShadeMaterialBindingAPI, "MaterialBindingAPI")

    class USDSHADE_API DirectBinding {
    public:
        DirectBinding() = default;
        explicit DirectBinding(const UsdRelationship& bindingRel);
        UsdShadeMaterial GetMaterial() const;
        const SdfPath& GetMaterialPath() const { return _materialPath; }
        const UsdRelationship& GetBindingRel() const { return _bindingRel; }
        const TfToken& GetMaterialPurpose() const { return _materialPurpose; }

    private:
        UsdRelationship _bindingRel;
        SdfPath _materialPath;
        TfToken _materialPurpose;
    };

    // "material:binding", or "material:binding:<purpose>".
    UsdRelationship GetDirectBindingRel(const TfToken& materialPurpose = UsdShadeTokens->allPurpose) const;
    DirectBinding GetDirectBinding(const TfToken& materialPurpose = UsdShadeTokens->allPurpose) const;
    bool Bind(const UsdShadeMaterial& material, const TfToken& bindingStrength = UsdShadeTokens->fallbackStrength,
              const TfToken& materialPurpose = UsdShadeTokens->allPurpose) const;
    bool UnbindDirectBinding(const TfToken& materialPurpose = UsdShadeTokens->allPurpose) const;

    // The "bindMaterialAs" metadata, "weakerThanDescendants" when unauthored.
    static TfToken GetMaterialBindingStrength(const UsdRelationship& bindingRel);
    static bool SetMaterialBindingStrength(const UsdRelationship& bindingRel, const TfToken& bindingStrength);

    // The material of the nearest direct binding on the prim or an ancestor,
    // unless an ancestor's binding is "strongerThanDescendants"; a purpose
    // without a binding falls back to the all-purpose one. Without
    // `supportLegacyBindings`, only prims with this schema applied count.
    UsdShadeMaterial ComputeBoundMaterial(const TfToken& materialPurpose = UsdShadeTokens->allPurpose,
                                          UsdRelationship* bindingRel = nullptr,
                                          bool supportLegacyBindings = true) const;

    // The GeomSubset children in the "materialBind" family, in child order.
    std::vector<UsdGeomSubset> GetMaterialBindSubsets() const;
    UsdGeomSubset CreateMaterialBindSubset(const TfToken& subsetName, const VtIntArray& indices,
                                           const TfToken& elementType = UsdGeomTokens->face) const;
};

PXR_NAMESPACE_CLOSE_SCOPE
