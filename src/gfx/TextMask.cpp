/*
 * TextBlock measures its lines once with QFontMetrics when it is built. Render then paints them
 * with QPainter into a transparent ARGB image the size of the mask and folds that image's alpha
 * into the mask's coverage bytes. Lines are centred on the widest and stacked one line height
 * apart, and the painter is turned about the pose centre before any line is drawn.
 * PixelSizeForLineHeight inverts the height metric by binary search.
 */
#include "gfx/TextMask.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>

#include "gfx/Text.h"

namespace sg {

namespace {

QFont SizedFont(const TFont& font, int pixelSize) {
  QFont q = ToQFont(font);
  if (pixelSize > 0) q.setPixelSize(pixelSize);
  return q;
}

}  // namespace

CoverageMask::CoverageMask(int w, int h)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      cover(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

TextBlock::TextBlock(const TFont& font, std::vector<std::string> lines, int pixelSize)
    : font_(font), pixelSize_(pixelSize), lines_(std::move(lines)) {
  // An empty list becomes one empty line, so Height is at least one line height and lineWidths_ is
  // never empty.
  if (lines_.empty()) lines_.emplace_back();
  const QFontMetrics fm(SizedFont(font_, pixelSize_));
  lineHeight_ = fm.height();
  ascent_ = fm.ascent();
  for (const std::string& line : lines_) {
    lineWidths_.push_back(fm.horizontalAdvance(QString::fromUtf8(line)));
    width_ = std::max(width_, lineWidths_.back());
  }
}

bool TextBlock::Blank() const {
  return std::all_of(lines_.begin(), lines_.end(), [](const std::string& line) { return line.empty(); });
}

void TextBlock::Render(CoverageMask& mask, const TextPose& pose, int grow) const {
  if (mask.width <= 0 || mask.height <= 0 || Blank()) return;
  QFont font = SizedFont(font_, pixelSize_);
  // Coverage must not depend on which colour channel a subpixel lies under.
  font.setStyleStrategy(QFont::NoSubpixelAntialias);

  QImage img(mask.width, mask.height, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const bool turned = pose.angle != 0;
    if (turned) {
      p.translate(pose.cx, pose.cy);
      p.rotate(-pose.angle);  // Qt turns clockwise on a y-down surface
      p.translate(-pose.cx, -pose.cy);
    }
    QPainterPath outline;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].empty()) continue;
      const QString text = QString::fromUtf8(lines_[i]);
      const int dx = (width_ - lineWidths_[i]) / 2;
      const int baseline = static_cast<int>(i) * lineHeight_ + ascent_;
      // With grow, glyph outlines are gathered into one path, which is filled and stroked in a
      // single draw after the loop.
      if (grow > 0) {
        outline.addText(QPointF(pose.x + dx, pose.y + baseline), font, text);
      } else if (!turned && pose.x == static_cast<int>(pose.x) && pose.y == static_cast<int>(pose.y)) {
        // Whole-pixel placement: the glyphs fall where TextOut puts them.
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPoint(static_cast<int>(pose.x) + dx, static_cast<int>(pose.y) + baseline), text);
      } else {
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPointF(pose.x + dx, pose.y + baseline), text);
      }
    }
    if (grow > 0) {
      // A pen 2 x grow wide straddles the outline, so it reaches grow pixels beyond it; round caps
      // and joins keep sharp corners from spiking outward.
      p.setPen(QPen(Qt::white, 2.0 * grow, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::white);
      p.drawPath(outline);
    }
  }
  for (int y = 0; y < mask.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    std::uint8_t* out = mask.cover.data() + static_cast<std::size_t>(y) * mask.width;
    for (int x = 0; x < mask.width; ++x) {
      const unsigned a = static_cast<unsigned>(qAlpha(row[x]));
      if (a == 0) continue;
      const unsigned m = out[x];
      // Combines as a union, m + a(255 - m)/255 rounded. For example, 128 over 128 gives 128 + 64
      // = 192, so coverage never passes 255.
      out[x] = static_cast<std::uint8_t>(m + (a * (255 - m) + 127) / 255);
    }
  }
}

int PixelSizeForLineHeight(const TFont& font, int lineHeight) {
  const auto heightAt = [&font](int px) { return QFontMetrics(SizedFont(font, px)).height(); };
  // Line height grows with the pixel size, though not in exact proportion:
  // search for the largest size that fits. A line is never less than half
  // its pixel size tall, which bounds the search.
  int lo = 1;
  // The upper end is twice the line height, from the rule that a line is at least half its pixel
  // size; a lineHeight below 2 still searches up to 4.
  int hi = std::max(2, lineHeight) * 2;
  while (lo < hi) {
    // mid rounds up, so when hi = lo + 1 the step lo = mid still moves and the loop ends.
    const int mid = lo + (hi - lo + 1) / 2;
    if (heightAt(mid) <= lineHeight)
      lo = mid;
    else
      hi = mid - 1;
  }
  // If even size 1 is taller than lineHeight, 1 is still returned, because lo starts there and is
  // never tested.
  return lo;
}

}  // namespace sg
