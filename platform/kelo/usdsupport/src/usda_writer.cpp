// The `.usda` writer: layer metadata, then prims depth first in their
// authored order, each property with its default, samples and connections,
// and each variant set with its variants after the prim's children.
#include "usda_types.h"
#include "usdsupport/usda.h"

#include <charconv>
#include <cmath>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KeloUsdSupport {

namespace {

class Writer {
public:
    explicit Writer(const SdfData& data) : _data(data) {}

    std::string Write(const std::string& comment) {
        _out = "#usda 1.0\n";
        WriteLayerMetadata(comment);
        for (const TfToken& name : Children(SdfPath::AbsoluteRootPath(), SdfFieldKeys->PrimChildren)) {
            _out += '\n';
            WritePrim(SdfPath::AbsoluteRootPath().AppendChild(name), 0);
        }
        return std::move(_out);
    }

private:
    // ---- values

    void Real(double v) {
        if (std::isnan(v)) {
            _out += "nan";
        } else if (std::isinf(v)) {
            _out += v < 0 ? "-inf" : "inf";
        } else {
            char buffer[32];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
            _out.append(buffer, end);
        }
    }
    void RealF(float v) {
        if (!std::isfinite(v)) return Real(v);
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        _out.append(buffer, end);
    }

    void Quoted(const std::string& text) {
        _out += '"';
        for (const char c : text) {
            switch (c) {
            case '"': _out += "\\\""; break;
            case '\\': _out += "\\\\"; break;
            case '\n': _out += "\\n"; break;
            case '\t': _out += "\\t"; break;
            case '\r': _out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    static const char hex[] = "0123456789abcdef";
                    _out += "\\x";
                    _out += hex[(c >> 4) & 0xf];
                    _out += hex[c & 0xf];
                } else {
                    _out += c;
                }
            }
        }
        _out += '"';
    }

