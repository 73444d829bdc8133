#pragma once
// The drawing context shared by the EMF and WMF players: GDI's state
// (objects, colours, modes, mapping, clipping, paths) and its primitives,
// rendered aliased onto a 32-bit QImage. Coordinates handed in are logical;
// the device maps them to target pixels through world, page and playback
// transforms.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codec/MetafilePlayer.h"

namespace sg::mf {

// GDI constants used across the players.
enum : int {
  kBkTransparent = 1,
  kBkOpaque = 2,
  kAlternate = 1,
  kWinding = 2,
  kR2CopyPen = 13,
  kR2Nop = 11,
  kMmText = 1,
  kMmLoMetric = 2,
  kMmHiMetric = 3,
  kMmLoEnglish = 4,
  kMmHiEnglish = 5,
  kMmTwips = 6,
  kMmIsotropic = 7,
  kMmAnisotropic = 8,
  kArcCounterClockwise = 1,
  kArcClockwise = 2,
  // Clip region combinations (RGN_*).
  kRgnAnd = 1,
  kRgnOr = 2,
  kRgnXor = 3,
  kRgnDiff = 4,
  kRgnCopy = 5,
  // World transform changes (MWT_*).
  kMwtIdentity = 1,
  kMwtLeftMultiply = 2,
  kMwtRightMultiply = 3,
  kMwtSet = 4,
  // Colour tables of DIBs in records: colours, or indexes into the palette.
  kDibRgbColors = 0,
  kDibPalColors = 1,
};

// Pen styles (PS_*): style, end cap, join and type fields.
enum : int {
  kPsSolid = 0,
  kPsDash = 1,
  kPsDot = 2,
  kPsDashDot = 3,
  kPsDashDotDot = 4,
  kPsNull = 5,
  kPsInsideFrame = 6,
  kPsAlternate = 8,
  kPsStyleMask = 0xF,
  kPsEndCapSquare = 0x100,
  kPsEndCapFlat = 0x200,
  kPsEndCapMask = 0xF00,
  kPsJoinBevel = 0x1000,
  kPsJoinMiter = 0x2000,
  kPsJoinMask = 0xF000,
  kPsGeometric = 0x10000,
  kPsTypeMask = 0xF0000,
};

// Brush styles (BS_*) and hatches (HS_*).
enum : int {
  kBsSolid = 0,
  kBsNull = 1,
  kBsHatched = 2,
  kBsPattern = 3,
  kBsDibPattern = 5,
  kHsHorizontal = 0,
  kHsVertical = 1,
  kHsFDiagonal = 2,
  kHsBDiagonal = 3,
  kHsCross = 4,
  kHsDiagCross = 5,
};

// Text alignment (TA_*) and text-out options (ETO_*).
enum : std::uint32_t {
  kTaUpdateCp = 1,
  kTaRight = 2,
  kTaCenter = 6,
  kTaHorizontalMask = 6,
  kTaBottom = 8,
  kTaBaseline = 24,
  kTaVerticalMask = 24,
  kEtoOpaque = 2,
  kEtoClipped = 4,
  kEtoGlyphIndex = 0x10,
  kEtoPdy = 0x2000,
  kEtoNoRect = 0x100,      // small text: no rectangle follows
  kEtoSmallChars = 0x200,  // small text: 8-bit characters
};

// Raster operations and blending.
enum : std::uint32_t {
  kSrcCopy = 0x00CC0020,
  kAcSrcAlpha = 1,  // alpha blending uses the source's own alpha
};

struct Palette {
  std::vector<QRgb> entries;
};

struct Pen {
  int style = 0;     // PS_* including type, cap and join bits
  double width = 0;  // logical units; 0 or 1 is a one-pixel pen
  QRgb color = 0xFF000000;
  bool geometric = false;
  bool Null() const { return (style & kPsStyleMask) == kPsNull; }
};

struct Brush {
  int style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN, BS_DIBPATTERN...
  QRgb color = 0xFFFFFFFF;
  int hatch = 0;
  QImage pattern;  // pattern brushes: colour pattern, or Format_Mono for monochrome
  bool Null() const { return style == kBsNull; }
};

struct Font {
  int height = 0;
  int width = 0;
  int escapement = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 1;
  QString face;
};

// What a playback stopped by: used by tests and the loader's diagnostics.
struct DcState {
  Pen pen;
  Brush brush;
  Font font;
  std::shared_ptr<const Palette> palette;
  QRgb textColor = 0xFF000000;
  QRgb bkColor = 0xFFFFFFFF;
  int bkMode = kBkOpaque;
  int fillMode = kAlternate;
  int rop2 = kR2CopyPen;
  int stretchMode = 1;
  std::uint32_t textAlign = 0;
  int textCharExtra = 0;
  int mapMode = kMmText;
  int arcDirection = kArcCounterClockwise;
  QPointF winOrg{0, 0};
  QPointF winExt{1, 1};
  QPointF vpOrg{0, 0};
  QPointF vpExt{1, 1};
  QTransform world;
  QPointF curPos{0, 0};
  QPointF brushOrg{0, 0};
  std::optional<QRegion> clip;  // in target pixels; none means unclipped
};

// A rectangle in logical units as a metafile gives it (edges, not size).
struct LRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

enum class ArcKind { Arc, ArcTo, Chord, Pie };

// The outlines built from a bounding box.
enum class BoxShape { Rectangle, Ellipse, RoundRect };

// Options of a bit-block transfer beyond its raster operation.
enum class BlitMode { Rop, Transparent, AlphaBlend };

class Device {
 public:
  // Draws into the target's image; nothing is painted outside its bounds.
  explicit Device(const Target& target);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Reference-device pixels to target pixels (the playback mapping).
  void SetPlayback(const QTransform& t) { playback_ = t; }
  // Fixed map modes convert millimetres to reference-device pixels with this.
  void SetDevicePixelsPerMm(double x, double y) {
    pxPerMmX_ = x;
    pxPerMmY_ = y;
  }
  // WMF: the window maps to this viewport whatever the file says about viewports.
  void LockViewport(const QPointF& org, const QPointF& ext);

