/*
 * Holds a table of schemas in memory and answers questions about inheritance, built-in API schemas
 * and built-in properties from it. The table is filled once, on first use, and is only read
 * afterwards, so the queries share it without a lock and can hand out pointers into it. Each entry
 * stores just what its own schema adds; the queries reach inherited parts by following base names
 * from the given type up to an empty name or one the table lacks. Applied API schemas are not part
 * of that chain: the property queries look at them after it, in the order the caller lists them.
 */
#include "stage/schema_registry.h"

#include <algorithm>
#include <initializer_list>
#include <map>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

struct Schema {
    TfToken base;  // the typed schema it derives from; empty for roots and API schemas
    // Just the properties this schema declares itself. Inherited ones stay in the base's entry,
    // and their order here is the order in which names are reported.
    std::vector<Usd_PropertyDefinition> properties;
    TfTokenVector builtinApis;  // API schemas every prim of the type has without applying them
};

class SchemaTable {
public:
    SchemaTable() {
        const auto& t = *SdfValueTypeNames.operator->();
        const SdfVariability U = SdfVariabilityUniform;
        const SdfVariability V = SdfVariabilityVarying;
        // Wraps the text in a TfToken first, so that the fallback holds the type a token attribute
        // reads; a bare literal would not be held as a TfToken.
        auto tok = [](const char* s) { return VtValue(TfToken(s)); };
        // The empty type is what marks a relationship: IsRelationship() tests nothing else.
        auto rel = [](const char* name) { return Usd_PropertyDefinition{TfToken(name), {}, SdfVariabilityUniform, {}}; };
        // Left out, the fallback is an empty VtValue, which means the attribute has none, as with
        // "points" or "extent" below.
        auto attr = [](const char* name, SdfValueTypeName type, SdfVariability variability, VtValue fallback = {}) {
            return Usd_PropertyDefinition{TfToken(name), type, variability, std::move(fallback)};
        };

        // The empty base ends every walk that climbs this far.
        Add("Typed", "", {});
        Add("Imageable", "Typed",
            {attr("visibility", t.Token, V, tok("inherited")), attr("purpose", t.Token, U, tok("default")),
             rel("proxyPrim")});
        Add("Xformable", "Imageable", {attr("xformOpOrder", t.TokenArray, U)});
        Add("Scope", "Imageable", {});
        Add("Xform", "Xformable", {});
        Add("Boundable", "Xformable", {attr("extent", t.Float3Array, V)});
        Add("Gprim", "Boundable",
            {attr("primvars:displayColor", t.Color3fArray, V), attr("primvars:displayOpacity", t.FloatArray, V),
             attr("doubleSided", t.Bool, U, VtValue(false)), attr("orientation", t.Token, U, tok("rightHanded"))});
        Add("PointBased", "Gprim",
            {attr("points", t.Point3fArray, V), attr("velocities", t.Vector3fArray, V),
             attr("accelerations", t.Vector3fArray, V), attr("normals", t.Normal3fArray, V)});
        Add("Mesh", "PointBased",
            {attr("faceVertexIndices", t.IntArray, V), attr("faceVertexCounts", t.IntArray, V),
             attr("subdivisionScheme", t.Token, U, tok("catmullClark")),
             attr("interpolateBoundary", t.Token, V, tok("edgeAndCorner")),
             attr("faceVaryingLinearInterpolation", t.Token, V, tok("cornersPlus1")),
             attr("triangleSubdivisionRule", t.Token, V, tok("catmullClark")), attr("holeIndices", t.IntArray, V),
             attr("cornerIndices", t.IntArray, V), attr("cornerSharpnesses", t.FloatArray, V),
             attr("creaseIndices", t.IntArray, V), attr("creaseLengths", t.IntArray, V),
             attr("creaseSharpnesses", t.FloatArray, V)});
        Add("Points", "PointBased", {attr("widths", t.FloatArray, V), attr("ids", t.Int64Array, V)});
        Add("Curves", "PointBased", {attr("curveVertexCounts", t.IntArray, V), attr("widths", t.FloatArray, V)});
        Add("BasisCurves", "Curves",
            {attr("type", t.Token, U, tok("cubic")), attr("basis", t.Token, U, tok("bezier")),
             attr("wrap", t.Token, U, tok("nonperiodic"))});
        // Looking up "visibility" on a Sphere passes Sphere, Gprim, Boundable and Xformable before
        // it is found in Imageable; "radius" is found at the first step.
        Add("Sphere", "Gprim", {attr("radius", t.Double, V, VtValue(1.0))});
        Add("Cube", "Gprim", {attr("size", t.Double, V, VtValue(2.0))});
        Add("Cylinder", "Gprim",
            {attr("radius", t.Double, V, VtValue(1.0)), attr("height", t.Double, V, VtValue(2.0)),
             attr("axis", t.Token, U, tok("Z"))});
        Add("Cone", "Gprim",
            {attr("radius", t.Double, V, VtValue(1.0)), attr("height", t.Double, V, VtValue(2.0)),
             attr("axis", t.Token, U, tok("Z"))});
        Add("Capsule", "Gprim",
            {attr("radius", t.Double, V, VtValue(0.5)), attr("height", t.Double, V, VtValue(1.0)),
             attr("axis", t.Token, U, tok("Z"))});
        Add("Plane", "Gprim",
            {attr("width", t.Double, V, VtValue(2.0)), attr("length", t.Double, V, VtValue(2.0)),
             attr("axis", t.Token, U, tok("Z"))});
        // The literals' suffixes matter: VtValue holds exactly the type it is given, so 20.955f
        // matches a Float attribute where 20.955 would hold a double. The shutter times are Double
        // and so carry no suffix.
        Add("Camera", "Xformable",
            {attr("projection", t.Token, V, tok("perspective")),
             attr("horizontalAperture", t.Float, V, VtValue(20.955f)),
             attr("verticalAperture", t.Float, V, VtValue(15.2908f)),
             attr("horizontalApertureOffset", t.Float, V, VtValue(0.0f)),
             attr("verticalApertureOffset", t.Float, V, VtValue(0.0f)), attr("focalLength", t.Float, V, VtValue(50.0f)),
             attr("clippingRange", t.Float2, V, VtValue(GfVec2f(1, 1000000))),
             attr("clippingPlanes", t.Float4Array, V), attr("fStop", t.Float, V, VtValue(0.0f)),
             attr("focusDistance", t.Float, V, VtValue(0.0f)), attr("stereoRole", t.Token, U, tok("mono")),
             attr("shutter:open", t.Double, V, VtValue(0.0)), attr("shutter:close", t.Double, V, VtValue(0.0)),
             attr("exposure", t.Float, V, VtValue(0.0f))});
        // It derives from Boundable, not Gprim, so it has "extent" and the transform order but no
        // display color or orientation.
        Add("PointInstancer", "Boundable",
            {rel("prototypes"), attr("protoIndices", t.IntArray, V), attr("ids", t.Int64Array, V),
             attr("positions", t.Point3fArray, V), attr("orientations", t.QuathArray, V),
             attr("scales", t.Float3Array, V), attr("velocities", t.Vector3fArray, V),
             attr("accelerations", t.Vector3fArray, V), attr("angularVelocities", t.Vector3fArray, V),
             attr("invisibleIds", t.Int64Array, V)});
        // Derived straight from Typed, so it has no visibility, purpose or transform order of its
        // own.
        Add("GeomSubset", "Typed",
            {attr("elementType", t.Token, U, tok("face")), attr("indices", t.IntArray, V),
             attr("familyName", t.Token, U, tok(""))});

        Add("NodeGraph", "Typed", {});
        Add("Material", "NodeGraph",
            {attr("outputs:surface", t.Token, V), attr("outputs:displacement", t.Token, V),
             attr("outputs:volume", t.Token, V)});
        const std::vector<Usd_PropertyDefinition> nodeDef = {attr("info:implementationSource", t.Token, U, tok("id")),
                                                             attr("info:id", t.Token, U)};
        // The properties are listed on Shader itself as well as on NodeDefAPI because property
        // lookup does not read builtinApis; that list serves only Usd_SchemaHasBuiltinAPI. Sharing
        // one vector keeps the two entries the same.
        Add("Shader", "Typed", nodeDef, {"NodeDefAPI"});
        Add("NodeDefAPI", "", nodeDef);
        Add("MaterialBindingAPI", "", {rel("material:binding")});
        Add("ConnectableAPI", "", {});

        // Given to LightAPI and to both light base types, so a light type finds these through its
        // bases without LightAPI among its applied schemas. A change here reaches all three
        // entries.
        const std::vector<Usd_PropertyDefinition> light = {
            attr("inputs:intensity", t.Float, V, VtValue(1.0f)), attr("inputs:exposure", t.Float, V, VtValue(0.0f)),
            attr("inputs:diffuse", t.Float, V, VtValue(1.0f)), attr("inputs:specular", t.Float, V, VtValue(1.0f)),
            attr("inputs:normalize", t.Bool, V, VtValue(false)),
            attr("inputs:color", t.Color3f, V, VtValue(GfVec3f(1, 1, 1))),
            attr("inputs:enableColorTemperature", t.Bool, V, VtValue(false)),
            attr("inputs:colorTemperature", t.Float, V, VtValue(6500.0f)), rel("light:filters"),
            attr("light:shaderId", t.Token, U, tok(""))};
        Add("LightAPI", "", light);
        Add("BoundableLightBase", "Boundable", light, {"LightAPI"});
        // Differs from the bounded base in deriving from Xformable, so lights under it have no
        // "extent".
        Add("NonboundableLightBase", "Xformable", light, {"LightAPI"});
        // No entry lists this schema as built in, so its properties are found only when the
        // caller's applied schemas name it.
        Add("ShadowAPI", "",
            {attr("inputs:shadow:enable", t.Bool, V, VtValue(true)),
             attr("inputs:shadow:color", t.Color3f, V, VtValue(GfVec3f(0, 0, 0))),
             attr("inputs:shadow:distance", t.Float, V, VtValue(-1.0f)),
             attr("inputs:shadow:falloff", t.Float, V, VtValue(-1.0f)),
             attr("inputs:shadow:falloffGamma", t.Float, V, VtValue(1.0f))});
        Add("ShapingAPI", "",
            {attr("inputs:shaping:focus", t.Float, V, VtValue(0.0f)),
             attr("inputs:shaping:focusTint", t.Color3f, V, VtValue(GfVec3f(0, 0, 0))),
             attr("inputs:shaping:cone:angle", t.Float, V, VtValue(90.0f)),
             attr("inputs:shaping:cone:softness", t.Float, V, VtValue(0.0f)),
             attr("inputs:shaping:ies:file", t.Asset, V), attr("inputs:shaping:ies:angleScale", t.Float, V, VtValue(0.0f)),
             attr("inputs:shaping:ies:normalize", t.Bool, V, VtValue(false))});
        Add("SphereLight", "BoundableLightBase",
            {attr("inputs:radius", t.Float, V, VtValue(0.5f)), attr("treatAsPoint", t.Bool, V, VtValue(false))});
        Add("RectLight", "BoundableLightBase",
            {attr("inputs:width", t.Float, V, VtValue(1.0f)), attr("inputs:height", t.Float, V, VtValue(1.0f)),
             attr("inputs:texture:file", t.Asset, V)});
        Add("DiskLight", "BoundableLightBase", {attr("inputs:radius", t.Float, V, VtValue(0.5f))});
        Add("CylinderLight", "BoundableLightBase",
            {attr("inputs:length", t.Float, V, VtValue(1.0f)), attr("inputs:radius", t.Float, V, VtValue(0.5f)),
             attr("treatAsLine", t.Bool, V, VtValue(false))});
        // Declares "inputs:intensity" again to change its fallback. The walk meets this entry
        // before NonboundableLightBase, so a DistantLight gets 50000 while a DomeLight still gets
        // 1.
        Add("DistantLight", "NonboundableLightBase",
            {attr("inputs:angle", t.Float, V, VtValue(0.53f)), attr("inputs:intensity", t.Float, V, VtValue(50000.0f))});
        Add("DomeLight", "NonboundableLightBase",
            {attr("inputs:texture:file", t.Asset, V), attr("inputs:texture:format", t.Token, V, tok("automatic")),
             attr("guideRadius", t.Float, V, VtValue(100000.0f)), rel("portals")});
        Add("GeometryLight", "NonboundableLightBase", {rel("geometry")});
        Add("PortalLight", "BoundableLightBase", {});
        Add("LightFilter", "Xformable", {attr("lightFilter:shaderId", t.Token, U, tok(""))});

        Add("RenderSettingsBase", "Typed",
            {attr("resolution", t.Int2, U, VtValue(GfVec2i(2048, 1080))),
             attr("pixelAspectRatio", t.Float, U, VtValue(1.0f)),
             attr("aspectRatioConformPolicy", t.Token, U, tok("expandAperture")),
             attr("dataWindowNDC", t.Float4, U, VtValue(GfVec4f(0, 0, 1, 1))),
             attr("instantaneousShutter", t.Bool, U, VtValue(false)),
             attr("disableMotionBlur", t.Bool, U, VtValue(false)), rel("camera")});
        Add("RenderSettings", "RenderSettingsBase",
            {rel("products"),
             attr("includedPurposes", t.TokenArray, U, VtValue(VtTokenArray{TfToken("default"), TfToken("render")})),
             attr("materialBindingPurposes", t.TokenArray, U,
                  VtValue(VtTokenArray{TfToken("full"), TfToken("")})),
             attr("renderingColorSpace", t.Token, U)});
        Add("RenderProduct", "RenderSettingsBase",
            {attr("productType", t.Token, U, tok("raster")), attr("productName", t.Token, V, tok("")),
             rel("orderedVars")});
        Add("RenderVar", "Typed",
            {attr("dataType", t.Token, U, tok("color3f")), attr("sourceName", t.String, U, VtValue(std::string())),
             attr("sourceType", t.Token, U, tok("raw"))});

        // Adds nothing of its own, but the entry is still needed: without it a walk from Volume
        // would stop at once and miss everything from Gprim upward.
        Add("Volume", "Gprim", {});
        Add("FieldBase", "Xformable", {});
        Add("FieldAsset", "FieldBase",
            {attr("filePath", t.Asset, V), attr("fieldName", t.Token, V), attr("fieldIndex", t.Int, V),
             attr("fieldDataType", t.Token, V), attr("vectorDataRoleHint", t.Token, V, tok("None"))});
        // "fieldDataType" is also in FieldAsset. Lookup returns this definition, and the name is
        // listed once for the prim.
        Add("OpenVDBAsset", "FieldAsset",
            {attr("fieldDataType", t.Token, V), attr("fieldClass", t.Token, V)});
        Add("Field3DAsset", "FieldAsset", {attr("fieldDataType", t.Token, V), attr("fieldPurpose", t.Token, V)});

        Add("SkelRoot", "Boundable", {});
        Add("Skeleton", "Boundable",
            {attr("joints", t.TokenArray, U), attr("bindTransforms", t.Matrix4dArray, U),
             attr("restTransforms", t.Matrix4dArray, U)});
    }

