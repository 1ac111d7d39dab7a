/*
 * Unpacks the compressed buffers of crate files and decodes the integer lists inside them. A block
 * is first taken from the cursor, then decompressed into an encoded string under a computed size
 * limit, and at last decoded by adding up differences. Sizes are compared with what the bytes
 * could yield before memory is set aside for them.
 */
#include "layers/crate_bytes.h"

#include <lz4.h>

#include <algorithm>
#include <limits>

namespace pellorn::usd {

namespace {

// One chunk decompresses to at most this (LZ4's largest input).
constexpr std::uint64_t kCrateMaxChunkBytes = 0x7E000000;

// The longest encoding: the common difference, two bits of code per integer rounded up to bytes,
// and every difference at full width. Five 4-byte integers need at most 4 + 2 + 20 = 26 bytes.
std::uint64_t CrateEncodedIntsBound(std::uint64_t count, int width) {
    return static_cast<std::uint64_t>(width) + (2 * count + 7) / 8 + count * static_cast<std::uint64_t>(width);
}

template <class T>
T CrateTakeLittle(std::string_view bytes, std::size_t& at) {
    // Relies on `at` being no greater than the size, which holds because it moves on just after a
    // check; otherwise the subtraction would wrap.
    if (bytes.size() - at < sizeof(T)) throw CrateError("integer data runs past its buffer");
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return value;
}

template <class Signed, class Small, class Medium>
void CrateDecodeIntsInto(std::string_view encoded, std::uint64_t count, Signed* out) {
    if (count == 0) return;
    std::size_t at = 0;
    // Goes through a signed 64-bit value so that a negative difference is sign-extended and
    // subtracts when added to the unsigned sum.
    const auto common = static_cast<std::uint64_t>(static_cast<std::int64_t>(CrateTakeLittle<Signed>(encoded, at)));
    const std::uint64_t codeBytes = (2 * count + 7) / 8;
    if (encoded.size() - at < codeBytes) throw CrateError("integer codes run past their buffer");
    const std::string_view codes = encoded.substr(at, codeBytes);
    at += codeBytes;
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Four codes share a byte, lowest bits first. Code 0 repeats the common difference; 1, 2
        // and 3 read a small, medium or full-width one. With common difference 1, a code byte of
        // 0x10 and a small 5, three integers decode to 1, 2 and 7.
        const unsigned code = (static_cast<unsigned char>(codes[i / 4]) >> (2 * (i % 4))) & 3u;
        std::uint64_t difference = common;
        if (code == 1)
            difference = static_cast<std::uint64_t>(static_cast<std::int64_t>(CrateTakeLittle<Small>(encoded, at)));
        else if (code == 2)
            difference = static_cast<std::uint64_t>(static_cast<std::int64_t>(CrateTakeLittle<Medium>(encoded, at)));
        else if (code == 3)
            difference = static_cast<std::uint64_t>(static_cast<std::int64_t>(CrateTakeLittle<Signed>(encoded, at)));
        // Sums wrap around at the coded width.
        previous += difference;
        out[i] = static_cast<Signed>(previous);
    }
}

}  // namespace

std::uint64_t CrateMaxDecompressed(std::uint64_t compressedSize) {
    // LZ4 turns one byte into at most 255; a little slack for tiny buffers.
    return compressedSize > std::numeric_limits<std::uint64_t>::max() / 256 ? std::numeric_limits<std::uint64_t>::max()
                                                                            : compressedSize * 255 + 64;
}

// The first byte is the chunk count. Zero means that the rest is one bare block; otherwise each
// chunk has its own 32-bit size in front.
std::string CrateDecompress(std::string_view compressed, std::uint64_t maxSize) {
    if (compressed.empty()) throw CrateError("compressed data is empty");
    if (maxSize > CrateMaxDecompressed(compressed.size()))
        throw CrateError("a decompressed size of " + std::to_string(maxSize) + " bytes is impossible from " +
                         std::to_string(compressed.size()) + " compressed bytes");
    const auto chunks = static_cast<signed char>(compressed[0]);
    if (chunks < 0) throw CrateError("compressed data has a negative chunk count");
    std::string out;
    out.resize(static_cast<std::size_t>(maxSize));
    std::uint64_t written = 0;
    auto decode = [&](std::string_view block) {
        // Limits the output to what is left and to a value that fits the int LZ4 takes.
        const std::uint64_t room = std::min(maxSize - written, kCrateMaxChunkBytes);
        if (block.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw CrateError("compressed chunk is too large");
        const int n = LZ4_decompress_safe(block.data(), out.data() + written, static_cast<int>(block.size()),
                                          static_cast<int>(room));
        if (n < 0) throw CrateError("compressed data is corrupt");
        written += static_cast<std::uint64_t>(n);
    };
    if (chunks == 0) {
        decode(compressed.substr(1));
    } else {
        CrateCursor cursor(compressed.substr(1));
        for (int k = 0; k < chunks; ++k) {
            const auto size = cursor.Read<std::int32_t>("compressed chunk size");
            if (size < 0) throw CrateError("compressed chunk has a negative size");
            decode(cursor.Take(static_cast<std::uint64_t>(size), "compressed chunk"));
        }
    }
    // `maxSize` is a limit and not the exact size, so the unused tail is cut off and callers can
    // see how much there was.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string CrateReadEncodedInts(CrateCursor& cursor, std::uint64_t count, int width) {
    // The block is taken even for a count of zero, which leaves the cursor behind it for the next
    // read.
    const auto size = cursor.Read<std::uint64_t>("compressed integers' size");
    const std::string_view compressed = cursor.Take(size, "compressed integers");
    if (count == 0) return {};
    if (count > kCrateMaxArrayElements)
        throw CrateError("an array of " + std::to_string(count) + " integers is longer than " +
                         std::to_string(kCrateMaxArrayElements) + " elements");
    // Each integer takes at least two bits of codes: refuse counts the bytes cannot hold.
    if (count / 4 > CrateMaxDecompressed(compressed.size()))
        throw CrateError(std::to_string(count) + " integers cannot come from " + std::to_string(size) + " bytes");
    // CrateDecompress refuses a limit its input cannot reach, so the smaller one is passed. A
    // thousand equal 4-byte steps encode to 254 bytes against a bound of 4254; from 10 compressed
    // bytes the limit is 2614.
    const std::uint64_t bound = std::min(CrateEncodedIntsBound(count, width), CrateMaxDecompressed(compressed.size()));
    return CrateDecompress(compressed, bound);
}

void CrateDecodeInts(std::string_view encoded, std::uint64_t count, std::int32_t* out) {
    // The widths of the short differences depend on the coded width: 8 and 16 bits here, 16 and 32
    // bits for 64-bit integers.
    CrateDecodeIntsInto<std::int32_t, std::int8_t, std::int16_t>(encoded, count, out);
}

void CrateDecodeInts(std::string_view encoded, std::uint64_t count, std::int64_t* out) {
    CrateDecodeIntsInto<std::int64_t, std::int16_t, std::int32_t>(encoded, count, out);
}

}  // namespace pellorn::usd
