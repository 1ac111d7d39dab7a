// Shading inputs and outputs, their connections, and the nodes that own them.
#include "pxr/usd/usdShade/schemas.h"

#include <set>

PXR_NAMESPACE_OPEN_SCOPE

const UsdShadeTokensType* UsdShadeTokensAccess::operator->() const {
    // The function-local static is built once, on first use, and lives until the program ends, so
    // the returned pointer stays good and does not depend on the start-up order of other statics.
    // The values fill the struct by position: a token added or moved here must be added or moved
    // at the same place in the type's declaration.
    static const UsdShadeTokensType tokens{
        TfToken(""), TfToken(""), TfToken(""), TfToken("full"), TfToken("preview"),
        TfToken("bindMaterialAs"), TfToken("fallbackStrength"), TfToken("strongerThanDescendants"),
        TfToken("weakerThanDescendants"), TfToken("materialBind"), TfToken("material:binding"),
        TfToken("inputs:"), TfToken("outputs:"), TfToken("surface"), TfToken("displacement"), TfToken("volume"),
        TfToken("outputs:surface"), TfToken("outputs:displacement"), TfToken("outputs:volume"),
        TfToken("info:id"), TfToken("info:implementationSource"), TfToken("id"), TfToken("sourceAsset"),
        TfToken("sourceCode")};
    return &tokens;
}

// ---- names

std::string UsdShadeUtils::GetPrefixForAttributeType(UsdShadeAttributeType type) {
    // The prefix includes its colon, so callers can join it straight to a base name. An Invalid
    // type gives an empty string.
    switch (type) {
        case UsdShadeAttributeType::Input: return UsdShadeTokens->inputs.GetString();
        case UsdShadeAttributeType::Output: return UsdShadeTokens->outputs.GetString();
        case UsdShadeAttributeType::Invalid: break;
    }
    return {};
}

// The inverse of GetBaseNameAndType for inputs and outputs: "color" with Input gives
// "inputs:color". With Invalid the prefix is empty and the base name comes back unchanged.
TfToken UsdShadeUtils::GetFullName(const TfToken& baseName, UsdShadeAttributeType type) {
    return TfToken(GetPrefixForAttributeType(type) + baseName.GetString());
}

// Splits only the leading prefix, so a base name may hold colons itself: "inputs:coat:color" gives
// "coat:color" and Input. A name with neither prefix, such as "points", comes back whole with
// Invalid, which callers use as the sign that the attribute is no shading port.
std::pair<TfToken, UsdShadeAttributeType> UsdShadeUtils::GetBaseNameAndType(const TfToken& fullName) {
    for (const UsdShadeAttributeType type : {UsdShadeAttributeType::Input, UsdShadeAttributeType::Output}) {
        const std::string prefix = GetPrefixForAttributeType(type);
        if (TfStringStartsWith(fullName.GetString(), prefix))
            return {TfToken(fullName.GetString().substr(prefix.size())), type};
    }
    return {fullName, UsdShadeAttributeType::Invalid};
}

UsdShadeAttributeType UsdShadeUtils::GetType(const TfToken& fullName) { return GetBaseNameAndType(fullName).second; }

UsdShadeAttributeVector UsdShadeUtils::GetValueProducingAttributes(const UsdShadeInput& input,
                                                                   bool shaderOutputsOnly) {
    return input.GetValueProducingAttributes(shaderOutputsOnly);
}

UsdShadeAttributeVector UsdShadeUtils::GetValueProducingAttributes(const UsdShadeOutput& output,
                                                                   bool shaderOutputsOnly) {
    return output.GetValueProducingAttributes(shaderOutputsOnly);
}

// ---- inputs and outputs

bool UsdShadeInput::IsInput(const UsdAttribute& attr) {
    // The attribute is tested before its name is read, so an invalid one simply gives false. Only
    // the name decides; the prim that owns the attribute is not looked at.
    return attr && UsdShadeUtils::GetType(attr.GetName()) == UsdShadeAttributeType::Input;
}