    // Null when the table has no such schema, which callers treat as the end of a walk or as an
    // API schema to skip. The pointer stays good because a std::map does not move its entries and
    // nothing is added after construction.
    const Schema* Find(const TfToken& name) const {
        const auto it = _schemas.find(name);
        return it == _schemas.end() ? nullptr : &it->second;
    }

private:
    // The base is kept by name and not checked, so entries may be added in any order. The names
    // must not form a loop, since the walks have no test for one and would not end. Adding a name
    // twice replaces the first entry.
    void Add(const char* name, const char* base, std::vector<Usd_PropertyDefinition> properties,
             std::initializer_list<const char*> builtinApis = {}) {
        TfTokenVector apis;
        for (const char* api : builtinApis) apis.emplace_back(api);
        _schemas[TfToken(name)] = Schema{TfToken(base), std::move(properties), std::move(apis)};
    }

    std::map<TfToken, Schema> _schemas;
};

const SchemaTable& TheSchemaTable() {
    // Built by the first caller rather than at program start; the language makes other threads
    // wait until the constructor is done.
    static const SchemaTable registry;
    return registry;
}

// Applied API schemas name their instance after a ':' ("CollectionAPI:lights").
TfToken SchemaFamily(const TfToken& applied) {
    const std::size_t colon = applied.GetString().find(':');
    // Cuts at the first colon, so "CollectionAPI:lights" gives "CollectionAPI"; a name without one
    // comes back unchanged.
    return colon == std::string::npos ? applied : TfToken(applied.GetString().substr(0, colon));
}

}  // namespace

