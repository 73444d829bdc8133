#pragma once
// The window's look: a style sheet ("skin") and pictures drawn in code.
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

namespace sg {

QString SkinStyleSheet();

// The window's face, "宋体" at 13 pixels. The installed faces of its style
// follow it by name: where no face is called "宋体", Qt would otherwise pick a
// different stand-in for Latin text, digits and Chinese, and controls would
// mix a typewriter face with a sans one.
QFont WindowFont();
// The about window's title face, the calligraphic "隶书", at `pixels`.
QFont TitleFont(int pixels);

// Banner background for Panel2 (stretched over it), the logo shown centred on
// it, the about window's 196 x 74 logo and the program's icon.
QImage BannerPicture(int width, int height);
QImage LogoPicture();
QImage AboutLogoPicture();
// The program's icon at every exported size.
QIcon ProgramIcon();

}  // namespace sg
