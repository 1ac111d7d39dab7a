/*
 * Turns MaterialX XML into layer data, with a prim under /MaterialX/Materials for each top-level
 * element of type "material". Starting from a material's terminal inputs, the builder follows
 * connections upstream and queues the nodes it meets, so nodes that no material reaches are left
 * out. Each material gets its own copy of its nodes and node graphs. Child and property names are
 * collected along the way and written to the layer data last. A fault in the document is thrown as
 * MtlxError and turned into an error text at the entry point, which hands over the result only
 * when the whole document has been read.
 */
#include "mtlx_reader.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/listOp.h"
#include "pxr/usd/sdf/valueTypeName.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace pellorn::usd {

namespace {

// A document's fault, said with the element it is in.
struct MtlxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a MaterialX type is held in the layer.
enum class Held { Float, Int, Bool, String, Asset, Vec2, Vec3, Vec4, Terminal };

// `usd` refers to a name in the static type table, not to a temporary, so copies of this struct
// stay valid after FindType returns.
struct MtlxType {
    std::string_view name;
    Held held;
    const SdfValueTypeName& usd;
};

// The MaterialX types the layer carries; inputs of other types (arrays,
// matrices) are left out, as their nodes' defaults then apply.
std::optional<MtlxType> FindType(std::string_view name) {
    // Types can share a held form and differ only in the layer's type name: color3 and vector3 are
    // both parsed as three floats, but become color3f and float3.
    const auto& t = *SdfValueTypeNames.operator->();
    const MtlxType types[] = {
        {"float", Held::Float, t.Float},         {"integer", Held::Int, t.Int},
        {"boolean", Held::Bool, t.Bool},         {"string", Held::String, t.String},
        {"filename", Held::Asset, t.Asset},      {"color3", Held::Vec3, t.Color3f},
        {"color4", Held::Vec4, t.Color4f},       {"vector2", Held::Vec2, t.Float2},
        {"vector3", Held::Vec3, t.Float3},       {"vector4", Held::Vec4, t.Float4},
        {"surfaceshader", Held::Terminal, t.Token}, {"displacementshader", Held::Terminal, t.Token},
        {"volumeshader", Held::Terminal, t.Token},  {"material", Held::Terminal, t.Token},
        {"BSDF", Held::Terminal, t.Token},       {"EDF", Held::Terminal, t.Token},
        {"VDF", Held::Terminal, t.Token}};
    for (const MtlxType& type : types)
        if (type.name == name) return type;
    return std::nullopt;
}

// The numbers of a value ("0.8, 0.5, 0.2"), `count` of them or none.
std::optional<std::vector<float>> Numbers(std::string_view text, std::size_t count) {
    // Runs of blanks and commas count as one separator, so "0.8, 0.5, 0.2" and "0.8 0.5 0.2" read
    // alike. The text must hold exactly `count` numbers: a color3 given as "0.5" is refused, not
    // spread over three channels.
    std::vector<float> numbers;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        while (at < end && (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        // Reached when separators end the text; from_chars would report a fault on the empty rest.
        if (at == end) break;
        float number = 0.0f;
        const auto [next, fault] = std::from_chars(at, end, number);
        // Also refuses what does not fit a float, such as "1e50", and a leading plus sign, which
        // from_chars does not accept.
        if (fault != std::errc()) return std::nullopt;
        numbers.push_back(number);
        at = next;
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

// The value `text` of type `type`; empty when it does not read as one.
VtValue ParseValue(const MtlxType& type, std::string_view text, const std::string& filePrefix) {
    switch (type.held) {
    case Held::Float:
        if (const auto n = Numbers(text, 1)) return VtValue((*n)[0]);
        break;
    case Held::Int: {
        int value = 0;
        const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be consumed: "5" reads as 5, while "5.0" and "5 " do not read as
        // integers.
        if (fault == std::errc() && end == text.data() + text.size()) return VtValue(value);
        break;
    }
    case Held::Bool:
        if (text == "true" || text == "false") return VtValue(text == "true");
        break;
    case Held::String: return VtValue(std::string(text));
    // The prefix is joined as plain text with no separator added: "textures/" and "a.png" give
    // "textures/a.png". An empty file name gives an empty value, which Value takes to mean that no
    // file is set.
    case Held::Asset: return text.empty() ? VtValue() : VtValue(SdfAssetPath(filePrefix + std::string(text)));
    case Held::Vec2:
        if (const auto n = Numbers(text, 2)) return VtValue(GfVec2f((*n)[0], (*n)[1]));
        break;
    case Held::Vec3:
        if (const auto n = Numbers(text, 3)) return VtValue(GfVec3f((*n)[0], (*n)[1], (*n)[2]));
        break;
    case Held::Vec4:
        if (const auto n = Numbers(text, 4)) return VtValue(GfVec4f((*n)[0], (*n)[1], (*n)[2], (*n)[3]));
        break;
    // Shader and material types have no written value, only connections, so a value given for one
    // ends in Value's error.
    case Held::Terminal: break;
    }
    return VtValue();
}

// The nearest value of the scoped attribute `name` (colorspace, fileprefix)
// on `element` or an element around it.
std::string Scoped(pugi::xml_node element, const char* name) {
    // The search ends at the first element that has the attribute, even an empty one, so an inner
    // fileprefix="" switches off an outer prefix. Prefixes of several levels are not joined.
    for (pugi::xml_node at = element; at; at = at.parent())
        if (const pugi::xml_attribute a = at.attribute(name)) return a.value();
    return {};
}

// Node elements are named after their node category, such as <image>, so they are recognised by
// exclusion: an element whose tag is not listed here counts as a node.
bool IsNode(pugi::xml_node element) {
    static constexpr const char* kNotNodes[] = {"input",  "output",  "nodedef", "nodegraph", "look",
                                                "typedef", "implementation", "backdrop", "token", "xi:include"};
    return element.type() == pugi::node_element &&
           std::none_of(std::begin(kNotNodes), std::end(kNotNodes),
                        [&](const char* name) { return std::strcmp(element.name(), name) == 0; });
}

std::string Describe(pugi::xml_node element) {
    return std::string("<") + element.name() + " name=\"" + element.attribute("name").value() + "\">";
}

// Writes the document's materials into the layer's data.
class MtlxLayerBuilder {
public:
    MtlxLayerBuilder(pugi::xml_node document, SdfData& data, std::size_t maxPrims)
        : _document(document), _data(data), _maxPrims(maxPrims) {}

    void Build() {
        const SdfPath root = Prim(SdfPath::AbsoluteRootPath(), "MaterialX", TfToken());
        const SdfPath materials = Prim(root, "Materials", TfToken());
        // Only direct children of the root are looked at; a document without materials still
        // yields the two enclosing prims.
        for (pugi::xml_node element : _document.children())
            if (IsNode(element) && std::string_view(element.attribute("type").value()) == "material")
                Material(materials, element);
        // Written after all materials, because a prim's list of children or properties can grow
        // until the last one is done.
        for (const auto& [at, names] : _names) _data.Set(at.first, at.second, VtValue(names));
    }

private:
    // A node to write: its element, the element that holds it (the document
    // or a node graph) and the prim that holds its prim.
    struct Pending {
        pugi::xml_node element, scope;
        // The material for nodes at document level, the graph's prim inside the material for nodes
        // in a node graph.
        SdfPath parent;
    };

    void Material(const SdfPath& materials, pugi::xml_node element) {
        static const TfToken kMaterial("Material");
        const SdfPath material = Prim(materials, element.attribute("name").value(), kMaterial);
        static const std::pair<std::string_view, const char*> kTerminals[] = {
            {"surfaceshader", "outputs:mtlx:surface"},
            {"displacementshader", "outputs:mtlx:displacement"},
            {"volumeshader", "outputs:mtlx:volume"}};
        std::deque<Pending> pending;
        // An output is made only for a terminal input that is connected; inputs with other names
        // are passed over.
        for (pugi::xml_node input : element.children("input"))
            for (const auto& [name, output] : kTerminals)
                if (name == input.attribute("name").value())
                    if (const std::optional<SdfPath> source = Upstream(input, _document, material, material, pending))
                        Connect(Attribute(material, output, SdfValueTypeNames->Token), *source);
        // Nodes come in as connections reach them; each once per material.
        std::set<SdfPath> written;
        while (!pending.empty()) {
            // Copied, because pop_front destroys the queued element.
            const Pending next = pending.front();
            pending.pop_front();
            const SdfPath prim = next.parent.AppendChild(TfToken(next.element.attribute("name").value()));
            // A node read by two inputs is queued twice, and its second turn is dropped here. This
            // also ends the walk when connections form a loop.
            if (written.insert(prim).second) Node(next, prim, material, pending);
        }
    }

    void Node(const Pending& node, const SdfPath& prim, const SdfPath& material, std::deque<Pending>& pending) {
        static const TfToken kShader("Shader");
        // Upstream has normally made this prim already, when it made the output connected to; Prim
        // then just returns its path.
        Prim(node.parent, node.element.attribute("name").value(), kShader);
        const std::string type = node.element.attribute("type").value();
        std::string id = node.element.attribute("nodedef").value();
        // Without an explicit nodedef, the id is put together from category and type: <image
        // type="color3"> gives "ND_image_color3".
        if (id.empty()) id = "ND_" + std::string(node.element.name()) + "_" + type;
        const SdfPath idPath = Attribute(prim, "info:id", SdfValueTypeNames->Token, true);
        _data.Set(idPath, SdfFieldKeys->Default, VtValue(TfToken(id)));
        for (pugi::xml_node input : node.element.children("input")) Input(input, prim, node, material, pending);
    }

    void Input(pugi::xml_node input, const SdfPath& prim, const Pending& node, const SdfPath& material,
               std::deque<Pending>& pending) {
        const std::optional<MtlxType> type = FindType(input.attribute("type").value());
        // Returning before Upstream means that nodes reached only through such an input are not
        // queued either.
        if (!type) return;
        const SdfPath attribute = Attribute(prim, "inputs:" + std::string(input.attribute("name").value()), type->usd);
        // A connection takes precedence over a value on the same input. An input with neither
        // still gets its attribute, just without a default.
        if (const std::optional<SdfPath> source = Upstream(input, node.scope, node.parent, material, pending)) {
            Connect(attribute, *source);
            return;
        }
        Value(input, *type, attribute);
    }

    void Value(pugi::xml_node input, const MtlxType& type, const SdfPath& attribute) {
        const pugi::xml_attribute authored = input.attribute("value");
        if (!authored) return;
        const VtValue value = ParseValue(type, authored.value(), Scoped(input, "fileprefix"));
        if (value.IsEmpty()) {
            // An empty file name is no fault: the attribute stays without a default, while other
            // types throw on a value that does not parse.
            if (type.held == Held::Asset) return;
            throw MtlxError(Describe(input.parent()) + ": the input '" + input.attribute("name").value() +
                            "' has the value \"" + authored.value() + "\", which is not a " +
                            std::string(type.name));
        }
        _data.Set(attribute, SdfFieldKeys->Default, value);
        // The colour space is recorded for file inputs only, from the nearest element that states
        // one.
        if (type.held == Held::Asset)
            if (const std::string space = Scoped(input, "colorspace"); !space.empty())
                _data.Set(attribute, TfToken("colorSpace"), VtValue(TfToken(space)));
    }

    // The output an input of an element in `scope` connects to, queuing the
    // nodes it reaches; nothing when it holds a value.
    std::optional<SdfPath> Upstream(pugi::xml_node input, pugi::xml_node scope, const SdfPath& scopePrim,
                                    const SdfPath& material, std::deque<Pending>& pending) {
        const std::string output = input.attribute("output").value();
        // Inside a graph, an interfacename stands for an input of the graph itself, so the source
        // is that input on the graph's prim and no node is queued. At document level there is no
        // enclosing interface, and the attribute is ignored.
        if (const pugi::xml_attribute interface = input.attribute("interfacename"); interface && scope != _document)
            return scopePrim.AppendProperty(TfToken("inputs:" + std::string(interface.value())));
        if (const pugi::xml_attribute name = input.attribute("nodename")) {
            const pugi::xml_node node = FindChild(scope, name.value(), "node");
            if (!node) throw Missing(input, "node", name.value());
            // Queued on every connection without checking for repeats; Material's loop sorts those
            // out. The element is not expanded here, so long chains of nodes do not deepen the
            // call stack.
            pending.push_back({node, scope, scopePrim});
            return Output(scopePrim.AppendChild(TfToken(name.value())), output.empty() ? "out" : output,
                          node.attribute("type").value());
        }
        // Graph calls back into Upstream with the graph as scope. As this branch requires document
        // scope, that recursion stops after one level.
        if (const pugi::xml_attribute name = input.attribute("nodegraph"); name && scope == _document) {
            const pugi::xml_node graph = FindChild(_document, name.value(), "graph");
            if (!graph) throw Missing(input, "node graph", name.value());
            const SdfPath graphPrim = Graph(graph, material, pending);
            // Without an output name the graph's first <output> is taken.
            const pugi::xml_node out = output.empty() ? graph.child("output") : FindChild(graph, output, "output");
            if (!out) throw Missing(input, "node graph output", output);
            return graphPrim.AppendProperty(TfToken("outputs:" + std::string(out.attribute("name").value())));
        }
        return std::nullopt;
    }

    // The prim of node graph `graph` inside `material`: its inputs and
    // outputs, the nodes its outputs reach queued.
    SdfPath Graph(pugi::xml_node graph, const SdfPath& material, std::deque<Pending>& pending) {
        static const TfToken kNodeGraph("NodeGraph");
        const SdfPath prim = material.AppendChild(TfToken(graph.attribute("name").value()));
        // Several inputs of a material can read the same graph; its contents are written on the
        // first visit only. Another material has another path and so gets its own copy.
        if (_data.HasSpec(prim)) return prim;
        Prim(material, graph.attribute("name").value(), kNodeGraph);
        for (pugi::xml_node input : graph.children("input"))
            if (const std::optional<MtlxType> type = FindType(input.attribute("type").value()))
                Value(input, *type, Attribute(prim, "inputs:" + std::string(input.attribute("name").value()), type->usd));
        // All outputs with a known type are written, not just the one asked for, so nodes feeding
        // the others come in as well.
        for (pugi::xml_node output : graph.children("output")) {
            const std::optional<MtlxType> type = FindType(output.attribute("type").value());
            if (!type) continue;
            const SdfPath attribute =
                Attribute(prim, "outputs:" + std::string(output.attribute("name").value()), type->usd);
            if (const std::optional<SdfPath> source = Upstream(output, graph, prim, material, pending))
                Connect(attribute, *source);
        }
        return prim;
    }

    // Makes the node's prim ahead of its turn in the queue, so that the connection has a target;
    // Node fills in id and inputs later. A type that is not in the table, such as "multioutput",
    // is declared as a token.
    SdfPath Output(const SdfPath& prim, const std::string& name, const char* type) {
        static const TfToken kShader("Shader");
        Prim(prim.GetParentPath(), prim.GetName(), kShader);
        const std::optional<MtlxType> held = FindType(type);
        return Attribute(prim, "outputs:" + name, held ? held->usd : SdfValueTypeNames->Token);
    }

    // What in `scope` is called `name`: a node, a node graph or (`kind`
    // "output") an output. Each scope is indexed once, so a document's
    // connections cost time linear in its size.
    pugi::xml_node FindChild(pugi::xml_node scope, std::string_view name, std::string_view kind) {
        // Keyed by pugixml's internal pointer, which identifies the element as long as the parsed
        // document lives and is not changed.
        auto [at, added] = _index.try_emplace(scope.internal_object());
        if (added)
            for (pugi::xml_node child : scope.children()) {
                const std::string_view tag = child.name();
                const std::string_view what = IsNode(child) ? "node" : tag == "nodegraph" ? "graph" : tag;
                // The kind is part of the key, so a node and an output may share a name:
                // "node:out" and "output:out" are separate entries. Where a name repeats within a
                // kind, try_emplace keeps the first in document order.
                at->second.try_emplace(std::string(what) + ":" + child.attribute("name").value(), child);
            }
        const auto found = at->second.find(std::string(kind) + ":" + std::string(name));
        return found == at->second.end() ? pugi::xml_node() : found->second;
    }

    static MtlxError Missing(pugi::xml_node input, const char* what, const std::string& name) {
        return MtlxError(Describe(input.parent()) + ": '" + input.attribute("name").value() + "' names the " + what +
                         " '" + name + "', which the document does not hold");
    }

    // The prim `name` under `parent`, made once.
    SdfPath Prim(const SdfPath& parent, const std::string& name, const TfToken& type) {
        // Names come straight from the document and must suit a path: "3d_noise" starts with a
        // digit and is refused, as is the empty name of an element that has none.
        if (!SdfPath::IsValidIdentifier(name)) throw MtlxError("'" + name + "' is not a name a prim can take");
        const SdfPath path = parent.AppendChild(TfToken(name));
        // Existing prims are returned before the limit is checked, so using one again costs
        // nothing.
        if (_data.HasSpec(path)) return path;
        // Checked before counting, so exactly `_maxPrims` prims fit, the two enclosing ones
        // included: with a limit of 3, one material fits and its first shader throws.
        if (_prims == _maxPrims)
            throw MtlxError("it would make more than " + std::to_string(_maxPrims) +
                            " prims (each material holds its own copy of the nodes it reaches)");
        ++_prims;
        _data.CreateSpec(path, SdfSpecTypePrim);
        _data.Set(path, SdfFieldKeys->Specifier, VtValue(SdfSpecifierDef));
        if (!type.IsEmpty()) _data.Set(path, SdfFieldKeys->TypeName, VtValue(type));
        Append(parent, SdfFieldKeys->PrimChildren, TfToken(name));
        return path;
    }

    // Made once like a prim: a later call with another type returns the existing attribute, and
    // the first type stays.
    SdfPath Attribute(const SdfPath& prim, const std::string& name, const SdfValueTypeName& type, bool uniform = false) {
        const TfToken token(name);
        const SdfPath path = prim.AppendProperty(token);
        if (_data.HasSpec(path)) return path;
        _data.CreateSpec(path, SdfSpecTypeAttribute);
        _data.Set(path, SdfFieldKeys->TypeName, VtValue(type.GetAsToken()));
        _data.Set(path, SdfFieldKeys->Variability, VtValue(uniform ? SdfVariabilityUniform : SdfVariabilityVarying));
        _data.Set(path, SdfFieldKeys->Custom, VtValue(false));
        Append(prim, SdfFieldKeys->Properties, token);
        return path;
    }

    void Connect(const SdfPath& attribute, const SdfPath& source) {
        SdfPathListOp op;
        // An explicit list states the full set of connections, so the attribute has exactly this
        // one source.
        op.SetExplicitItems({source});
        _data.Set(attribute, SdfFieldKeys->ConnectionPaths, VtValue(op));
    }

    // Children and properties are gathered and written once at the end.
    void Append(const SdfPath& path, const TfToken& field, const TfToken& name) {
        // Callers append only after creating a new spec, so a name appears once in its list, in
        // order of creation.
        _names[{path, field}].push_back(name);
    }

    // A light handle into the tree owned by ReadMtlxLayer, whose xml_document must outlive the
    // builder.
    pugi::xml_node _document;
    SdfData& _data;
    std::unordered_map<const void*, std::unordered_map<std::string, pugi::xml_node>> _index;
    std::map<std::pair<SdfPath, TfToken>, TfTokenVector> _names;
    std::size_t _maxPrims;
    std::size_t _prims = 0;
};

}  // namespace

// `error` is written without a check on each failure path, so it must not be null; on success it
// is left as it was.
bool ReadMtlxLayer(std::string_view text, const std::string& displayName, SdfData& data, std::string* error,
                   std::size_t maxPrims) {
    pugi::xml_document xml;
    const pugi::xml_parse_result parsed = xml.load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!parsed) {
        const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0));
        const std::size_t line = 1 + std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n');
        *error = displayName + ":" + std::to_string(line) + ": " + parsed.description();
        return false;
    }
    const pugi::xml_node document = xml.child("materialx");
    if (!document) {
        *error = displayName + ": not a MaterialX document (its root element is not <materialx>)";
        return false;
    }
    // Built apart from `data`, so a fault halfway through leaves the caller's layer untouched.
    SdfData read;
    try {
        MtlxLayerBuilder(document, read, maxPrims).Build();
    } catch (const MtlxError& fault) {
        *error = displayName + ": " + fault.what();
        return false;
    }
    data = std::move(read);
    return true;
}

}  // namespace pellorn::usd