bool UsdShadeOutput::IsOutput(const UsdAttribute& attr) {
    return attr && UsdShadeUtils::GetType(attr.GetName()) == UsdShadeAttributeType::Output;
}

TfToken UsdShade_PortBase::GetBaseName() const { return UsdShadeUtils::GetBaseNameAndType(_attr.GetName()).first; }

bool UsdShade_PortBase::ConnectToSource(const UsdShade_PortBase& source) const {
    // Splits the source's full name into the base name and type that a source info holds;
    // CreatePort later joins them again. The value type goes along too, so that a source attribute
    // that has to be created gets the source's type and not that of the reading end.
    const auto [name, type] = UsdShadeUtils::GetBaseNameAndType(source.GetFullName());
    return ConnectToSource(
        UsdShadeConnectionSourceInfo(UsdShadeConnectableAPI(source.GetPrim()), name, type, source.GetTypeName()));
}

namespace {

// Walks connections depth first; `visited` stops cycles.
void CollectValueProducers(const UsdAttribute& attr, bool shaderOutputsOnly, std::set<SdfPath>& visited,
                           UsdShadeAttributeVector& out) {
    // The path is marked before its connections are followed, so a loop such as A to B to A ends
    // at the second visit to A. It also keeps an attribute reached along two routes from being
    // reported twice.
    if (!visited.insert(attr.GetPath()).second) return;
    const UsdShadeSourceInfoVector sources = UsdShadeConnectableAPI::GetConnectedSources(attr);
    // A chain ends here. An unconnected output adds nothing, even when it is the attribute the
    // walk began at, because only inputs are taken for their own value.
    if (sources.empty()) {
        // An unconnected input gives its own value, when it has one.
        if (!shaderOutputsOnly && UsdShadeInput::IsInput(attr) && attr.HasAuthoredValue()) out.push_back(attr);
        return;
    }
    for (const UsdShadeConnectionSourceInfo& source : sources) {
        // Joins name and type back into the attribute name. GetConnectedSources has left out paths
        // without an attribute, so this finds the one it looked up.
        const UsdAttribute sourceAttr = source.source.GetPrim().GetAttribute(
            UsdShadeUtils::GetFullName(source.sourceName, source.sourceType));
        // Outputs of a container only pass on what is connected inside it, so the walk goes
        // through them. For example, a material's "outputs:surface" connected to a nested graph's
        // "outputs:out", itself connected to a shader's "outputs:rgb", yields just the shader's
        // attribute. A source that is an input is followed in the same way, up to whatever feeds
        // it.
        if (source.sourceType == UsdShadeAttributeType::Output && !source.source.IsContainer()) {
            // A shader's output makes its value; it is not followed further.
            if (visited.insert(sourceAttr.GetPath()).second) out.push_back(sourceAttr);
        } else {
            CollectValueProducers(sourceAttr, shaderOutputsOnly, visited, out);
        }
    }
}

}  // namespace

// Starts the walk with a fresh visited set for each call. The result is in depth-first order of
// the connections, which matters to callers that take the first entry. An invalid port gives an
// empty list.
UsdShadeAttributeVector UsdShade_PortBase::GetValueProducingAttributes(bool shaderOutputsOnly) const {
    UsdShadeAttributeVector out;
    if (!_attr) return out;
    std::set<SdfPath> visited;
    CollectValueProducers(_attr, shaderOutputsOnly, visited, out);
    return out;
}

// A source needs all three parts before it can be turned into an attribute: the type gives the
// prefix, the name the rest, and the prim the place. The attribute itself need not exist yet,
// since connecting creates it.
bool UsdShadeConnectionSourceInfo::IsValid() const {
    return sourceType != UsdShadeAttributeType::Invalid && !sourceName.IsEmpty() && source.GetPrim().IsValid();
}

// ---- connectable nodes

