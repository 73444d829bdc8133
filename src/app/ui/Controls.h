#pragma once
// The few controls the window needs beyond Qt's own: panels with a caption,
// flat buttons with a tag, radio groups of captionless cells, picture boxes
// that show a TPicture, and a list box that reports clicks and dropped files.
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QListWidget>
#include <QToolButton>
#include <array>

#include "gfx/Picture.h"

class QButtonGroup;
class QRadioButton;

namespace sg {

// A panel whose caption shows centred behind its children.
class TPanel : public QFrame {
 public:
  explicit TPanel(const char* name, QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

// A flat tool button; Tag holds one integer of the window's own.
class TSpeedButton : public QToolButton {
 public:
  TSpeedButton(const char* name, const QString& caption, QWidget* parent = nullptr);
  int Tag = 0;
};

// Nine captionless cells laid out column by column: index 3 x column + row,
// -1 for none. Click fires whenever the index changes, by the user or by
// SetItemIndex.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const char* name, const QString& caption, QWidget* parent = nullptr);
  int ItemIndex() const { return index_; }
  void SetItemIndex(int index);  // clamped into -1..8
  QRadioButton* Cell(int index) const { return cells_[index]; }

 signals:
  void Click();

 private:
  std::array<QRadioButton*, 9> cells_{};
  QButtonGroup* group_ = nullptr;
  int index_ = -1;
  bool setting_ = false;
};

// A picture box: holds a picture and shows it centred at its own size, or
// stretched over the whole box.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(const char* name, QWidget* parent = nullptr);
  TPicture& Picture() { return picture_; }
  const TPicture& Picture() const { return picture_; }
  // Call after changing the picture, so the box shows the new one.
  void PictureChanged();
  void SetPicture(const TPicture& picture);
  // Takes `picture`'s graphic over without a copy, leaving `picture` empty.
  void TakePicture(TPicture& picture);
  void Clear();
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  // The whole picture as the box shows it at its own size, for the tests and
  // the screenshot; made when first asked for.
  const QImage& Shown() const;

 signals:
  void Click();
  void DblClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TPicture picture_;
  // Painting converts only what the box shows: a photograph shrunk to the
  // box, or the part of it that fits; the whole picture only when asked.
  mutable QImage shown_;
  mutable bool shownMade_ = false;
  QImage display_;
  QRect displayArea_;  // box area display_ was made for; empty: none
  bool stretch_ = false;
};

// A list of paths. Click fires when the user picks an entry with the mouse or
// moves the selection with the keyboard (never for a change by program);
// dropped files and folders arrive through Dropped.
class TListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TListBox(const char* name, QWidget* parent = nullptr);
  void SetAcceptsDrops(bool on) { acceptsDrops_ = on; }

 signals:
  void Click();
  void Dropped(const QStringList& paths);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool acceptsDrops_ = false;
};

}  // namespace sg
