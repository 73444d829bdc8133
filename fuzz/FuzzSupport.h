#pragma once
// What every fuzz target shares: a pixel limit that keeps one input's memory
// small, and the rule that decoders fail only with the system's exceptions
// (anything else escapes and is reported as a crash).
#include <cstdint>

#include "codec/Decoders.h"

namespace sg::fuzz {
constexpr std::int64_t kFuzzPixelLimit = std::int64_t{1} << 20;
inline void Init() { codec::SetPixelLimitForFuzzing(kFuzzPixelLimit); }
}  // namespace sg::fuzz