bool UsdShadeConnectableAPI::_IsCompatible() const {
    // Shaders and node graphs qualify by prim type, lights by an applied API schema and light
    // filters by type again, hence the two kinds of test.
    return IsShader() || IsNodeGraph() || _prim.HasAPI(TfToken("LightAPI")) || _prim.IsA(TfToken("LightFilter"));
}

// IsA also accepts types derived from the one named, so this and the test below are not exact
// matches of the type name.
bool UsdShadeConnectableAPI::IsShader() const { return _prim.IsA(TfToken(UsdShadeShader::schemaTypeName)); }
bool UsdShadeConnectableAPI::IsNodeGraph() const { return _prim.IsA(TfToken(UsdShadeNodeGraph::schemaTypeName)); }
// Decides how CollectValueProducers treats an output: one on a container is looked through, one on
// any other prim is taken as the producer.
bool UsdShadeConnectableAPI::IsContainer() const { return IsNodeGraph(); }

namespace {

// Picks a prim's attributes of one port type by their name prefix and wraps each in Port. With
// onlyAuthored, ports that the schema merely declares are left out. An invalid prim gives an empty
// list.
template <class Port>
std::vector<Port> PortsOf(const UsdPrim& prim, UsdShadeAttributeType type, bool onlyAuthored) {
    std::vector<Port> ports;
    if (!prim) return ports;
    for (const UsdAttribute& attr : onlyAuthored ? prim.GetAuthoredAttributes() : prim.GetAttributes())
        if (UsdShadeUtils::GetType(attr.GetName()) == type) ports.emplace_back(attr);
    return ports;
}

// Gets or creates the attribute, so calling it again with the same name is harmless. An attribute
// that already exists is returned as it is: typeName counts only for a new one, and a differing
// type is neither reported nor changed.
UsdAttribute CreatePort(const UsdPrim& prim, const TfToken& name, UsdShadeAttributeType type,
                        const SdfValueTypeName& typeName) {
    const TfToken fullName = UsdShadeUtils::GetFullName(name, type);
    if (const UsdAttribute existing = prim.GetAttribute(fullName)) return existing;
    return prim.CreateAttribute(fullName, typeName, false);
}

}  // namespace

// Takes the base name without its prefix; CreatePort adds it. The same holds for the three other
// methods below that take a name.
UsdShadeInput UsdShadeConnectableAPI::CreateInput(const TfToken& name, const SdfValueTypeName& typeName) const {
    return UsdShadeInput(CreatePort(_prim, name, UsdShadeAttributeType::Input, typeName));
}

// Only looks the attribute up and authors nothing. Callers must test the result, since the name
// may match no attribute.
UsdShadeInput UsdShadeConnectableAPI::GetInput(const TfToken& name) const {
    return UsdShadeInput(_prim.GetAttribute(UsdShadeUtils::GetFullName(name, UsdShadeAttributeType::Input)));
}

std::vector<UsdShadeInput> UsdShadeConnectableAPI::GetInputs(bool onlyAuthored) const {
    return PortsOf<UsdShadeInput>(_prim, UsdShadeAttributeType::Input, onlyAuthored);
}

UsdShadeOutput UsdShadeConnectableAPI::CreateOutput(const TfToken& name, const SdfValueTypeName& typeName) const {
    return UsdShadeOutput(CreatePort(_prim, name, UsdShadeAttributeType::Output, typeName));
}

UsdShadeOutput UsdShadeConnectableAPI::GetOutput(const TfToken& name) const {
    return UsdShadeOutput(_prim.GetAttribute(UsdShadeUtils::GetFullName(name, UsdShadeAttributeType::Output)));
}

std::vector<UsdShadeOutput> UsdShadeConnectableAPI::GetOutputs(bool onlyAuthored) const {
    return PortsOf<UsdShadeOutput>(_prim, UsdShadeAttributeType::Output, onlyAuthored);
}

