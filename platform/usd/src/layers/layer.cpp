/*
 * Opens, shares, edits and saves scene layers. FindOrOpen turns an identifier into a canonical
 * registry key, then returns the live layer under that key or reads the file, choosing the reader
 * by content and extension, and registers the result. Reads and edits reach a layer's `_data`
 * under its `_mutex`; an edit marks the layer dirty, releases the mutex and then calls `_Changed`,
 * which counts the edit and sends a notice. The registry has a separate lock shared by all layers.
 * Sublayer and time sample edits are built on GetField and SetField, and so get the same locking
 * and notices.
 */
#include "pxr/usd/sdf/layer.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/tf/pathUtils.h"
#include "layers/crate_reader.h"
#include "layers/mtlx_reader.h"
#include "layers/layer_notice.h"
#include "layers/time_samples.h"
#include "pxr/usd/ar/resolver.h"
#include "usd/layer_formats.h"
#include "layers/usdz_package.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Recursive: a layer dropped while the registry is locked (one that failed
// to read, say) unregisters itself from its destructor.
struct LayerRegistry {
    std::recursive_mutex mutex;
    // Weak, so the registry keeps no layer alive. An entry can briefly outlast its layer, so a
    // lookup must lock() it and treat null as "not loaded".
    std::map<std::string, std::weak_ptr<SdfLayer>> byPath;
};

LayerRegistry& TheLayerRegistry() {
    // Allocated once and not destroyed, so a layer released while the process exits can still lock
    // the registry from its destructor.
    static LayerRegistry* registry = new LayerRegistry;
    return *registry;
}

// The registry key of a file: its canonical path when it exists; for a file
// inside a package, the package's canonical path and the file's name.
std::string CanonicalPath(const std::string& identifier) {
    // The package and the inner name are made canonical separately, since realpath knows nothing
    // of files inside a package. For example "/a/p.usdz[x/../b.usda]" becomes "/a/p.usdz[b.usda]"
    // when "/a/p.usdz" is already canonical.
    if (const auto package = pellorn::usd::SplitPackagePath(identifier); !package.inner.empty())
        return CanonicalPath(package.package) + "[" + TfNormPath(package.inner) + "]";
    const std::string absolute = TfAbsPath(identifier);
    char buffer[PATH_MAX];
    // realpath follows symbolic links, so two links to one file share a key. It fails for a file
    // that does not exist, such as one CreateNew is about to stand for, and the absolute path is
    // the key then.
    return ::realpath(absolute.c_str(), buffer) ? std::string(buffer) : absolute;
}

std::string Extension(const std::string& path) { return ArGetResolver().GetExtension(path); }

