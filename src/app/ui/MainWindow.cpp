#include "app/ui/MainWindow.h"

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
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/Batch.h"
#include "app/KeepJpegCoding.h"
#include "app/Settings.h"
#include "app/SourceList.h"
#include "codec/Loaders.h"
#include "compose/Compositor.h"
#include "frames/Utilities.h"
#include "app/ui/AboutWindow.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/Skin.h"
#include "app/ui/WindowOptions.h"
#include "app/ui/WorkArea.h"
#include "compose/BuiltinPictures.h"
#include "gfx/Exception.h"
#include "gfx/Text.h"

namespace sg {
namespace {

const char* const kTitle = "Sigilloro ver:1.0";
const char* const kNotice = "将图片加入第1步的列表, 在第2步设置水印, 在第3步选好格式与目录后点击「开始制作」。";
const char* const kPictureFilter =
    "All (*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tiff;*.exif)|*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tif;*.exif"
    "|GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico"
    "|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|*.png|*.png|*.tiff|*.tif|*.exif|*.exif";

// Both position grids are as wide as the watermark picture above the first.
constexpr int kPositionGridWidth = 118;

// The banner buttons' places from the left edge, near the design's right end.
constexpr int kAboutLeft = 800;
constexpr int kExitLeft = 858;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(Q(text), parent); }

QSpinBox* SpinEdit(const char* name, int min, int max, int value, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(min, max);
  spin->setValue(value);
  spin->setAccelerated(true);
  return spin;
}

QCheckBox* CheckBox(const char* name, const char* caption, QWidget* parent) {
  auto* box = new QCheckBox(Q(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QGroupBox* Group(const char* name, const char* caption, QWidget* parent) {
  auto* group = new QGroupBox(Q(caption), parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

QWidget* Tab(const char* name, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QString::fromLatin1(name));
  return page;
}

// A row of widgets and captions, left-aligned.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, int spacing = 4) {
  auto* row = new QHBoxLayout;
  row->setSpacing(spacing);
  row->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) row->addWidget(w);
  row->addStretch();
  return row;
}

// A column laid on `owner`.
QVBoxLayout* Column(QWidget* owner, const QMargins& margins, int spacing) {
  auto* column = new QVBoxLayout(owner);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return column;
}

// The switch and coordinates that override a watermark's position group; `which` is the page's
// name part ("image" names them ckb_image_xy, e_image_x and e_image_y).
QVBoxLayout* CustomXy(const std::string& which, QWidget* page, QCheckBox*& custom, QSpinBox*& x,
                      QSpinBox*& y) {
  custom = CheckBox(("ckb_" + which + "_xy").c_str(), "自定义坐标", page);
  x = SpinEdit(("e_" + which + "_x").c_str(), 0, 3000, 0, page);
  y = SpinEdit(("e_" + which + "_y").c_str(), 0, 3000, 0, page);
  auto* xy = new QVBoxLayout;
  xy->setSpacing(3);
  xy->addWidget(custom);
  xy->addLayout(Row({Caption("横向", page), x}));
  xy->addLayout(Row({Caption("纵向", page), y}));
  return xy;
}

}  // namespace

const FileDialogSpec Tf_main::OpenPictureDialog1{"OpenPictureDialog1", kPictureFilter, "", true};
const FileDialogSpec Tf_main::OpenPictureDialog2{"OpenPictureDialog2", "GIF Image (*.gif)|*.gif", "gif", false};
const FileDialogSpec Tf_main::OpenPictureDialog3{
    "OpenPictureDialog3", "All (*.tiff;*.exif)|*.tif;*.exif|*.tiff|*.tif|*.exif|*.exif", "tif", false};
const FileDialogSpec Tf_main::SavePictureDialog1{"SavePictureDialog1", "*.tif|*.tif", "tif", false};
const FileDialogSpec Tf_main::SavePictureDialog2{"SavePictureDialog2", "*.gif|*.gif", "gif", false};

// Disables the commands that would disturb a long command while it runs;
// the option controls stay live.
class Tf_main::LongCommand {
 public:
  explicit LongCommand(Tf_main& w) : w_(w) {
    if (w_.longCommandDepth_++ == 0) Enable(false);
  }
  ~LongCommand() {
    if (--w_.longCommandDepth_ > 0) return;
    Enable(true);
    if (w_.closePending_) QTimer::singleShot(0, &w_, [w = &w_] { w->close(); });
  }
  LongCommand(const LongCommand&) = delete;
  LongCommand& operator=(const LongCommand&) = delete;

 private:
  void Enable(bool on) {
    for (QWidget* c : std::initializer_list<QWidget*>{w_.SpeedButton10, w_.SpeedButton14, w_.SpeedButton15,
                                                      w_.SpeedButton16, w_.SpeedButton18, w_.SpeedButton5,
                                                      w_.SpeedButton6, w_.SpeedButton7, w_.SpeedButton8,
                                                      w_.SpeedButton9, w_.Image4}) {
      c->setEnabled(on);
    }
    w_.ListBox1->SetAcceptsDrops(on);
  }
  Tf_main& w_;
};

Tf_main::Tf_main(const MainWindowSetup& setup, QWidget* parent)
    : QWidget(parent), dialogs_(*setup.dialogs), programDir_(setup.programDir),
      fallbackOutputDir_(setup.fallbackOutputDir) {
  setObjectName(QStringLiteral("f_main"));
  setWindowTitle(QStringLiteral("f_main"));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  QPalette colors = palette();
  colors.setColor(QPalette::Highlight, QColor(0x2f, 0x7b, 0xe0));
  colors.setColor(QPalette::Button, QColor(0xf4, 0xf6, 0xf9));
  setPalette(colors);
  resize(928, 579);

  auto* root = Column(this, {0, 0, 0, 0}, 0);
  BuildBanner();
  root->addWidget(Panel2);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(6, 2, 6, 6);
  body->setSpacing(4);
  Panel3 = new QWidget(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFixedHeight(298);
  auto* middle = new QHBoxLayout(Panel3);
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(6);
  middle->addWidget(BuildStep1(), 1);
  middle->addWidget(BuildStep2());
  middle->addWidget(BuildStep3());
  body->addWidget(Panel3);
  auto* lower = new QHBoxLayout;
  lower->setSpacing(6);
  lower->addWidget(BuildResults(), 1);
  lower->addWidget(BuildPreview());
  body->addLayout(lower, 1);
  root->addLayout(body, 1);
  BuildStatusBar();
  root->addWidget(Panel1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1);
  previewTimer_ = new QTimer(this);
  previewTimer_->setSingleShot(true);
  previewTimer_->setInterval(0);

  options_ = std::make_unique<WindowOptions>(*this);
  RegisterControls();
  SetToolTips();
  Wire();
}

Tf_main::~Tf_main() = default;

IOptionSet& Tf_main::Options() { return *options_; }

void Tf_main::BuildBanner() {
  Panel2 = new TPanel("Panel2", this);
  Panel2->setFixedHeight(65);
  Image1 = new QLabel(Panel2);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setScaledContents(true);
  Image1->setPixmap(QPixmap::fromImage(BannerPicture(928, 65)));
  Image2 = new QLabel(Panel2);
  Image2->setObjectName(QStringLiteral("Image2"));
  const QImage logo = LogoPicture();
  Image2->setPixmap(QPixmap::fromImage(logo));
  Image2->resize(logo.size());
  SpeedButton2 = new TSpeedButton("SpeedButton2", Q("关于"), Panel2);
  SpeedButton1 = new TSpeedButton("SpeedButton1", Q("退出"), Panel2);
  // Wide enough for their bold captions once the skin applies (see the resize handling).
  SpeedButton2->setGeometry(kAboutLeft, 20, 52, 26);
  SpeedButton1->setGeometry(kExitLeft, 20, 52, 26);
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
  auto* tools = Row({SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8}, 2);
  tools->setContentsMargins(2, 2, 2, 2);
  Panel4->setLayout(tools);
  // On a screen narrower than the design the tool row gives way first.
  Panel4->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(Panel4);
  ListBox1 = new TListBox("ListBox1", group);
  ListBox1->SetAcceptsDrops(true);
  ListBox1->setToolTip(Q("可将图片文件或文件夹拖放到这里"));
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
  Image4->setFixedSize(118, 118);
  Image4->setCursor(Qt::PointingHandCursor);
  Image4->setToolTip(Q("双击选择水印图片"));
  Image4->SetPicture(BuiltinWatermarkPicture());
  image->addWidget(Image4, 0, 0, 3, 1, Qt::AlignTop);
  ckb_image = CheckBox("ckb_image", "图片水印", TabSheet1);
  image->addWidget(ckb_image, 0, 1);
  e_image = SpinEdit("e_image", 0, 100, 100, TabSheet1);
  image->addLayout(Row({Caption("透明", TabSheet1), e_image}), 1, 1);
  rg_image = new TRadioGroup("rg_image", Q("坐标"), TabSheet1);
  rg_image->setFixedWidth(kPositionGridWidth);
  rg_image->SetItemIndex(6);
  image->addWidget(rg_image, 3, 0);
  image->addLayout(CustomXy("image", TabSheet1, ckb_image_xy, e_image_x, e_image_y), 3, 1,
                   Qt::AlignBottom);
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
  text->addLayout(CustomXy("word", TabSheet2, ckb_word_xy, e_word_x, e_word_y), 4, 1,
                  Qt::AlignBottom);
  text->setColumnStretch(1, 1);
  text->setRowStretch(5, 1);
  Edt_word = new QLineEdit(TabSheet2);
  Edt_word->setObjectName(QStringLiteral("Edt_word"));
  Edt_word->setFont(ToQFont(Edt_wordFont));
  Edt_word->hide();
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
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("-0000")) + 26);
    return box;
  };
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
  b_outline_color->Tag = clWhite;
  e_word_outline_width = spin("e_word_outline_width", 1, 20, 1);
  rows->addWidget(Caption("文字水印", page));
  rows->addLayout(Row({Caption("大小%", page), e_word_size, Caption("边距", page), e_word_margin}));
  rows->addLayout(Row({ckb_word_tile, Caption("间距", page), e_word_gap, Caption("角度", page), e_word_angle}));
  rows->addLayout(Row({ckb_word_outline, b_outline_color, Caption("宽", page), e_word_outline_width}));
  rows->addStretch();
  Label_placeholders = Caption("文字: {name} {n} {date} {exif:…}", page);
  Label_placeholders->setObjectName(QStringLiteral("Label_placeholders"));
  Label_placeholders->setToolTip(
      Q("文字中可用: {name} 文件名, {file} 带扩展名的文件名, {ext} 扩展名, {width} {height} 输出尺寸, "
        "{n} 序号, {date} {time} 拍摄日期与时间, {exif:Artist} 等 EXIF 标签, {{ }} 为花括号; \\n 换行"));
  Label_placeholders->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  rows->addWidget(Label_placeholders);
}

