#pragma once
// Conversions between TBitmap and QImage, for the parts of the engine that
// draw through QtGui (text, metafile playback).
#include <QImage>

#include "gfx/Bitmap.h"

namespace sg {

// A copy as QImage::Format_RGB32 (alpha ignored, palettes expanded).
QImage ToQImage(const TBitmap& bmp);
// Replaces `bmp`'s pixels with `img`'s, keeping bmp's pixel layout (the
// layout becomes pf32bit when bmp is empty and has the device layout).
void FromQImage(TBitmap& bmp, const QImage& img);

}  // namespace sg