// Connects shadingAttr to the source and creates the source attribute on the source's prim if it
// is missing, so the call can author on two prims. It returns false, with nothing connected, if
// either end is invalid or the source attribute cannot be made.
bool UsdShadeConnectableAPI::ConnectToSource(const UsdAttribute& shadingAttr,
                                             const UsdShadeConnectionSourceInfo& source,
                                             UsdShadeConnectionModification mod) {
    if (!shadingAttr || !source) {
        TF_CODING_ERROR("Cannot connect <%s> to an invalid source", shadingAttr.GetPath().GetText());
        return false;
    }
    // A source info may come without a value type, as it does from the path overload when nothing
    // exists at the path. The new attribute then takes the type of the attribute that will read
    // it.
    const UsdAttribute sourceAttr =
        CreatePort(source.source.GetPrim(), source.sourceName, source.sourceType,
                   source.typeName ? source.typeName : shadingAttr.GetTypeName());
    if (!sourceAttr) return false;
    // Replace has no need of the present connections and writes a list of one.
    if (mod == UsdShadeConnectionModification::Replace) return shadingAttr.SetConnections({sourceAttr.GetPath()});
    SdfPathVector paths;
    shadingAttr.GetConnections(&paths);
    // The source is taken out before it is put back, so it never appears twice and connecting it
    // again moves it. With [A, B], prepending B gives [B, A], and so does appending A.
    std::erase(paths, sourceAttr.GetPath());
    if (mod == UsdShadeConnectionModification::Prepend)
        paths.insert(paths.begin(), sourceAttr.GetPath());
    else
        paths.push_back(sourceAttr.GetPath());
    return shadingAttr.SetConnections(paths);
}

// Turns a path into a source info and leaves the rest to the overload above. A path whose name
// lacks the "inputs:" or "outputs:" prefix gets type Invalid, and one whose prim does not exist
// gets an invalid prim; IsValid is false for both.
bool UsdShadeConnectableAPI::ConnectToSource(const UsdAttribute& shadingAttr, const SdfPath& sourcePath) {
    const UsdStageRefPtr stage = shadingAttr.GetStage();
    if (!stage || !sourcePath.IsPropertyPath()) {
        TF_CODING_ERROR("<%s> is not a property path to connect to", sourcePath.GetText());
        return false;
    }
    const auto [name, type] = UsdShadeUtils::GetBaseNameAndType(sourcePath.GetNameToken());
    // Looked up only for its type. The attribute may be absent, in which case the empty type name
    // makes the other overload fall back on shadingAttr's type.
    const UsdAttribute existing = stage->GetAttributeAtPath(sourcePath);
    return ConnectToSource(shadingAttr,
                           UsdShadeConnectionSourceInfo(
                               UsdShadeConnectableAPI(stage->GetPrimAtPath(sourcePath.GetPrimPath())), name, type,
                               existing ? existing.GetTypeName() : SdfValueTypeName()));
}

// Resolves the connections in their authored order. Paths with no attribute behind them, or with a
// name that is no port, are left out of the result and appended to invalidSourcePaths when the
// caller gives one; that list is not cleared first.
UsdShadeSourceInfoVector UsdShadeConnectableAPI::GetConnectedSources(const UsdAttribute& shadingAttr,
                                                                     SdfPathVector* invalidSourcePaths) {
    UsdShadeSourceInfoVector sources;
    SdfPathVector paths;
    if (!shadingAttr.GetConnections(&paths)) return sources;
    const UsdStageRefPtr stage = shadingAttr.GetStage();
    for (const SdfPath& path : paths) {
        const UsdAttribute sourceAttr = stage->GetAttributeAtPath(path);
        const auto [name, type] = UsdShadeUtils::GetBaseNameAndType(path.GetNameToken());
        if (!sourceAttr || type == UsdShadeAttributeType::Invalid) {
            if (invalidSourcePaths) invalidSourcePaths->push_back(path);
            continue;
        }
        sources.emplace_back(UsdShadeConnectableAPI(sourceAttr.GetPrim()), name, type, sourceAttr.GetTypeName());
    }
    return sources;
}