// Reads a regular file of at most kMaxLayerFileBytes. Devices, pipes and
// folders are refused before anything is read from them.
bool ReadRegularFile(const std::string& path, std::string* text, std::string* error) {
    // Opening a pipe for reading would wait for a writer; O_NONBLOCK makes the open return at once
    // so that the type check below can refuse it. The checks use the open descriptor, not the
    // path, so they describe the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        *error = "'" + path + "' is not a regular file";
        ok = false;
    } else if (ok && static_cast<std::uint64_t>(info.st_size) > pellorn::usd::kMaxLayerFileBytes) {
        *error = "'" + path + "' is larger than " + std::to_string(pellorn::usd::kMaxLayerFileBytes >> 20) + " MiB";
        ok = false;
    }
    if (ok) {
        text->resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // read() may return fewer bytes than asked for, so the loop goes on from `done`. It stops
        // at end of file or on an error, and the resize after it cuts the text to what arrived, as
        // when the file shrinks after fstat.
        while (done < text->size()) {
            const ssize_t n = ::read(fd, text->data() + done, text->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        text->resize(done);
    }
    ::close(fd);
    return ok;
}

// The bytes of the file at `realPath` (for a package path, of the file it
// names inside the package, or the package's first file), the name
// messages give it and the name whose extension picks its format.
bool ReadLayerBytes(const std::string& realPath, std::string* text, std::string* contentPath, std::string* named,
                    std::string* error) {
    *contentPath = *named = realPath;
    const pellorn::usd::PackagePath package = pellorn::usd::SplitPackagePath(realPath);
    if (package.package.empty()) return ReadRegularFile(realPath, text, error);
    // The stored bytes are the file, read by the format of its own name.
    std::string zip;
    // The size limit in ReadRegularFile applies to the whole package here, not to the entry taken
    // from it.
    if (!ReadRegularFile(package.package, &zip, error)) return false;
    std::string_view bytes;
    std::string entry;
    if (!pellorn::usd::FindPackageEntry(zip, package.inner, &bytes, &entry, error)) {
        *error = package.package + ": " + *error;
        return false;
    }
    // `bytes` is a view that owns nothing, so the entry is copied out before the local `zip`
    // buffer is destroyed.
    text->assign(bytes);
    *contentPath = package.package + "[" + entry + "]";
    *named = entry;
    return true;
}

// A document a MaterialX document includes, found as the layer's own asset
// paths are: relative to the including document, inside its package when it
// is in one.
bool ReadMtlxInclude(const std::string& href, const std::string& includer, pellorn::usd::MtlxIncludedDocument* read,
                     std::string* error) {
    // An empty result means the reference does not name a file of the includer's package, and the
    // resolver then anchors it to the including document. The same rule serves asset paths in
    // SdfComputeAssetPathRelativeToLayer.
    std::string anchored = pellorn::usd::AnchorInPackage(includer, href);
    if (anchored.empty()) anchored = ArGetResolver().CreateIdentifier(href, ArResolvedPath(includer));
    std::string named;
    if (!ReadLayerBytes(anchored, &read->text, &read->path, &named, error)) return false;
    // One file reached by two spellings is one document.
    if (!pellorn::usd::IsPackagePath(anchored)) read->path = CanonicalPath(anchored);
    return true;
}

// The part of a registry key that tells a MaterialX document read with the
// stage's root prims (for the stage's own layers or a referenced file's)
// from the document read on its own: empty for none. Other format
// arguments change nothing a layer reads, so they share it.
std::string ArgumentsKey(const SdfLayer::FileFormatArguments& args) {
    // With root prims "A,B" the result is ":SDF_FORMAT_ARGS:", the argument's name, then "=A,B".
    // It is appended to the canonical path, so one document read for "A" and again for "B" gives
    // two layers. The materials argument counts only together with the roots argument; alone it
    // leaves the key empty.
    const auto roots = args.find(pellorn::usd::kMtlxStageRootsArgument);
    if (roots == args.end()) return {};
    const auto inRoots = args.find(pellorn::usd::kMtlxMaterialsInRootsArgument);
    return ":SDF_FORMAT_ARGS:" + roots->first + "=" + roots->second +
           (inRoots == args.end() ? std::string() : ":" + inRoots->first + "=" + inRoots->second);
}

// Reads the MaterialX document at `path` as a layer whose looks' patterns
// of the root's children match the root prims named in `roots` (separated
// by commas), its materials inside each root when `materialsInRoots`.
bool ReadMtlxWithRoots(const std::string& path, const std::string& roots, bool materialsInRoots, SdfData& data,
                       std::string* error) {
    std::string text, contentPath, named;
    if (!ReadLayerBytes(path, &text, &contentPath, &named, error)) return false;
    std::vector<std::string> names;
    // Splits at commas and skips empty names. "A,,B" gives A and leaves ",B"; the comma at
    // position 0 adds nothing and leaves "B", which is then the last name. The std::min calls turn
    // "no comma found" into the end of the text, so the loop ends there.
    for (std::string_view rest(roots); !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        if (comma > 0) names.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    // Read into a local first, so `data` is replaced only after the whole document has been read.
    SdfData read;
    if (!pellorn::usd::ReadMtlxLayer(text, contentPath, read, error, ReadMtlxInclude, pellorn::usd::kMaxMtlxPrims,
                                     &names, materialsInRoots))
        return false;
    data = std::move(read);
    return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Output is buffered, so a failure such as a full disk may show only when it is flushed.
    // Testing the stream after the flush brings that into the result.
    return static_cast<bool>(out.flush());
}

}  // namespace

SdfLayer::SdfLayer(Token, std::string identifier, std::string realPath)
    : _identifier(std::move(identifier)), _realPath(std::move(realPath)) {}

SdfLayer::~SdfLayer() {
    // By the time this runs the layer's own weak entry has expired, so the sweep below can remove
    // it. A live entry under the same key, registered by another thread before this lock was
    // taken, is kept.
    LayerRegistry& registry = TheLayerRegistry();
    std::lock_guard lock(registry.mutex);
    // The layer's entry is its path's, or one after it of the file read
    // with format arguments; only entries nobody holds go.
    const std::string key = _realPath.empty() ? _identifier : _realPath;
    // The map is sorted, so all keys that begin with `key` lie together from lower_bound on. For
    // "/a/m.mtlx" the walk also meets "/a/m.mtlx:SDF_FORMAT_ARGS:...", the key of the same file
    // read with root prims. erase() returns the next entry, which keeps the iterator valid.
    for (auto it = registry.byPath.lower_bound(key); it != registry.byPath.end() && it->first.starts_with(key);)
        it = it->second.expired() ? registry.byPath.erase(it) : std::next(it);
}

bool SdfLayer::IsAnonymousLayerIdentifier(const std::string& identifier) { return identifier.starts_with("anon:"); }

SdfLayerRefPtr SdfLayer::CreateAnonymous(const std::string& tag) {
    static std::atomic<unsigned long> counter{0};
    // The counter makes each identifier unique even when tags repeat: the first layer made with
    // the tag "x" in a fresh process is "anon:1:x". The empty real path makes the destructor look
    // up the entry by identifier.
    auto layer = std::make_shared<SdfLayer>(Token{}, "anon:" + std::to_string(++counter) + ":" + tag, std::string());
    // Anonymous layers are found by identifier too, so they can be sublayers.
    LayerRegistry& registry = TheLayerRegistry();
    std::lock_guard lock(registry.mutex);
    registry.byPath[layer->_identifier] = layer;
    return layer;
}

// Looks up loaded layers only and reads no file; null means that no live layer has this key.
// `args` matter only as far as ArgumentsKey puts them in the key, and an anonymous identifier is
// used as it stands.
SdfLayerHandle SdfLayer::Find(const std::string& identifier, const FileFormatArguments& args) {
    if (identifier.empty()) return nullptr;
    LayerRegistry& registry = TheLayerRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.byPath.find(IsAnonymousLayerIdentifier(identifier)
                                             ? identifier
                                             : CanonicalPath(identifier) + ArgumentsKey(args));
    return it == registry.byPath.end() ? nullptr : it->second.lock();
}

// Gives the same layer for every spelling of a path that leads to the same key, as long as
// somebody holds it. On failure it reports the error and returns null, and nothing is registered,
// so a later call tries the file again.
SdfLayerRefPtr SdfLayer::FindOrOpen(const std::string& identifier, const FileFormatArguments& args) {
    if (identifier.empty()) {
        TF_CODING_ERROR("Cannot open a layer with an empty identifier");
        return nullptr;
    }
    // An anonymous layer has no file to read, so it can be found but not opened: once its last
    // holder lets go, its identifier leads nowhere.
    if (IsAnonymousLayerIdentifier(identifier)) {
        auto layer = Find(identifier);
        if (!layer) TF_RUNTIME_ERROR("No anonymous layer @%s@", identifier.c_str());
        return layer;
    }
    const std::string path = CanonicalPath(identifier);
    const std::string key = path + ArgumentsKey(args);
    LayerRegistry& registry = TheLayerRegistry();
    // Held across the lookup, the read and the registration, so two threads opening one file
    // cannot both read it and end up with separate layers. The price is that other opens and
    // lookups wait while a file is read.
    std::lock_guard lock(registry.mutex);
    if (auto it = registry.byPath.find(key); it != registry.byPath.end())
        if (auto layer = it->second.lock()) return layer;
    auto layer = std::make_shared<SdfLayer>(Token{}, TfAbsPath(identifier), path);
    std::string error;
    const auto roots = args.find(pellorn::usd::kMtlxStageRootsArgument);
    const bool inRoots = args.contains(pellorn::usd::kMtlxMaterialsInRootsArgument);
    // Without the roots argument the reader is chosen from the file itself; with it the file is
    // read as a MaterialX document whatever its extension. Both write `_data` without the layer's
    // mutex, which works because no other thread can reach the layer before it is registered
    // below.
    if (roots == args.end() ? !layer->_Read(&error)
                            : !ReadMtlxWithRoots(path, roots->second, inRoots, layer->_data, &error)) {
        TF_RUNTIME_ERROR("Cannot open layer @%s@: %s", identifier.c_str(), error.c_str());
        layer->_realPath.clear();
        return nullptr;
    }
    // Registered only after a successful read, so other threads never find a half-filled layer.
    registry.byPath[key] = layer;
    return layer;
}

SdfLayerHandle SdfLayer::FindRelativeToLayer(const SdfLayerHandle& anchor, const std::string& identifier) {
    return Find(anchor ? SdfComputeAssetPathRelativeToLayer(anchor, identifier) : identifier);
}

SdfLayerRefPtr SdfLayer::FindOrOpenRelativeToLayer(const SdfLayerHandle& anchor, const std::string& identifier) {
    return FindOrOpen(anchor ? SdfComputeAssetPathRelativeToLayer(anchor, identifier) : identifier);
}

// Makes an empty layer in memory and registers it; the file is not written here. It fails when no
// format handles the extension or when a live layer has the key. A file already on disk does not
// stop it.
SdfLayerRefPtr SdfLayer::CreateNew(const std::string& identifier) {
    if (!pellorn::usd::FindLayerFileFormat(Extension(identifier))) {
        TF_CODING_ERROR("No file format for @%s@", identifier.c_str());
        return nullptr;
    }
    const std::string key = CanonicalPath(identifier);
    LayerRegistry& registry = TheLayerRegistry();
    std::lock_guard lock(registry.mutex);
    // An expired entry does not count as an existing layer; the assignment below replaces it.
    if (auto it = registry.byPath.find(key); it != registry.byPath.end() && !it->second.expired()) {
        TF_CODING_ERROR("A layer already exists with identifier @%s@", identifier.c_str());
        return nullptr;
    }
    auto layer = std::make_shared<SdfLayer>(Token{}, TfAbsPath(identifier), key);
    registry.byPath[key] = layer;
    return layer;
}

std::set<SdfLayerHandle> SdfLayer::GetLoadedLayers() {
    std::set<SdfLayerHandle> layers;
    LayerRegistry& registry = TheLayerRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& entry : registry.byPath)
        if (auto layer = entry.second.lock()) layers.insert(layer);
    return layers;
}

