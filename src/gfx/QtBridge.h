#pragma once
// Conversions between TBitmap and QImage, for the parts of the engine that
// draw through QtGui (text, metafile playback).
#include <QImage>

#include "gfx/Bitmap.h"

namespace sg {

// A copy as QImage::Format_RGB32 (alpha ignored, palettes expanded).
QImage ToQImage(const TBitmap& bmp);
// The part `area` of the bitmap (inside it) as Format_RGB32.
QImage ToQImage(const TBitmap& bmp, const QRect& area);
// The bitmap shrunk to w x h (neither larger than the bitmap's side), each
// pixel the average of the pixels it covers, as Format_RGB32: what a small
// box shows of a photograph, in one pass over it.
QImage ShrunkToQImage(const TBitmap& bmp, int w, int h);
// Replaces `bmp`'s pixels with `img`'s, keeping bmp's pixel layout (the
// layout becomes pf32bit when bmp is empty and has the device layout).
void FromQImage(TBitmap& bmp, const QImage& img);

}  // namespace sg
