#include "layers/mtlx_reader.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"
#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/vt/dictionary.h"
#include "pxr/usd/sdf/assetPath.h"
#include "pxr/usd/sdf/listOp.h"
#include "pxr/usd/sdf/types.h"
#include "pxr/usd/sdf/valueTypeName.h"

#include <pugixml.hpp>

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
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

// A document's fault, said at the element `at` (its file and line).
struct MtlxError : std::runtime_error {
    MtlxError(pugi::xml_node where, const std::string& what) : std::runtime_error(what), at(where) {}
    pugi::xml_node at;
};

// How a MaterialX type is held in the layer.
enum class Held { Float, Int, Bool, String, Asset, Vec2, Vec3, Vec4, Terminal };

struct MtlxType {
    std::string_view name;
    Held held;
    const SdfValueTypeName& usd;
};

// The MaterialX types the layer carries; inputs of other types (arrays,
// matrices) are left out, as their nodes' defaults then apply.
std::optional<MtlxType> FindType(std::string_view name) {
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
    std::vector<float> numbers;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        while (at < end && (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        if (at == end) break;
        float number = 0.0f;
        const auto [next, fault] = std::from_chars(at, end, number);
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
        if (fault == std::errc() && end == text.data() + text.size()) return VtValue(value);
        break;
    }
    case Held::Bool:
        if (text == "true" || text == "false") return VtValue(text == "true");
        break;
    case Held::String: return VtValue(std::string(text));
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
    case Held::Terminal: break;
    }
    return VtValue();
}

// The nearest value of the scoped attribute `name` (colorspace, fileprefix)
// on `element` or an element around it.
std::string Scoped(pugi::xml_node element, const char* name) {
    for (pugi::xml_node at = element; at; at = at.parent())
        if (const pugi::xml_attribute a = at.attribute(name)) return a.value();
    return {};
}

bool Named(pugi::xml_node element, const char* name) { return std::strcmp(element.name(), name) == 0; }

bool IsNode(pugi::xml_node element) {
    static constexpr const char* kNotNodes[] = {
        "input",       "parameter",  "output",      "nodedef",          "nodegraph",  "look",
        "lookgroup",   "typedef",    "implementation", "backdrop",      "token",      "xi:include",
        "material",    "shaderref",  "bindinput",   "bindparam",        "bindtoken",  "collection",
        "materialassign", "geominfo", "geompropdef", "propertyset",     "propertysetassign",
        "variantset",  "variantassign", "visibility", "unittypedef",    "attributedef", "targetdef"};
    return element.type() == pugi::node_element &&
           std::none_of(std::begin(kNotNodes), std::end(kNotNodes), [&](const char* name) { return Named(element, name); });
}

// A 1.38 material node, or a 1.37 material element.
bool IsMaterial(pugi::xml_node element) {
    return Named(element, "material") ||
           (IsNode(element) && std::string_view(element.attribute("type").value()) == "material");
}

std::string Describe(pugi::xml_node element) {
    return std::string("<") + element.name() + " name=\"" + element.attribute("name").value() + "\">";
}

// The inputs of a node or node graph: `input`s and, in 1.37 documents, the
// uniform `parameter`s.
std::vector<pugi::xml_node> InputsOf(pugi::xml_node element) {
    std::vector<pugi::xml_node> inputs;
    for (pugi::xml_node child : element.children())
        if (Named(child, "input") || Named(child, "parameter")) inputs.push_back(child);
    return inputs;
}

// The items of a comma-separated list, trimmed, the empty ones left out.
std::vector<std::string> ListItems(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t comma = std::min(text.find(','), text.size());
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
        if (!item.empty()) items.emplace_back(item);
        text.remove_prefix(std::min(comma + 1, text.size()));
    }
    return items;
}

// A document whose text does not parse, or whose root is no <materialx>.
struct MtlxUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A document and those it includes, each parsed once, in the order read:
// the including document before what it includes.
class MtlxSources {
public:
    explicit MtlxSources(const MtlxIncludeReader& includes) : _includes(includes) {}

    // Reads `text` from `path` and, depth first, what it includes.
    void Read(const std::string& path, std::string text) { Load(path, std::move(text), {}); }

    std::vector<pugi::xml_node> Roots() const {
        std::vector<pugi::xml_node> roots;
        for (const Source& source : _sources) roots.push_back(source.xml.child("materialx"));
        return roots;
    }

    // "<path>:<line>" of the element `at`, or the first document's path.
    std::string Where(pugi::xml_node at) const {
        for (const Source& source : _sources)
            if (at && at.root() == source.xml) {
                const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at.offset_debug(), 0));
                return source.path + ":" + std::to_string(source.LineOf(offset));
            }
        return _sources.empty() ? std::string() : _sources.front().path;
    }