// Fills `_data` from the file at `_realPath`. Each branch reads into a local and moves it in on
// success, so a failed read leaves `_data` as it was and `error` carries the reason. It sends no
// notice and does not set `_dirty`, since loading is not an edit.
bool SdfLayer::_Read(std::string* error) {
    std::string text;
    std::string contentPath;  // for messages
    std::string named;        // whose extension picks the format
    if (!ReadLayerBytes(_realPath, &text, &contentPath, &named, error)) return false;
    // Taken from the entry's own name, not the package's: for "/a/p.usdz[b.usda]" it is "usda",
    // which picks the text reader.
    const std::string extension = Extension(named);
    // Binary layers are known by their first bytes: ".usd" may hold either form.
    if (extension == "usdc" || text.starts_with(pellorn::usd::kCrateMagic)) {
        SdfData data;
        if (!pellorn::usd::ReadCrateLayer(text, contentPath, data, error)) return false;
        _data = std::move(data);
        return true;
    }
    // MaterialX documents read as layers of their materials, as USD's own
    // MaterialX file format reads them.
    if (extension == "mtlx") {
        SdfData data;
        if (!pellorn::usd::ReadMtlxLayer(text, contentPath, data, error, ReadMtlxInclude)) return false;
        _data = std::move(data);
        return true;
    }
    const auto format = pellorn::usd::FindLayerFileFormat(extension);
    if (!format) {
        *error = "no file format reads '." + extension + "' files";
        return false;
    }
    SdfData data;
    if (!format->Read(text, contentPath, data, error)) return false;
    _data = std::move(data);
    return true;
}