    void Asset(const std::string& path) {
        if (path.find('@') == std::string::npos && path.find('\n') == std::string::npos) {
            _out += '@' + path + '@';
            return;
        }
        _out += "@@@";
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path.compare(i, 3, "@@@") == 0) {
                _out += "\\@@@";
                i += 2;
            } else {
                _out += path[i];
            }
        }
        _out += "@@@";
    }

    template <class T>
    void Scalar(const T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            _out += v ? '1' : '0';
        } else if constexpr (std::is_integral_v<T>) {
            _out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, GfHalf> || std::is_same_v<T, float>) {
            RealF(static_cast<float>(v));
        } else if constexpr (std::is_same_v<T, double>) {
            Real(v);
        } else if constexpr (std::is_same_v<T, SdfTimeCode>) {
            Real(v.GetValue());
        } else if constexpr (std::is_same_v<T, std::string>) {
            Quoted(v);
        } else if constexpr (std::is_same_v<T, TfToken>) {
            Quoted(v.GetString());
        } else if constexpr (std::is_same_v<T, SdfAssetPath>) {
            Asset(v.GetAssetPath());
        } else if constexpr (requires { T::dimension; }) {
            _out += '(';
            for (std::size_t i = 0; i < T::dimension; ++i) {
                if (i) _out += ", ";
                Scalar(v[i]);
            }
            _out += ')';
        } else if constexpr (requires { typename T::ImaginaryType; }) {
            Scalar(GfVecT<typename T::ScalarType, 4>(v.GetReal(), v.GetImaginary()[0], v.GetImaginary()[1],
                                                     v.GetImaginary()[2]));
        } else {
            _out += '(';
            for (std::size_t r = 0; r < T::numRows; ++r) {
                if (r) _out += ", ";
                Scalar(v.GetRow(r));
            }
            _out += ')';
        }
    }

    template <class T, class... Rest>
    bool Typed(const VtValue& value, TypeList<T, Rest...>) {
        if (value.IsHolding<T>()) {
            Scalar(value.UncheckedGet<T>());
            return true;
        }
        if (value.IsHolding<VtArray<T>>()) {
            const auto& array = value.UncheckedGet<VtArray<T>>();
            _out += '[';
            for (std::size_t i = 0; i < array.size(); ++i) {
                if (i) _out += ", ";
                Scalar(array[i]);
            }
            _out += ']';
            return true;
        }
        if constexpr (sizeof...(Rest) > 0)
            return Typed(value, TypeList<Rest...>());
        else
            return false;
    }

    void Value(const VtValue& value, int indent) {
        if (Typed(value, ScalarTypes())) return;
        if (value.IsHolding<SdfValueBlock>()) {
            _out += "None";
        } else if (value.IsHolding<SdfPath>()) {
            _out += '<' + value.UncheckedGet<SdfPath>().GetString() + '>';
        } else if (value.IsHolding<VtDictionary>()) {
            Dictionary(value.UncheckedGet<VtDictionary>(), indent);
        } else {
            // Nothing else is read from text, so nothing else is written.
            _out += "None";
        }
    }

    void Key(const std::string& key) {
        if (SdfPath::IsValidNamespacedIdentifier(key))
            _out += key;
        else
            Quoted(key);
    }

    void Dictionary(const VtDictionary& dictionary, int indent) {
        _out += "{\n";
        for (const auto& [key, value] : dictionary) {
            const SdfValueTypeName type = SdfSchema::GetInstance().FindType(value);
            if (!value.IsHolding<VtDictionary>() && !type) continue;
            Indent(indent + 1);
            _out += value.IsHolding<VtDictionary>() ? std::string("dictionary") : type.GetAsToken().GetString();
            _out += ' ';
            Key(key);
            _out += " = ";
            Value(value, indent + 1);
            _out += '\n';
        }
        Indent(indent);
        _out += '}';
    }

    void Indent(int level) { _out.append(static_cast<std::size_t>(level) * 4, ' '); }

    // ---- list ops

    template <class T, class F>
    void ListOp(const SdfListOp<T>& op, const std::string& key, int indent, F&& item) {
        auto items = [&](const std::vector<T>& list) {
            if (list.size() == 1) return item(list[0]);
            _out += '[';
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (i) _out += ", ";
                item(list[i]);
            }
            _out += ']';
        };
        auto line = [&](const char* edit, const std::vector<T>& list) {
            Indent(indent);
            _out += edit + key + " = ";
            items(list);
            _out += '\n';
        };
        if (op.IsExplicit()) {
            Indent(indent);
            _out += key + " = ";
            if (op.GetExplicitItems().empty())
                _out += "None";
            else
                items(op.GetExplicitItems());
            _out += '\n';
            return;
        }
        if (!op.GetDeletedItems().empty()) line("delete ", op.GetDeletedItems());
        if (!op.GetAddedItems().empty()) line("add ", op.GetAddedItems());
        if (!op.GetPrependedItems().empty()) line("prepend ", op.GetPrependedItems());
        if (!op.GetAppendedItems().empty()) line("append ", op.GetAppendedItems());
        if (!op.GetOrderedItems().empty()) line("reorder ", op.GetOrderedItems());
    }

    void Reference(const SdfReference& reference) {
        if (!reference.GetAssetPath().empty()) Asset(reference.GetAssetPath());
        if (!reference.GetPrimPath().IsEmpty()) _out += '<' + reference.GetPrimPath().GetString() + '>';
        LayerOffset(reference.GetLayerOffset());
    }

    void LayerOffset(const SdfLayerOffset& offset) {
        if (offset.IsIdentity()) return;
        _out += " (offset = ";
        Real(offset.GetOffset());
        _out += "; scale = ";
        Real(offset.GetScale());
        _out += ')';
    }

    void PathItem(const SdfPath& path) { _out += '<' + path.GetString() + '>'; }

    // Writes a list-op field; false when the field holds no list op.
    bool ListOpField(const SdfPath& path, const TfToken& field, int indent) {
        const VtValue value = _data.Get(path, field);
        static const std::map<TfToken, std::string> keys = {
            {SdfFieldKeys->InheritPaths, "inherits"}, {SdfFieldKeys->VariantSetNames, "variantSets"}};
        const auto it = keys.find(field);
        const std::string key = it == keys.end() ? field.GetString() : it->second;
        if (value.IsHolding<SdfReferenceListOp>())
            ListOp(value.UncheckedGet<SdfReferenceListOp>(), key, indent, [&](const auto& r) { Reference(r); });
        else if (value.IsHolding<SdfPayloadListOp>())
            ListOp(value.UncheckedGet<SdfPayloadListOp>(), key, indent, [&](const auto& r) { Reference(r); });
        else if (value.IsHolding<SdfPathListOp>())
            ListOp(value.UncheckedGet<SdfPathListOp>(), key, indent, [&](const SdfPath& p) { PathItem(p); });
        else if (value.IsHolding<SdfTokenListOp>())
            ListOp(value.UncheckedGet<SdfTokenListOp>(), key, indent, [&](const TfToken& t) { Quoted(t.GetString()); });
        else if (value.IsHolding<SdfStringListOp>())
            ListOp(value.UncheckedGet<SdfStringListOp>(), key, indent, [&](const std::string& t) { Quoted(t); });
        else
            return false;
        return true;
    }

    // ---- metadata

    void MetadataEntry(const SdfPath& path, const TfToken& field, int indent) {
        if (ListOpField(path, field, indent)) return;
        const VtValue value = _data.Get(path, field);
        Indent(indent);
        if (field == SdfFieldKeys->Documentation) {
            _out += "doc = ";
            Quoted(value.GetWithDefault<std::string>());
        } else if (field == SdfFieldKeys->VariantSelection) {
            _out += "variants = {\n";
            for (const auto& [set, selection] : value.GetWithDefault<SdfVariantSelectionMap>()) {
                Indent(indent + 1);
                _out += "string ";
                Key(set);
                _out += " = ";
                Quoted(selection);
                _out += '\n';
            }
            Indent(indent);
            _out += '}';
        } else {
            Key(field.GetString());
            _out += " = ";
            Value(value, indent);
        }
        _out += '\n';
    }

    void WriteLayerMetadata(const std::string& comment) {
        const SdfPath& root = SdfPath::AbsoluteRootPath();
        std::vector<TfToken> fields;
        for (const TfToken& field : _data.List(root))
            if (field != SdfFieldKeys->PrimChildren && field != SdfFieldKeys->SubLayerOffsets &&
                !(field == SdfFieldKeys->Documentation && !comment.empty()))
                fields.push_back(field);
        if (fields.empty() && comment.empty()) return;
        _out += "(\n";
        if (!comment.empty()) {
            Indent(1);
            _out += "doc = ";
            Quoted(comment);
            _out += '\n';
        }
        for (const TfToken& field : fields) {
            if (field == SdfFieldKeys->LayerRelocates) {
                Indent(1);
                _out += "relocates = {\n";
                const auto relocates = _data.Get(root, field).GetWithDefault<SdfRelocates>();
                for (std::size_t i = 0; i < relocates.size(); ++i) {
                    Indent(2);
                    _out += "<" + relocates[i].first.GetString() + ">: <" + relocates[i].second.GetString() + ">";
                    _out += i + 1 < relocates.size() ? ",\n" : "\n";
                }
                Indent(1);
                _out += "}\n";
                continue;
            }
            if (field != SdfFieldKeys->SubLayers) {
                MetadataEntry(root, field, 1);
                continue;
            }
            const auto paths = _data.Get(root, field).GetWithDefault<std::vector<std::string>>();
            const auto offsets =
                _data.Get(root, SdfFieldKeys->SubLayerOffsets).GetWithDefault<std::vector<SdfLayerOffset>>();
            Indent(1);
            _out += "subLayers = [\n";
            for (std::size_t i = 0; i < paths.size(); ++i) {
                Indent(2);
                Asset(paths[i]);
                if (i < offsets.size()) LayerOffset(offsets[i]);
                _out += i + 1 < paths.size() ? ",\n" : "\n";
            }
            Indent(1);
            _out += "]\n";
        }
        _out += ")\n";
    }

    TfTokenVector Children(const SdfPath& path, const TfToken& field) const {
        return _data.Get(path, field).GetWithDefault<TfTokenVector>();
    }

    // ---- prims and properties

    void WritePrim(const SdfPath& path, int indent) {
        static const char* const specifiers[] = {"def", "over", "class"};
        const auto specifier = _data.Get(path, SdfFieldKeys->Specifier).GetWithDefault<SdfSpecifier>(SdfSpecifierOver);
        Indent(indent);
        _out += specifiers[specifier < SdfNumSpecifiers ? specifier : SdfSpecifierOver];
        const TfToken type = _data.Get(path, SdfFieldKeys->TypeName).GetWithDefault<TfToken>();
        if (!type.IsEmpty()) _out += ' ' + type.GetString();
        _out += ' ';
        Quoted(path.GetName());
        PrimMetadata(path, indent);
        _out += '\n';
        WritePrimBody(path, indent);
    }

    // Metadata in parentheses; nothing when the prim (or variant) has none.
    void PrimMetadata(const SdfPath& path, int indent) {
        std::vector<TfToken> metadata;
        for (const TfToken& field : _data.List(path))
            if (field != SdfFieldKeys->Specifier && field != SdfFieldKeys->TypeName &&
                field != SdfFieldKeys->PrimChildren && field != SdfFieldKeys->Properties &&
                field != SdfFieldKeys->PrimOrder && field != SdfFieldKeys->PropertyOrder &&
                field != SdfFieldKeys->VariantSetChildren)
                metadata.push_back(field);
        if (metadata.empty()) return;
        _out += " (\n";
        for (const TfToken& field : metadata) MetadataEntry(path, field, indent + 1);
        Indent(indent);
        _out += ')';
    }

    // The braces of a prim or variant: orders, properties, children, variant sets.
    void WritePrimBody(const SdfPath& path, int indent) {
        Indent(indent);
        _out += "{\n";
        for (const auto& [field, key] : {std::pair{SdfFieldKeys->PrimOrder, "nameChildren"},
                                         std::pair{SdfFieldKeys->PropertyOrder, "properties"}}) {
            if (!_data.Has(path, field)) continue;
            Indent(indent + 1);
            _out += std::string("reorder ") + key + " = [";
            const TfTokenVector order = Children(path, field);
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (i) _out += ", ";
                Quoted(order[i].GetString());
            }
            _out += "]\n";
        }
        for (const TfToken& name : Children(path, SdfFieldKeys->Properties)) WriteProperty(path.AppendProperty(name), indent + 1);
        const TfTokenVector children = Children(path, SdfFieldKeys->PrimChildren);
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i || !Children(path, SdfFieldKeys->Properties).empty()) _out += '\n';
            WritePrim(path.AppendChild(children[i]), indent + 1);
        }
        // A blank line between a variant set and whatever comes before it.
        bool separate = !children.empty() || !Children(path, SdfFieldKeys->Properties).empty();
        for (const TfToken& set : Children(path, SdfFieldKeys->VariantSetChildren)) {
            if (std::exchange(separate, true)) _out += '\n';
            WriteVariantSet(path, set, indent + 1);
        }
        Indent(indent);
        _out += "}\n";
    }

    void WriteVariantSet(const SdfPath& prim, const TfToken& set, int indent) {
        Indent(indent);
        _out += "variantSet ";
        Quoted(set.GetString());
        _out += " = {\n";
        for (const TfToken& variant :
             Children(prim.AppendVariantSelection(set.GetString(), ""), SdfFieldKeys->VariantChildren)) {
            const SdfPath path = prim.AppendVariantSelection(set.GetString(), variant.GetString());
            Indent(indent + 1);
            Quoted(variant.GetString());
            PrimMetadata(path, indent + 1);
            _out += '\n';
            WritePrimBody(path, indent + 1);
        }
        Indent(indent);
        _out += "}\n";
    }

    void PropertyMetadata(const SdfPath& path, int indent) {
        std::vector<TfToken> metadata;
        for (const TfToken& field : _data.List(path))
            if (field != SdfFieldKeys->TypeName && field != SdfFieldKeys->Variability && field != SdfFieldKeys->Custom &&
                field != SdfFieldKeys->Default && field != SdfFieldKeys->TimeSamples &&
                field != SdfFieldKeys->ConnectionPaths && field != SdfFieldKeys->TargetPaths)
                metadata.push_back(field);
        if (metadata.empty()) return;
        _out += " (\n";
        for (const TfToken& field : metadata) MetadataEntry(path, field, indent + 1);
        Indent(indent);
        _out += ')';
    }

    void WriteProperty(const SdfPath& path, int indent) {
        const bool custom = _data.Get(path, SdfFieldKeys->Custom).GetWithDefault<bool>(false);
        const bool uniform = _data.Get(path, SdfFieldKeys->Variability).GetWithDefault<SdfVariability>() ==
                             SdfVariabilityUniform;
        const std::string prefix = std::string(custom ? "custom " : "") + (uniform ? "uniform " : "");
        const std::string name = path.GetName();
        if (_data.GetSpecType(path) == SdfSpecTypeRelationship) {
            const VtValue targets = _data.Get(path, SdfFieldKeys->TargetPaths);
            const bool explicitTargets =
                targets.IsHolding<SdfPathListOp>() && targets.UncheckedGet<SdfPathListOp>().IsExplicit();
            Indent(indent);
            _out += prefix + "rel " + name;
            if (explicitTargets) {
                const auto& items = targets.UncheckedGet<SdfPathListOp>().GetExplicitItems();
                _out += " = ";
                if (items.empty()) _out += "None";
                else if (items.size() == 1) PathItem(items[0]);
                else {
                    _out += '[';
                    for (std::size_t i = 0; i < items.size(); ++i) {
                        if (i) _out += ", ";
                        PathItem(items[i]);
                    }
                    _out += ']';
                }
            }
            PropertyMetadata(path, indent);
            _out += '\n';
            if (targets.IsHolding<SdfPathListOp>() && !explicitTargets)
                ListOp(targets.UncheckedGet<SdfPathListOp>(), "rel " + name, indent,
                       [&](const SdfPath& p) { PathItem(p); });
            return;
        }
        const std::string type = _data.Get(path, SdfFieldKeys->TypeName).GetWithDefault<TfToken>().GetString();
        Indent(indent);
        _out += prefix + type + ' ' + name;
        if (VtValue value; _data.Has(path, SdfFieldKeys->Default, &value)) {
            _out += " = ";
            Value(value, indent);
        }
        PropertyMetadata(path, indent);
        _out += '\n';
        if (VtValue samples; _data.Has(path, SdfFieldKeys->TimeSamples, &samples)) {
            Indent(indent);
            _out += type + ' ' + name + ".timeSamples = {\n";
            for (const auto& [time, value] : samples.GetWithDefault<SdfTimeSampleMap>()) {
                Indent(indent + 1);
                Real(time);
                _out += ": ";
                Value(value, indent + 1);
                _out += ",\n";
            }
            Indent(indent);
            _out += "}\n";
        }
        if (VtValue connections; _data.Has(path, SdfFieldKeys->ConnectionPaths, &connections))
            ListOp(connections.GetWithDefault<SdfPathListOp>(), type + ' ' + name + ".connect", indent,
                   [&](const SdfPath& p) { PathItem(p); });
    }

    const SdfData& _data;
    std::string _out;
};

}  // namespace

std::string writeUsda(const SdfData& data, const std::string& comment) { return Writer(data).Write(comment); }

}  // namespace KeloUsdSupport
