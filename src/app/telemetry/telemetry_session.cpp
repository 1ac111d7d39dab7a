/*
 * Gathers what a session start report needs to know about the program and the machine, and writes
 * it into the event. The text from readSystemUuid and the folder from machineIdentityFolder have
 * the forms computeMachineId takes; its result and the facts of readCpuFacts go into
 * fillSessionStart as arguments. The functions share no state in memory. What lasts between runs
 * is the identity file, which computeMachineId reads or makes.
 */
#include "app/telemetry/telemetry_session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <cpuid.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "app/version.h"
#include "kutils/system/processor_brand.h"

namespace {

// A random UUID as 36 characters with hyphens; it serves both as the session id and as the
// identity kept in the file.
QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

std::optional<QByteArray> readSystemUuid(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The digest in computeMachineId is taken over these very bytes, so a line end left on them
  // would change the identity.
  return file.readAll().trimmed();
}

QString machineIdentityFolder() {
  const QString local = qEnvironmentVariable("LOCALAPPDATA");
  // An unset and an empty variable both read as empty here, and both lead to the generic data
  // folder.
  const QString base = local.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : local;
  return base + QStringLiteral("/Morvo/telemetry");
}

QString computeMachineId(const std::optional<QByteArray>& systemUuid, const QString& folder) {
  if (systemUuid && !systemUuid->isEmpty()) {
    const QUuid parsed = QUuid::fromString(QLatin1String(*systemUuid));
    // Text that does not parse also gives the null UUID, so malformed and all-zero values both go
    // on to the file. The parsed value is only a test: the digest covers the text as read, so its
    // letter case counts.
    if (!parsed.isNull())
      return QStringLiteral("sha256:") +
             QString::fromLatin1(QCryptographicHash::hash(*systemUuid, QCryptographicHash::Sha256).toBase64());
  }
  QFile file(folder + QStringLiteral("/systemid"));
  if (file.exists()) {
    // A kept file that cannot be opened ends here with no identity, instead of being replaced by a
    // new one.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
  }
  // The folder is not made here; syncTelemetryConsent makes the one it is given when consent is
  // on.
  const QString identity = newUuidText();
  // A folder that cannot take the file gives a new identity at every start.
  // Owner-only from its creation on: no moment in which others can read it.
  if (file.open(QIODevice::WriteOnly | QIODevice::Text, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    file.write(identity.toLatin1());
  return identity;
}

telemetry::HardwareInfo::Vendor cpuVendorOf(const QByteArray& identification) {
  if (identification == "GenuineIntel") return telemetry::HardwareInfo::INTEL;
  if (identification == "AuthenticAMD") return telemetry::HardwareInfo::AMD;
  return telemetry::HardwareInfo::UNKNOWN;
}

float memoryGbOf(uint64_t bytes) {
  // Both divisions round up. 16,700,000,000 bytes are 15,927 MiB, then 15,936 as a multiple of 16,
  // which gives 15.5625; a single byte already counts as 16 MiB, and 0 stays 0.
  const uint64_t mib = (bytes + (1u << 20) - 1) >> 20;
  const uint64_t rounded = (mib + 15) / 16 * 16;
  return static_cast<float>(rounded) * (1.0f / 1024.0f);
}

CpuFacts readCpuFacts() {
  CpuFacts facts;
  unsigned int eax = 0;
  unsigned int ebx = 0;
  unsigned int ecx = 0;
  unsigned int edx = 0;
  // Returns 0 when the processor does not support the leaf; the vendor then stays UNKNOWN.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    // The vendor's 12 characters, in the order EBX, EDX, ECX.
    char vendor[12];
    // For "GenuineIntel" the three registers hold "Genu", "ineI" and "ntel". The array has no
    // terminating null, hence the explicit length of 12 below.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    facts.vendor = cpuVendorOf(QByteArray(vendor, 12));
  }
  char brand[64] = {};
  if (KUtils::getProcessorBrand(brand, sizeof brand) > 0) {
    const QByteArray name = QByteArray(brand).trimmed();
    if (!name.isEmpty()) facts.name = name;
  }
  // May be 0 when the library cannot tell the number.
  facts.threads = std::thread::hardware_concurrency();
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, and the memory then stays 0. Both factors are widened before
  // multiplying, so the product is formed in 64 bits.
  if (pages > 0 && pageSize > 0) facts.ramGb = memoryGbOf(static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize));
  return facts;
}

void fillSessionStart(telemetry::EventSessionStart& event, const AppRenderer::DeviceInfoTable& adapters,
                      const CpuFacts& cpu, bool success, float seconds, const SoftwareVersions& software,
                      const QString& machineId) {
  event.set_init_failed(!success);
  event.set_init_time_sec(seconds);
  // Each call makes another id, and the scene reports copy it from this event, so filling it again
  // would part later scenes from earlier ones.
  event.set_session_id(newUuidText().toStdString());
  telemetry::Version& version = *event.mutable_version();
  version.set_as_text(QStringLiteral("%1.%2.%3").arg(versionMajor).arg(versionMinor).arg(versionPatch).toStdString());
  version.set_major(versionMajor);
  version.set_minor(versionMinor);
  version.set_build(buildNumber);
  version.set_patch(versionPatch);
  const std::string hash = buildHash();
  // One leading 'x' is dropped, so "xab12" is sent as "ab12". The test for empty comes first
  // because front() needs a character.
  version.set_hash(!hash.empty() && hash.front() == 'x' ? hash.substr(1) : hash);
  // mutable_software() creates the sub-message, so it is called only with something to store; with
  // all three texts empty, these lines add none.
  if (!software.os.isEmpty()) event.mutable_software()->set_os_ver(software.os.toStdString());
  if (!software.nvidiaDriver.isEmpty()) event.mutable_software()->set_nv_driver_ver(software.nvidiaDriver.toStdString());
  if (!software.amdDriver.isEmpty()) event.mutable_software()->set_amd_driver_ver(software.amdDriver.toStdString());
  telemetry::HardwareInfo& hardware = *event.mutable_hardware();
  hardware.set_cpu_ram_gb(cpu.ramGb);
  hardware.set_cpu_vendor(cpu.vendor);
  hardware.set_cpu_name(cpu.name.toStdString());
  hardware.set_cpu_threads(cpu.threads);
  // Entries are appended and the event is not cleared first, so it must arrive without GPUs or
  // they are listed twice.
  for (const AppRenderer::DeviceInfo& adapter : adapters) {
    telemetry::HardwareInfo::GPU& gpu = *hardware.add_gpus();
    gpu.set_vendor(static_cast<telemetry::HardwareInfo::Vendor>(adapter.vendor));
    if (adapter.name.length() > 0) gpu.set_name(adapter.name.ptr());
    gpu.set_vram_gb(adapter.memoryGB);
    gpu.set_compatible(adapter.compatible);
    gpu.set_enabled(adapter.used);
  }
  if (!machineId.isEmpty()) event.set_machine_id(machineId.toStdString());
}