// The third page holds what the original design had no place for: a column
// of rows, each a control with its caption, so later options add a row.
void Tf_main::BuildOutputOptions() {
  TabSheet5 = Tab("TabSheet5", PageControl2);
  PageControl2->addTab(TabSheet5, Q("输出选项"));
  auto* rows = Column(TabSheet5, {4, 4, 4, 4}, 3);
  AddFitRows(TabSheet5, rows);
  ckb_jpeg_mode = CheckBox("ckb_jpeg_mode", "保持JPEG原始编码（不重新压缩）", TabSheet5);
  ckb_jpeg_mode->setToolTip(Q("JPEG 原图输出为 .jpg 时只重新编码水印下的区块，其余原样保留"));
  rows->addWidget(ckb_jpeg_mode);
  rows->addStretch();
}

// Shrink-only for the scale rule and the kept box's cell for the crop rule.
void Tf_main::AddFitRows(QWidget* page, QVBoxLayout* rows) {
  ckb_shrink_only = CheckBox("ckb_shrink_only", "只缩小", page);
  ckb_shrink_only->setToolTip(Q("缩放图片时, 已在框内的图片保持原大小"));
  cb_crop_anchor = new QComboBox(page);
  cb_crop_anchor->setObjectName(QStringLiteral("cb_crop_anchor"));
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
  SpeedButton10->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(SpeedButton10);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(4);
  cb_type = new QComboBox(group);
  cb_type->setObjectName(QStringLiteral("cb_type"));
  for (const char* item : OutputTypeItems()) cb_type->addItem(Q(item));
  cb_type->setCurrentIndex(0);
  grid->addWidget(Caption("转换格式", group), 0, 0);
  grid->addWidget(cb_type, 0, 1, 1, 2);
  e_dir = new QLineEdit(group);
  e_dir->setObjectName(QStringLiteral("e_dir"));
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
  e_width = SpinEdit("e_width", 1, 10000, 500, group);
  e_height = SpinEdit("e_height", 1, 10000, 500, group);
  for (QSpinBox* box : {e_width, e_height}) box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 26);
  // The size rule on its own row and the box below it: beside the rule the
  // second row's "以内" would not fit the column, and the rule would cover "宽".
  auto* size = new QGridLayout;
  size->setHorizontalSpacing(4);
  size->setVerticalSpacing(4);
  size->setContentsMargins(0, 0, 0, 0);
  size->addWidget(cb_cut, 0, 0, 1, 6, Qt::AlignLeft);
  size->setColumnMinimumWidth(0, 12);
  size->addWidget(Caption("宽", group), 1, 1);
  size->addWidget(e_width, 1, 2);
  size->addWidget(Caption("像素", group), 1, 3);
  size->addWidget(Caption("高", group), 2, 1);
  size->addWidget(e_height, 2, 2);
  size->addWidget(Caption("像素", group), 2, 3);
  size->addWidget(Caption("以内", group), 2, 4);
  size->setColumnStretch(5, 1);
  layout->addLayout(size);
  Image6 = new TImage("Image6", group);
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
  tools->addWidget(SpeedButton14, 0, 0);
  tools->addWidget(SpeedButton15, 0, 1);
  tools->addWidget(SpeedButton16, 1, 0);
  tools->addWidget(SpeedButton17, 1, 1);
  TabSheet4 = Tab("TabSheet4", PageControl2);
  PageControl2->addTab(TabSheet4, QStringLiteral("bmp2gif"));
  auto* gif = Column(TabSheet4, {4, 4, 4, 4}, 3);
  ckb_gif = CheckBox("ckb_gif", "透明", TabSheet4);
  e_gif = SpinEdit("e_gif", 1, 100000, 500, TabSheet4);
  SpeedButton18 = new TSpeedButton("SpeedButton18", QStringLiteral("bmp2gif"), TabSheet4);
  gif->addLayout(Row({ckb_gif, Caption("延时", TabSheet4), e_gif, Caption("毫秒", TabSheet4)}));
  gif->addLayout(Row({SpeedButton18}));
  BuildOutputOptions();
  // As designed, the bmp2gif page is the active one until the start-up step.
  PageControl2->setCurrentIndex(1);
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
  Panel5->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(Panel5);
  ListBox2 = new TListBox("ListBox2", group);
  layout->addWidget(ListBox2, 1);
  return group;
}

