/*
 * Implements the small widget set used by the window. TRadioGroup wraps nine radio buttons in an
 * exclusive QButtonGroup and keeps its own index, using setting_ to stop its own button changes
 * from raising a second Click. TImage keeps a TPicture and two cached conversions: shown_, the
 * whole picture made on demand, and display_, only the part currently painted, keyed by
 * displayArea_. PictureChanged and SetStretch clear these caches. TListBox raises Click for user
 * selection only and accepts drops carrying local files while SetAcceptsDrops is on, passing the
 * paths through Dropped.
 */
#include "app/ui/Controls.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <algorithm>

#include "gfx/Bitmap.h"
#include "gfx/QtBridge.h"

namespace sg {

TPanel::TPanel(const char* name, QWidget* parent) : QFrame(parent) {
  setObjectName(QString::fromLatin1(name));
  setFrameShape(QFrame::StyledPanel);
}

void TPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (caption_.isEmpty()) return;
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

TSpeedButton::TSpeedButton(const char* name, const QString& caption, QWidget* parent) : QToolButton(parent) {
  setObjectName(QString::fromLatin1(name));
  setText(caption);
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setCursor(Qt::PointingHandCursor);
}

TRadioGroup::TRadioGroup(const char* name, const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  setObjectName(QString::fromLatin1(name));
  setProperty("radioGroup", true);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setSpacing(2);
  for (int i = 0; i < 9; ++i) {
    auto* cell = new QRadioButton(this);
    cell->setObjectName(QStringLiteral("%1_%2").arg(objectName()).arg(i));
    cells_[i] = cell;
    group_->addButton(cell, i);
    // Cells fill column by column: index 4 lands at row 1, column 1 (the centre), and index 2 at
    // row 2, column 0.
    grid->addWidget(cell, i % 3, i / 3, Qt::AlignCenter);
  }
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // Skips the off-toggle of the previously checked cell, toggles made inside SetItemIndex, and a
    // toggle back to the current index, so one user pick raises exactly one Click.
    if (!on || setting_ || id == index_) return;
    index_ = id;
    emit Click();
  });
}

void TRadioGroup::SetItemIndex(int index) {
  // Out-of-range values are pinned: 12 becomes 8 and -5 becomes -1.
  index = std::clamp(index, -1, 8);
  if (index == index_) return;
  setting_ = true;
  if (index < 0) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // cells are cleared and restored afterwards.
    group_->setExclusive(false);
    for (auto* cell : cells_) cell->setChecked(false);
    group_->setExclusive(true);
  } else {
    cells_[index]->setChecked(true);
  }
  setting_ = false;
  index_ = index;
  // Programmatic changes raise Click here, once, after index_ already holds the new value.
  emit Click();
}

TImage::TImage(const char* name, QWidget* parent) : QWidget(parent) { setObjectName(QString::fromLatin1(name)); }

void TImage::PictureChanged() {
  // Drops both cached conversions; the next paint or Shown call rebuilds them from the new
  // picture.
  shown_ = QImage();
  shownMade_ = false;
  display_ = QImage();
  displayArea_ = QRect();
  update();
}

const QImage& TImage::Shown() const {
  // shown_ is built at most once per picture; both members are mutable so this const getter can
  // cache. An empty or absent graphic leaves a null image.
  if (!shownMade_) {
    shownMade_ = true;
    shown_ = QImage();
    if (const TGraphic* g = picture_.Graphic(); g && !g->Empty()) {
      // A graphic with a bitmap from PixelsAsShown is converted directly; any other graphic is
      // first assigned to a temporary TBitmap.
      if (const TBitmap* bmp = g->PixelsAsShown()) {
        shown_ = ToQImage(*bmp);
      } else {
        TBitmap converted;
        g->AssignTo(converted);
        shown_ = ToQImage(converted);
      }
    }
  }
  return shown_;
}

void TImage::SetPicture(const TPicture& picture) {
  picture_.Assign(picture);
  PictureChanged();
}

void TImage::TakePicture(TPicture& picture) {
  picture_.SetGraphic(picture.TakeGraphic());
  PictureChanged();
}

void TImage::Clear() {
  // The cast selects the graphic-pointer overload of Assign; null empties the picture.
  picture_.Assign(static_cast<const TGraphic*>(nullptr));
  PictureChanged();
}

void TImage::SetStretch(bool on) {
  if (stretch_ == on) return;
  stretch_ = on;
  // Only display_ depends on the stretch mode, so shown_ stays valid.
  display_ = QImage();
  displayArea_ = QRect();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  const TGraphic* g = picture_.Graphic();
  if (!g || g->Empty()) return;
  QPainter p(this);
  const TBitmap* bmp = g->PixelsAsShown();
  const QSize size(g->Width(), g->Height());
  if (stretch_) {
    // A bitmap at least as large as the box in both directions is shrunk once per box size and
    // cached. A smaller picture, or one with no bitmap, is scaled from Shown() with smoothing on
    // every paint.
    if (bmp && size.width() >= width() && size.height() >= height()) {
      if (displayArea_ != rect()) {
        display_ = ShrunkToQImage(*bmp, width(), height());
        displayArea_ = rect();
      }
      p.drawImage(0, 0, display_);
      return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), Shown());
    return;
  }
  // Offsets go negative when the picture is larger than the box: 800 px wide in a 600 px box gives
  // x = -100.
  const QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
  if (!bmp) {
    p.drawImage(at, Shown());
    return;
  }
  // Only the visible part is converted. With at.x = -100, visible spans x 0..599, and
  // translated(-at) picks source columns 100..699.
  const QRect visible = QRect(at, size).intersected(rect());
  if (visible.isEmpty()) return;
  // A resize or a scroll of the visible area changes the rectangle and rebuilds display_; an
  // unchanged area reuses it.
  if (displayArea_ != visible) {
    display_ = ToQImage(*bmp, visible.translated(-at));
    displayArea_ = visible;
  }
  p.drawImage(visible.topLeft(), display_);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the box does not count, so dragging off the box cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Click();
  QWidget::mouseReleaseEvent(event);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit DblClick();
  QWidget::mouseDoubleClickEvent(event);
}

TListBox::TListBox(const char* name, QWidget* parent) : QListWidget(parent) {
  setObjectName(QString::fromLatin1(name));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  // itemClicked comes from the mouse only, so setCurrentRow by program raises no Click.
  connect(this, &QListWidget::itemClicked, this, [this] { emit Click(); });
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  // Click fires only when the key actually moved the current row to an entry; keys that leave it
  // in place, or clear it to -1, stay silent.
  if (currentRow() != before && currentRow() >= 0) emit Click();
}

namespace {
QStringList LocalPaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    // URLs that are not local files are dropped; a drag carrying only such URLs is refused.
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

// A drag is taken while it carries local files and the list accepts drops.
void OfferDrop(bool acceptsDrops, QDragMoveEvent* event) {
  if (acceptsDrops && !LocalPaths(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}
}  // namespace

void TListBox::dragEnterEvent(QDragEnterEvent* event) { OfferDrop(acceptsDrops_, event); }

void TListBox::dragMoveEvent(QDragMoveEvent* event) { OfferDrop(acceptsDrops_, event); }

void TListBox::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalPaths(event->mimeData());
  // Both conditions are checked again at drop time, because drops may have been turned off while
  // the drag was in progress.
  if (!acceptsDrops_ || paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit Dropped(paths);
}

}  // namespace sg
