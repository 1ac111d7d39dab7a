/*
 * Holds the parts shared by the geometry parameters: radii from USD widths, map channels from
 * primvars, the test for re-reading at a new time, and strings with a lasting address.
 * UsdMapChannelsParam shows the channels as nested lists: depth 0 is the list of channels, depth 1
 * the elements of one channel, depth 2 the contents of one element. getCount and getType refresh
 * the table for their time; the value getters ignore their time and read the table as last
 * refreshed.
 */
#include "usdprovider/direct/geometry_params.h"

#include "usdprovider/direct/conversions.h"

#include "pxr/usd/usdGeom/schemas.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

// USD widths are diameters, so each is halved to a radius: 0.4 becomes 0.2. With leadingZero the
// list starts with 0 and the radii follow from index 1, even when no widths are authored.
SharedArray<float> halvedWidths(const UsdAttribute& widths, UsdTimeCode time, bool leadingZero) {
    const VtArray<float> authored = sampledArray<float>(widths, time);
    const int32_t first = leadingZero ? 1 : 0;
    SharedArray<float> list;
    list.allocate(static_cast<int32_t>(authored.size()) + first);
    if (list.count() == 0) return list;
    if (leadingZero) list[0] = 0.0f;
    for (int32_t i = first; i < list.count(); ++i) list[i] = authored[static_cast<std::size_t>(i - first)] * 0.5f;
    return list;
}

std::vector<UsdMapChannel> vertexMapChannels(const UsdPrim& prim, UsdTimeCode time, std::size_t pointCount,
                                             const SharedArray<int>& faces) {
    std::vector<UsdMapChannel> channels;
    const std::vector<UsdGeomPrimvar> primvars = UsdGeomPrimvarsAPI(prim).GetPrimvars();
    channels.reserve(primvars.size());
    for (const UsdGeomPrimvar& primvar : primvars) {
        VtValue value;
        // Only primvars with exactly one value per point are kept, since the channel reuses the
        // given faces to index its vertices.
        if (!primvar.ComputeFlattened(&value, time) || value.GetArraySize() != pointCount ||
            primvar.GetInterpolation() != TfToken("vertex"))
            continue;
        UsdMapChannel& channel = channels.emplace_back();
        // Counts kept channels, not primvars: if the second of three is skipped, the third gets
        // index 1.
        channel.index = static_cast<int>(channels.size()) - 1;
        channel.name = CharString(primvar.GetPrimvarName().GetText());
        primvarToVectorList(value, channel.vertices);
        channel.faces = faces;
    }
    return channels;
}

bool ParamsGetterCommon::due(double time) const {
    if (std::isnan(time)) return false;
    const double d = std::fabs(time - _lastTime);
    // Times closer than 1e-6 count as the same. If _lastTime is NaN the comparison is false, so
    // the answer is true.
    return !(d < std::max(d * 1e-6, 1e-6));
}

const char* UsdGeomStringListParam::getString(int index, double time) {
    const CharString text = elementAt(index, time);
    if (!text.ptr()) return nullptr;
    const std::lock_guard hold(_textsLock);
    // `text` ends with this call, so the returned pointer must come from the copy kept in _texts.
    return _texts.keep(text.ptr());
}

// The layout only changes where each element stands within a channel. Later code compares against
// _at, never against fixed positions.
UsdMapChannelsParam::UsdMapChannelsParam(std::shared_ptr<ParamsGetterCommon> getter, MapChannelLayout layout)
    : UsdParamBase("map_channels", 1),
      _getter(std::move(getter)),
      _at(layout == MapChannelLayout::mesh        ? Positions{0, 1, 2, 3, 3}
          : layout == MapChannelLayout::particles ? Positions{3, 1, 2, 0, 4}
                                                  : Positions{0, 2, 1, 3, 4}) {}

void UsdMapChannelsParam::refresh(double time) {
    // The getter runs before _tableLock is taken, so the lock covers just the swap of the table.
    std::vector<UsdMapChannel> copy = _getter->answerAt(adjustedTime(time), [this] { return _getter->mapChannels(); });
    const std::lock_guard hold(_tableLock);
    _channels = std::move(copy);
}

// Call with _tableLock held, and don't use the pointer after releasing it: refresh replaces the
// whole table. An index outside the table gives null.
const UsdMapChannel* UsdMapChannelsParam::selectedChannel() const {
    if (_channel < 0 || static_cast<std::size_t>(_channel) >= _channels.size()) return nullptr;
    return &_channels[static_cast<std::size_t>(_channel)];
}

int UsdMapChannelsParam::typeAt(int position) const {
    if (position == _at.index || position == _at.faces) return kParamInt;
    if (position == _at.vertices) return kParamVector;
    if (position == _at.name) return kParamString;
    return kParamUnknown;
}

int UsdMapChannelsParam::getCount(double time) {
    refresh(time);
    const std::lock_guard hold(_tableLock);
    if (_depth == 1) return _at.count;
    // Inside an element only vertices and faces have a length; -1 marks the others as not being
    // lists.
    if (_depth == 2) {
        const UsdMapChannel* channel = selectedChannel();
        if (!channel) return -1;
        if (_element == _at.vertices) return channel->vertices.count();
        if (_element == _at.faces) return channel->faces.count();
        return -1;
    }
    return static_cast<int>(_channels.size());
}

int UsdMapChannelsParam::getType(int index, double time) {
    refresh(time);
    if (_depth == 0) return kParamList;
    // Index -1 asks about the list now open rather than one of its entries.
    if (index == -1) return _depth == 1 ? kParamList : typeAt(_element);
    return typeAt(index);
}

// The first enter picks the channel and the second the element. Neither index is checked here;
// selectedChannel does that for the channel.
int UsdMapChannelsParam::openNestedListAt(int index) {
    if (_depth == 0)
        _channel = index;
    else if (_depth == 1)
        _element = index;
    return ++_depth;
}

void UsdMapChannelsParam::closeNestedList() { --_depth; }

int UsdMapChannelsParam::getInt(int, double) {
    const std::lock_guard hold(_tableLock);
    const UsdMapChannel* channel = selectedChannel();
    return (_depth == 1 || _depth == 2) && channel ? channel->index : 0;
}

const char* UsdMapChannelsParam::getString(int index, double) {
    const std::lock_guard hold(_tableLock);
    const UsdMapChannel* channel = selectedChannel();
    const bool atName = (_depth == 1 && index == _at.name) || (_depth == 2 && _element == _at.name);
    if (!atName || !channel) return "";
    return channel->name.ptr() ? _texts.keep(channel->name.ptr()) : nullptr;
}

SharedArray<int> UsdMapChannelsParam::getIntList(double) {
    const std::lock_guard hold(_tableLock);
    const UsdMapChannel* channel = selectedChannel();
    if (_depth != 2 || _element != _at.faces || !channel) return {};
    return channel->faces;
}

SharedArray<Vector> UsdMapChannelsParam::getVectorList(double) {
    const std::lock_guard hold(_tableLock);
    const UsdMapChannel* channel = selectedChannel();
    if (_depth != 2 || _element != _at.vertices || !channel) return {};
    return channel->vertices;
}

}  // namespace KUtils