  DcState& State() { return state_; }
  const DcState& State() const { return state_; }

  // Logical to target pixels.
  QTransform Total() const;
  QPointF Map(const QPointF& p) const { return Total().map(p); }

  void SaveDc();
  void RestoreDc(int relative);

  void SetMapMode(int mode);
  void SetWindowOrg(const QPointF& p) { state_.winOrg = p; }
  void SetWindowExt(const QPointF& e);
  void SetViewportOrg(const QPointF& p);
  void SetViewportExt(const QPointF& e);
  void ScaleWindowExt(double xn, double xd, double yn, double yd);
  void ScaleViewportExt(double xn, double xd, double yn, double yd);
  void SetWorldTransform(const QTransform& t);
  // GDI's MWT_* modes: 1 identity, 2 left multiply, 3 right multiply, 4 set.
  void ModifyWorldTransform(const QTransform& t, int mode);

  // Colour of a COLORREF (palette indexes go through the selected palette).
  QRgb Color(std::uint32_t colorref) const;

  // Clipping.
  void IntersectClipRect(const LRect& r);
  void ExcludeClipRect(const LRect& r);
  void OffsetClip(const QPointF& logicalOffset);
  // Region in reference-device pixels; mode is RGN_AND 1, OR 2, XOR 3, DIFF 4, COPY 5.
  void SelectClipRegion(const std::optional<QRegion>& deviceRegion, int mode);
  void SelectClipRegionLogical(const std::optional<QRegion>& logicalRegion, int mode);
  void SelectClipPath(int mode);

  // Lines and shapes.
  void MoveTo(const QPointF& p);
  void LineTo(const QPointF& p);
  void Polyline(const std::vector<QPointF>& pts);
  void PolylineTo(const std::vector<QPointF>& pts);
  void PolyBezier(const std::vector<QPointF>& pts);
  void PolyBezierTo(const std::vector<QPointF>& pts);
  void PolyDraw(const std::vector<QPointF>& pts, const std::vector<std::uint8_t>& types);
  void Polygon(const std::vector<QPointF>& pts);
  void PolyPolygon(const std::vector<std::vector<QPointF>>& polys);
  void PolyPolyline(const std::vector<std::vector<QPointF>>& polys);
  void Rectangle(const LRect& r);
  void RoundRect(const LRect& r, double cornerW, double cornerH);
  void Ellipse(const LRect& r);
  void ArcShape(const LRect& r, const QPointF& start, const QPointF& end, ArcKind kind);
  void AngleArc(const QPointF& centre, double radius, double startDeg, double sweepDeg);
  void SetPixel(const QPointF& p, QRgb color);

  // Regions given in logical units (WMF) or reference-device pixels (EMF).
  void FillRegion(const QRegion& r, const Brush& b, bool deviceUnits);
  void FrameRegion(const QRegion& r, const Brush& b, double w, double h, bool deviceUnits);
  void InvertRegion(const QRegion& r, bool deviceUnits);

  // Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void FlattenPath() {}

  // Text at a logical reference point. `dx` are logical advances, one per
  // UTF-16 unit (empty: the font's own advances).
  void TextOut(const QPointF& p, const QString& text, std::uint32_t options, const LRect* rect,
               const std::vector<double>& dx);