QWidget* Tf_main::BuildPreview() {
  auto* group = Group("GroupBox5", "图片预览", this);
  GroupBox5 = group;
  group->setFixedWidth(486);
  auto* layout = Column(group, {6, 6, 6, 6}, 4);
  Panel6 = new TPanel("Panel6", group);
  ckb_image_Stretch = CheckBox("ckb_image_Stretch", "自适应大小", Panel6);
  auto* tools = Row({ckb_image_Stretch});
  tools->setContentsMargins(6, 2, 2, 2);
  Panel6->setLayout(tools);
  layout->addWidget(Panel6);
  Image3 = new TImage("Image3", group);
  Image3->SetStretch(true);
  Image3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Image3->setMinimumHeight(60);
  Image3->Picture().Assign(BuiltinSamplePicture());
  Image3->PictureChanged();
  layout->addWidget(Image3, 1);
  Image5 = new TImage("Image5", group);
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
  ProgressBar1->hide();
  layout->addWidget(ProgressBar1);
}

void Tf_main::RegisterControls() {
  auto set = [this](Control c, QWidget* w) { controls_[static_cast<std::size_t>(c)] = w; };
  set(Control::ckb_image, ckb_image);
  set(Control::e_image, e_image);
  set(Control::rg_image, rg_image);
  set(Control::ckb_image_xy, ckb_image_xy);
  set(Control::e_image_x, e_image_x);
  set(Control::e_image_y, e_image_y);
  set(Control::ckb_word, ckb_word);
  set(Control::ed_word, ed_word);
  set(Control::e_word, e_word);
  set(Control::rg_word, rg_word);
  set(Control::ckb_ty, ckb_ty);
  set(Control::SpeedButton12_Tag, SpeedButton12);
  set(Control::Edt_word_Font, Edt_word);
  set(Control::ckb_word_xy, ckb_word_xy);
  set(Control::e_word_x, e_word_x);
  set(Control::e_word_y, e_word_y);
  set(Control::ckb_image_Stretch, ckb_image_Stretch);
  set(Control::cb_type, cb_type);
  set(Control::e_dir, e_dir);
  set(Control::cb_cut, cb_cut);
  set(Control::e_width, e_width);
  set(Control::e_height, e_height);
  set(Control::ckb_gif, ckb_gif);
  set(Control::e_gif, e_gif);
  set(Control::e_image_size, e_image_size);
  set(Control::e_image_margin, e_image_margin);
  set(Control::ckb_image_tile, ckb_image_tile);
  set(Control::e_image_gap, e_image_gap);
  set(Control::e_word_size, e_word_size);
  set(Control::e_word_margin, e_word_margin);
  set(Control::ckb_word_tile, ckb_word_tile);
  set(Control::e_word_gap, e_word_gap);
  set(Control::e_word_angle, e_word_angle);
  set(Control::ckb_word_outline, ckb_word_outline);
  set(Control::b_outline_color, b_outline_color);
  set(Control::e_word_outline_width, e_word_outline_width);
  set(Control::ckb_shrink_only, ckb_shrink_only);
  set(Control::cb_crop_anchor, cb_crop_anchor);
  set(Control::ckb_jpeg_mode, ckb_jpeg_mode);
}