std::string SdfLayer::GetDisplayName() const { return IsAnonymous() ? _identifier : TfGetBaseName(_identifier); }

// Anonymous layers have no file name to take it from; "usda" is also the format that
// ImportFromString and ExportToString use.
std::string SdfLayer::GetFileExtension() const { return IsAnonymous() ? "usda" : Extension(_realPath); }

bool SdfLayer::IsDirty() const {
    std::shared_lock lock(_mutex);
    return _dirty;
}

// Replaces the whole content of the layer. The text is parsed into a local first, so text that
// does not parse leaves the layer unchanged and sends no notice.
bool SdfLayer::ImportFromString(const std::string& text) {
    const auto format = pellorn::usd::FindLayerFileFormat("usda");
    std::string error;
    SdfData data;
    if (!format || !format->Read(text, GetDisplayName(), data, &error)) {
        TF_RUNTIME_ERROR("Cannot import into layer @%s@: %s", _identifier.c_str(),
                         format ? error.c_str() : "no file format reads '.usda' text");
        return false;
    }
    SetData(std::move(data));
    return true;
}

bool SdfLayer::ExportToString(std::string* text) const {
    const auto format = pellorn::usd::FindLayerFileFormat("usda");
    return format && format->Write(GetDataCopy(), std::string(), text);
}

bool SdfLayer::Export(const std::string& filename, const std::string& comment, const FileFormatArguments&) const {
    const auto format = pellorn::usd::FindLayerFileFormat(Extension(filename));
    std::string text;
    // Writes from a copy, so the layer's mutex is not held while the text is built or the file
    // written, and edits made meanwhile are not in the output. The file is opened only after the
    // text is complete, so a format failure leaves an existing file alone.
    if (!format || !format->Write(GetDataCopy(), comment, &text)) {
        TF_RUNTIME_ERROR("Cannot export layer to @%s@", filename.c_str());
        return false;
    }
    return WriteFile(filename, text);
}

bool SdfLayer::Save(bool force) const {
    if (IsAnonymous()) {
        TF_CODING_ERROR("Cannot save anonymous layer @%s@", _identifier.c_str());
        return false;
    }
    // With nothing edited and no `force` the file is left untouched and this counts as success.
    if (!force && !IsDirty()) return true;
    return Export(_realPath);
}

bool SdfLayer::Reload(bool force) {
    if (IsAnonymous() || (!force && !IsDirty())) return true;
    std::string error;
    const auto format = pellorn::usd::FindLayerFileFormat(Extension(_realPath));
    std::string text;
    SdfData data;
    // Reading and parsing finish before the lock is taken, so a failure keeps the current content
    // and other threads wait only for the move.
    if (!format || !ReadRegularFile(_realPath, &text, &error) || !format->Read(text, _realPath, data, &error))
        return false;
    {
        std::unique_lock lock(_mutex);
        _data = std::move(data);
        _dirty = false;
    }
    // Any spec may have changed, so the notice names the root and asks for a full resync, as
    // SetData does.
    _Changed(SdfPath::AbsoluteRootPath(), true);
    return true;
}

