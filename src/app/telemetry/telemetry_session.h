#pragma once
// The data of the telemetry session start: program version, system, CPU,
// memory and GPUs, and a stable machine identity that never carries the
// hardware's own identifier. Nothing here sends anything.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

#include "kldx/device/app_renderer.h"
#include "telemetry/tirsel.pb.h"

namespace telemetry = morvogroup::telemetrics::tirsel;

// The hardware UUID text of the machine; none when the file is missing or
// unreadable (it usually is for users other than root).
std::optional<QByteArray> readSystemUuid(const QString& path = QStringLiteral("/sys/class/dmi/id/product_uuid"));
// "$LOCALAPPDATA/Morvo/telemetry", else the generic data folder's
// "Morvo/telemetry".
QString machineIdentityFolder();
// "sha256:" and the Base64 digest of a UUID text that is not the null UUID;
// else the identity kept in `folder`/systemid, made (and kept, readable by
// its owner only) when there is none. Empty when the kept file cannot be
// read.
QString computeMachineId(const std::optional<QByteArray>& systemUuid, const QString& folder);

struct CpuFacts {
  telemetry::HardwareInfo::Vendor vendor = telemetry::HardwareInfo::UNKNOWN;
  QByteArray name = "Unknown";
  uint32_t threads = 0;
  float ramGb = 0.0f;
};
// The CPU vendor named by the 12 characters of its identification string.
telemetry::HardwareInfo::Vendor cpuVendorOf(const QByteArray& identification);
// Physical memory in GiB: whole MiB rounded up to a multiple of 16.
float memoryGbOf(uint64_t bytes);
// This machine's processor and memory.
CpuFacts readCpuFacts();

// The Windows release ("major.minor.build") and the driver versions of the
// first NVIDIA and AMD devices; an empty one is not reported.
struct SoftwareVersions {
  QString os;
  QString nvidiaDriver;
  QString amdDriver;
};

// Fills the session start: a new session id, the version, the system's and
// drivers' versions, the CPU and memory, one entry per adapter, the time and
// outcome of the start, and the machine identity when there is one.
void fillSessionStart(telemetry::EventSessionStart& event, const AppRenderer::DeviceInfoTable& adapters,
                      const CpuFacts& cpu, bool success, float seconds, const SoftwareVersions& software,
                      const QString& machineId);
