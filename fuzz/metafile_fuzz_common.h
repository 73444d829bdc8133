#pragma once
// Shared part of the EMF and WMF targets: the engine start, and the body that
// loads the bytes as a metafile, then draws it stretched into a small bitmap
// and, when small, at its own size. Each target includes it once.
#include <cstdint>
#include <vector>

#include "FuzzQt.h"
#include "codec/Metafile.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartFuzzEngine(argc, argv);
  return 0;
}

inline void FuzzMetafile(std::vector<std::uint8_t> bytes) {
  sg::TMetafile m;
  try {
    m.LoadFromBytes(std::move(bytes));
  } catch (const sg::EInvalidGraphic&) {
    return;
  }
  sg::TBitmap small(48, 32, sg::TPixelFormat::pf24bit);
  small.Canvas().StretchDraw(sg::TRect{2, 3, 45, 30}, m);
  if (m.Width() > 0 && m.Height() > 0 && static_cast<std::int64_t>(m.Width()) * m.Height() <= 128 * 128) {
    sg::TBitmap own(m.Width(), m.Height(), sg::TPixelFormat::pf32bit);
    own.Canvas().Draw(0, 0, m);
  }
}

inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
