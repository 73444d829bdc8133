// The window's layout: the controls in their places, named as the option
// table and the handlers know them.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/Batch.h"
#include "app/KeepJpegCoding.h"
#include "app/Settings.h"
#include "app/SourceList.h"
#include "app/ui/AboutWindow.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Skin.h"
#include "app/ui/WindowOptions.h"
#include "app/ui/WorkArea.h"
#include "codec/Loaders.h"
#include "compose/BuiltinPictures.h"
#include "compose/Compositor.h"
#include "frames/Utilities.h"
#include "gfx/Exception.h"
#include "gfx/Text.h"

namespace sg {
namespace {

// Both position grids are as wide as the watermark picture above the first.
constexpr int kPositionGridWidth = 118;

// Captions here are UTF-8 Chinese text, so they go through fromUtf8; object names elsewhere use
// fromLatin1 because they are plain ASCII names that RegisterControls looks up.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(Q(text), parent); }

// The object name is what RegisterControls' findChild matches against the option table, so it must
// equal the table's name exactly.
QSpinBox* SpinEdit(const char* name, int min, int max, int value, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  // The range is set before the value because QSpinBox clamps setValue to the current range. With
  // the default maximum of 99, e_width's 500 would become 99 if the value came first.
  spin->setRange(min, max);
  spin->setValue(value);
  // Held arrow keys or buttons step faster, which matters for ranges as wide as 1 to 100000.
  spin->setAccelerated(true);
  return spin;
}

QCheckBox* CheckBox(const char* name, const char* caption, QWidget* parent) {
  auto* box = new QCheckBox(Q(caption), parent);
  // As with SpinEdit, the object name is the option table's name for this check box.
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QGroupBox* Group(const char* name, const char* caption, QWidget* parent) {
  auto* group = new QGroupBox(Q(caption), parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

QWidget* Tab(const char* name, QWidget* parent) {
  // The page starts as a child of the tab widget; addTab then places it in the widget's page
  // stack.
  auto* page = new QWidget(parent);
  page->setObjectName(QString::fromLatin1(name));
  return page;
}

// A row of widgets and captions, left-aligned.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, int spacing = 4) {
  // The row has no parent, so the caller must add it to another layout, which then owns it. The
  // trailing stretch keeps the widgets at the left, and the zero margins keep nested rows flush
  // with the grid or column around them.
  auto* row = new QHBoxLayout;
  row->setSpacing(spacing);
  row->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) row->addWidget(w);
  row->addStretch();
  return row;
}

// A column laid on `owner`.
QVBoxLayout* Column(QWidget* owner, const QMargins& margins, int spacing) {
  // This layout is installed as owner's layout, and a widget takes only one, so each owner gets
  // one Column call.
  auto* column = new QVBoxLayout(owner);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return column;
}

// The switch and coordinates that override a watermark's position group; `which` is the page's
// name part ("image" names them ckb_image_xy, e_image_x and e_image_y).
QVBoxLayout* CustomXy(const std::string& which, QWidget* page, QCheckBox*& custom, QSpinBox*& x, QSpinBox*& y) {
  // The names built here must match the option table's, or RegisterControls throws. For example,
  // which "word" gives ckb_word_xy, e_word_x and e_word_y.
  custom = CheckBox(("ckb_" + which + "_xy").c_str(), "自定义坐标", page);
  x = SpinEdit(("e_" + which + "_x").c_str(), 0, 3000, 0, page);
  y = SpinEdit(("e_" + which + "_y").c_str(), 0, 3000, 0, page);
  // Like Row, this column has no parent and is owned by the grid the caller adds it to.
  auto* xy = new QVBoxLayout;
  xy->setSpacing(3);
  xy->addWidget(custom);
  xy->addLayout(Row({Caption("横向", page), x}));
  xy->addLayout(Row({Caption("纵向", page), y}));
  return xy;
}

}  // namespace

void Tf_main::BuildLayout() {
  // Order matters here: each Build step creates the widget that the next line adds, so adding
  // Panel2 or Panel1 before its builder ran would add a null pointer.
  auto* root = Column(this, {0, 0, 0, 0}, 0);
  BuildBanner();
  root->addWidget(Panel2);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(6, 2, 6, 6);
  body->setSpacing(4);
  // Panel3 must exist before the three steps are built, because their groups take it as parent.
  Panel3 = new QWidget(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  // The fixed height lets the lower row take all extra vertical space, because body gives it the
  // only stretch.
  Panel3->setFixedHeight(298);
  auto* middle = new QHBoxLayout(Panel3);
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(6);
  // Only the file list stretches sideways; the second and third steps have fixed widths of 246 and
  // 239.
  middle->addWidget(BuildStep1(), 1);
  middle->addWidget(BuildStep2());
  middle->addWidget(BuildStep3());
  body->addWidget(Panel3);
  auto* lower = new QHBoxLayout;
  lower->setSpacing(6);
  // The result list takes spare width, while the preview keeps its fixed 486.
  lower->addWidget(BuildResults(), 1);
  lower->addWidget(BuildPreview());
  body->addLayout(lower, 1);
  root->addLayout(body, 1);
  BuildStatusBar();
  root->addWidget(Panel1);
}

void Tf_main::BuildBanner() {
  Panel2 = new TPanel("Panel2", this);
  // Panel2 has no layout, so its children below are placed by absolute geometry.
  Panel2->setFixedHeight(65);
  Image1 = new QLabel(Panel2);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setScaledContents(true);
  // The banner picture is drawn at 928 by 65, and scaledContents stretches it to whatever size the
  // label gets.
  Image1->setPixmap(QPixmap::fromImage(BannerPicture(928, 65)));
  Image2 = new QLabel(Panel2);
  Image2->setObjectName(QStringLiteral("Image2"));
  const QImage logo = LogoPicture();
  Image2->setPixmap(QPixmap::fromImage(logo));
  // With no layout to size it, the logo label is given exactly the logo's size.
  Image2->resize(logo.size());
  SpeedButton2 = new TSpeedButton("SpeedButton2", Q("关于"), Panel2);
  SpeedButton1 = new TSpeedButton("SpeedButton1", Q("退出"), Panel2);
  // Wide enough for their bold captions once the skin applies (see the resize handling).
  SpeedButton2->setGeometry(kAboutLeft, 20, 52, 26);
  SpeedButton1->setGeometry(kExitLeft, 20, 52, 26);
  // Panel2's events pass through Tf_main::eventFilter first, since no layout manages its
  // absolutely placed children.
  Panel2->installEventFilter(this);
}

QWidget* Tf_main::BuildStep1() {
  auto* group = Group("GroupBox1", "第1步", Panel3);
  GroupBox1 = group;
  auto* layout = Column(group, {6, 6, 6, 6}, 4);
  Panel4 = new TPanel("Panel4", group);
  SpeedButton5 = new TSpeedButton("SpeedButton5", Q("选择文件"), Panel4);
  SpeedButton6 = new TSpeedButton("SpeedButton6", Q("选择文件夹"), Panel4);
  SpeedButton7 = new TSpeedButton("SpeedButton7", Q("删除选择"), Panel4);
  SpeedButton8 = new TSpeedButton("SpeedButton8", Q("清空列表"), Panel4);
  // The tool buttons sit closer together, 2 px apart instead of Row's default of 4.
  auto* tools = Row({SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8}, 2);
  tools->setContentsMargins(2, 2, 2, 2);
  Panel4->setLayout(tools);
  // On a screen narrower than the design the tool row gives way first.
  Panel4->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(Panel4);
  ListBox1 = new TListBox("ListBox1", group);
  // This lets the file list accept files and folders dropped onto it.
  ListBox1->SetAcceptsDrops(true);
  ListBox1->setToolTip(Q("可将图片文件或文件夹拖放到这里"));
  // The stretch factor of 1 gives the list all height left under the tool row.
  layout->addWidget(ListBox1, 1);
  return group;
}

QWidget* Tf_main::BuildStep2() {
  auto* group = Group("GroupBox2", "第2步", Panel3);
  GroupBox2 = group;
  group->setFixedWidth(246);
  auto* layout = Column(group, {6, 4, 6, 6}, 3);
  SpeedButton9 = new TSpeedButton("SpeedButton9", Q("选择水印"), group);
  layout->addLayout(Row({SpeedButton9}));
  PageControl1 = new QTabWidget(group);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(PageControl1, 1);

  // Image watermark page.
  TabSheet1 = Tab("TabSheet1", PageControl1);
  PageControl1->addTab(TabSheet1, Q("图片水印"));
  auto* image = new QGridLayout(TabSheet1);
  image->setContentsMargins(4, 4, 4, 2);
  image->setHorizontalSpacing(6);
  image->setVerticalSpacing(3);
  Image4 = new TImage("Image4", TabSheet1);
  // The 118 equals kPositionGridWidth, so the position grid below lines up under the picture.
  Image4->setFixedSize(118, 118);
  Image4->setCursor(Qt::PointingHandCursor);
  Image4->setToolTip(Q("双击选择水印图片"));
  Image4->SetPicture(BuiltinWatermarkPicture());
  // The picture spans grid rows 0 to 2 in column 0, beside the switch and the transparency row.
  image->addWidget(Image4, 0, 0, 3, 1, Qt::AlignTop);
  ckb_image = CheckBox("ckb_image", "图片水印", TabSheet1);
  image->addWidget(ckb_image, 0, 1);
  // The transparency ranges from 0 to 100 and starts at 100; e_word below does the same.
  e_image = SpinEdit("e_image", 0, 100, 100, TabSheet1);
  image->addLayout(Row({Caption("透明", TabSheet1), e_image}), 1, 1);
  rg_image = new TRadioGroup("rg_image", Q("坐标"), TabSheet1);
  rg_image->setFixedWidth(kPositionGridWidth);
  // The image watermark starts at cell 6, the cell that SetToolTips labels 右上. The text watermark
  // starts at cell 4, labelled 正中.
  rg_image->SetItemIndex(6);
  image->addWidget(rg_image, 3, 0);
  image->addLayout(CustomXy("image", TabSheet1, ckb_image_xy, e_image_x, e_image_y), 3, 1, Qt::AlignBottom);
  // Row 4 soaks up spare height, keeping the rows above packed at the top.
  image->setRowStretch(4, 1);

  // Text watermark page.
  TabSheet2 = Tab("TabSheet2", PageControl1);
  PageControl1->addTab(TabSheet2, Q("文字水印"));
  auto* text = new QGridLayout(TabSheet2);
  text->setContentsMargins(4, 4, 4, 2);
  text->setHorizontalSpacing(6);
  text->setVerticalSpacing(3);
  ckb_word = CheckBox("ckb_word", "文字水印", TabSheet2);
  SpeedButton13 = new TSpeedButton("SpeedButton13", Q("字体"), TabSheet2);
  text->addLayout(Row({ckb_word, SpeedButton13}), 0, 0, 1, 2);
  ed_word = new QLineEdit(Q("版权所有:Orlinde"), TabSheet2);
  ed_word->setObjectName(QStringLiteral("ed_word"));
  text->addWidget(ed_word, 1, 0, 1, 2);
  e_word = SpinEdit("e_word", 0, 100, 100, TabSheet2);
  text->addLayout(Row({Caption("透明", TabSheet2), e_word}), 2, 0, 1, 2);
  ckb_ty = CheckBox("ckb_ty", "投影", TabSheet2);
  SpeedButton12 = new TSpeedButton("SpeedButton12", Q("投影颜色"), TabSheet2);
  text->addLayout(Row({ckb_ty, SpeedButton12}), 3, 0, 1, 2);
  // The same grid as the picture page's, at the same size.
  rg_word = new TRadioGroup("rg_word", Q("坐标"), TabSheet2);
  rg_word->setFixedWidth(kPositionGridWidth);
  rg_word->SetItemIndex(4);
  text->addWidget(rg_word, 4, 0);
  text->addLayout(CustomXy("word", TabSheet2, ckb_word_xy, e_word_x, e_word_y), 4, 1, Qt::AlignBottom);
  // Column 1, holding the coordinates, takes the page's spare width.
  text->setColumnStretch(1, 1);
  text->setRowStretch(5, 1);
  Edt_word = new QLineEdit(TabSheet2);
  Edt_word->setObjectName(QStringLiteral("Edt_word"));
  // The hidden edit carries Edt_wordFont as it stands at construction. RegisterControls resolves
  // the table's Edt_word_Font entry to this edit.
  Edt_word->setFont(ToQFont(Edt_wordFont));
  Edt_word->hide();
  // This is called after both watermark pages, so the "更多" page becomes PageControl1's third tab.
  BuildMorePage();
  return group;
}

// Two watermarks' worth of rows on a page as narrow as the original two.
void Tf_main::BuildMorePage() {
  TabSheet6 = Tab("TabSheet6", PageControl1);
  PageControl1->addTab(TabSheet6, Q("更多"));
  auto* rows = Column(TabSheet6, {4, 4, 4, 2}, 3);
  QWidget* page = TabSheet6;
  const auto spin = [page](const char* name, int min, int max, int value) {
    QSpinBox* box = SpinEdit(name, min, max, value, page);
    // Each box is capped at the width of "-0000" plus 26 px for the frame and arrows. That fits
    // values such as -180 or 2000 on a page as narrow as the other two.
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("-0000")) + 26);
    return box;
  };
  // Zero means the watermark keeps its own size, as the tool tip says; e_word_size has the same
  // rule.
  e_image_size = spin("e_image_size", 0, 100, 0);
  e_image_size->setToolTip(Q("图片水印宽度占输出图片宽度的百分比, 0 为原大小"));
  e_image_margin = spin("e_image_margin", 0, 2000, 0);
  e_image_margin->setToolTip(Q("图片水印与图片边缘的距离(像素)"));
  ckb_image_tile = CheckBox("ckb_image_tile", "平铺", page);
  e_image_gap = spin("e_image_gap", 0, 2000, 50);
  rows->addWidget(Caption("图片水印", page));
  rows->addLayout(Row({Caption("大小%", page), e_image_size, Caption("边距", page), e_image_margin}));
  rows->addLayout(Row({ckb_image_tile, Caption("间距", page), e_image_gap}));