  // Gradients: a rectangle shaded left to right (or top to bottom) from c0 to
  // c1, and a triangle shaded between its corners' colours.
  void GradientRect(const LRect& r, QRgb c0, QRgb c1, bool vertical);
  void GradientTriangle(const QPointF (&p)[3], const QRgb (&c)[3]);

  // EMF+ drawing, whose shapes, images and text come in target pixels (the
  // caller maps them through its own transforms and the playback).
  const QTransform& Playback() const { return playback_; }
  QRect Universe() const { return universe_; }
  void FillTargetPath(const QPainterPath& path, const QBrush& brush);
  void StrokeTargetPath(const QPainterPath& path, const QPen& pen);
  // The image's `src` drawn into `dest`, given in the coordinates `toTarget` maps.
  void DrawTargetImage(const QTransform& toTarget, const QRectF& dest, const QImage& image, const QRectF& src);
  // Text with its baseline starting at `at`, in the coordinates `toTarget` maps.
  void DrawTargetText(const QTransform& toTarget, const QPointF& at, const QFont& font, QRgb color,
                      const QString& text);
  // Clip region in target pixels, combined by an RGN_* mode; none is unclipped.
  void CombineTargetClip(const QRegion& r, int mode) { CombineClip(r, mode); }
  const std::optional<QRegion>& Clip() const { return state_.clip; }
  void SetClip(const std::optional<QRegion>& r) { state_.clip = r; }

  // Bit-block transfer into the logical rectangle (x, y, w, h). `src` may be
  // null for pattern and colour-fill operations. `srcRect` is in the source's
  // top-down pixel coordinates and may be negative in size (mirroring).
  void Blit(const QRectF& dest, const QImage* src, const QRectF& srcRect, std::uint32_t rop,
            BlitMode mode = BlitMode::Rop, std::uint32_t extra = 0);

 private:
  QPainter& P();
  void EndPainter();
  void ApplyClip(QPainter& p);
  QRegion EffectiveClip() const;
  bool ApplyRop2(QPainter& p);
  QBrush MakeBrush(const Brush& b) const;
  QPen MakePen(double* deviceWidth) const;
  double ScaleOf() const;
  bool SaneDevice(const QPainterPath& path) const;
  QTransform RegionTransform(bool deviceUnits) const;
  std::optional<QRegion> MapRegion(const QRegion& r, const QTransform& t) const;
  QPainterPath BoxPath(const LRect& r, BoxShape shape, double cw, double ch) const;
  QPainterPath ArcPath(const LRect& r, const QPointF& start, const QPointF& end, ArcKind kind) const;
  void DrawShape(const QPainterPath& devicePath, bool fill, bool stroke);
  // Into the open path while one is being recorded, drawn otherwise.
  void AddOrDraw(const QPainterPath& devicePath, bool fill);
  void CombineClip(const QRegion& r, int mode);
  QPointF Snap(const QPointF& p) const;
  std::vector<QPointF> MapPoints(const std::vector<QPointF>& pts) const;
  // Device path of the figures with two points or more.
  QPainterPath PolyPath(const std::vector<std::vector<QPointF>>& polys, bool closed) const;
  QRgb PatternAt(const QImage* tex, QRgb solid, int x, int y) const;
  QImage BrushTexture(const Brush& b) const;

  // Spends drawing work (target pixels touched); false once a file has spent
  // far more than any sound picture needs, which ends its drawing.
  bool Charge(const QRectF& deviceBox);
  // A shape's work: its box when filled, about its length times the pen's
  // width when only stroked.
  bool Charge(const QPainterPath& devicePath, bool fill);

  QImage& target_;
  QRect universe_;  // the whole area drawn on, of which bounds_ may be a band
  QRect bounds_;
  QPoint anchor_;
  WorkBudget& budget_;
  std::unique_ptr<QPainter> painter_;
  DcState state_;
  std::vector<DcState> saved_;
  QTransform playback_;
  double pxPerMmX_ = 96.0 / 25.4;
  double pxPerMmY_ = 96.0 / 25.4;
  bool viewportLocked_ = false;
  QPainterPath path_;
  bool inPath_ = false;
  QPointF pathStart_;
};

// An entry of a metafile's object table.
struct GdiObject {
  enum class Type { None, Pen, Brush, Font, Palette, Region };
  Type type = Type::None;
  Pen pen;
  Brush brush;
  Font font;
  std::shared_ptr<const Palette> palette;
  QRegion region;
};

// Makes the object the context's current pen, brush, font or palette.
void SelectInto(Device& dc, const GdiObject& obj);

// 8-bit text in the code page of a font's character set.
QString DecodeCharsetText(const char* text, std::size_t size, int charset);

}  // namespace sg::mf