void SdfLayer::TransferContent(const SdfLayerHandle& layer) {
    // The source is copied under its own lock, which is released before SetData takes this
    // layer's. The two locks are never held together, so two layers copying from each other cannot
    // deadlock. Transferring a layer to itself does nothing.
    if (layer && layer.get() != this) SetData(layer->GetDataCopy());
}

void SdfLayer::Clear() { SetData(SdfData()); }

bool SdfLayer::IsEmpty() const {
    std::shared_lock lock(_mutex);
    return _data.IsEmpty();
}

SdfData SdfLayer::GetDataCopy() const {
    std::shared_lock lock(_mutex);
    return _data;
}

void SdfLayer::SetData(SdfData data) {
    {
        std::unique_lock lock(_mutex);
        _data = std::move(data);
        _dirty = true;
    }
    // Sent after the inner block has released `_mutex`. A listener that reads the layer takes that
    // mutex, and would deadlock if the notice went out while it was held. The other edits below
    // keep the same order.
    _Changed(SdfPath::AbsoluteRootPath(), true);
}

bool SdfLayer::HasSpec(const SdfPath& path) const {
    std::shared_lock lock(_mutex);
    return _data.HasSpec(path);
}

SdfSpecType SdfLayer::GetSpecType(const SdfPath& path) const {
    std::shared_lock lock(_mutex);
    return _data.GetSpecType(path);
}

VtValue SdfLayer::GetField(const SdfPath& path, const TfToken& field) const {
    std::shared_lock lock(_mutex);
    return _data.Get(path, field);
}

bool SdfLayer::HasField(const SdfPath& path, const TfToken& field, VtValue* value) const {
    std::shared_lock lock(_mutex);
    return _data.Has(path, field, value);
}

// Sets one field on an existing spec, or removes it when `value` is empty. A path without a spec
// is reported and changes nothing: no spec is made, the layer is not marked dirty and no notice
// goes out.
void SdfLayer::SetField(const SdfPath& path, const TfToken& field, const VtValue& value) {
    {
        std::unique_lock lock(_mutex);
        if (!_data.HasSpec(path)) {
            TF_CODING_ERROR("No spec at <%s> in layer @%s@", path.GetText(), _identifier.c_str());
            return;
        }
        _data.Set(path, field, value);
        _dirty = true;
    }
    // Fields that decide what a prim is or holds change its composition, as
    // does the sublayer stack for the whole layer; the others change values
    // only.
    const bool resync = (path.IsPrimOrPrimVariantSelectionPath() && (field == SdfFieldKeys->TypeName || field == SdfFieldKeys->Specifier ||
                                               field == SdfFieldKeys->Active || field == SdfFieldKeys->PrimChildren ||
                                               field == SdfFieldKeys->Properties ||
                                               field == SdfFieldKeys->VariantSelection ||
                                               field == SdfFieldKeys->VariantSetNames)) ||
                        (path.IsAbsoluteRootPath() &&
                         (field == SdfFieldKeys->SubLayers || field == SdfFieldKeys->SubLayerOffsets));
    _Changed(path, resync);
}

namespace {

std::atomic<std::uint64_t>& EditsOfAllLayers() {
    static std::atomic<std::uint64_t> edits{0};
    return edits;
}

}  // namespace

// The count grows with each edit notice of any layer, so an unchanged value between two calls
// tells a cache that no layer has counted an edit. Opening a layer does not move it.
std::uint64_t SdfLayer::_GetEditCountOfAllLayers() { return EditsOfAllLayers().load(std::memory_order_acquire); }

// Must be called without `_mutex` held, since listeners may read the layer. Both counts move
// before the notice is sent, so a listener that compares them already sees the edit.
void SdfLayer::_Changed(const SdfPath& path, bool resync) const {
    // The layer's own count first: a reader that sees the shared count
    // move sees this one moved too.
    _edits.fetch_add(1, std::memory_order_acq_rel);
    EditsOfAllLayers().fetch_add(1, std::memory_order_acq_rel);
    Sdf_LayerChanged(path, resync).Send(static_cast<const SdfLayer*>(this));
}

void SdfLayer::EraseField(const SdfPath& path, const TfToken& field) { SetField(path, field, VtValue()); }

std::vector<TfToken> SdfLayer::ListFields(const SdfPath& path) const {
    std::shared_lock lock(_mutex);
    return _data.List(path);
}

std::vector<SdfPath> SdfLayer::GetSpecPaths() const {
    std::shared_lock lock(_mutex);
    return _data.GetSpecPaths();
}