  e_word_size = spin("e_word_size", 0, 100, 0);
  e_word_size->setToolTip(Q("文字行高占输出图片高度的百分比, 0 为字体原大小"));
  e_word_margin = spin("e_word_margin", 0, 2000, 0);
  e_word_margin->setToolTip(Q("文字水印与图片边缘的距离(像素)"));
  ckb_word_tile = CheckBox("ckb_word_tile", "平铺", page);
  e_word_gap = spin("e_word_gap", 0, 2000, 50);
  e_word_angle = spin("e_word_angle", -180, 180, 0);
  e_word_angle->setToolTip(Q("文字逆时针旋转的角度"));
  ckb_word_outline = CheckBox("ckb_word_outline", "描边", page);
  b_outline_color = new TSpeedButton("b_outline_color", Q("描边颜色"), page);
  // The Tag starts as clWhite. An option table entry ending in _Tag reaches this button through
  // RegisterControls's suffix rule.
  b_outline_color->Tag = clWhite;
  // The outline width has a minimum of 1; 0 is not offered.
  e_word_outline_width = spin("e_word_outline_width", 1, 20, 1);
  rows->addWidget(Caption("文字水印", page));
  rows->addLayout(Row({Caption("大小%", page), e_word_size, Caption("边距", page), e_word_margin}));
  rows->addLayout(Row({ckb_word_tile, Caption("间距", page), e_word_gap, Caption("角度", page), e_word_angle}));
  rows->addLayout(Row({ckb_word_outline, b_outline_color, Caption("宽", page), e_word_outline_width}));
  // The hint takes the room under the rows, wrapped to the page's width.
  Label_placeholders =
      Caption("文字可用: {name} {file} {ext} {width} {height} {n} {date} {time} {exif:Artist}, \\n 换行", page);
  Label_placeholders->setObjectName(QStringLiteral("Label_placeholders"));
  Label_placeholders->setToolTip(
      Q("文字中可用: {name} 文件名, {file} 带扩展名的文件名, {ext} 扩展名, {width} {height} 输出尺寸, "
        "{n} 序号, {date} {time} 拍摄日期与时间, {exif:Artist} 等 EXIF 标签, {{ }} 为花括号; \\n 换行"));
  // Word wrap lets the long hint fit the narrow page in several lines. The "\\n" in the source
  // shows a literal backslash-n.
  Label_placeholders->setWordWrap(true);
  Label_placeholders->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  rows->addSpacing(3);
  rows->addWidget(Label_placeholders);
  rows->addStretch();
}

// The third page holds what the original design had no place for: a column
// of rows, each a control with its caption, so later options add a row.
void Tf_main::BuildOutputOptions() {
  // This runs after the tool pages are added, so the options page is PageControl2's third tab.
  TabSheet5 = Tab("TabSheet5", PageControl2);
  PageControl2->addTab(TabSheet5, Q("输出选项"));
  // More rows than the page's height shows: they scroll, each at its own height.
  auto* scroll = new QScrollArea(TabSheet5);
  scroll->setObjectName(QStringLiteral("ScrollBox5"));
  scroll->setFrameShape(QFrame::NoFrame);
  // With the horizontal bar off and the widget resizable, the page always spans the viewport's
  // width, so only vertical scrolling remains.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  Column(TabSheet5, {0, 0, 0, 0}, 0)->addWidget(scroll);
  // setWidget moves this page into the scroll area's viewport; the scroll area then owns it.
  QWidget* page = new QWidget(scroll);
  page->setObjectName(QStringLiteral("Panel7"));
  scroll->setWidget(page);
  // The right margin is 0, so the rows reach the page's edge next to the scroll bar.
  auto* rows = Column(page, {2, 2, 0, 2}, 3);
  AddFitRows(page, rows);
  ckb_jpeg_mode = CheckBox("ckb_jpeg_mode", "保持JPEG原始编码（不重新压缩）", page);
  ckb_jpeg_mode->setToolTip(Q("JPEG 原图输出为 .jpg 时只重新编码水印下的区块，其余原样保留"));
  rows->addWidget(ckb_jpeg_mode);
  ckb_orient = CheckBox("ckb_orient", "按拍摄方向旋转", page);
  // Turning by the stored orientation is on by default; the other switches start unchecked.
  ckb_orient->setChecked(true);
  ckb_orient->setToolTip(Q("按照片自带的拍摄方向(EXIF)把图片转正"));
  rows->addLayout(Row({ckb_orient}));
  cb_metadata = new QComboBox(page);
  cb_metadata->setObjectName(QStringLiteral("cb_metadata"));
  for (const char* item : MetadataItems()) cb_metadata->addItem(Q(item));
  // The index is cast from MetadataChoice, so MetadataItems must list its entries in the
  // enumeration's order.
  cb_metadata->setCurrentIndex(static_cast<int>(MetadataChoice::kKeep));
  cb_metadata->setToolTip(Q("输出文件是否保留原图的EXIF、XMP、IPTC信息与颜色配置文件"));
  rows->addLayout(Row({Caption("元数据", page), cb_metadata}));
  ckb_gif_palette = CheckBox("ckb_gif_palette", "GIF高质量调色板", page);
  ckb_gif_palette->setToolTip(Q("输出 GIF 时用按图片拟合的 256 色调色板, 画质更好, 稍慢"));
  ckb_animation = CheckBox("ckb_animation", "保留GIF动画", page);
  ckb_animation->setToolTip(Q("GIF 动画输出为 .gif 时保留每一帧(每帧加水印)及其延时与循环"));
  rows->addLayout(Row({ckb_gif_palette, ckb_animation}));
  rows->addStretch();
}

// Shrink-only for the scale rule and the kept box's cell for the crop rule.
void Tf_main::AddFitRows(QWidget* page, QVBoxLayout* rows) {
  ckb_shrink_only = CheckBox("ckb_shrink_only", "只缩小", page);
  ckb_shrink_only->setToolTip(Q("缩放图片时, 已在框内的图片保持原大小"));
  cb_crop_anchor = new QComboBox(page);
  cb_crop_anchor->setObjectName(QStringLiteral("cb_crop_anchor"));
  // The entries come from the option table's own spec for this control, so the combo and the table
  // share one item list; the first item is the default.
  for (const char* item : SpecOf(Control::cb_crop_anchor).items) cb_crop_anchor->addItem(Q(item));
  cb_crop_anchor->setCurrentIndex(0);
  cb_crop_anchor->setToolTip(Q("裁切图片时保留的区域所在的位置"));
  rows->addLayout(Row({ckb_shrink_only, Caption("裁切", page), cb_crop_anchor}));
}

QWidget* Tf_main::BuildStep3() {
  auto* group = Group("GroupBox3", "第3步", Panel3);
  GroupBox3 = group;
  group->setFixedWidth(239);
  auto* layout = Column(group, {6, 6, 6, 6}, 4);
  SpeedButton10 = new TSpeedButton("SpeedButton10", Q("开始制作"), group);
  // The start button spans the whole column width.
  SpeedButton10->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(SpeedButton10);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(4);
  cb_type = new QComboBox(group);
  cb_type->setObjectName(QStringLiteral("cb_type"));
  // The output type starts at the first item from OutputTypeItems.
  for (const char* item : OutputTypeItems()) cb_type->addItem(Q(item));
  cb_type->setCurrentIndex(0);
  grid->addWidget(Caption("转换格式", group), 0, 0);
  grid->addWidget(cb_type, 0, 1, 1, 2);
  e_dir = new QLineEdit(group);
  e_dir->setObjectName(QStringLiteral("e_dir"));
  // The folder can only be changed through the dialogs, not by typing. The edit's events go
  // through Tf_main::eventFilter.
  e_dir->setReadOnly(true);
  e_dir->setToolTip(Q("双击选择输出目录"));
  e_dir->installEventFilter(this);
  b_output = new TSpeedButton("b_output", QStringLiteral("..."), group);
  // The folder's path needs the room more than the button does.
  b_output->setMaximumWidth(b_output->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
  grid->addWidget(Caption("输出目录", group), 1, 0);
  grid->addWidget(e_dir, 1, 1);
  grid->addWidget(b_output, 1, 2);
  layout->addLayout(grid);

  cb_cut = new QComboBox(group);
  cb_cut->setObjectName(QStringLiteral("cb_cut"));
  for (const char* item : SizeRuleItems()) cb_cut->addItem(Q(item));
  cb_cut->setCurrentIndex(0);
  // The column is narrow: let the size rule show its whole caption and give
  // the two five-digit boxes only what they need.
  cb_cut->setMinimumWidth(cb_cut->fontMetrics().horizontalAdvance(Q("保持原大小")) + 30);
  // Both sizes range from 1 to 10000 and start at 500.
  e_width = SpinEdit("e_width", 1, 10000, 500, group);
  e_height = SpinEdit("e_height", 1, 10000, 500, group);
  for (QSpinBox* box : {e_width, e_height})
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 26);
  // The size rule on its own row and the box below it: beside the rule the
  // second row's "以内" would not fit the column, and the rule would cover "宽".
  auto* size = new QGridLayout;
  size->setHorizontalSpacing(4);
  size->setVerticalSpacing(4);
  size->setContentsMargins(0, 0, 0, 0);
  // The rule spans all six columns, left-aligned, so its width does not widen any single column.
  size->addWidget(cb_cut, 0, 0, 1, 6, Qt::AlignLeft);
  // The empty 12 px column indents the width and height rows under the rule.
  size->setColumnMinimumWidth(0, 12);
  size->addWidget(Caption("宽", group), 1, 1);
  size->addWidget(e_width, 1, 2);
  size->addWidget(Caption("像素", group), 1, 3);
  size->addWidget(Caption("高", group), 2, 1);
  size->addWidget(e_height, 2, 2);
  size->addWidget(Caption("像素", group), 2, 3);
  size->addWidget(Caption("以内", group), 2, 4);
  // The last column absorbs spare width, keeping the boxes and captions packed to the left.
  size->setColumnStretch(5, 1);
  layout->addLayout(size);
  Image6 = new TImage("Image6", group);
  // Image6 is never shown; it is created here only as a named control.
  Image6->hide();

  PageControl2 = new QTabWidget(group);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  TabSheet3 = Tab("TabSheet3", PageControl2);
  PageControl2->addTab(TabSheet3, Q("实用工具"));
  auto* tools = new QGridLayout(TabSheet3);
  tools->setContentsMargins(4, 4, 4, 4);
  SpeedButton14 = new TSpeedButton("SpeedButton14", QStringLiteral("gif2bmp"), TabSheet3);
  SpeedButton15 = new TSpeedButton("SpeedButton15", QStringLiteral("tif2bmp"), TabSheet3);
  SpeedButton16 = new TSpeedButton("SpeedButton16", QStringLiteral("bmp2tif"), TabSheet3);
  SpeedButton17 = new TSpeedButton("SpeedButton17", QStringLiteral("bmp2gif"), TabSheet3);
  // The four utility buttons form a 2 by 2 grid.
  tools->addWidget(SpeedButton14, 0, 0);
  tools->addWidget(SpeedButton15, 0, 1);
  tools->addWidget(SpeedButton16, 1, 0);
  tools->addWidget(SpeedButton17, 1, 1);
  TabSheet4 = Tab("TabSheet4", PageControl2);
  PageControl2->addTab(TabSheet4, QStringLiteral("bmp2gif"));
  auto* gif = Column(TabSheet4, {4, 4, 4, 4}, 3);
  ckb_gif = CheckBox("ckb_gif", "透明", TabSheet4);
  // The delay ranges from 1 to 100000 milliseconds and starts at 500.
  e_gif = SpinEdit("e_gif", 1, 100000, 500, TabSheet4);
  SpeedButton18 = new TSpeedButton("SpeedButton18", QStringLiteral("bmp2gif"), TabSheet4);
  gif->addLayout(Row({ckb_gif, Caption("延时", TabSheet4), e_gif, Caption("毫秒", TabSheet4)}));
  gif->addLayout(Row({SpeedButton18}));
  BuildOutputOptions();
  // As designed, the bmp2gif page is the active one until the start-up step.
  PageControl2->setCurrentIndex(1);
  // The tab pages take whatever height is left in the column.
  layout->addWidget(PageControl2, 1);
  return group;
}

QWidget* Tf_main::BuildResults() {
  auto* group = Group("GroupBox4", "目标文件", this);
  GroupBox4 = group;
  auto* layout = Column(group, {6, 6, 6, 6}, 4);
  Panel5 = new TPanel("Panel5", group);
  SpeedButton11 = new TSpeedButton("SpeedButton11", Q("打开输出目录"), Panel5);
  auto* tools = Row({SpeedButton11});
  tools->setContentsMargins(2, 2, 2, 2);
  Panel5->setLayout(tools);
  // As with Panel4, an Ignored horizontal policy lets the tool row shrink first on narrow screens.
  Panel5->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(Panel5);
  ListBox2 = new TListBox("ListBox2", group);
  layout->addWidget(ListBox2, 1);
  return group;
}

QWidget* Tf_main::BuildPreview() {
  auto* group = Group("GroupBox5", "图片预览", this);
  GroupBox5 = group;
  // The fixed 486 keeps the preview's width; the result list beside it takes the rest.
  group->setFixedWidth(486);
  auto* layout = Column(group, {6, 6, 6, 6}, 4);
  Panel6 = new TPanel("Panel6", group);
  ckb_image_Stretch = CheckBox("ckb_image_Stretch", "自适应大小", Panel6);
  auto* tools = Row({ckb_image_Stretch});
  tools->setContentsMargins(6, 2, 2, 2);
  Panel6->setLayout(tools);
  layout->addWidget(Panel6);
  Image3 = new TImage("Image3", group);
  // Image3 starts with stretch on, scaling its picture to the widget; the policy and minimum
  // height let it fill the group.
  Image3->SetStretch(true);
  Image3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Image3->setMinimumHeight(60);
  // Assign changes the picture through the reference Picture() returns, so PictureChanged follows
  // to tell the widget.
  Image3->Picture().Assign(BuiltinSamplePicture());
  Image3->PictureChanged();
  layout->addWidget(Image3, 1);
  Image5 = new TImage("Image5", group);
  // Image5 stays hidden. It holds the unmarked pixels of a selected source, which Image3 shows
  // marked.
  Image5->hide();
  return group;
}

void Tf_main::BuildStatusBar() {
  Panel1 = new TPanel("Panel1", this);
  Panel1->setFixedHeight(29);
  auto* layout = new QHBoxLayout(Panel1);
  layout->setContentsMargins(6, 4, 6, 4);
  ProgressBar1 = new QProgressBar(Panel1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(true);
  // The bar is hidden at start; its text shows the percentage once it is visible.
  ProgressBar1->hide();
  layout->addWidget(ProgressBar1);
}

// Fills controls_ by looking up, for each option table entry, the window child whose object name
// matches, so it can only run after BuildLayout has created and named every control. Each entry's
// slot is indexed by its id, not by its place in the table.
void Tf_main::RegisterControls() {
  for (const ControlSpec& entry : ControlTable()) {
    std::string_view name = entry.name;
    auto* control = findChild<QWidget*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    // A tag or a font is a property of the control named before its last '_'
    // (SpeedButton12_Tag, Edt_word_Font).
    if (control == nullptr && (entry.kind == ControlKind::kTag || entry.kind == ControlKind::kFont)) {
      // "SpeedButton12_Tag" becomes "SpeedButton12" and "Edt_word_Font" becomes "Edt_word". A name
      // with no '_' gives rfind npos, so substr keeps the whole name, the second lookup fails the
      // same way and the throw below follows.
      name = name.substr(0, name.rfind('_'));
      // The explicit length matters here: after substr the view need not end at a terminating
      // zero, so its data pointer alone cannot be handed on as a C string.
      control = findChild<QWidget*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    // A table entry with no matching control, after both lookups, stops the set-up with this error
    // rather than leaving a null slot in controls_.
    if (control == nullptr) throw std::logic_error("The window has no control named " + std::string(entry.name));
    controls_[static_cast<std::size_t>(entry.id)] = control;
  }
}

// What a control without a caption of its own does, shown when the mouse rests on it.
void Tf_main::SetToolTips() {
  // The nine cell names follow the order of Cell(0) to Cell(8); both position grids get the same
  // tips.
  static const char* const kCells[] = {"左上", "左中", "左下", "中上", "正中", "中下", "右上", "右中", "右下"};
  for (TRadioGroup* group : {rg_image, rg_word}) {
    for (int i = 0; i < 9; ++i) group->Cell(i)->setToolTip(Q("水印位置: ") + Q(kCells[i]));
  }
  SpeedButton14->setToolTip(Q("把一个 GIF 动画的每一帧存为 BMP 文件 (存入输出目录)"));
  SpeedButton15->setToolTip(Q("把一个多页 TIFF 文件的每一页存为 BMP 文件 (存入输出目录)"));
  SpeedButton16->setToolTip(Q("把列表中的 BMP 文件合成一个多页 TIFF 文件"));
  SpeedButton17->setToolTip(Q("设置 GIF 动画的透明与延时"));
  SpeedButton18->setToolTip(Q("把列表中的 BMP 文件合成一个循环播放的 GIF 动画"));
  b_output->setToolTip(Q("选择输出目录"));
  ed_word->setToolTip(Q("水印文字"));
  cb_cut->setToolTip(Q("输出图片的大小: 保持原大小, 或裁剪、缩放到下面的宽和高以内"));
  ListBox2->setToolTip(Q("本次制作写出的文件; 点击查看"));
  SpeedButton13->setToolTip(Q("选择水印文字的字体、大小与颜色"));
  SpeedButton12->setToolTip(Q("选择投影的颜色"));
  SpeedButton10->setToolTip(Q("给列表中的每个图片加上水印, 存入输出目录"));
}

}  // namespace sg
