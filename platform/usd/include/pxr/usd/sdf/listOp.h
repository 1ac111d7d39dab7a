// List edits: either an explicit list, or items deleted, added, prepended,
// appended and reordered over what weaker opinions hold.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/typeName.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/path.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <cmath>
#include <vector>

// Records list edits as data and replays them over a list the caller supplies. An SdfListOp is
// either explicit, replacing the whole list, or a set of separate edits; the setter called last
// picks the mode, and ApplyOperations acts on it. SdfReference and SdfPayload are items such lists
// can carry, each with an SdfLayerOffset that maps times from the target layer to the layer that
// refers to it.
PXR_NAMESPACE_OPEN_SCOPE

enum SdfListOpType {
    SdfListOpTypeExplicit,
    SdfListOpTypeAdded,
    SdfListOpTypeDeleted,
    SdfListOpTypeOrdered,
    SdfListOpTypePrepended,
    SdfListOpTypeAppended,
};

template <class T>
class SdfListOp {
public:
    using ItemVector = std::vector<T>;

    static SdfListOp CreateExplicit(const ItemVector& items = {}) {
        SdfListOp op;
        op.SetExplicitItems(items);
        return op;
    }

    bool IsExplicit() const noexcept { return _isExplicit; }
    // Looks only at the lists of the current mode. An explicit empty list gives false, yet
    // applying it clears everything weaker, so check IsExplicit as well before treating an edit as
    // having no effect.
    bool HasItems() const noexcept {
        return _isExplicit ? !_explicit.empty()
                           : !(_added.empty() && _prepended.empty() && _appended.empty() && _deleted.empty() &&
                               _ordered.empty());
    }
    const ItemVector& GetExplicitItems() const noexcept { return _explicit; }
    const ItemVector& GetAddedItems() const noexcept { return _added; }
    const ItemVector& GetPrependedItems() const noexcept { return _prepended; }
    const ItemVector& GetAppendedItems() const noexcept { return _appended; }
    const ItemVector& GetDeletedItems() const noexcept { return _deleted; }
    const ItemVector& GetOrderedItems() const noexcept { return _ordered; }
    const ItemVector& GetItems(SdfListOpType type) const noexcept {
        switch (type) {
        case SdfListOpTypeExplicit: return _explicit;
        case SdfListOpTypeAdded: return _added;
        case SdfListOpTypeDeleted: return _deleted;
        case SdfListOpTypeOrdered: return _ordered;
        case SdfListOpTypePrepended: return _prepended;
        case SdfListOpTypeAppended: return _appended;
        }
        // Reached only when type holds a value outside the enumeration, since each enumerator
        // returns above.
        return _explicit;
    }

    // The lists of the other mode stay stored. They no longer affect HasItems or ApplyOperations,
    // but equality still compares them.
    void SetExplicitItems(const ItemVector& items) {
        _isExplicit = true;
        _explicit = items;
    }
    void SetItems(const ItemVector& items, SdfListOpType type) {
        if (type == SdfListOpTypeExplicit) return SetExplicitItems(items);
        // Any list other than the explicit one ends explicit mode, even when items is empty; the
        // old explicit items remain stored but are not applied.
        _isExplicit = false;
        _Slot(type) = items;
    }
    void SetPrependedItems(const ItemVector& items) { SetItems(items, SdfListOpTypePrepended); }
    void SetAppendedItems(const ItemVector& items) { SetItems(items, SdfListOpTypeAppended); }
    void SetDeletedItems(const ItemVector& items) { SetItems(items, SdfListOpTypeDeleted); }
    void SetAddedItems(const ItemVector& items) { SetItems(items, SdfListOpTypeAdded); }
    void SetOrderedItems(const ItemVector& items) { SetItems(items, SdfListOpTypeOrdered); }

    // Applies this edit to `items` (what weaker opinions hold): an explicit
    // list replaces them; otherwise deleted items go, added and appended ones
    // move to the end and prepended ones to the front.
    void ApplyOperations(ItemVector* items) const {
        // The explicit list is copied as it stands, so duplicates in it survive, unlike in the
        // edits below.
        if (_isExplicit) {
            *items = _explicit;
            return;
        }
        // Erases every equal item, not just the first, so an item that is moved ends up in the
        // list once. Each call scans the whole list.
        auto remove = [&](const T& item) { items->erase(std::remove(items->begin(), items->end(), item), items->end()); };
        // Deletion runs first, so an item both deleted and appended is still present at the end.
        // Example: [a, b, c, d] with b deleted, a appended and [d, e] prepended goes to [a, c, d],
        // then [c, d, a], then [d, e, c, a].
        for (const T& item : _deleted) remove(item);
        // Added items go before appended ones, so an item in both lists lands at its appended
        // place. Within a list, the last of several duplicates decides the position.
        for (const auto* list : {&_added, &_appended})
            for (const T& item : *list) {
                remove(item);
                items->push_back(item);
            }
        // Goes backwards because each insertion is at the front: for [x, y], y goes in first and x
        // before it, which keeps the listed order. Running last, it also wins over appending for
        // an item in both lists.
        for (auto it = _prepended.rbegin(); it != _prepended.rend(); ++it) {
            remove(*it);
            items->insert(items->begin(), *it);
        }
    }