namespace {

// Adds `name` at the end of the parent's list unless it is there already, so existing children
// keep their order. The parent must have a spec by now, because SdfData::Set ignores paths without
// one. The caller holds the layer's lock.
void AppendChildName(SdfData& data, const SdfPath& parent, const TfToken& key, const TfToken& name) {
    TfTokenVector names = data.Get(parent, key).GetWithDefault<TfTokenVector>();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
        data.Set(parent, key, VtValue(names));
    }
}

}  // namespace

// Creates the spec at `path` and any missing ones above it, and lists each in its parent. For
// "/A{look=red}B" in an empty layer it makes "/A" as an over, the variant set "/A{look=}", the
// variant "/A{look=red}" and then the prim B inside it. Specs that already exist on the way are
// left as they are.
bool SdfLayer::CreatePrimSpec(const SdfPath& path, SdfSpecifier specifier, const TfToken& typeName) {
    // A set path with no variant named ("/P{set=}") may stand nowhere along
    // the path: a variant of no name could not be read back.
    const std::vector<SdfPath> prefixes = path.IsAbsolutePath() ? path.GetPrefixes() : std::vector<SdfPath>{};
    const bool unnamedVariant = std::any_of(prefixes.begin(), prefixes.end(), [](const SdfPath& prefix) {
        return prefix.IsPrimVariantSelectionPath() && prefix.GetVariantSelection().second.empty();
    });
    if (!path.IsAbsolutePath() || !path.IsPrimOrPrimVariantSelectionPath() || unnamedVariant) {
        TF_CODING_ERROR("Cannot create a prim spec at <%s>", path.GetText());
        return false;
    }
    std::unique_lock lock(_mutex);
    // Prefixes come shortest first, so a parent has its spec before a child is listed in it.
    for (const SdfPath& prefix : prefixes) {
        if (_data.HasSpec(prefix)) continue;
        const SdfPath parent = prefix.GetParentPath();
        if (prefix.IsPrimVariantSelectionPath()) {
            // A variant, listed in its set, which its prim lists.
            const auto [set, variant] = prefix.GetVariantSelection();
            // The set has its own spec at the path with an empty variant name. It is not among the
            // prefixes, so it is made here along with its first variant.
            const SdfPath setPath = parent.AppendVariantSelection(set, "");
            if (!_data.HasSpec(setPath)) {
                _data.CreateSpec(setPath, SdfSpecTypeVariantSet);
                AppendChildName(_data, parent, SdfFieldKeys->VariantSetChildren, TfToken(set));
            }
            _data.CreateSpec(prefix, SdfSpecTypeVariant);
            AppendChildName(_data, setPath, SdfFieldKeys->VariantChildren, TfToken(variant));
            continue;
        }
        _data.CreateSpec(prefix, SdfSpecTypePrim);
        // Every new prim starts as an over. Only the prim asked for gets `specifier` after the
        // loop; ancestors stay overs, which define nothing by themselves.
        _data.Set(prefix, SdfFieldKeys->Specifier, VtValue(SdfSpecifierOver));
        AppendChildName(_data, parent, SdfFieldKeys->PrimChildren, prefix.GetNameToken());
    }
    // Skipped when `path` ends in a variant selection: a variant spec gets neither a specifier nor
    // a type name. An empty type name leaves the type of an existing prim in place.
    if (path.IsPrimPath()) {
        _data.Set(path, SdfFieldKeys->Specifier, VtValue(specifier));
        if (!typeName.IsEmpty()) _data.Set(path, SdfFieldKeys->TypeName, VtValue(typeName));
    }
    _dirty = true;
    // Released by hand because the notice must go out unlocked.
    lock.unlock();
    _Changed(path, true);
    return true;
}

bool SdfLayer::CreatePropertySpec(const SdfPath& path, SdfSpecType type, const SdfValueTypeName& typeName,
                                  SdfVariability variability, bool custom) {
    if (!path.IsAbsolutePath() || !path.IsPropertyPath() ||
        (type != SdfSpecTypeAttribute && type != SdfSpecTypeRelationship)) {
        TF_CODING_ERROR("Cannot create a property spec at <%s>", path.GetText());
        return false;
    }
    const SdfPath prim = path.GetPrimPath();
    // Must come before the lock below: HasSpec and CreatePrimSpec both take `_mutex` themselves,
    // and it is not recursive. A missing prim is made as an over, which sends its own notice
    // before the property's.
    if (!HasSpec(prim) && !CreatePrimSpec(prim, SdfSpecifierOver)) return false;
    std::unique_lock lock(_mutex);
    // The name is listed before the spec is made, while HasSpec can still tell a new property from
    // an old one. Calling this again for an existing property updates its type and the fields
    // below and keeps its other fields, such as its default value.
    if (!_data.HasSpec(path)) AppendChildName(_data, prim, SdfFieldKeys->Properties, path.GetNameToken());
    _data.CreateSpec(path, type);
    if (type == SdfSpecTypeAttribute) {
        _data.Set(path, SdfFieldKeys->TypeName, VtValue(typeName.GetAsToken()));
        _data.Set(path, SdfFieldKeys->Variability, VtValue(variability));
    }
    _data.Set(path, SdfFieldKeys->Custom, VtValue(custom));
    _dirty = true;
    lock.unlock();
    _Changed(path, true);
    return true;
}

