// Room for Embree's builds under the process's memory limits.
#include "raytracing/accel_room.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "raytracing/accel.h"

namespace gpu {
namespace {

// Embree's peaks per primitive (its memory monitor and the process's data
// size sampled through builds of 20,000 to 20 million primitives at every
// quality): at most 125 bytes a triangle, 153 a box, 178 an instance, and
// under 2 MiB more however small the build (the first build of a process
// maps some 8 MiB more, for arenas its later builds reuse); a tenth more is
// counted (the room a build leaves below is the larger margin). An
// instance's geometry object, made before the build, takes a few hundred
// bytes more.
constexpr uint64_t kBytesPerTriangle = 136;
constexpr uint64_t kBytesPerBox = 168;
constexpr uint64_t kBytesPerInstance = 512;
constexpr uint64_t kBlockBytes = uint64_t{2} << 20;
// What a build leaves of the room for the program's other threads: a
// sixteenth, and 4 MiB at least.
constexpr uint64_t kKeptBytes = uint64_t{4} << 20;

// The soft limit of `resource`, or empty when it has none.
std::optional<uint64_t> softLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return limit.rlim_cur;
}

// The process's mapped bytes in all and its data (with its stack), from
// /proc/self/statm; empty when it cannot be read. Read without allocating:
// the builds it serves run when memory is short.
std::optional<std::pair<uint64_t, uint64_t>> mappedBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[160];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  // size resident shared text lib data, in pages
  uint64_t fields[6] = {};
  const char* at = text;
  const char* const end = text + got;
  for (uint64_t& field : fields) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, field);
    if (error != std::errc()) return std::nullopt;
    at = next;
  }
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return std::pair{fields[0] * page, fields[5] * page};
}

// What the process may still take under its data and address-space limits:
// what they leave of what it maps now, and half the bytes free in malloc's
// arenas (mapped, and served again before anything new is mapped; half, as
// they lie in pieces). Empty when neither limit is set.
std::optional<uint64_t> processRoomBytes() {
  const std::optional<uint64_t> data = softLimit(RLIMIT_DATA), space = softLimit(RLIMIT_AS);
  if (!data && !space) return std::nullopt;
  const auto mapped = mappedBytes();
  if (!mapped) return std::nullopt;
  uint64_t room = UINT64_MAX;
  if (data) room = *data > mapped->second ? *data - mapped->second : 0;
  if (space) room = std::min(room, *space > mapped->first ? *space - mapped->first : 0);
  // glibc readies its arenas on the first call when its malloc is not the
  // one in use (under a sanitizer), and a second thread calling meanwhile
  // reads an arena not yet set up: the first call is made once, alone.
  [[maybe_unused]] static const bool ready = (mallinfo2(), true);
  return room + mallinfo2().fordblks / 2;
}

// Whether a build of `bytes` fits in `room` beside the `held` bytes of
// builds under way, leaving the program's other threads their share.
bool buildFits(uint64_t bytes, uint64_t room, uint64_t held) {
  if (held >= room) return false;
  const uint64_t left = room - held;
  const uint64_t kept = std::max(left / 16, kKeptBytes);
  return left > kept && bytes <= left - kept;
}

}  // namespace

uint64_t buildPeakBytes(const AccelScene& scene) {
  uint64_t triangles = 0, boxes = 0;
  for (const AccelGeometry& g : scene.geometries) {
    triangles += g.indices.size() / 3;
    boxes += g.boxes.size();
  }
  // Counts the process could hold are far below where these products wrap.
  return kBlockBytes + triangles * kBytesPerTriangle + boxes * kBytesPerBox +
         scene.instances.size() * kBytesPerInstance;
}

BuildRoom::Hold::~Hold() {
  if (!room_) return;
  std::lock_guard lock(room_->mutex_);
  room_->held_ -= bytes_;
}

std::optional<BuildRoom::Hold> BuildRoom::take(uint64_t bytes) {
  const std::optional<uint64_t> room = processRoomBytes();
  std::lock_guard lock(mutex_);
  if (room && !buildFits(bytes, *room, held_)) return std::nullopt;
  held_ += bytes;
  return std::optional<Hold>(std::in_place, *this, bytes);
}

bool BuildRoom::limited() { return softLimit(RLIMIT_DATA) || softLimit(RLIMIT_AS); }

}  // namespace gpu
