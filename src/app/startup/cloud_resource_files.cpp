#include "app/startup/cloud_resource_files.h"

#include <QResource>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "kldx/render_log.h"

namespace {

// In the order of the resource block.
constexpr const char* kPaths[] = {
    ":/res/cloud_textures/cloudShape.raw",    ":/res/cloud_textures/curl.png",
    ":/res/cloud_textures/weather.png",       ":/res/cloud_textures/cirrus.png",
    ":/res/cloud_textures/transmittance.raw", ":/res/cloud_textures/inscatter.raw",
    ":/res/cloud_textures/irradiance.raw",
};
static_assert(std::size(kPaths) == std::tuple_size_v<kldx::CloudResourceBlock>);

}  // namespace

CloudResourceFiles CloudResourceFiles::read() {
  CloudResourceFiles files;
  std::string missing;
  for (size_t i = 0; i < files.bytes_.size(); ++i) {
    // Stored uncompressed, the bytes stay in the registered bundle rather
    // than being copied.
    const QResource resource(QString::fromLatin1(kPaths[i]));
    if (resource.isValid()) files.bytes_[i] = resource.uncompressedData();
    if (files.bytes_[i].isEmpty()) missing += std::string(missing.empty() ? "" : ", ") + kPaths[i];
  }
  // A missing bundle is reported where it is registered; this says only
  // what the sky goes without.
  if (!missing.empty()) kldx::logInfo("No cloud textures, resources missing: %s", missing.c_str());
  return files;
}

bool CloudResourceFiles::complete() const {
  return std::none_of(bytes_.begin(), bytes_.end(), [](const QByteArray& bytes) { return bytes.isEmpty(); });
}

kldx::CloudResourceBlock CloudResourceFiles::block() const {
  kldx::CloudResourceBlock block;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (bytes_[i].isEmpty()) continue;
    block[i] = {reinterpret_cast<const uint8_t*>(bytes_[i].constData()), static_cast<size_t>(bytes_[i].size())};
  }
  return block;
}