bool Usd_SchemaIsA(const TfToken& typeName, const TfToken& base) {
    for (TfToken type = typeName; !type.IsEmpty();) {
        // Compared before the lookup, so a name the table lacks still counts as itself. Mesh
        // against Xformable succeeds at the fifth name, after PointBased, Gprim and Boundable. An
        // empty type name never enters the loop and gives false, whatever the base.
        if (type == base) return true;
        const Schema* schema = TheSchemaTable().Find(type);
        if (!schema) return false;
        type = schema->base;
    }
    return false;
}

// An API built into a base counts for the types derived from it: SphereLight has LightAPI through
// BoundableLightBase. The name is matched whole, with no instance part removed, and schemas
// applied to a prim are not considered.
bool Usd_SchemaHasBuiltinAPI(const TfToken& typeName, const TfToken& api) {
    for (TfToken type = typeName; !type.IsEmpty();) {
        const Schema* schema = TheSchemaTable().Find(type);
        if (!schema) return false;
        if (std::find(schema->builtinApis.begin(), schema->builtinApis.end(), api) != schema->builtinApis.end())
            return true;
        type = schema->base;
    }
    return false;
}

// The result points into the shared table: callers must not free it, and may keep it while the
// program runs.
const Usd_PropertyDefinition* Usd_FindBuiltinProperty(const TfToken& typeName, const TfTokenVector& apiSchemas,
                                                      const TfToken& name) {
    // The prim's type and its bases first (the most derived wins), then API schemas in order.
    for (TfToken type = typeName; !type.IsEmpty();) {
        const Schema* schema = TheSchemaTable().Find(type);
        // An unknown type ends only this walk; the applied schemas below are still searched, so a
        // prim with an unregistered type keeps their properties.
        if (!schema) break;
        for (const Usd_PropertyDefinition& property : schema->properties)
            if (property.name == name) return &property;
        type = schema->base;
    }
    for (const TfToken& api : apiSchemas)
        if (const Schema* schema = TheSchemaTable().Find(SchemaFamily(api)))
            for (const Usd_PropertyDefinition& property : schema->properties)
                if (property.name == name) return &property;
    return nullptr;
}

// Lists names in the order Usd_FindBuiltinProperty searches: the type's own, then each base's,
// then the applied schemas'. Each name appears once, at the place of the definition that lookup
// would return, so the two functions must keep the same order.
TfTokenVector Usd_BuiltinPropertyNames(const TfToken& typeName, const TfTokenVector& apiSchemas) {
    TfTokenVector names;
    auto add = [&](const Schema* schema) {
        for (const Usd_PropertyDefinition& property : schema->properties)
            if (std::find(names.begin(), names.end(), property.name) == names.end()) names.push_back(property.name);
    };
    for (TfToken type = typeName; !type.IsEmpty();) {
        const Schema* schema = TheSchemaTable().Find(type);
        if (!schema) break;
        add(schema);
        type = schema->base;
    }
    // Two instances of one API schema lead to the same entry, and the second adds no names.
    // Schemas the table lacks are passed over.
    for (const TfToken& api : apiSchemas)
        if (const Schema* schema = TheSchemaTable().Find(SchemaFamily(api))) add(schema);
    return names;
}

PXR_NAMESPACE_CLOSE_SCOPE