private:
    struct Source {
        std::string path;
        std::string text;
        pugi::xml_document xml;
        // Where each line ends, found on first use: warnings name lines too.
        mutable std::vector<std::size_t> lineEnds;
        std::size_t LineOf(std::size_t offset) const {
            if (lineEnds.empty()) {
                for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
                    lineEnds.push_back(at);
                lineEnds.push_back(text.size());
            }
            return 1 + static_cast<std::size_t>(std::lower_bound(lineEnds.begin(), lineEnds.end(), offset) - lineEnds.begin());
        }
    };

    void Load(const std::string& path, std::string text, std::vector<std::string> chain) {
        Source& source = _sources.emplace_back();
        source.path = path;
        source.text = std::move(text);
        _read.insert(path);
        chain.push_back(path);
        const pugi::xml_parse_result parsed =
            source.xml.load_buffer(source.text.data(), source.text.size(), pugi::parse_default);
        if (!parsed)
            throw MtlxUnreadable(path + ":" +
                             std::to_string(source.LineOf(static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0)))) +
                             ": " + parsed.description());
        const pugi::xml_node root = source.xml.child("materialx");
        if (!root) throw MtlxUnreadable(path + ": not a MaterialX document (its root element is not <materialx>)");
        for (pugi::xml_node include : root.children("xi:include")) {
            const std::string href = include.attribute("href").value();
            if (href.empty()) throw MtlxError(include, "<xi:include>: it names no document");
            if (!_includes) throw MtlxError(include, "<xi:include href=\"" + href + "\">: includes are not read here");
            if (chain.size() >= kMaxMtlxIncludeDepth)
                throw MtlxError(include, "<xi:include href=\"" + href + "\">: includes nest deeper than " +
                                             std::to_string(kMaxMtlxIncludeDepth) + " documents");
            MtlxIncludedDocument read;
            std::string error;
            if (!_includes(href, path, &read, &error))
                throw MtlxError(include, "<xi:include href=\"" + href + "\">: " + error);
            if (std::find(chain.begin(), chain.end(), read.path) != chain.end())
                throw MtlxError(include, "<xi:include href=\"" + href + "\">: '" + read.path +
                                             "' is among the documents including this one (a loop of includes)");
            // A document two others include is read once.
            if (_read.contains(read.path)) continue;
            if (_sources.size() >= kMaxMtlxDocuments)
                throw MtlxError(include, "<xi:include href=\"" + href + "\">: the includes read more than " +
                                             std::to_string(kMaxMtlxDocuments) + " documents");
            if ((_bytes += read.text.size()) > kMaxMtlxBytes)
                throw MtlxError(include, "<xi:include href=\"" + href + "\">: the includes hold more than " +
                                             std::to_string(kMaxMtlxBytes >> 20) + " MiB");
            Load(read.path, std::move(read.text), chain);
        }
    }

    const MtlxIncludeReader& _includes;
    std::deque<Source> _sources;
    std::set<std::string> _read;
    std::size_t _bytes = 0;
};

// Writes the documents' materials and looks into the layer's data.
class MtlxLayerBuilder {
public:
    MtlxLayerBuilder(const MtlxSources& sources, SdfData& data, std::size_t maxPrims,
                     const std::vector<std::string>* roots, bool materialsInRoots)
        : _sources(sources), _data(data), _roots(roots), _materialsInRoots(roots && materialsInRoots) {
        // The top level of every document is one scope; a name the including
        // document (or an earlier include) holds is its own.
        std::size_t elements = 0;
        for (pugi::xml_node root : sources.Roots()) {
            for (pugi::xml_node child : root.children())
                if (child.type() == pugi::node_element && _top.try_emplace(KeyOf(child), child).second)
                    _topOrder.push_back(child);
            for (pugi::xml_node at = root; at; at = Next(at, root)) elements += at.type() == pugi::node_element;
        }
        _elements = elements;
        _maxPrims = std::min(maxPrims, std::max(kMtlxPrimsFloor, kMtlxPrimsPerElement * elements));
    }

    void Build() {
        const SdfPath materials = SdfPath("/MaterialX/Materials");
        if (_materialsInRoots) {
            // Read for a referenced file: a reference takes one root prim
            // and nothing outside it, so each root holds the materials its
            // bindings name.
            for (const std::string& root : *_roots) {
                const SdfPath at = SdfPath::AbsoluteRootPath().AppendChild(TfToken(root));
                if (!_data.HasSpec(at)) {
                    Count({});
                    _data.CreateSpec(at, SdfSpecTypePrim);
                    _data.Set(at, SdfFieldKeys->Specifier, VtValue(SdfSpecifierOver));
                    Append(SdfPath::AbsoluteRootPath(), SdfFieldKeys->PrimChildren, TfToken(root));
                }
                _topGraphs.clear();
                Materials(Prim(Prim(at, "MaterialX", TfToken(), {}), "Materials", TfToken(), {}));
            }
        } else {
            Materials(Prim(Prim(SdfPath::AbsoluteRootPath(), "MaterialX", TfToken(), {}), "Materials", TfToken(), {}));
        }
        Looks(materials);
        for (const auto& [at, names] : _names) _data.Set(at.first, at.second, VtValue(names));
        VtDictionary custom;
        if (_rootPatterns) custom[kMtlxRootPatternsKey] = VtValue(true);
        if (ChosenLook()) custom[kMtlxLooksKey] = VtValue(true);
        if (!custom.empty()) _data.Set(SdfPath::AbsoluteRootPath(), SdfFieldKeys->CustomLayerData, VtValue(custom));
    }

private:
    // The documents' materials under `materials`.
    void Materials(const SdfPath& materials) {
        for (pugi::xml_node element : _topOrder) {
            if (Named(element, "material"))
                ShaderRefMaterial(materials, element);
            else if (IsMaterial(element))
                Material(materials, element);
        }
    }

    // A node to write: its element, the element that holds it (a node graph,
    // or null for a document's top level) and the prim that holds its prim.
    struct Pending {
        pugi::xml_node element, scope;
        SdfPath parent;
    };

    // The element after `at` in document order, within `root`.
    static pugi::xml_node Next(pugi::xml_node at, pugi::xml_node root) {
        if (at.first_child()) return at.first_child();
        for (; at && at != root; at = at.parent())
            if (at.next_sibling()) return at.next_sibling();
        return {};
    }