// What a control without a caption of its own does, shown when the mouse rests on it.
void Tf_main::SetToolTips() {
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

template <class Sender, class Signal>
void Tf_main::On(Sender* sender, Signal signal, void (Tf_main::*handler)()) {
  connect(sender, signal, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
}

void Tf_main::Wire() {
  connect(Timer1, &QTimer::timeout, this, [this] { Guard([this] { Timer1Timer(); }); });
  connect(previewTimer_, &QTimer::timeout, this, [this] {
    previewPending_ = false;
    Guard([this] { RenderPreview(); });
  });
  On(SpeedButton1, &QToolButton::clicked, &Tf_main::SpeedButton1Click);
  On(SpeedButton2, &QToolButton::clicked, &Tf_main::SpeedButton2Click);
  On(SpeedButton5, &QToolButton::clicked, &Tf_main::SpeedButton5Click);
  On(SpeedButton6, &QToolButton::clicked, &Tf_main::SpeedButton6Click);
  On(SpeedButton7, &QToolButton::clicked, &Tf_main::SpeedButton7Click);
  On(SpeedButton8, &QToolButton::clicked, &Tf_main::SpeedButton8Click);
  On(ListBox1, &TListBox::Click, &Tf_main::ListBox1Click);
  connect(ListBox1, &TListBox::Dropped, this,
          [this](const QStringList& paths) { Guard([&] { ListBox1Dropped(paths); }); });
  On(SpeedButton9, &QToolButton::clicked, &Tf_main::SpeedButton9Click);
  On(Image4, &TImage::DblClick, &Tf_main::SpeedButton9Click);
  for (QCheckBox* box : {ckb_image, ckb_image_xy, ckb_word, ckb_ty, ckb_word_xy}) {
    On(box, &QCheckBox::toggled, &Tf_main::ckb_imageClick);
  }
  On(rg_image, &TRadioGroup::Click, &Tf_main::ckb_imageClick);
  On(rg_word, &TRadioGroup::Click, &Tf_main::ckb_imageClick);
  for (QSpinBox* spin : {e_image, e_image_x, e_image_y, e_word, e_word_x, e_word_y, e_width, e_height}) {
    On(spin, &QSpinBox::valueChanged, &Tf_main::ckb_imageClick);
  }
  On(ed_word, &QLineEdit::textChanged, &Tf_main::ckb_imageClick);
  for (QCheckBox* box : {ckb_image_tile, ckb_word_tile, ckb_word_outline, ckb_shrink_only}) {
    On(box, &QCheckBox::toggled, &Tf_main::ckb_imageClick);
  }
  for (QSpinBox* spin : {e_image_size, e_image_margin, e_image_gap, e_word_size, e_word_margin, e_word_gap,
                         e_word_angle, e_word_outline_width}) {
    On(spin, &QSpinBox::valueChanged, &Tf_main::ckb_imageClick);
  }
  On(cb_crop_anchor, &QComboBox::currentIndexChanged, &Tf_main::ckb_imageClick);
  On(b_outline_color, &QToolButton::clicked, &Tf_main::b_outline_colorClick);
  // Only a user's choice: setting a list's index by program runs no handler.
  On(cb_cut, &QComboBox::activated, &Tf_main::ckb_imageClick);
  On(SpeedButton13, &QToolButton::clicked, &Tf_main::SpeedButton13Click);
  On(SpeedButton12, &QToolButton::clicked, &Tf_main::SpeedButton12Click);
  On(SpeedButton10, &QToolButton::clicked, &Tf_main::SpeedButton10Click);
  On(b_output, &QToolButton::clicked, &Tf_main::b_outputClick);
  On(SpeedButton11, &QToolButton::clicked, &Tf_main::SpeedButton11Click);
  On(ListBox2, &TListBox::Click, &Tf_main::ListBox2Click);
  // The end of the output folder's path is the part users recognise; the
  // whole path is the tool tip.
  connect(e_dir, &QLineEdit::textChanged, this, [this](const QString& dir) {
    e_dir->setCursorPosition(static_cast<int>(dir.size()));
    e_dir->setToolTip(dir + Q("\n双击选择输出目录"));
  });
  On(ckb_image_Stretch, &QCheckBox::toggled, &Tf_main::ckb_image_StretchClick);
  On(SpeedButton14, &QToolButton::clicked, &Tf_main::SpeedButton14Click);
  On(SpeedButton15, &QToolButton::clicked, &Tf_main::SpeedButton15Click);
  On(SpeedButton16, &QToolButton::clicked, &Tf_main::SpeedButton16Click);
  On(SpeedButton17, &QToolButton::clicked, &Tf_main::SpeedButton17Click);
  On(SpeedButton18, &QToolButton::clicked, &Tf_main::SpeedButton18Click);
  On(ckb_jpeg_mode, &QCheckBox::toggled, &Tf_main::ckb_jpeg_modeClick);
  On(cb_type, &QComboBox::activated, &Tf_main::cb_typeActivated);
}

// --- Standard error report ---

void Tf_main::ReportException(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    ShowError("Out of memory");
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
}

void Tf_main::ShowError(const std::string& message) noexcept {
  try {
    dialogs_.MessageBox(this, ErrorBoxText(message), ApplicationTitle(), MessageKind::Error);
  } catch (...) {
    // Nothing sensible is left to show; the window goes on.
  }
}

void Tf_main::Message(const std::string& text) {
  dialogs_.MessageBox(this, text, "提示", MessageKind::Information);
}

// --- Window events ---

void Tf_main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  Guard([this] { FormShow(); });
}

void Tf_main::closeEvent(QCloseEvent* event) {
  if (LongCommandRunning()) {
    // Closing now would pull the window from under the running command:
    // close as soon as it ends.
    closePending_ = true;
    event->ignore();
    return;
  }
  Guard([this] { FormClose(); });
  event->accept();
}

bool Tf_main::eventFilter(QObject* watched, QEvent* event) {
  if (watched == e_dir && event->type() == QEvent::MouseButtonDblClick) {
    Guard([this] { b_outputClick(); });
    return true;
  }
  if (watched == Panel2 && event->type() == QEvent::Resize) {
    Image1->setGeometry(Panel2->rect());
    Image2->move((Panel2->width() - Image2->width()) / 2, (Panel2->height() - Image2->height()) / 2);
    // Fixed places from the left; on a screen narrower than the design they
    // move in just enough to stay on it.
    for (TSpeedButton* b : {SpeedButton2, SpeedButton1}) b->resize(std::max(52, b->sizeHint().width()), 26);
    const int room = Panel2->width() - 6 - SpeedButton1->width();
    SpeedButton1->move(std::min(std::max(kExitLeft, kAboutLeft + SpeedButton2->width() + 6), room), SpeedButton1->y());
    SpeedButton2->move(std::min(kAboutLeft, SpeedButton1->x() - 6 - SpeedButton2->width()), SpeedButton2->y());
  }
  return QWidget::eventFilter(watched, event);
}

// --- Start and end ---

std::string Tf_main::DefaultOutputDir() const {
  const std::string beside = programDir_ + "output/";
  if (QDir().mkpath(QString::fromStdString(beside)) && ::access(beside.c_str(), W_OK) == 0) return beside;
  // An installed program's folder is not the user's to write in.
  std::string fallback = fallbackOutputDir_;
  if (fallback.empty()) {
    fallback = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString() +
               "/Sigilloro/output/";
  }
  QDir().mkpath(QString::fromStdString(fallback));
  return fallback;
}

void Tf_main::FormShow() {
  setStyleSheet(QString());
  setStyleSheet(SkinStyleSheet());
  if (programDir_.empty()) programDir_ = QCoreApplication::applicationDirPath().toStdString();
  if (programDir_.back() != '/') programDir_ += '/';
  setWindowTitle(Q(kTitle));
  SetApplicationTitle(kTitle);
  Panel1->SetCaption(Q(kNotice));
  Image5->SetPicture(Image3->Picture());
  const std::vector<std::string> unreadable = RestoreOptions(*options_, SettingsFilePath());
  if (e_dir->text().isEmpty()) e_dir->setText(QString::fromStdString(DefaultOutputDir()));
  Timer1->stop();
  Timer1->start();
  // The restore keeps the current value of a key it cannot read and goes on;
  // the user still learns that the file held something wrong.
  if (!unreadable.empty()) ShowError(unreadable.front());
}

void Tf_main::Timer1Timer() {
  Timer1->stop();
  FillWorkArea(*this);
  PageControl1->setCurrentIndex(0);
  PageControl2->setCurrentIndex(0);
  RenderPreview();
}

void Tf_main::FormClose() {
  setStyleSheet(QString());
  SaveOptions(*options_, SettingsFilePath());
}

void Tf_main::SpeedButton1Click() { close(); }

void Tf_main::SpeedButton2Click() {
  Tf_about about(dialogs_, this);
  dialogs_.ShowModal(about);
}

// --- Preview ---

void Tf_main::SchedulePreview() {
  previewPending_ = true;
  previewTimer_->start();
}

void Tf_main::ckb_imageClick() {
  if (!Image5->Picture().HasGraphic()) return;
  SchedulePreview();
}

void Tf_main::ckb_image_StretchClick() { Image3->SetStretch(ckb_image_Stretch->isChecked()); }

void Tf_main::RenderPreview() {
  previewTimer_->stop();
  previewPending_ = false;
  const TGraphic* source = Image5->Picture().Graphic();
  if (!source) return;
  auto working = std::make_unique<TBitmap>();
  // A JPEG that keeps its coding shows what its file will hold.
  if (previewSource_.empty() || !PreviewKeepingJpegCoding(previewSource_, Options(), *working, previewLabel_))
    ApplyWatermark(*source, *working, Options(), previewLabel_);
  Image3->Picture().SetGraphic(std::move(working));
  Image3->PictureChanged();
}

void Tf_main::ShowListedFile(const std::string& path) {
  TPicture loaded;
  LoadSourceInto(path, loaded);
  Image3->SetPicture(loaded);
}

void Tf_main::ListBox1Click() {
  const QListWidgetItem* item = ListBox1->currentItem();
  if (!item || !item->isSelected()) return;
  ckb_image_StretchClick();
  ShowListedFile(item->text().toStdString());
  Image5->SetPicture(Image3->Picture());
  previewLabel_ = LabelSourceFor(item->text().toStdString(), ListBox1->row(item));
  previewSource_ = item->text().toStdString();
  RenderPreview();
}

// The preview of a JPEG source depends on whether it keeps its coding, and
// with it on, on whether the output format is ".jpg".
void Tf_main::ckb_jpeg_modeClick() { ckb_imageClick(); }

void Tf_main::cb_typeActivated() {
  if (ckb_jpeg_mode->isChecked()) ckb_imageClick();
}

void Tf_main::ListBox2Click() {
  const QListWidgetItem* item = ListBox2->currentItem();
  if (!item || !item->isSelected()) return;
  ckb_image_StretchClick();
  ShowListedFile(item->text().toStdString());
  // A written file is shown as it is: option changes leave it alone.
  Image5->Clear();
  previewSource_.clear();
  previewTimer_->stop();
  previewPending_ = false;
}

// --- Source list ---

std::vector<std::string> Tf_main::SourceList() const {
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(ListBox1->count()));
  for (int i = 0; i < ListBox1->count(); ++i) list.push_back(ListBox1->item(i)->text().toStdString());
  return list;
}

