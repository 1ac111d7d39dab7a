#pragma once
// The MD5 checksum trailer behind the payload, and the one-shot MD5 helper.

#include <cstdint>

inline constexpr int kChecksumWindow = 20000;
inline constexpr int64_t kV2ChecksumStart = 5000;

// True when a trailer marker stands in the last 20000 bytes of the file and
// the digest behind it matches the bytes it covers ("MD5SUM: " from 0,
// "v2sum: " from 5000, "v3sum: " from `payloadOffset`, each up to the
// marker). The marker that begins last wins. Positions are 64-bit.
bool checkInstallerChecksum(const char* path, int64_t payloadOffset);

// The RFC 1321 digest of a memory block.
void md5Buffer(const void* data, int64_t length, uint8_t digest[16]);

// Feature texts the trailer check keeps in the program image.
extern const char* volatile g_signedInstallersMarker;
extern const char* volatile g_checksumOffsetMarker;