    static constexpr std::pair<std::string_view, const char*> kTerminals[] = {
        {"surfaceshader", "outputs:mtlx:surface"},
        {"displacementshader", "outputs:mtlx:displacement"},
        {"volumeshader", "outputs:mtlx:volume"}};

    static const char* TerminalOf(std::string_view type) {
        for (const auto& [name, output] : kTerminals)
            if (name == type) return output;
        return nullptr;
    }

    void Material(const SdfPath& materials, pugi::xml_node element) {
        static const TfToken kMaterial("Material");
        const SdfPath material = Prim(materials, element.attribute("name").value(), kMaterial, element);
        std::deque<Pending> pending;
        for (pugi::xml_node input : element.children("input"))
            if (const char* output = TerminalOf(input.attribute("name").value()))
                if (const std::optional<SdfPath> source = Upstream(input, {}, material, material, pending))
                    Connect(Attribute(material, output, SdfValueTypeNames->Token), *source);
        WritePending(material, pending);
    }

    // A MaterialX 1.37 material: each `shaderref` is a shader of the node it
    // names, its `bindinput`s and `bindparam`s the shader's inputs.
    void ShaderRefMaterial(const SdfPath& materials, pugi::xml_node element) {
        static const TfToken kMaterial("Material"), kShader("Shader");
        const SdfPath material = Prim(materials, element.attribute("name").value(), kMaterial, element);
        std::deque<Pending> pending;
        for (pugi::xml_node ref : element.children("shaderref")) {
            const std::string node = ref.attribute("node").value();
            std::string type = ref.attribute("type").value();
            if (type.empty()) type = node == "displacement" ? "displacementshader" : "surfaceshader";
            std::string id = ref.attribute("nodedef").value();
            if (id.empty() && node.empty()) throw MtlxError(ref, Describe(ref) + ": it names no node");
            if (id.empty()) id = "ND_" + node + "_" + type;
            const char* terminal = TerminalOf(type);
            if (!terminal) throw MtlxError(ref, Describe(ref) + ": '" + type + "' is no shader type");
            const SdfPath shader = Prim(material, ref.attribute("name").value(), kShader, ref);
            _data.Set(Attribute(shader, "info:id", SdfValueTypeNames->Token, true), SdfFieldKeys->Default,
                      VtValue(TfToken(id)));
            const Pending scope{ref, {}, material};
            for (pugi::xml_node bind : ref.children())
                if (Named(bind, "bindinput") || Named(bind, "bindparam")) Input(bind, shader, scope, material, pending);
            Connect(Attribute(material, terminal, SdfValueTypeNames->Token),
                    Attribute(shader, "outputs:out", SdfValueTypeNames->Token));
        }
        WritePending(material, pending);
    }

    // Nodes come in as connections reach them; each once per material.
    void WritePending(const SdfPath& material, std::deque<Pending>& pending) {
        std::set<SdfPath> written;
        while (!pending.empty()) {
            const Pending next = pending.front();
            pending.pop_front();
            const SdfPath prim = next.parent.AppendChild(TfToken(next.element.attribute("name").value()));
            if (written.insert(prim).second) Node(next, prim, material, pending);
        }
    }

    void Node(const Pending& node, const SdfPath& prim, const SdfPath& material, std::deque<Pending>& pending) {
        static const TfToken kShader("Shader");
        Prim(node.parent, node.element.attribute("name").value(), kShader, node.element);
        const std::string type = node.element.attribute("type").value();
        std::string id = node.element.attribute("nodedef").value();
        if (id.empty()) id = "ND_" + std::string(node.element.name()) + "_" + type;
        const SdfPath idPath = Attribute(prim, "info:id", SdfValueTypeNames->Token, true);
        _data.Set(idPath, SdfFieldKeys->Default, VtValue(TfToken(id)));
        for (pugi::xml_node input : InputsOf(node.element)) Input(input, prim, node, material, pending);
    }

