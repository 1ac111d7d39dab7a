// Preparation of the two ocean textures: the deep-water height field baked
// for the water texture, and the wave components of the fluid-simulation
// ocean that its kernel sums per sample.
#include <algorithm>
#include <cmath>
#include <new>

#include "kldx/render_log.h"
#include "ocean_wave_field.h"
#include "kldx/shading/shading_callback_support.h"
#include "kldx/shading/ocean/wind_waves.h"

namespace kldx {

namespace {

// The plug-in declares resolutions 0 to 6: grids of 32 to 2048 cells a side.
constexpr int32_t kMaxWaterResolution = 6;

int32_t waterResolution(int32_t resolution) {
  const int32_t clamped = std::clamp(resolution, 0, kMaxWaterResolution);
  if (clamped != resolution) {
    LogSink::logMessage(&globalLogSink, LogWarning, "TexWater: resolution %d is outside 0 to %d, using %d.",
                        static_cast<int>(resolution), static_cast<int>(kMaxWaterResolution),
                        static_cast<int>(clamped));
  }
  return clamped;
}

// The field's vectors: horizontal displacement along x and z, then height.
void bakeWaterField(const OceanSpectrum& ocean, ShadingNodeInput& baked) {
  const size_t cells = ocean.h.size();
  baked.listFloats.resize(cells * 3);
  for (size_t c = 0; c < cells; ++c) {
    baked.listFloats[3 * c] = -ocean.dx[c].imag();
    baked.listFloats[3 * c + 1] = -ocean.dz[c].imag();
    baked.listFloats[3 * c + 2] = ocean.h[c].real();
  }
  // Counts cells, not floats: a 32 x 32 grid stores 3072 floats and a count of 1024.
  baked.count = static_cast<int32_t>(cells);
}

// Brings the spectrum up to date, evaluates it at the given time and bakes the result into the
// node. The spectrum lives in customData between calls, so a change of time alone leaves h0 as it
// is and costs just the height field.
void texWaterPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                     ShadingNodeCustomDataBase*& customData, float time, KUtils::ThreadManager* threadManager) {
  if (!customData) customData = new TexWaterCustomData;
  auto& data = static_cast<TexWaterCustomData&>(*customData);
  // Seeding on each call makes a generation start from the same point of the sequence, however
  // many numbers earlier ones drew.
  data.engine.seed(static_cast<uint64_t>(static_cast<int64_t>(inputOf(node, "seed").intValue)));
  OceanSpectrum& ocean = data.ocean;
  ShadingNodeInput& baked = inputOf(node, "bakedData");
  // Resolution 3 gives 1 << 8, or 256 cells a side; fft2D requires a power of two.
  const int32_t n = 1 << (waterResolution(inputOf(node, "resolution").intValue) + 5);
  try {
    // resize zeroes the grids and marks them dirty, so it is skipped while the size holds. On the
    // first call nx is 0, and this resize is what forces the first generation.
    if (n != ocean.nx || n != ocean.ny) ocean.resize(n, n);
    const float theta = inputOf(node, "wind_direction").floats[0] * 3.1415927f / 180.0f;
    const float magnitude = inputOf(node, "wind_magnitude").floats[0];
    // The patch lengths go in before generate, which compares them with the last ones and divides
    // by them in waveVector.
    ocean.Lx = ocean.Lz = inputOf(node, "patch_size").floats[0];
    ocean.generate({std::cos(theta) * magnitude, std::sin(theta) * magnitude},
                   inputOf(node, "wind_direction_mult").floats[0], data.engine);
    ocean.computeHeightField(time * 0.1f, inputOf(node, "movement_rate").floats[0], threadManager);
    bakeWaterField(ocean, baked);
  } catch (const std::bad_alloc&) {
    LogSink::logMessage(&globalLogSink, LogWarning, "TexWater: no memory for a %d x %d height field.",
                        static_cast<int>(n), static_cast<int>(n));
    // The grids may differ in size here, if resize itself ran out of memory. Setting the size to 0
    // makes the next call resize and generate again, and keeps nx and ny in step with the emptied
    // bake.
    ocean.resize(0, 0);
    baked.listFloats.clear();
    baked.count = 0;
  }
  inputOf(node, "nx").intValue = ocean.nx;
  inputOf(node, "ny").intValue = ocean.ny;
}

void oceanSetFloat(ShadingNode& node, const char* name, float value) { inputOf(node, name).floats[0] = value; }
void oceanSetInt(ShadingNode& node, const char* name, int32_t value) { inputOf(node, name).intValue = value; }

// Rebuilds the wave components from the node's inputs on each call and writes them, with the other
// parameters, to its arg_ inputs. No spectrum is kept between calls.
void oceanTexPrepare(ShadingGraph&, ShadingNode& node, ShadingNodeInput*, int32_t, int32_t&,
                     ShadingNodeCustomDataBase*&, float, KUtils::ThreadManager*) {
  const auto value = [&](const char* name) { return inputOf(node, name).floats[0]; };
  const auto flag = [&](const char* name) { return inputOf(node, name).intValue != 0; };
  const bool useWind = flag("usewind");
  const float metersPerUnit = value("meter_scale");
  WaveSpectrum spectrum;
  // The floor keeps the speed above zero, because generate divides by it.
  spectrum.windX = useWind ? std::max(metersPerUnit * value("wind"), 1e-6f) : 0.5f;
  spectrum.windY = 0;
  spectrum.seed = static_cast<uint32_t>(inputOf(node, "seed").intValue);
  spectrum.heightFactor = value("sharpness");
  const float speedFactor = useWind ? value("velmult") : value("velmult") / 0.57f;
  // A negative level of detail asks for no components.
  const int32_t lod = std::max(inputOf(node, "lod").intValue, 0);
  // A failed generate is treated as zero components: the lists stay empty and the spectrum's
  // outputs keep their initial zeros.
  const int32_t count = spectrum.generate(lod, speedFactor) ? spectrum.count() : 0;

  ShadingNodeInput& waves = inputOf(node, "arg_spectrum_angSpeed_magnitude_k");
  ShadingNodeInput& seeds = inputOf(node, "arg_spectrum_seed");
  waves.listFloats.clear();
  seeds.ints.clear();
  for (int32_t i = 0; i < count; ++i) {
    const WaveSpectrum::Component& c = spectrum.components()[i];
    // Three floats per component, in the order of the input's name: seed i belongs to floats 3i to
    // 3i + 2.
    waves.listFloats.insert(waves.listFloats.end(), {c.scaledFrequency, c.amplitude, c.wavenumber});
    seeds.ints.push_back(static_cast<int32_t>(c.random));
  }
  waves.count = count * 3;
  seeds.count = count;

  oceanSetInt(node, "arg_spectrumCount", count);
  oceanSetInt(node, "arg_flags", (useWind ? 2 : 0) + (flag("vector") ? 1 : 0));
  oceanSetFloat(node, "arg_dir_x", spectrum.directionX);
  oceanSetFloat(node, "arg_dir_y", spectrum.directionY);
  // This value already contains the sharpness, passed in as heightFactor; arg_sharpnessScalar
  // below gets it raw.
  oceanSetFloat(node, "arg_sharpnessVectorMode", spectrum.amplitudeNormaliser);
  oceanSetFloat(node, "arg_offset", 0.0f);
  oceanSetFloat(node, "arg_mul", value("rgbmult"));
  oceanSetFloat(node, "arg_postOffset", value("rgboffset"));
  oceanSetInt(node, "arg_rndseed", inputOf(node, "seed").intValue);
  // A velcoh of 1 gives 0, 0.5 about 0.69 and 0 about 13.8. The added 1e-6 keeps the logarithm
  // finite at 0, and the cap at 1 keeps the result from turning negative.
  oceanSetFloat(node, "arg_velocityDispersion", -std::log(std::min(std::max(value("velcoh") + 1e-6f, 0.0f), 1.0f)));
  oceanSetFloat(node, "arg_sharpnessScalar", value("sharpness"));
  oceanSetFloat(node, "arg_metersPerUnit", metersPerUnit);
  oceanSetInt(node, "arg_animMode", inputOf(node, "animmode").intValue);
  oceanSetInt(node, "arg_upAxis", inputOf(node, "up_vector").intValue);
  oceanSetFloat(node, "arg_bell", 1.5f - value("bell"));
  oceanSetFloat(node, "arg_directTime", value("directTime"));
  oceanSetFloat(node, "arg_loopLength", value("loopLength"));
}

const NamedCallbacks kOceanCallbacks[] = {
    {"TexWater", {nullptr, texWaterPrepare, nullptr}},
    {"SklShaderOceanTex", {nullptr, oceanTexPrepare, nullptr}},
};

}  // namespace

std::span<const NamedCallbacks> oceanPrepareCallbacks() { return kOceanCallbacks; }

}  // namespace kldx