std::set<double> SdfLayer::ListTimeSamplesForPath(const SdfPath& path) const {
    std::set<double> times;
    const Sdf_HeldTimeSamples held(GetField(path, SdfFieldKeys->TimeSamples));
    for (const auto& entry : held.Map()) times.insert(entry.first);
    return times;
}

bool SdfLayer::QueryTimeSample(const SdfPath& path, double time, VtValue* value) const {
    const Sdf_HeldTimeSamples held(GetField(path, SdfFieldKeys->TimeSamples));
    const SdfTimeSampleMap& samples = held.Map();
    // Finds only a sample at exactly this time and does not interpolate: with samples at 1 and 5,
    // a query at 3 returns false and leaves `value` alone.
    const auto it = samples.find(time);
    if (it == samples.end()) return false;
    if (value) *value = it->second;
    return true;
}

void SdfLayer::SetTimeSample(const SdfPath& path, double time, const VtValue& value) {
    // Samples are stored as one field holding the whole map, so each call takes the map, adds or
    // replaces one entry and writes it all back, with one notice per call.
    auto samples = GetFieldAs<SdfTimeSampleMap>(path, SdfFieldKeys->TimeSamples);
    samples[time] = value;
    SetField(path, SdfFieldKeys->TimeSamples, VtValue(std::move(samples)));
}

std::vector<std::string> SdfLayer::GetSubLayerPaths() const {
    return GetFieldAs<std::vector<std::string>>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->SubLayers);
}

void SdfLayer::SetSubLayerPaths(const std::vector<std::string>& paths) {
    // An empty list removes the field, so a layer whose last sublayer is taken away has no
    // `subLayers` field left.
    SetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->SubLayers, paths.empty() ? VtValue() : VtValue(paths));
}

void SdfLayer::InsertSubLayerPath(const std::string& path, int index) {
    auto paths = GetSubLayerPaths();
    auto offsets = GetSubLayerOffsets();
    // An index out of range appends: with two sublayers, -1 and 7 both become 2.
    if (index < 0 || static_cast<std::size_t>(index) > paths.size()) index = static_cast<int>(paths.size());
    paths.insert(paths.begin() + index, path);
    // GetSubLayerOffsets returns one offset per path, so the same index is valid in both lists.
    // The new sublayer starts with a default offset and those after it keep their own.
    offsets.insert(offsets.begin() + index, SdfLayerOffset());
    SetSubLayerPaths(paths);
    _SetSubLayerOffsets(offsets);
}

void SdfLayer::RemoveSubLayerPath(int index) {
    auto paths = GetSubLayerPaths();
    if (index < 0 || static_cast<std::size_t>(index) >= paths.size()) return;
    // Read before the shorter path list is stored, because GetSubLayerOffsets cuts its result to
    // the stored number of paths. Read afterwards, it would lose the last offset as well as the
    // one removed here.
    auto offsets = GetSubLayerOffsets();
    paths.erase(paths.begin() + index);
    offsets.erase(offsets.begin() + index);
    SetSubLayerPaths(paths);
    _SetSubLayerOffsets(offsets);
}

std::vector<SdfLayerOffset> SdfLayer::GetSubLayerOffsets() const {
    auto offsets = GetFieldAs<std::vector<SdfLayerOffset>>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->SubLayerOffsets);
    // The field may be missing or shorter than the path list. With three sublayers and one stored
    // offset the result has three, the last two being default ones; surplus offsets are cut off.
    offsets.resize(GetSubLayerPaths().size());
    return offsets;
}

SdfLayerOffset SdfLayer::GetSubLayerOffset(int index) const {
    const auto offsets = GetSubLayerOffsets();
    if (index < 0 || static_cast<std::size_t>(index) >= offsets.size()) {
        TF_CODING_ERROR("Sublayer index %d out of range", index);
        return SdfLayerOffset();
    }
    return offsets[static_cast<std::size_t>(index)];
}

void SdfLayer::SetSubLayerOffset(const SdfLayerOffset& offset, int index) {
    auto offsets = GetSubLayerOffsets();
    if (index < 0 || static_cast<std::size_t>(index) >= offsets.size()) {
        TF_CODING_ERROR("Sublayer index %d out of range", index);
        return;
    }
    offsets[static_cast<std::size_t>(index)] = offset;
    _SetSubLayerOffsets(offsets);
}

void SdfLayer::_SetSubLayerOffsets(const std::vector<SdfLayerOffset>& offsets) {
    // Offsets that all change nothing are not stored. This also holds for an empty list, for which
    // all_of is true, so the field goes when the last sublayer does.
    const bool identity =
        std::all_of(offsets.begin(), offsets.end(), [](const SdfLayerOffset& o) { return o.IsIdentity(); });
    SetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->SubLayerOffsets, identity ? VtValue() : VtValue(offsets));
}