    void Input(pugi::xml_node input, const SdfPath& prim, const Pending& node, const SdfPath& material,
               std::deque<Pending>& pending) {
        const std::optional<MtlxType> type = FindType(input.attribute("type").value());
        if (!type) return;
        const SdfPath attribute = Attribute(prim, "inputs:" + std::string(input.attribute("name").value()), type->usd);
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
            if (type.held == Held::Asset) return;
            throw MtlxError(input, Describe(input.parent()) + ": the input '" + input.attribute("name").value() +
                                       "' has the value \"" + authored.value() + "\", which is not a " +
                                       std::string(type.name));
        }
        _data.Set(attribute, SdfFieldKeys->Default, value);
        if (type.held == Held::Asset)
            if (const std::string space = Scoped(input, "colorspace"); !space.empty())
                _data.Set(attribute, TfToken("colorSpace"), VtValue(TfToken(space)));
    }

    // The output an input of an element in `scope` (a node graph, or null
    // for the top level) connects to, queuing the nodes it reaches; nothing
    // when it holds a value.
    std::optional<SdfPath> Upstream(pugi::xml_node input, pugi::xml_node scope, const SdfPath& scopePrim,
                                    const SdfPath& material, std::deque<Pending>& pending) {
        const std::string output = input.attribute("output").value();
        if (const pugi::xml_attribute interface = input.attribute("interfacename"); interface && scope)
            return scopePrim.AppendProperty(TfToken("inputs:" + std::string(interface.value())));
        if (const pugi::xml_attribute name = input.attribute("nodename")) {
            const pugi::xml_node node = FindChild(scope, name.value(), "node");
            if (!node) throw Missing(input, "node", name.value());
            pending.push_back({node, scope, scopePrim});
            return Output(scopePrim.AppendChild(TfToken(name.value())), output.empty() ? "out" : output,
                          node.attribute("type").value(), node);
        }
        // A graph of the top level, or one nested in the graph `scope`.
        if (const pugi::xml_attribute name = input.attribute("nodegraph")) {
            const pugi::xml_node graph = FindChild(scope, name.value(), "graph");
            if (!graph) throw Missing(input, "node graph", name.value());
            const SdfPath graphPrim = scope ? Graph(graph, scope, scopePrim, material, pending)
                                            : TopLevelGraph(graph, material, pending);
            const pugi::xml_node out = output.empty() ? graph.child("output") : FindChild(graph, output, "output");
            if (!out) throw Missing(input, "node graph output", output);
            return graphPrim.AppendProperty(TfToken("outputs:" + std::string(out.attribute("name").value())));
        }
        // A 1.37 binding may read an output of the document's top level.
        if (!output.empty() && !scope) {
            const pugi::xml_node out = FindChild(scope, output, "output");
            if (!out) throw Missing(input, "output", output);
            if (!out.attribute("nodename")) throw MtlxError(out, Describe(out) + ": it names no node");
            return Upstream(out, scope, scopePrim, material, pending);
        }
        return std::nullopt;
    }

    // Node graphs nested in node graphs deeper than this refuse the
    // document, as values nesting deeper do.
    static constexpr int kMaxGraphDepth = 64;

    // The prim of node graph `graph` under `parent` (the material, or the
    // prim of the graph `scope` that holds it): its inputs, which read a
    // value or what they connect to in `scope`, and its outputs, the nodes
    // and nested graphs they reach queued.
    SdfPath Graph(pugi::xml_node graph, pugi::xml_node scope, const SdfPath& parent, const SdfPath& material,
                  std::deque<Pending>& pending) {
        static const TfToken kNodeGraph("NodeGraph");
        const SdfPath prim = parent.AppendChild(TfToken(graph.attribute("name").value()));
        if (_data.HasSpec(prim)) return prim;
        int depth = 0;
        for (pugi::xml_node up = graph; up; up = up.parent()) depth += Named(up, "nodegraph");
        if (depth > kMaxGraphDepth)
            throw MtlxError(graph, Describe(graph) + ": node graphs nest deeper than " + std::to_string(kMaxGraphDepth));
        Prim(parent, graph.attribute("name").value(), kNodeGraph, graph);
        for (pugi::xml_node input : InputsOf(graph)) {
            const std::optional<MtlxType> type = FindType(input.attribute("type").value());
            if (!type) continue;
            const SdfPath attribute = Attribute(prim, "inputs:" + std::string(input.attribute("name").value()), type->usd);
            const bool connected = input.attribute("nodename") || input.attribute("nodegraph") ||
                                   (scope && input.attribute("interfacename"));
            if (const std::optional<SdfPath> source =
                    connected ? Upstream(input, scope, parent, material, pending) : std::nullopt)
                Connect(attribute, *source);
            else
                Value(input, *type, attribute);
        }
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

    // A node graph of the documents' top level is written once, inside the
    // first material that reads it. Each material that reads it later
    // holds a node graph of its name referencing that one (an internal
    // reference), so a material referenced alone keeps the graph it reads;
    // what such references compose together stays within the document's
    // count of elements (at least 4,096), past which the later materials
    // connect to the first one's graph instead (many materials reading one
    // large graph).
    SdfPath TopLevelGraph(pugi::xml_node graph, const SdfPath& material, std::deque<Pending>& pending) {
        static const TfToken kNodeGraph("NodeGraph");
        const auto [at, added] = _topGraphs.try_emplace(graph.internal_object());
        if (added) {
            at->second.path = Graph(graph, {}, material, material, pending);
            // Its elements, as many as the prims a reference to it composes at most.
            for (pugi::xml_node below = graph; below; below = Next(below, graph))
                at->second.prims += below.type() == pugi::node_element;
        }
        const SdfPath& first = at->second.path;
        if (first.GetParentPath() == material) return first;
        const SdfPath own = material.AppendChild(first.GetNameToken());
        if (_data.HasSpec(own)) return own;
        if (_referencedPrims + at->second.prims > std::max(kMtlxPrimsFloor, _elements)) return first;
        _referencedPrims += at->second.prims;
        Prim(material, own.GetName(), kNodeGraph, graph);
        SdfReferenceListOp references;
        references.SetPrependedItems({SdfReference(std::string(), first)});
        _data.Set(own, SdfFieldKeys->References, VtValue(references));
        return own;
    }

    SdfPath Output(const SdfPath& prim, const std::string& name, const char* type, pugi::xml_node node) {
        static const TfToken kShader("Shader");
        Prim(prim.GetParentPath(), prim.GetName(), kShader, node);
        const std::optional<MtlxType> held = FindType(type);
        return Attribute(prim, "outputs:" + name, held ? held->usd : SdfValueTypeNames->Token);
    }

    // The look whose assignments apply: a look group's default, else the
    // documents' first look.
    pugi::xml_node ChosenLook() const {
        for (pugi::xml_node element : _topOrder)
            if (Named(element, "lookgroup"))
                if (const pugi::xml_attribute chosen = element.attribute("default"))
                    if (const pugi::xml_node look = FindChild({}, chosen.value(), "look")) return look;
        for (pugi::xml_node element : _topOrder)
            if (Named(element, "look")) return element;
        return {};
    }

    // A document of one look binds by it. Of several, each look binds
    // inside a variant of its name of the variant set "look" on the root
    // prims it assigns, which select the chosen look; a stage selects
    // another by its own selection.
    void Looks(const SdfPath& materials) {
        const pugi::xml_node chosen = ChosenLook();
        if (!chosen) return;
        std::vector<pugi::xml_node> looks;
        for (pugi::xml_node element : _topOrder)
            if (Named(element, "look")) looks.push_back(element);
        if (looks.size() == 1) return Look(chosen, materials);
        _chosenLook = chosen.attribute("name").value();
        for (pugi::xml_node look : looks) {
            _lookVariant = look.attribute("name").value();
            if (!SdfPath::IsValidIdentifier(_lookVariant)) {
                TF_WARN("%s: %s: its name is no variant's name, so the look is left out", _sources.Where(look).c_str(),
                        Describe(look).c_str());
                continue;
            }
            _bound.clear();
            Look(look, materials);
        }
    }

    // The variant of the look being bound on root prim `root`, its set
    // made once, selecting the chosen look.
    SdfPath LookVariant(const SdfPath& root, pugi::xml_node assign) {
        static const TfToken kSet("look");
        const SdfPath set = root.AppendVariantSelection(kSet.GetString(), "");
        if (!_data.HasSpec(set)) {
            _data.CreateSpec(set, SdfSpecTypeVariantSet);
            Append(root, SdfFieldKeys->VariantSetChildren, kSet);
            SdfStringListOp names;
            names.SetPrependedItems({kSet.GetString()});
            _data.Set(root, SdfFieldKeys->VariantSetNames, VtValue(names));
            _data.Set(root, SdfFieldKeys->VariantSelection, VtValue(SdfVariantSelectionMap{{kSet.GetString(), _chosenLook}}));
        }
        const SdfPath variant = root.AppendVariantSelection(kSet.GetString(), _lookVariant);
        if (!_data.HasSpec(variant)) {
            CountMade(assign);
            _data.CreateSpec(variant, SdfSpecTypeVariant);
            Append(set, SdfFieldKeys->VariantChildren, TfToken(_lookVariant));
        }
        return variant;
    }

    // Binds each assignment's material to the prims of its geometry (its
    // `geom` list and its collection's); a later assignment of the same
    // geometry replaces an earlier one.
    void Look(pugi::xml_node look, const SdfPath& materials) {
        for (pugi::xml_node assign : look.children("materialassign")) {
            const std::string name = assign.attribute("material").value();
            pugi::xml_node material = FindChild({}, name, "node");
            if (!material) material = FindChild({}, name, "material");
            if (!IsMaterial(material)) throw Missing(assign, "material", name);
            const SdfPath bound = materials.AppendChild(TfToken(name));
            for (const std::string& geom : ListItems(assign.attribute("geom").value())) Bind(assign, geom, bound);
            const pugi::xml_attribute collection = assign.attribute("collection");
            if (!collection) continue;
            std::set<std::string> seen;
            std::vector<std::string> excluded;
            const std::vector<std::string> included = CollectionGeometry(assign, collection.value(), seen, excluded);
            // An excluded prim's children are left out with it: such an
            // assignment binds through a collection of its own on each
            // included prim, which holds that prim's descendants less the
            // excluded ones'.
            for (const std::string& geom : included)
                if (excluded.empty()) Bind(assign, geom, bound);
                else BindCollection(assign, geom, excluded, bound);
        }
    }

    // The geometry of collection `name`: its included geometry and
    // collections less its excluded geometry, which `excludedAll` gathers
    // with that of the collections it includes. `seen` ends a loop of
    // collections.
    std::vector<std::string> CollectionGeometry(pugi::xml_node from, const std::string& name,
                                                std::set<std::string>& seen, std::vector<std::string>& excludedAll) {
        const pugi::xml_node collection = FindChild({}, name, "collection");
        if (!collection) throw Missing(from, "collection", name);
        if (!seen.insert(name).second) return {};
        std::vector<std::string> geometry = ListItems(collection.attribute("includegeom").value());
        for (const std::string& inner : ListItems(collection.attribute("includecollection").value()))
            for (std::string& geom : CollectionGeometry(collection, inner, seen, excludedAll))
                geometry.push_back(std::move(geom));
        const std::vector<std::string> excluded = ListItems(collection.attribute("excludegeom").value());
        excludedAll.insert(excludedAll.end(), excluded.begin(), excluded.end());
        std::erase_if(geometry, [&](const std::string& geom) {
            return std::find(excluded.begin(), excluded.end(), geom) != excluded.end();
        });
        return geometry;
    }

    // The deepest geometry path an assignment may name, as the text
    // reader's nesting bound.
    static constexpr std::size_t kMaxGeometryDepth = 256;

    static bool IsPattern(const std::string& geom) { return geom.find_first_of("*?[") != std::string::npos; }

    // Patterns with more stars than this are left out: matching one may
    // take time exponential in them.
    static constexpr std::ptrdiff_t kMaxPatternStars = 8;

    // Whether `geom` is the root, which no binding can name, or a pattern of
    // too many stars, which is left out with a warning.
    bool Unread(pugi::xml_node assign, const std::string& geom) const {
        const char* why = nullptr;
        if (geom == "/")
            why = "the root, which is no prim";
        else if (std::count(geom.begin(), geom.end(), '*') > kMaxPatternStars)
            why = "a pattern of more than 8 stars";
        if (!why) return false;
        TF_WARN("%s: %s: the geometry '%s' is %s, which is not read; its assignment is left out",
                _sources.Where(assign).c_str(), Describe(assign).c_str(), geom.c_str(), why);
        return true;
    }

    // Whether the first name of `geom` holds wildcards (`/*`, `/*/Geom`):
    // no prim of the layer can hold a collection of the root's children,
    // so the stage's root prims resolve it.
    static bool IsRootPattern(const std::string& geom) {
        return geom.size() >= 2 && IsPattern(geom.substr(1, geom.find('/', 1) - 1));
    }

    // Calls `bind` for each of the stage's root prims that the first name of
    // `geom` matches, with that root's name in place of the first name, each
    // root counted against the look's bound of matched prim paths, as are
    // the specs the bindings make. Without the stage's roots (the document
    // read on its own) the pattern binds nothing here and the layer says it
    // holds such patterns.
    template <class BindAt>
    void EachRoot(pugi::xml_node assign, const std::string& geom, const BindAt& bind) {
        if (!_roots) {
            _rootPatterns = true;
            return;
        }
        const std::size_t slash = std::min(geom.find('/', 1), geom.size());
        const std::string first = geom.substr(1, slash - 1);
        _fromRoots = true;
        for (const std::string& root : *_roots) {
            CountMatch(assign);
            if (fnmatch(first.c_str(), root.c_str(), 0) == 0) bind("/" + root + geom.substr(slash));
        }
        _fromRoots = false;
    }

    // How many of its prim paths the look's assignments may be matched
    // against, past which the document is refused.
    static constexpr std::size_t kMaxMatches = std::size_t{1} << 24;

    void Bind(pugi::xml_node assign, const std::string& geom, const SdfPath& material) {
        static const TfToken kBinding("material:binding");
        if (Unread(assign, geom)) return;
        if (IsRootPattern(geom))
            return EachRoot(assign, geom, [&](const std::string& at) { Bind(assign, at, material); });
        if (IsPattern(geom)) return BindPattern(assign, geom, {}, material);
        const SdfPath prim = BindingPrim(assign, geom);
        // The prim and all below it are the assignment's: the bindings
        // earlier assignments made there, collection bindings on the prim
        // itself among them (which would come before its direct one), take
        // its material.
        // Paths order by their text, so the prim's descendants follow it.
        const SdfPath held = prim.StripAllVariantSelections();
        for (auto it = _bound.lower_bound(held); it != _bound.end() && it->first.HasPrefix(held); ++it) {
            CountMatch(assign);
            Rebind(it->second, material);
        }
        SetTargets(prim, kBinding, {material});
        Remember(prim, kBinding, SdfPath());
    }

    // A prim an assignment binds: its spec with its bindings and the
    // collection each holds (empty for a direct one).
    struct Bound {
        SdfPath spec;
        std::vector<std::pair<TfToken, SdfPath>> bindings;
    };

    // Binding `rel` of prim `spec`, naming collection `held` (empty for a
    // direct one), as one a later assignment may replace.
    void Remember(const SdfPath& spec, const TfToken& rel, const SdfPath& held) {
        Bound& bound = _bound[spec.StripAllVariantSelections()];
        bound.spec = spec;
        if (std::none_of(bound.bindings.begin(), bound.bindings.end(), [&](const auto& b) { return b.first == rel; }))
            bound.bindings.emplace_back(rel, held);
    }

    // Points each binding of `bound` at `material`.
    void Rebind(const Bound& bound, const SdfPath& material) {
        for (const auto& [rel, held] : bound.bindings)
            SetTargets(bound.spec, rel, held.IsEmpty() ? SdfPathVector{material} : SdfPathVector{held, material});
    }

    // Binds `material` to the prims pattern `geom` matches, their
    // descendants with them, but the prims of `excluded` and theirs: through
    // a collection on the prim of the names before its first pattern, whose
    // membership expression is the pattern. The bindings earlier
    // assignments made on prims the pattern holds take its material, as a
    // later assignment replaces an earlier one.
    void BindPattern(pugi::xml_node assign, const std::string& geom, const std::vector<std::string>& excluded,
                     const SdfPath& material) {
        static const TfToken kBinding("material:binding");
        std::string leading = geom.substr(0, geom.find_first_of("*?["));
        leading = leading.substr(0, leading.rfind('/'));
        const SdfPath spec = BindingPrim(assign, leading);
        const SdfPath prim = spec.StripAllVariantSelections();
        const std::string collection = "collection:" + CollectionName(assign);
        const SdfPath expression =
            Attribute(spec, collection + ":membershipExpression", SdfValueTypeNames->String, true);
        _data.Set(expression, SdfFieldKeys->Default, VtValue(geom));
        const SdfPathVector below = Below(assign, prim, excluded);
        SetTargets(spec, TfToken(collection + ":excludes"), below);
        const TfToken rel("material:binding:" + collection);
        const SdfPath held = prim.AppendProperty(TfToken(collection));
        SetTargets(spec, rel, {held, material});
        for (const auto& entry : _bound) {
            const SdfPath& bound = entry.first;
            if (!MatchesGeometry(assign, geom, bound) ||
                std::any_of(below.begin(), below.end(), [&](const SdfPath& out) { return bound.HasPrefix(out); }))
                continue;
            Rebind(entry.second, material);
        }
        Remember(spec, rel, held);
    }

    // Counts one prim path an assignment is matched against, refusing the
    // document past the bound.
    void CountMatch(pugi::xml_node assign) {
        if (++_matches > kMaxMatches)
            throw MtlxError(assign, Describe(assign) + ": the look's assignments would be matched against more than " +
                                        std::to_string(kMaxMatches) + " prim paths");
    }

    // Whether `path` or an ancestor matches `pattern`, a name's wildcards
    // matching within that name.
    bool MatchesGeometry(pugi::xml_node assign, const std::string& pattern, const SdfPath& path) {
        for (SdfPath at = path; at.GetPathElementCount() > 0; at = at.GetParentPath()) {
            CountMatch(assign);
            if (fnmatch(pattern.c_str(), at.GetString().c_str(), FNM_PATHNAME) == 0) return true;
        }
        return false;
    }

    // The excluded prims below `prim`.
    SdfPathVector Below(pugi::xml_node assign, const SdfPath& prim, const std::vector<std::string>& excluded) {
        SdfPathVector below;
        for (const std::string& out : excluded)
            if (!IsPattern(out) && !Unread(assign, out))
                if (const SdfPath path = BindingPrim(assign, out, false); path.HasPrefix(prim)) below.push_back(path);
        return below;
    }

    // A collection name of its own for each collection an assignment makes.
    std::string CollectionName(pugi::xml_node assign) {
        std::string name = assign.attribute("name").value();
        if (!SdfPath::IsValidIdentifier(name)) name = "materialassign";
        return name + "_" + std::to_string(_collections++);
    }

    // Binds `material` to `geom` and its descendants but the prims of
    // `excluded` below it and theirs, through the collection named after
    // the assignment on `geom`.
    void BindCollection(pugi::xml_node assign, const std::string& geom, const std::vector<std::string>& excluded,
                        const SdfPath& material) {
        if (Unread(assign, geom)) return;
        if (IsRootPattern(geom))
            return EachRoot(assign, geom, [&](const std::string& at) { BindCollection(assign, at, excluded, material); });
        if (IsPattern(geom)) return BindPattern(assign, geom, excluded, material);
        const SdfPath spec = BindingPrim(assign, geom);
        const SdfPath prim = spec.StripAllVariantSelections();
        const std::string collection = "collection:" + CollectionName(assign);
        SetTargets(spec, TfToken(collection + ":includes"), {prim});
        SetTargets(spec, TfToken(collection + ":excludes"), Below(assign, prim, excluded));
        const TfToken rel("material:binding:" + collection);
        const SdfPath held = prim.AppendProperty(TfToken(collection));
        SetTargets(spec, rel, {held, material});
        Remember(spec, rel, held);
    }

    // The prim of geometry path `geom`, an over made for it with the
    // binding schema applied when `over` is set.
    SdfPath BindingPrim(pugi::xml_node assign, const std::string& geom, bool over = true) {
        static const TfToken kBindingApi("MaterialBindingAPI");
        const std::vector<std::string> names = [&] {
            std::vector<std::string> parts;
            std::string_view rest(geom);
            if (!rest.starts_with('/')) return parts;
            while (!rest.empty()) {
                rest.remove_prefix(1);
                const std::size_t slash = std::min(rest.find('/'), rest.size());
                parts.emplace_back(rest.substr(0, slash));
                rest.remove_prefix(slash);
            }
            return parts;
        }();
        if (names.empty() || names.size() > kMaxGeometryDepth ||
            std::any_of(names.begin(), names.end(), [](const std::string& n) { return !SdfPath::IsValidIdentifier(n); }))
            throw MtlxError(assign, Describe(assign) + ": the geometry '" + geom + "' is not a prim path");
        SdfPath prim = SdfPath::AbsoluteRootPath();
        if (!over) {
            for (const std::string& name : names) prim = prim.AppendChild(TfToken(name));
            return prim;
        }
        for (const std::string& name : names) {
            prim = Over(prim, name, assign);
            if (!_lookVariant.empty() && prim.GetPathElementCount() == 1) prim = LookVariant(prim, assign);
        }
        SdfTokenListOp schemas;
        schemas.SetPrependedItems({kBindingApi});
        _data.Set(prim, SdfFieldKeys->ApiSchemas, VtValue(schemas));
        return prim;
    }

    // The relationship `name` of `prim`, made once, now naming `targets`;
    // with the materials inside the roots, a material is the copy in the
    // prim's own root.
    void SetTargets(const SdfPath& prim, const TfToken& name, const SdfPathVector& named) {
        static const SdfPath kMaterials("/MaterialX");
        SdfPathVector targets = named;
        if (_materialsInRoots) {
            SdfPath root = prim.StripAllVariantSelections();
            while (!root.IsRootPrimPath() && !root.IsAbsoluteRootPath()) root = root.GetParentPath();
            for (SdfPath& target : targets)
                if (target.HasPrefix(kMaterials)) target = target.ReplacePrefix(kMaterials, root.AppendChild(TfToken("MaterialX")));
        }
        const SdfPath rel = prim.AppendProperty(name);
        if (!_data.HasSpec(rel)) {
            _data.CreateSpec(rel, SdfSpecTypeRelationship);
            _data.Set(rel, SdfFieldKeys->Variability, VtValue(SdfVariabilityUniform));
            _data.Set(rel, SdfFieldKeys->Custom, VtValue(false));
            Append(prim, SdfFieldKeys->Properties, name);
        }
        SdfPathListOp op;
        op.SetExplicitItems(targets);
        _data.Set(rel, SdfFieldKeys->TargetPaths, VtValue(op));
    }

    // What in `scope` (null: the documents' top level) is called `name`: a
    // node, a node graph ("graph") or an element of tag `kind`. Each scope
    // is indexed once, so a document's connections cost time linear in its
    // size.
    pugi::xml_node FindChild(pugi::xml_node scope, std::string_view name, std::string_view kind) const {
        const std::string key = std::string(kind) + ":" + std::string(name);
        if (!scope) {
            const auto found = _top.find(key);
            return found == _top.end() ? pugi::xml_node() : found->second;
        }
        auto [at, added] = _index.try_emplace(scope.internal_object());
        if (added)
            for (pugi::xml_node child : scope.children()) at->second.try_emplace(KeyOf(child), child);
        const auto found = at->second.find(key);
        return found == at->second.end() ? pugi::xml_node() : found->second;
    }

    static std::string KeyOf(pugi::xml_node element) {
        const std::string_view tag = element.name();
        const std::string_view what = IsNode(element) ? "node" : tag == "nodegraph" ? "graph" : tag;
        return std::string(what) + ":" + element.attribute("name").value();
    }

    static MtlxError Missing(pugi::xml_node input, const char* what, const std::string& name) {
        return MtlxError(input, Describe(input.parent()) + ": '" + input.attribute("name").value() + "' names the " +
                                    what + " '" + name + "', which the document does not hold");
    }

    // The prim `name` under `parent`, made once, for `element`.
    SdfPath Prim(const SdfPath& parent, const std::string& name, const TfToken& type, pugi::xml_node element) {
        if (!SdfPath::IsValidIdentifier(name))
            throw MtlxError(element, (element ? Describe(element) + ": '" : "'") + name + "' is not a name a prim can take");
        const SdfPath path = parent.AppendChild(TfToken(name));
        if (_data.HasSpec(path)) return path;
        Count(element);
        _data.CreateSpec(path, SdfSpecTypePrim);
        _data.Set(path, SdfFieldKeys->Specifier, VtValue(SdfSpecifierDef));
        if (!type.IsEmpty()) _data.Set(path, SdfFieldKeys->TypeName, VtValue(type));
        Append(parent, SdfFieldKeys->PrimChildren, TfToken(name));
        return path;
    }

    // The over `name` under `parent` an assignment binds through, made once.
    SdfPath Over(const SdfPath& parent, const std::string& name, pugi::xml_node assign) {
        const SdfPath path = parent.AppendChild(TfToken(name));
        if (_data.HasSpec(path)) return path;
        CountMade(assign);
        _data.CreateSpec(path, SdfSpecTypePrim);
        _data.Set(path, SdfFieldKeys->Specifier, VtValue(SdfSpecifierOver));
        Append(parent, SdfFieldKeys->PrimChildren, TfToken(name));
        return path;
    }

    // Counts a spec an assignment makes: one made for a root a pattern of
    // the root's children matched as a matched prim path, as their number
    // follows the stage's, not the document's.
    void CountMade(pugi::xml_node assign) {
        if (_fromRoots)
            CountMatch(assign);
        else
            Count(assign);
    }

    void Count(pugi::xml_node element) {
        if (_prims == _maxPrims)
            throw MtlxError(element, "it would make more than " + std::to_string(_maxPrims) + " prims from its " +
                                         std::to_string(_elements) +
                                         " elements (each material holds its own copy of the top-level nodes it "
                                         "reaches)");
        ++_prims;
    }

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
        op.SetExplicitItems({source});
        _data.Set(attribute, SdfFieldKeys->ConnectionPaths, VtValue(op));
    }

    // Children and properties are gathered and written once at the end.
    void Append(const SdfPath& path, const TfToken& field, const TfToken& name) {
        _names[{path, field}].push_back(name);
    }

    const MtlxSources& _sources;
    SdfData& _data;
    std::unordered_map<std::string, pugi::xml_node> _top;
    std::vector<pugi::xml_node> _topOrder;
    mutable std::unordered_map<const void*, std::unordered_map<std::string, pugi::xml_node>> _index;
    std::map<std::pair<SdfPath, TfToken>, TfTokenVector> _names;
    std::size_t _elements = 0;
    std::size_t _maxPrims = 0;
    std::size_t _prims = 0;
    // Each top-level graph's prim, in the first material reading it, and
    // how many elements it holds.
    struct TopGraph {
        SdfPath path;
        std::size_t prims = 0;
    };
    std::unordered_map<const void*, TopGraph> _topGraphs;
    // The elements of the graphs later materials reference, summed.
    std::size_t _referencedPrims = 0;
    // The prims the look's assignments bind, by path; the collections made.
    std::map<SdfPath, Bound> _bound;
    std::size_t _collections = 0;
    std::size_t _matches = 0;
    // The stage's root prims (null: not known), whether a pattern of the
    // root's children waits for them, and whether one is being bound.
    const std::vector<std::string>* _roots = nullptr;
    // Whether the materials stand inside each root (read for a referenced file).
    bool _materialsInRoots = false;
    bool _rootPatterns = false;
    bool _fromRoots = false;
    // The look whose variant is being written (none for a document of one
    // look), and the look the variants select.
    std::string _lookVariant;
    std::string _chosenLook;
};

}  // namespace

bool ReadMtlxLayer(std::string_view text, const std::string& path, SdfData& data, std::string* error,
                   const MtlxIncludeReader& includes, std::size_t maxPrims, const std::vector<std::string>* roots,
                   bool materialsInRoots) {
    MtlxSources sources(includes);
    SdfData read;
    try {
        sources.Read(path, std::string(text));
        MtlxLayerBuilder(sources, read, maxPrims, roots, materialsInRoots).Build();
    } catch (const MtlxUnreadable& fault) {
        *error = fault.what();
        return false;
    } catch (const MtlxError& fault) {
        *error = sources.Where(fault.at) + ": " + fault.what();
        return false;
    }
    data = std::move(read);
    return true;
}

}  // namespace pellorn::usd
