// Bounded reading of binary layer files: a cursor that never reads outside
// its bytes, the chunked LZ4 buffers and the integer coding of crate files.
// Every failure throws CrateError with the reason.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pellorn::usd {

class CrateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads little-endian values from a window of bytes; `base` is the window's
// offset in the file, so offsets in messages are file offsets.
class CrateCursor {
public:
    CrateCursor(std::string_view bytes, std::uint64_t base = 0) : _bytes(bytes), _base(base) {}

    std::uint64_t Remaining() const { return _bytes.size() - _pos; }
    std::uint64_t FileOffset() const { return _base + _pos; }
    void Need(std::uint64_t count, const char* what) const {
        if (count > Remaining())
            throw CrateError(std::string(what) + " at offset " + std::to_string(FileOffset()) + " runs past the end");
    }
    template <class T>
    requires std::is_trivially_copyable_v<T> T Read(const char* what) {
        Need(sizeof(T), what);
        T value;
        std::memcpy(&value, _bytes.data() + _pos, sizeof(T));
        _pos += sizeof(T);
        return value;
    }
    std::string_view Take(std::uint64_t count, const char* what) {
        Need(count, what);
        const std::string_view part = _bytes.substr(_pos, count);
        _pos += count;
        return part;
    }
    // Moves to file offset `offset`, which must lie inside the window.
    void SeekFile(std::uint64_t offset, const char* what) {
        if (offset < _base || offset - _base > _bytes.size())
            throw CrateError(std::string(what) + " offset " + std::to_string(offset) + " is outside the file");
        _pos = offset - _base;
    }

private:
    std::string_view _bytes;
    std::uint64_t _base;
    std::uint64_t _pos = 0;
};

// The most bytes `compressedSize` bytes of LZ4 can decompress to.
std::uint64_t CrateMaxDecompressed(std::uint64_t compressedSize);

// Decompresses a chunked LZ4 buffer to at most `maxSize` bytes.
std::string CrateDecompress(std::string_view compressed, std::uint64_t maxSize);

// The most elements an array may hold: a longer one is refused before its
// data is read or decompressed.
inline constexpr std::uint64_t kCrateMaxArrayElements = 16777216;

// The integer coding of a compressed integer block (u64 byte count, then
// chunked LZ4) holding `count` integers of `width` 4 or 8 bytes.
std::string CrateReadEncodedInts(CrateCursor& cursor, std::uint64_t count, int width);
// Decodes `count` integers of that coding into `out`, wrapping around at
// the width of its elements.
void CrateDecodeInts(std::string_view encoded, std::uint64_t count, std::int32_t* out);
void CrateDecodeInts(std::string_view encoded, std::uint64_t count, std::int64_t* out);

// Reads a compressed integer block straight into the elements of a typed
// array: `allocate(count)` gives room for them (an `Int` of the coded width,
// signed or not) once the block is known to hold them.
template <class Int, class Allocate>
void CrateReadCompressedInts(CrateCursor& cursor, std::uint64_t count, Allocate&& allocate) {
    static_assert(std::is_integral_v<Int> && (sizeof(Int) == 4 || sizeof(Int) == 8));
    using Signed = std::conditional_t<sizeof(Int) == 4, std::int32_t, std::int64_t>;
    const std::string encoded = CrateReadEncodedInts(cursor, count, static_cast<int>(sizeof(Int)));
    Int* const out = allocate(count);
    // A signed and an unsigned integer of one width may alias each other.
    if (count != 0) CrateDecodeInts(encoded, count, reinterpret_cast<Signed*>(out));
}

}  // namespace pellorn::usd