    // The items this edit leaves when applied over an empty list.
    ItemVector GetAppliedItems() const {
        ItemVector items;
        ApplyOperations(&items);
        return items;
    }

    bool operator==(const SdfListOp&) const = default;

    // Prints counts, not items, and leaves out the added, deleted and ordered lists, so unequal
    // edits can print the same.
    friend std::ostream& operator<<(std::ostream& out, const SdfListOp& op) {
        out << "SdfListOp(";
        if (op._isExplicit) out << "explicit: " << op._explicit.size();
        else out << "prepended: " << op._prepended.size() << ", appended: " << op._appended.size();
        return out << ')';
    }

private:
    // SetItems handles the explicit type before calling this, as the mode flag must change with
    // that list.
    ItemVector& _Slot(SdfListOpType type) {
        switch (type) {
        case SdfListOpTypeAdded: return _added;
        case SdfListOpTypeDeleted: return _deleted;
        case SdfListOpTypeOrdered: return _ordered;
        case SdfListOpTypePrepended: return _prepended;
        case SdfListOpTypeAppended: return _appended;
        case SdfListOpTypeExplicit: break;
        }
        return _explicit;
    }

    bool _isExplicit = false;
    ItemVector _explicit, _added, _prepended, _appended, _deleted, _ordered;
};

// A time offset and scale applied to a layer or reference's times: a time
// t of the layer is t * scale + offset outside it.
class SdfLayerOffset {
public:
    explicit SdfLayerOffset(double offset = 0.0, double scale = 1.0) : _offset(offset), _scale(scale) {}
    double GetOffset() const noexcept { return _offset; }
    double GetScale() const noexcept { return _scale; }
    // Compares exactly, so an offset combined with its inverse may miss identity through rounding.
    bool IsIdentity() const noexcept { return _offset == 0.0 && _scale == 1.0; }
    // Finite, with a scale that can be undone.
    bool IsValid() const noexcept { return std::isfinite(_offset) && std::isfinite(_scale) && _scale != 0.0; }
    // Solves u = t * scale + offset for t. Offset 10 and scale 2 take 3 to 16; the inverse has
    // offset -5 and scale 0.5 and takes 16 back to 3. The scale must not be zero, so check IsValid
    // first.
    SdfLayerOffset GetInverse() const { return SdfLayerOffset(-_offset / _scale, 1.0 / _scale); }
    double operator*(double time) const { return time * _scale + _offset; }
    // `rhs` first, then this one.
    SdfLayerOffset operator*(const SdfLayerOffset& rhs) const {
        // Expands scale * (rhs scale * t + rhs offset) + offset. With (10, 2) * (5, 3) as offset
        // and scale, the result is (20, 6): time 1 becomes 8, then 26, the same as 1 * 6 + 20.
        // Swapping the operands generally gives another result.
        return SdfLayerOffset(_offset + _scale * rhs._offset, _scale * rhs._scale);
    }
    bool operator==(const SdfLayerOffset&) const = default;

private:
    double _offset;
    double _scale;
};

// A reference (or payload) to a prim of another layer, or of this one when
// the asset path is empty.
class SdfReference {
public:
    SdfReference(std::string assetPath = {}, SdfPath primPath = {}, SdfLayerOffset offset = SdfLayerOffset())
        : _assetPath(std::move(assetPath)), _primPath(std::move(primPath)), _offset(offset) {}
    const std::string& GetAssetPath() const noexcept { return _assetPath; }
    const SdfPath& GetPrimPath() const noexcept { return _primPath; }
    const SdfLayerOffset& GetLayerOffset() const noexcept { return _offset; }
    // The prim path plays no part, so a default-constructed reference counts as internal too.
    bool IsInternal() const noexcept { return _assetPath.empty(); }
    bool operator==(const SdfReference&) const = default;

private:
    std::string _assetPath;
    SdfPath _primPath;
    SdfLayerOffset _offset;
};

// A class of its own rather than an alias, so that SdfPayloadListOp and SdfReferenceListOp are
// distinct types with their own type names below. Equality is inherited and compares the asset
// path, prim path and offset.
class SdfPayload : public SdfReference {
public:
    using SdfReference::SdfReference;
};

using SdfTokenListOp = SdfListOp<TfToken>;
using SdfStringListOp = SdfListOp<std::string>;
using SdfPathListOp = SdfListOp<SdfPath>;
using SdfReferenceListOp = SdfListOp<SdfReference>;
using SdfPayloadListOp = SdfListOp<SdfPayload>;
using SdfIntListOp = SdfListOp<int>;

VT_TYPE_NAME(SdfTokenListOp, "SdfTokenListOp");
VT_TYPE_NAME(SdfStringListOp, "SdfStringListOp");
VT_TYPE_NAME(SdfPathListOp, "SdfPathListOp");
VT_TYPE_NAME(SdfReferenceListOp, "SdfReferenceListOp");
VT_TYPE_NAME(SdfPayloadListOp, "SdfPayloadListOp");
VT_TYPE_NAME(SdfIntListOp, "SdfIntListOp");
VT_TYPE_NAME(SdfLayerOffset, "SdfLayerOffset");

PXR_NAMESPACE_CLOSE_SCOPE
