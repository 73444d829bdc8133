#pragma once
// Colour values as the window toolkit encodes them: 0x00BBGGRR for an RGB
// colour, 0xFF0000nn for system colour nn, resolved only when drawing.
#include <cstdint>

namespace sg {

using TColor = std::int32_t;

constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((static_cast<std::uint32_t>(r) & 0xFF) | ((static_cast<std::uint32_t>(g) & 0xFF) << 8) |
                             ((static_cast<std::uint32_t>(b) & 0xFF) << 16));
}
constexpr int GetRValue(TColor c) { return static_cast<std::uint32_t>(c) & 0xFF; }
constexpr int GetGValue(TColor c) { return (static_cast<std::uint32_t>(c) >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (static_cast<std::uint32_t>(c) >> 16) & 0xFF; }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
constexpr TColor clGrayText = static_cast<TColor>(0xFF000011u);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);

constexpr bool IsSystemColor(TColor c) { return (static_cast<std::uint32_t>(c) & 0xFF000000u) == 0xFF000000u; }

// Resolves a system colour from the standard light scheme; RGB colours pass
// through with the high byte cleared.
TColor ColorToRGB(TColor c);

}  // namespace sg
