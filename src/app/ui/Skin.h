#pragma once
// The window's look: a style sheet ("skin") and pictures drawn in code.
#include <QImage>
#include <QString>

namespace sg {

QString SkinStyleSheet();

// Banner background for Panel2 (stretched over it), the logo shown centred on
// it, the about window's 196 x 74 logo and the program's icon.
QImage BannerPicture(int width, int height);
QImage LogoPicture();
QImage AboutLogoPicture();
QImage ProgramIconPicture(int size);

}  // namespace sg
