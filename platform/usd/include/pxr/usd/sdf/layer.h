// Layers: a namespace of prim, attribute and relationship specs with their
// fields, read from and written to files by the file format registered for
// the file's extension ("usd/layer_formats.h").
#pragma once

#include "pxr/base/tf/refPtr.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/data.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class SdfLayer;
using SdfLayerRefPtr = TfRefPtr<SdfLayer>;
using SdfLayerHandle = SdfLayerRefPtr;
using SdfLayerHandleVector = std::vector<SdfLayerHandle>;
using SdfLayerRefPtrVector = std::vector<SdfLayerRefPtr>;

class SDF_API SdfLayer : public std::enable_shared_from_this<SdfLayer> {
public:
    using FileFormatArguments = std::map<std::string, std::string>;

    // The open layer of that file, else the file read into a new layer; null
    // (with a runtime error) when it cannot be read. The same layer comes
    // back while anyone holds it.
    static SdfLayerRefPtr FindOrOpen(const std::string& identifier, const FileFormatArguments& args = {});
    static SdfLayerHandle Find(const std::string& identifier, const FileFormatArguments& args = {});
    // `identifier` taken relative to `anchor`'s folder when it is relative.
    static SdfLayerHandle FindRelativeToLayer(const SdfLayerHandle& anchor, const std::string& identifier);
    static SdfLayerRefPtr FindOrOpenRelativeToLayer(const SdfLayerHandle& anchor, const std::string& identifier);
    static SdfLayerRefPtr CreateAnonymous(const std::string& tag = std::string());
    // A new empty layer to be saved as `identifier`; null when one is open.
    static SdfLayerRefPtr CreateNew(const std::string& identifier);
    static std::set<SdfLayerHandle> GetLoadedLayers();
    static bool IsAnonymousLayerIdentifier(const std::string& identifier);

    ~SdfLayer();
    SdfLayer(const SdfLayer&) = delete;
    SdfLayer& operator=(const SdfLayer&) = delete;

    const std::string& GetIdentifier() const { return _identifier; }
    const std::string& GetRealPath() const { return _realPath; }
    std::string GetDisplayName() const;
    std::string GetFileExtension() const;
    bool IsAnonymous() const { return _realPath.empty(); }
    bool IsDirty() const;

    // Reading and writing text of the layer's own format (".usda" text for
    // anonymous layers). A failed import leaves the layer unchanged.
    bool ImportFromString(const std::string& text);
    bool ExportToString(std::string* text) const;
    bool Export(const std::string& filename, const std::string& comment = std::string(),
                const FileFormatArguments& args = {}) const;
    bool Save(bool force = false) const;
    bool Reload(bool force = false);
    // Takes over another layer's contents.
    void TransferContent(const SdfLayerHandle& layer);
    void Clear();
    bool IsEmpty() const;

    // Specs and fields. Reads and writes are safe from several threads.
    bool HasSpec(const SdfPath& path) const;
    SdfSpecType GetSpecType(const SdfPath& path) const;
    VtValue GetField(const SdfPath& path, const TfToken& field) const;
    bool HasField(const SdfPath& path, const TfToken& field, VtValue* value = nullptr) const;
    template <class T>
    T GetFieldAs(const SdfPath& path, const TfToken& field, const T& fallback = T()) const {
        return GetField(path, field).template GetWithDefault<T>(fallback);
    }
    void SetField(const SdfPath& path, const TfToken& field, const VtValue& value);
    void EraseField(const SdfPath& path, const TfToken& field);
    std::vector<TfToken> ListFields(const SdfPath& path) const;
    // Creates a prim spec (with its parents as "over"s) or property spec. A
    // variant's path ("/Model{shape=round}") or a path inside one makes the
    // variant and its set as well.
    bool CreatePrimSpec(const SdfPath& path, SdfSpecifier specifier, const TfToken& typeName = TfToken());
    bool CreatePropertySpec(const SdfPath& path, SdfSpecType type, const SdfValueTypeName& typeName = {},
                            SdfVariability variability = SdfVariabilityVarying, bool custom = false);
    std::vector<SdfPath> GetSpecPaths() const;

    std::set<double> ListTimeSamplesForPath(const SdfPath& path) const;
    bool QueryTimeSample(const SdfPath& path, double time, VtValue* value = nullptr) const;
    void SetTimeSample(const SdfPath& path, double time, const VtValue& value);

    // Layer metadata.
    std::vector<std::string> GetSubLayerPaths() const;
    void SetSubLayerPaths(const std::vector<std::string>& paths);
    // At `index`, or at the end when index is -1.
    void InsertSubLayerPath(const std::string& path, int index = -1);
    void RemoveSubLayerPath(int index);
    // One offset per sublayer path, identity where none is authored.
    std::vector<SdfLayerOffset> GetSubLayerOffsets() const;
    SdfLayerOffset GetSubLayerOffset(int index) const;
    void SetSubLayerOffset(const SdfLayerOffset& offset, int index);
    TfToken GetDefaultPrim() const;
    void SetDefaultPrim(const TfToken& name);
    bool HasDefaultPrim() const;
    double GetStartTimeCode() const;
    double GetEndTimeCode() const;
    bool HasStartTimeCode() const;
    bool HasEndTimeCode() const;
    void SetStartTimeCode(double time);
    void SetEndTimeCode(double time);
    double GetTimeCodesPerSecond() const;
    double GetFramesPerSecond() const;
    std::string GetDocumentation() const;
    void SetDocumentation(const std::string& text);
    VtDictionary GetCustomLayerData() const;

    // The sublayer, reference and payload asset paths this layer authors.
    std::set<std::string> GetCompositionAssetDependencies() const;

    // The data, for the file formats.
    SdfData GetDataCopy() const;
    void SetData(SdfData data);

private:
    struct Token {};

public:
    SdfLayer(Token, std::string identifier, std::string realPath);

private:
    friend class UsdStage;
    // How many edits the layer has had: what a stage's composition caches
    // were computed from.
    std::uint64_t _GetEditCount() const { return _edits.load(std::memory_order_acquire); }
    // How many edits all layers have had: while it stands still, so does
    // every layer's own count.
    static std::uint64_t _GetEditCountOfAllLayers();
    static SdfLayerRefPtr _Register(std::string identifier, std::string realPath);
    bool _Read(std::string* error);
    void _SetSubLayerOffsets(const std::vector<SdfLayerOffset>& offsets);
    // Tells the listening stages of an edit; called with no lock held.
    void _Changed(const SdfPath& path, bool resync) const;

    std::string _identifier;
    std::string _realPath;
    mutable std::shared_mutex _mutex;
    SdfData _data;
    bool _dirty = false;
    mutable std::atomic<std::uint64_t> _edits{0};
};

// `assetPath` anchored to `anchor`'s folder when it is file-relative
// ("./", "../") or search-relative and found there; else as given.
SDF_API std::string SdfComputeAssetPathRelativeToLayer(const SdfLayerHandle& anchor, const std::string& assetPath);

PXR_NAMESPACE_CLOSE_SCOPE