void Tf_main::AddSourceFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> list = SourceList();
  const std::size_t before = list.size();
  SourceSet set(list);
  for (const auto& path : paths) set.Add(path);
  AppendListItems(list, before);
}

void Tf_main::AppendSourceFolder(const std::string& folder) {
  std::vector<std::string> list = SourceList();
  const std::size_t before = list.size();
  SourceSet(list).AddFolder(folder);
  AppendListItems(list, before);
}

// One call for all new entries: the list box lays itself out once.
void Tf_main::AppendListItems(const std::vector<std::string>& list, std::size_t from) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size() - from));
  for (std::size_t i = from; i < list.size(); ++i) items.push_back(QString::fromStdString(list[i]));
  if (!items.isEmpty()) ListBox1->addItems(items);
}

void Tf_main::SpeedButton5Click() {
  // The watermark chooser shares this dialog and switches multi-select off.
  openPictureDialog1_.multiSelect = true;
  AddSourceFiles(dialogs_.OpenPictures(this, openPictureDialog1_));
}

void Tf_main::SpeedButton6Click() {
  const auto folder = dialogs_.BrowseFolder(this, "请选择目录");
  if (!folder) return;
  AppendSourceFolder(*folder);
}

void Tf_main::SpeedButton7Click() {
  QListWidgetItem* item = ListBox1->currentItem();
  if (!item || !item->isSelected()) return;
  delete ListBox1->takeItem(ListBox1->row(item));
  ListBox1->setCurrentRow(-1);
  ListBox1->clearSelection();
}