TfToken SdfLayer::GetDefaultPrim() const {
    return GetFieldAs<TfToken>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->DefaultPrim);
}
void SdfLayer::SetDefaultPrim(const TfToken& name) {
    SetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->DefaultPrim, name.IsEmpty() ? VtValue() : VtValue(name));
}
bool SdfLayer::HasDefaultPrim() const { return !GetDefaultPrim().IsEmpty(); }

namespace {

double NumberField(const SdfLayer& layer, const TfToken& field, double fallback) {
    const VtValue value = layer.GetField(SdfPath::AbsoluteRootPath(), field);
    // The cast accepts any numeric type, so a start time stored as the integer 1 reads as 1.0. A
    // missing field, or a value that does not convert, gives the fallback.
    const VtValue number = value.Cast<double>();
    return number.IsEmpty() ? fallback : number.UncheckedGet<double>();
}

}  // namespace

double SdfLayer::GetStartTimeCode() const { return NumberField(*this, SdfFieldKeys->StartTimeCode, 0.0); }
double SdfLayer::GetEndTimeCode() const { return NumberField(*this, SdfFieldKeys->EndTimeCode, 0.0); }
bool SdfLayer::HasStartTimeCode() const { return HasField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->StartTimeCode); }
bool SdfLayer::HasEndTimeCode() const { return HasField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->EndTimeCode); }
void SdfLayer::SetStartTimeCode(double time) {
    SetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->StartTimeCode, VtValue(time));
}
void SdfLayer::SetEndTimeCode(double time) {
    SetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->EndTimeCode, VtValue(time));
}
double SdfLayer::GetTimeCodesPerSecond() const {
    // Falls back in two steps: a layer with only framesPerSecond set to 30 gives 30, and one with
    // neither field gives 24.
    return NumberField(*this, SdfFieldKeys->TimeCodesPerSecond, NumberField(*this, SdfFieldKeys->FramesPerSecond, 24.0));
}
double SdfLayer::GetFramesPerSecond() const { return NumberField(*this, SdfFieldKeys->FramesPerSecond, 24.0); }
std::string SdfLayer::GetDocumentation() const {
    return GetFieldAs<std::string>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->Documentation);
}
void SdfLayer::SetDocumentation(const std::string& text) {
    SetField(SdfPath::AbsoluteRootPath(), SdfFieldKeys->Documentation, VtValue(text));
}
VtDictionary SdfLayer::GetCustomLayerData() const {
    return GetFieldAs<VtDictionary>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->CustomLayerData);
}

// Collects the asset paths of sublayers, references and payloads as they are written in the layer,
// without anchoring or resolving them. The set lists a path once however often it is used.
std::set<std::string> SdfLayer::GetCompositionAssetDependencies() const {
    std::set<std::string> paths;
    // Done before the lock is taken: GetSubLayerPaths locks `_mutex` itself, and one thread must
    // not lock a shared mutex twice.
    for (const std::string& path : GetSubLayerPaths()) paths.insert(path);
    std::shared_lock lock(_mutex);
    for (const SdfPath& spec : _data.GetSpecPaths()) {
        auto add = [&]<class Op>(const TfToken& field) {
            const VtValue value = _data.Get(spec, field);
            if (!value.IsHolding<Op>()) return;
            const Op& op = value.UncheckedGet<Op>();
            // Goes through every list of the edit, deleted and ordered items too, so a path that
            // appears only in a deletion is still reported. Items with an empty asset path point
            // into the same layer and name no file.
            for (auto type : {SdfListOpTypeExplicit, SdfListOpTypeAdded, SdfListOpTypePrepended,
                              SdfListOpTypeAppended, SdfListOpTypeDeleted, SdfListOpTypeOrdered})
                for (const auto& item : op.GetItems(type))
                    if (!item.GetAssetPath().empty()) paths.insert(item.GetAssetPath());
        };
        add.template operator()<SdfReferenceListOp>(SdfFieldKeys->References);
        add.template operator()<SdfPayloadListOp>(SdfFieldKeys->Payload);
    }
    return paths;
}

std::string SdfComputeAssetPathRelativeToLayer(const SdfLayerHandle& anchor, const std::string& assetPath) {
    // An anonymous anchor has no location to be relative to, so the path comes back as written.
    if (!anchor || anchor->IsAnonymous() || assetPath.empty()) return assetPath;
    // Relative paths written inside a package name files of that package.
    if (const std::string inPackage = pellorn::usd::AnchorInPackage(anchor->GetRealPath(), assetPath);
        !inPackage.empty())
        return inPackage;
    return ArGetResolver().CreateIdentifier(assetPath, ArResolvedPath(anchor->GetRealPath()));
}

PXR_NAMESPACE_CLOSE_SCOPE
