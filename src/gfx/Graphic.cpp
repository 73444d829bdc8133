/*
 * Gives every graphic kind shared defaults: conversion to a bitmap by drawing onto a white bitmap
 * of the graphic's own size, stream reading and writing that throw until a kind overrides them,
 * and file loading and saving built on those stream methods.
 */
#include "gfx/Graphic.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "gfx/AtomicFile.h"
#include "gfx/Bitmap.h"
#include "gfx/Canvas.h"
#include "gfx/Exception.h"
#include "gfx/RegularFile.h"

namespace sg {

void TGraphic::AssignTo(TBitmap& dest) const {
  // What drawing the graphic onto a fresh white bitmap gives.
  dest.SetSize(0, 0);
  // Sizing runs with a default solid white brush rather than the caller's, and the caller's brush
  // is put back before the graphic is drawn.
  TBrush saved = dest.Canvas().Brush;
  dest.Canvas().Brush = TBrush{};
  dest.SetSize(Width(), Height());
  dest.Canvas().Brush = saved;
  Draw(dest.Canvas(), TRect{0, 0, Width(), Height()});
}

void TGraphic::LoadFromStream(std::istream&) {
  throw EInvalidGraphic("Cannot load a " + ClassName() + " from a stream");
}

void TGraphic::SaveToStream(std::ostream&) const {
  throw EInvalidGraphic("Cannot save a " + ClassName() + " to a stream");
}

void TGraphic::LoadFromFile(const std::string& path) {
  CheckRegularFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFileError(FileErrorText("Cannot open file", path, errno));
  LoadFromStream(in);
}

void TGraphic::SaveToFile(const std::string& path) const {
  std::ostringstream out(std::ios::binary);
  SaveToStream(out);
  const std::string bytes = out.str();
  WriteFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace sg