void Tf_main::SpeedButton8Click() { ListBox1->clear(); }

void Tf_main::ListBox1Dropped(const QStringList& paths) {
  if (LongCommandRunning()) return;
  std::vector<std::string> list = SourceList();
  const std::size_t before = list.size();
  SourceSet set(list);
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir())
      set.AddFolder(path.toStdString());
    else
      set.Add(path.toStdString());
  }
  AppendListItems(list, before);
}

void Tf_main::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  if (LongCommandRunning()) {
    QTimer::singleShot(200, this, [this, paths] { OpenFiles(paths); });
    return;
  }
  Guard([&] { ListBox1Dropped(paths); });
}

// --- Watermark picture, font and shadow colour ---

void Tf_main::SpeedButton9Click() {
  openPictureDialog1_.multiSelect = false;
  const auto chosen = dialogs_.OpenPictures(this, openPictureDialog1_);
  if (chosen.empty()) return;
  TPicture loaded;
  LoadWatermarkInto(chosen.front(), loaded);
  Image4->SetPicture(loaded);
  ckb_imageClick();
}

void Tf_main::SpeedButton13Click() {
  const auto font = dialogs_.ChooseFont(this, Edt_wordFont);
  if (!font) return;
  Options().SetFont(Control::Edt_word_Font, *font);
  ckb_imageClick();
}

