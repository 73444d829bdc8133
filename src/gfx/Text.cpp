/*
 * Adds fallback faces to Qt's process-wide font substitution table and converts the engine's TFont
 * to a QFont. Substitutions only take effect for fonts Qt resolves after InstallFontSubstitutions
 * has run.
 */
#include "gfx/Text.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace sg {

void InstallFontSubstitutions() {
  // Settings files carry Windows face names; map them to installed faces of
  // the same style so measuring and drawing pick one real font.
  const QStringList song{"AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Micro Hei", "Noto Serif CJK SC"};
  const QStringList hei{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "AR PL UMing CN"};
  // Each name gets the whole list, which Qt tries in order until it finds an installed face.
  for (const char* name : {"宋体", "新宋体", "SimSun", "NSimSun", "仿宋", "FangSong", "楷体", "KaiTi"})
    QFont::insertSubstitutions(QString::fromUtf8(name), song);
  for (const char* name : {"黑体", "SimHei", "微软雅黑", "Microsoft YaHei", "MS Shell Dlg", "MS Shell Dlg 2"})
    QFont::insertSubstitutions(QString::fromUtf8(name), hei);
  QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans", "WenQuanYi Micro Hei"});
  QFont::insertSubstitutions("Tahoma", {"DejaVu Sans", "WenQuanYi Micro Hei"});
  QFont::insertSubstitutions("Times New Roman", {"Liberation Serif", "DejaVu Serif", "AR PL UMing CN"});
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
}

QFont ToQFont(const TFont& f) {
  QFont q(QString::fromUtf8(f.Name));
  // Clamped to 1, since a zero or negative pixel height is not a usable QFont size.
  q.setPixelSize(std::max(1, f.PixelHeight()));
  q.setBold((f.Style & fsBold) != 0);
  q.setItalic((f.Style & fsItalic) != 0);
  q.setUnderline((f.Style & fsUnderline) != 0);
  q.setStrikeOut((f.Style & fsStrikeOut) != 0);
  // Kerning is off, so a character's advance never depends on its neighbour.
  q.setKerning(false);
  return q;
}

}  // namespace sg
