#pragma once
// The deep-water ocean of the water texture: a wind-driven wave spectrum on
// a square grid of wave vectors, and the height field with horizontal
// displacements it gives at a time.
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "ocean_fft.h"
#include "kldx/shading/shading_node.h"

namespace KUtils {
class ThreadManager;
}

namespace kldx {

class OceanSpectrum {
 public:
  struct Wind {
    float x = 0;
    float y = 0;
  };

  // New zero grids of nx × ny cells; the spectrum must be generated again.
  void resize(int32_t nx, int32_t ny);
  // Fills h0 unless the grid, wind, patch lengths and direction multiplier
  // are those of the last generation (within 1e-6); true when it did.
  bool generate(Wind wind, float directionMult, std::mt19937_64& engine);
  // Fills h, dx and dz for time t.
  void computeHeightField(float t, float rate, KUtils::ThreadManager* threadManager);
  // dx and dz from h.
  void computeDisplacement(KUtils::ThreadManager* threadManager);
  // Two standard normal values by the polar method.
  static std::pair<float, float> gaussianPair(std::mt19937_64& engine);

  // The wave vector of cell (i, j).
  std::pair<float, float> waveVector(int32_t i, int32_t j) const;

  // Grids of ny rows of nx cells; cell (i, j) is element j + i × nx.
  std::vector<Complex> h0, h, dx, dz;
  int32_t nx = 0;
  int32_t ny = 0;
  float Lx = 128;
  float Lz = 128;
  bool dirty = false;

 private:
  Wind lastWind_;
  float lastLx_ = 0;
  float lastLz_ = 0;
  float lastDirectionMult_ = 0;
};

// What the water texture keeps between preparations: the spectrum, made
// again only when its parameters change, and the generator that draws it.
class TexWaterCustomData final : public ShadingNodeCustomDataBase {
 public:
  std::mt19937_64 engine{5489};
  OceanSpectrum ocean;
};

}  // namespace kldx