void Tf_main::b_outline_colorClick() {
  const auto color = dialogs_.ChooseColor(this, b_outline_color->Tag);
  if (!color) return;
  b_outline_color->Tag = *color;
  ckb_imageClick();
}

void Tf_main::SpeedButton12Click() {
  const auto color = dialogs_.ChooseColor(this, SpeedButton12->Tag);
  if (!color) return;
  SpeedButton12->Tag = *color;
  ckb_imageClick();
}

// --- Batch run and output folder ---

namespace {

// The bar of both long-running hosts, shown empty for `maximum` steps.
void StartProgress(QProgressBar* bar, int maximum) {
  bar->setRange(0, maximum);
  bar->setValue(0);
  bar->show();
}

// The batch as the window shows it: the result list, the progress bar, the
// message box, and pending events let through once per file.
class WindowBatchHost : public BatchHost {
 public:
  WindowBatchHost(Tf_main& w, std::function<void(const std::string&)> message)
      : w_(w), message_(std::move(message)) {}
  void ResultsCleared() override { w_.ListBox2->clear(); }
  void ProgressStarted(int count) override { StartProgress(w_.ProgressBar1, count); }
  void FileStarted(int index) override {
    w_.ProgressBar1->setValue(index + 1);
    started_ = index + 1;
  }
  int Started() const { return started_; }
  void PumpEvents() override { QCoreApplication::processEvents(); }
  void ResultAdded(const std::string& path) override { w_.ListBox2->addItem(QString::fromStdString(path)); }
  void ProgressEnded() override { w_.ProgressBar1->hide(); }
  void ShowMessage(const std::string& text) override { message_(text); }

