#include "hdKelo/geometry/content_hashes.h"

#include "hdKelo/geometry/mesh_data.h"

#include <kutils/containers/farm_hash.h>

#include <array>
#include <vector>

namespace {

std::uint64_t hashWords(const std::vector<std::uint64_t>& words) {
    return words.empty() ? 0 : hashBytes(words.data(), words.size() * sizeof(std::uint64_t));
}

template <class T>
std::uint64_t hashSampleList(const std::vector<KUtils::SharedArray<T>>& samples) {
    std::vector<std::uint64_t> words;
    words.reserve(samples.size());
    for (const auto& sample : samples) words.push_back(hashList(sample));
    return hashWords(words);
}

}  // namespace

std::uint64_t hashBytes(const void* data, std::size_t size) {
    return KUtils::farmHash64(static_cast<const char*>(data), size);
}

std::uint64_t hashVectorSamples(const HdKeloVectorSamples& samples) {
    static_assert(sizeof(KUtils::Vector) == 12);
    return hashSampleList(samples);
}

std::uint64_t hashFloatSamples(const HdKeloFloatSamples& samples) { return hashSampleList(samples); }

std::uint64_t HdKeloPointsData::contentHash() const {
    const std::array<std::uint64_t, 4> words{hashVectorSamples(positions), hashVectorSamples(normals),
                                             hashVectorSamples(velocities), hashFloatSamples(radii)};
    return hashBytes(words.data(), sizeof(words));
}

std::uint64_t HdKeloCurvesData::contentHash() const {
    std::uint64_t channels = 0;
    for (const HdKeloCurvesMapChannel& channel : mapChannels) {
        const std::array<std::uint64_t, 3> parts{hashList(channel.values), hashList(channel.faces),
                                                 hashBytes(channel.name.data(), channel.name.size())};
        channels ^= hashBytes(parts.data(), sizeof(parts));
    }
    const std::array<std::uint64_t, 7> words{hashList(strandVertexCounts),  hashVectorSamples(hairVertices),
                                             hashVectorSamples(velocities), hashList(widths),
                                             hashFloatSamples(vertexScalars), hashVectorSamples(vertexDirections),
                                             channels};
    return hashBytes(words.data(), sizeof(words));
}


std::uint64_t HdKeloMeshData::contentHash(bool withMaps) {
    if (contentKey != 0) return contentKey;
    // Each channel's name, values and faces kept apart, in name order: an
    // exclusive-or of them all would let two meshes whose channels swapped
    // their values share one plug-in.
    std::vector<std::uint64_t> channelWords, stringWords;
    if (withMaps) {
        for (const auto& [name, channel] : channels)
            channelWords.insert(channelWords.end(), {fnv1aHash(name), channel.valueHash, hashList(channel.faces)});
        for (const auto& [name, entry] : stringChannels)
            stringWords.insert(stringWords.end(), {fnv1aHash(name), entry.valueHash, hashList(entry.channel.indices)});
    }
    const auto wordsHash = [](const std::vector<std::uint64_t>& list) -> std::uint64_t {
        return list.empty() ? 0 : hashBytes(list.data(), list.size() * sizeof(std::uint64_t));
    };
    const std::uint64_t channelWord = wordsHash(channelWords);
    const std::uint64_t stringWord = wordsHash(stringWords);
    const std::array<std::uint64_t, 10> words{hashVectorSamples(vectorListsOf(pointSamples)),
                                              hashVectorSamples(vectorListsOf(velocitySamples)),
                                              hashTriples(velocityValues), hashList(faces),
                                              hashList(faceMaterialIds),   hashList(edgeVisibility),
                                              hashList(faceNormals),       channelWord,
                                              stringWord,                  scheme.Hash()};
    contentKey = hashBytes(words.data(), sizeof(words));
    return contentKey;
}
