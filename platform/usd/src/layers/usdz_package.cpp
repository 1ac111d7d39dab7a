/*
 * Finds files inside ".usdz" packages, zip archives that store their files uncompressed, so a file
 * can be read as a view into the package's bytes. SplitPackagePath and AnchorInPackage take apart
 * and build paths of the form "a.usdz[inner]". FindPackageEntry walks the archive, and
 * PackageEntryProblem runs it over a package on disk mapped into memory. PackageHoldsFile turns
 * that result into a yes or no.
 */
#include "layers/usdz_package.h"

#include "layers/crate_bytes.h"
#include "pxr/base/tf/pathUtils.h"
#include "pxr/base/tf/stringUtils.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellorn::usd {

namespace {

constexpr std::uint32_t kZipLocalHeader = 0x04034b50;
constexpr std::uint64_t kZipMaxEntries = 65536;

bool EndsWithPackageExtension(std::string_view path) {
    // Keeps the subtraction below from wrapping on a short path.
    if (path.size() < 5) return false;
    std::string tail(path.substr(path.size() - 5));
    // The extension matches in either case. The unsigned parameter matters: std::tolower is
    // undefined for negative values, which a plain char can hold.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".usdz";
}

}  // namespace

// "a.usdz[b/c.png]" gives "a.usdz" and "b/c.png"; "a.usdz" alone gives an empty inner name; any
// other path gives two empty strings. The split is at the first '[', so in "a.usdz[b.usdz[c.png]]"
// the inner name is "b.usdz[c.png]".
PackagePath SplitPackagePath(const std::string& path) {
    if (path.ends_with(']')) {
        const std::size_t open = path.find('[');
        if (open != std::string::npos && EndsWithPackageExtension(std::string_view(path).substr(0, open)))
            return {path.substr(0, open), path.substr(open + 1, path.size() - open - 2)};
        return {};
    }
    if (EndsWithPackageExtension(path)) return {path, std::string()};
    return {};
}

// An empty `inner` picks the package's first file. `bytes` points into `zip` and is valid only as
// long as that memory is. The outputs are set only on success and `error` only on failure; none of
// the three may be null.
bool FindPackageEntry(std::string_view zip, const std::string& inner, std::string_view* bytes, std::string* entryName,
                      std::string* error) {
    if (inner.starts_with('/')) {
        *error = "'" + inner + "' is an absolute path, which names no file of a package";
        return false;
    }
    // Files are found by walking the local headers from the start, as the
    // package writer lays them out; the central directory ends the walk.
    try {
        CrateCursor cursor(zip);
        for (std::uint64_t entry = 0; entry < kZipMaxEntries && cursor.Remaining() >= 4; ++entry) {
            const std::uint64_t at = cursor.FileOffset();
            // Any other signature ends the list of files, and the search then reports that the
            // file is not there.
            if (cursor.Read<std::uint32_t>("package header") != kZipLocalHeader) break;
            // The fields come in the fixed order of a zip local header, so those not needed are
            // still read to reach the next one.
            cursor.Read<std::uint16_t>("package header");  // version needed
            const auto flags = cursor.Read<std::uint16_t>("package header");
            const auto method = cursor.Read<std::uint16_t>("package header");
            cursor.Take(8, "package header");  // time, date, CRC-32
            const auto compressedSize = cursor.Read<std::uint32_t>("package header");
            const auto size = cursor.Read<std::uint32_t>("package header");
            const auto nameLength = cursor.Read<std::uint16_t>("package header");
            const auto extraLength = cursor.Read<std::uint16_t>("package header");
            const std::string name(cursor.Take(nameLength, "package file name"));
            cursor.Take(extraLength, "package extra field");
            // With this flag the sizes follow the data, so the walk could not tell where the next
            // header starts. It is therefore refused on every file passed, not just the one looked
            // for.
            if (flags & 8) {
                *error = "file '" + name + "' at offset " + std::to_string(at) +
                         " gives its size after its data, which packages do not";
                return false;
            }
            // Taken before the name is compared, as this also moves the cursor to the next header.
            const std::string_view data = cursor.Take(compressedSize, "package file data");
            if (inner.empty() || name == inner) {
                // Checked only for the file asked for: a compressed file elsewhere in the package
                // does not stop the search. Stored data has equal sizes, so a difference is
                // refused as well.
                if (flags & 1 || method != 0 || compressedSize != size) {
                    *error = "file '" + name + "' is " + (flags & 1 ? "encrypted" : "compressed") +
                             ": packages hold their files stored as they are";
                    return false;
                }
                *bytes = data;
                *entryName = name;
                return true;
            }
        }
    } catch (const CrateError& e) {
        *error = std::string("the package is damaged: ") + e.what();
        return false;
    }
    *error = inner.empty() ? std::string("the package holds no file") : "the package holds no file '" + inner + "'";
    return false;
}

// Returns why the file cannot be read from the package, or an empty string when it can.
std::string PackageEntryProblem(const std::string& package, const std::string& inner) {
    if (inner.empty()) return "no file inside the package is named";
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the check for a
    // regular file then refuses it.
    const int fd = ::open(package.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "the package cannot be opened";
    struct stat info {};
    void* mapped = MAP_FAILED;
    // An empty file is left out because mmap fails for a length of zero.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    // One test covers a failed fstat, a folder, an empty file and a failed mapping. A good mapping
    // stays valid after its descriptor is closed.
    if (mapped == MAP_FAILED) return "the package is no file that can be read";
    std::string_view bytes;
    std::string entry;
    std::string error;
    const bool found = FindPackageEntry(std::string_view(static_cast<const char*>(mapped), static_cast<std::size_t>(info.st_size)),
                                        inner, &bytes, &entry, &error);
    ::munmap(mapped, static_cast<std::size_t>(info.st_size));
    // `bytes` points into memory that is now unmapped and must not be read here; `error` holds its
    // own copy of its text.
    return found ? std::string() : error;
}

bool PackageHoldsFile(const std::string& package, const std::string& inner) {
    return !inner.empty() && PackageEntryProblem(package, inner).empty();
}

// Places a path written in a packaged file beside that file: "tex/c.png" in "a.usdz[x/b.usda]"
// becomes "a.usdz[x/tex/c.png]". An empty result means that the anchor is in no package or that
// the path is not to be anchored in it.
std::string AnchorInPackage(const std::string& anchor, const std::string& assetPath) {
    const PackagePath where = SplitPackagePath(anchor);
    if (where.package.empty() || assetPath.empty()) return std::string();
    // An absolute path written inside a package stays inside its brackets
    // as it is, where it is refused by name: it would otherwise read any
    // file of the machine.
    if (!pxr::TfIsRelativePath(assetPath)) return where.package + "[" + assetPath + "]";
    if (IsPackagePath(assetPath)) return std::string();
    // A path leaving the package ("../x") stays inside its brackets, where
    // no file has that name: nothing outside is reached from inside.
    return where.package + "[" + pxr::TfStringCatPaths(pxr::TfGetPathName(where.inner), assetPath) + "]";
}

}  // namespace pellorn::usd