 private:
  Tf_main& w_;
  std::function<void(const std::string&)> message_;
  int started_ = 0;
};

// The bottom bar's caption after a batch: no dialog, just what happened.
std::string BatchSummary(std::size_t written, std::size_t failed, std::size_t notRun) {
  std::string text = std::string(failed > 0 ? "制作中止" : "制作完成") + ": 已写入 " + std::to_string(written) +
                     " 个文件, 失败 " + std::to_string(failed) + " 个";
  if (notRun > 0) text += ", 其余 " + std::to_string(notRun) + " 个未处理";
  return text + "。";
}

}  // namespace

void Tf_main::SpeedButton10Click() {
  LongCommand running(*this);
  WindowBatchHost host(*this, [this](const std::string& text) { Message(text); });
  const std::vector<std::string> sources = SourceList();
  try {
    const BatchResult result = RunBatch(sources, Options(), host);
    if (result.started) Panel1->SetCaption(Q(BatchSummary(result.written.size(), 0, 0).c_str()));
  } catch (...) {
    // The run ends at the failing file: what came before it stays written.
    if (const int started = host.Started(); started > 0) {
      Panel1->SetCaption(Q(BatchSummary(static_cast<std::size_t>(ListBox2->count()), 1,
                                        sources.size() - static_cast<std::size_t>(started)).c_str()));
    }
    throw;
  }
}

void Tf_main::b_outputClick() {
  const auto folder = dialogs_.BrowseFolder(this, "请选择输出目录");
  if (!folder) return;
  std::string dir = *folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  e_dir->setText(QString::fromStdString(dir));
}

void Tf_main::SpeedButton11Click() {
  const QString dir = e_dir->text();
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    Message("输出路径不存在!");
    return;
  }
  if (!dialogs_.OpenUrl(QUrl::fromLocalFile(dir))) Message(NoHandlerText(dir.toStdString()));
}

// --- Utilities ---

namespace {

class WindowUtilityHost : public UtilityHost {
 public:
  WindowUtilityHost(Tf_main& w, std::function<void(const std::string&)> message)
      : w_(w), message_(std::move(message)) {}
  void ProgressStarted(int maximum) override { StartProgress(w_.ProgressBar1, maximum); }
  void ProgressAdvanced(int position) override { w_.ProgressBar1->setValue(position); }
  void PumpEvents() override { QCoreApplication::processEvents(); }
  void ProgressEnded() override { w_.ProgressBar1->hide(); }
  void ShowMessage(const std::string& text) override { message_(text); }

 private:
  Tf_main& w_;
  std::function<void(const std::string&)> message_;
};

}  // namespace

template <class Utility>
void Tf_main::RunUtility(Utility&& run) {
  LongCommand running(*this);
  WindowUtilityHost host(*this, [this](const std::string& text) { Message(text); });
  run(host);
}

void Tf_main::SpeedButton14Click() {
  const auto chosen = dialogs_.OpenPictures(this, OpenPictureDialog2);
  if (chosen.empty()) return;
  RunUtility([&](UtilityHost& host) { Gif2Bmp(chosen.front(), e_dir->text().toStdString(), host); });
}

void Tf_main::SpeedButton15Click() {
  const auto chosen = dialogs_.OpenPictures(this, OpenPictureDialog3);
  if (chosen.empty()) return;
  RunUtility([&](UtilityHost& host) { Tif2Bmp(chosen.front(), e_dir->text().toStdString(), host); });
}

void Tf_main::SpeedButton16Click() {
  if (ListBox1->count() == 0) return;
  const auto target = dialogs_.SavePicture(this, SavePictureDialog1);
  if (!target) return;
  RunUtility([&](UtilityHost& host) { Bmp2Tif(SourceList(), *target, host); });
}

void Tf_main::SpeedButton17Click() { PageControl2->setCurrentWidget(TabSheet4); }
void Tf_main::SpeedButton18Click() {
  if (ListBox1->count() == 0) return;
  const auto target = dialogs_.SavePicture(this, SavePictureDialog2);
  if (!target) return;
  RunUtility([&](UtilityHost& host) { Bmp2Gif(SourceList(), *target, Options(), host); });
}

}  // namespace sg