UsdShadeSourceInfoVector UsdShadeConnectableAPI::GetConnectedSources(const UsdShadeInput& input,
                                                                     SdfPathVector* invalidSourcePaths) {
    return GetConnectedSources(input.GetAttr(), invalidSourcePaths);
}

UsdShadeSourceInfoVector UsdShadeConnectableAPI::GetConnectedSources(const UsdShadeOutput& output,
                                                                     SdfPathVector* invalidSourcePaths) {
    return GetConnectedSources(output.GetAttr(), invalidSourcePaths);
}

bool UsdShadeConnectableAPI::HasConnectedSource(const UsdAttribute& shadingAttr) {
    // Counts only sources that resolve, so an attribute whose connections all point at missing
    // attributes is reported as unconnected although paths are authored on it.
    return !GetConnectedSources(shadingAttr).empty();
}

bool UsdShadeConnectableAPI::HasConnectedSource(const UsdShadeInput& input) {
    return HasConnectedSource(input.GetAttr());
}

bool UsdShadeConnectableAPI::HasConnectedSource(const UsdShadeOutput& output) {
    return HasConnectedSource(output.GetAttr());
}

// Authors an empty connection list instead of clearing the opinion, so connections from weaker
// layers are hidden as well.
bool UsdShadeConnectableAPI::DisconnectSource(const UsdAttribute& shadingAttr) {
    return shadingAttr.SetConnections({});
}

// ---- shader ids

namespace {

TfToken ImplementationSourceOf(const UsdAttribute& attr) {
    // Set before the read so that an attribute with no value leaves the default, 'id', in place
    // and raises no warning. Only an authored but unknown value reaches the warning below, and it
    // too ends as 'id'.
    TfToken source = UsdShadeTokens->id;
    attr.Get(&source);
    if (source == UsdShadeTokens->id || source == UsdShadeTokens->sourceAsset || source == UsdShadeTokens->sourceCode)
        return source;
    TF_WARN("Found invalid info:implementationSource value '%s' on <%s>; using 'id'", source.GetText(),
            attr.GetPath().GetText());
    return UsdShadeTokens->id;
}

// The id counts only while the implementation source is 'id'. For 'sourceAsset' or 'sourceCode'
// this gives false and does not read the id attribute, even if one is authored.
bool ShaderIdOf(const UsdAttribute& sourceAttr, const UsdAttribute& idAttr, TfToken* id) {
    return ImplementationSourceOf(sourceAttr) == UsdShadeTokens->id && idAttr.Get(id);
}

}  // namespace

TfToken UsdShadeNodeDefAPI::GetImplementationSource() const {
    return ImplementationSourceOf(GetImplementationSourceAttr());
}
bool UsdShadeNodeDefAPI::GetShaderId(TfToken* id) const {
    return ShaderIdOf(GetImplementationSourceAttr(), GetIdAttr(), id);
}
bool UsdShadeNodeDefAPI::SetShaderId(const TfToken& id) const {
    // Both attributes are written because ShaderIdOf reads the id only when the source says 'id'.
    // If the first cannot be made, the second is not attempted.
    return CreateImplementationSourceAttr(VtValue(UsdShadeTokens->id)) && CreateIdAttr(VtValue(id));
}

// The shader's three methods go through the node definition API on the same prim, so the fallback
// and the 'id' rule are kept in one place.
TfToken UsdShadeShader::GetImplementationSource() const { return UsdShadeNodeDefAPI(_prim).GetImplementationSource(); }
bool UsdShadeShader::GetShaderId(TfToken* id) const { return UsdShadeNodeDefAPI(_prim).GetShaderId(id); }
bool UsdShadeShader::SetShaderId(const TfToken& id) const { return UsdShadeNodeDefAPI(_prim).SetShaderId(id); }

PXR_NAMESPACE_CLOSE_SCOPE
