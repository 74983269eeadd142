#pragma once

#include <cstddef>

// The learned ear's trained weights (src/tracker/ear/ear-weights.bin), embedded at build time.
extern const unsigned char kEarWeights[];
extern const std::size_t kEarWeightsSize;
