// Content hashes under which geometry plug-ins are shared: two prims whose
// exported data hash alike use one plug-in. Hashes name plug-ins within one
// process only. Also the change test of a material's mesh-light settings.
#pragma once

#include <usdprovider/kelo_renderer.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// FarmHash's 64-bit hash of the bytes.
std::uint64_t hashBytes(const void* data, std::size_t size);

// The hash of a list's element bytes; 0 for an empty list.
template <class T>
std::uint64_t hashList(const KUtils::SharedArray<T>& list) {
    return list.count() > 0 ? hashBytes(list.data(), static_cast<std::size_t>(list.count()) * sizeof(T)) : 0;
}

// The 64-bit FNV-1a hash of a text, the same in every process: for plug-in
// names that files and other runs see.
constexpr std::uint64_t fnv1aHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return hash;
}

using HdKeloVectorSamples = std::vector<Kelo::KUtils::VectorRefList>;
using HdKeloFloatSamples = std::vector<Kelo::KUtils::FloatRefList>;

// The hash of the per-sample hashes (an empty sample counts 0); 0 for no samples.
std::uint64_t hashVectorSamples(const HdKeloVectorSamples& samples);
// The same over float samples.
std::uint64_t hashFloatSamples(const HdKeloFloatSamples& samples);
// The hash of each element's three leading 32-bit values (low 32 bits of
// their hash kept), hashed together; 0 for no elements.
template <class Elements>
std::uint64_t hashTriples(const Elements& elements) {
    std::vector<std::uint64_t> words;
    for (const auto& element : elements) {
        static_assert(sizeof(element) >= 12 && std::is_standard_layout_v<std::decay_t<decltype(element)>>);
        words.push_back(static_cast<std::uint32_t>(hashBytes(&element, 12)));
    }
    return words.empty() ? 0 : hashBytes(words.data(), words.size() * sizeof(std::uint64_t));
}

// What a points prim exports, in this order.
struct HdKeloPointsData {
    std::uint64_t contentHash() const;

    HdKeloVectorSamples positions;
    HdKeloVectorSamples normals;
    HdKeloVectorSamples velocities;
    HdKeloFloatSamples radii;
};

// One map channel of a curves prim.
struct HdKeloCurvesMapChannel {
    Kelo::KUtils::VectorRefList values;
    Kelo::KUtils::IntRefList faces;
    std::string name;
};

// What a curves prim exports, in this order.
struct HdKeloCurvesData {
    // The channels' order does not count.
    std::uint64_t contentHash() const;

    Kelo::KUtils::IntRefList strandVertexCounts;
    HdKeloVectorSamples hairVertices;
    HdKeloVectorSamples velocities;
    Kelo::KUtils::FloatRefList widths;
    // Per-vertex scalars and directions the export offsets hair vertices by.
    HdKeloFloatSamples vertexScalars;
    HdKeloVectorSamples vertexDirections;
    std::vector<HdKeloCurvesMapChannel> mapChannels;
};
