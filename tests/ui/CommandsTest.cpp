// The window's commands, one test per user flow, through scripted dialogs:
// the source list, the live preview, the watermark choosers, the batch run
// and the output folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include "WindowFixture.h"
#include "app/Batch.h"
#include "codec/Loaders.h"
#include "codec/Writers.h"
#include "compose/Compositor.h"
#include "gfx/QtBridge.h"

namespace sg::test {
namespace {

// Drives the main window Tf_main the way a user would. Fixture helpers start it: Start, or
// StartWithOutput for tests that run a batch. ScriptedDialogs is loaded with the answer each
// dialog must give before the command that opens it, and Settle or PumpUntil let queued work run
// before the checks. Pictures are judged independently: Image5 against Loaded, which reads the
// source through the loader, and the preview Image3 against Marked, which marks a fresh load with
// a snapshot of the current options. kTitle is the caption expected on error messages.
const std::string kTitle = "Sigilloro ver:1.0";

// A picture with a different colour at every pixel, so any shift shows.
TBitmap Pattern(int w, int h, int seed) {
  // Each channel depends on x, y and the seed, so neighbouring pixels differ. For example, pixel
  // (0,0) with seed 1 is RGB(1, 3, 1).
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, RGB((x * 7 + seed) % 256, (y * 5 + seed * 3) % 256, (x + y + seed) % 256));
  }
  return b;
}

QImage Shown(const TImage& image) {
  // An image with no graphic gives a null QImage, so comparing an empty preview still works.
  if (!image.Picture().HasGraphic()) return {};
  TBitmap b;
  image.Picture().Graphic()->AssignTo(b);
  return ToQImage(b);
}

QImage Loaded(const std::string& path) {
  TPicture p;
  LoadSourceInto(path, p);
  TBitmap b;
  p.Graphic()->AssignTo(b);
  return ToQImage(b);
}

// What the batch would make of `path` with the window's current options.
QImage Marked(const std::string& path, const IOptionSet& options) {
  TPicture p;
  // The same loader the window uses, so a file's own decoding quirks cancel out in comparisons.
  LoadSourceInto(path, p);
  // A snapshot of the live options, the way a batch reads them, so the expected picture uses
  // exactly the values set at this moment.
  const MemoryOptionSet snapshot = SnapshotOptions(options);
  TBitmap out;
  ApplyWatermark(*p.Graphic(), out, snapshot);
  return ToQImage(out);
}

void ClickRow(TListBox* list, int row) {
  ASSERT_LT(row, list->count());
  // A real click at the row's centre, so selection signals fire as they do for a user. The ASSERT
  // only ends this helper, not the calling test.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

std::vector<std::string> Entries(const TListBox* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

class CommandsTest : public PicturesTest {
 protected:
  // Writes PNG data under pics whatever extension the name carries, so "b.JPG" and "c.gif" hold
  // PNG pictures.
  std::string Png(const std::string& name, int w = 240, int h = 160, int seed = 1) {
    const std::string path = pics + name;
    WritePngFile(Pattern(w, h, seed), path);
    return path;
  }
};

// --- Source list ---

TEST_F(CommandsTest, AddFilesKeepsTheDialogsOrderAndDropsDuplicates) {
  Tf_main& w = Start();
  const std::string b = Png("b.JPG"), a = Png("a.png"), c = Png("c.gif"), A = Png("A.png");
  // The duplicate b is dropped and first-seen order is kept.
  AddFiles(w, {b, a, b});
  EXPECT_EQ(Entries(w.ListBox1), (std::vector<std::string>{b, a}));
  AddFiles(w, {a, c, A});
  // Letter case makes two files on Linux: A.png joins beside a.png.
  EXPECT_EQ(Entries(w.ListBox1), (std::vector<std::string>{b, a, c, A}));
  AddFiles(w, {});  // cancelled
  EXPECT_EQ(w.ListBox1->count(), 4);
  // Every add-files dialog, including the cancelled one, opens with multi-select on.
  EXPECT_EQ(dialogs.multiSelectShown, (std::vector<bool>{true, true, true}));
}

TEST_F(CommandsTest, AddFolderTakesItsPicturesInNaturalOrder) {
  Tf_main& w = Start();
  const std::string dir = root + "/scan";
  QDir().mkpath(QString::fromStdString(dir + "/f.bmp"));
  // Files hold only "x", so they are chosen by name, not content. The folder named f.bmp, d.txt,
  // the hidden .e.jpg and c.tiff are expected to stay out.
  for (const char* name : {"img10.PNG", "img2.png", "b.jpeg", "c.tiff", "d.txt", ".e.jpg"})
    WriteFile(dir + "/" + name, "x");
  dialogs.Folder("请选择目录", dir);
  w.SpeedButton6->click();
  // img2 comes before img10 by number, not by character order.
  EXPECT_EQ(Entries(w.ListBox1), (std::vector<std::string>{dir + "/b.jpeg", dir + "/img2.png", dir + "/img10.PNG"}));
  // A second scan of the same folder adds only duplicates, and the nullopt answer below cancels
  // the dialog.
  dialogs.Folder("请选择目录", dir);
  w.SpeedButton6->click();
  EXPECT_EQ(w.ListBox1->count(), 3);
  dialogs.Folder("请选择目录", std::nullopt);
  w.SpeedButton6->click();
  EXPECT_EQ(w.ListBox1->count(), 3);
}

TEST_F(CommandsTest, DroppedFilesAndFoldersJoinTheList) {
  Tf_main& w = Start();
  const std::string a = Png("a.png");
  const std::string dir = root + "/drop";
  WriteFile(dir + "/z.gif", "x");
  WriteFile(dir + "/notes.txt", "x");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(dir))});
  // A drop reaches only the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // The enter event must be accepted before the drop is delivered.
  QCoreApplication::sendEvent(w.ListBox1->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.ListBox1->viewport(), &drop);
  // The folder expands to its picture z.gif, and notes.txt is left out.
  EXPECT_EQ(Entries(w.ListBox1), (std::vector<std::string>{a, dir + "/z.gif"}));
}

TEST_F(CommandsTest, FilesFromOutsideJoinTheListOnceAndWaitForARunningBatch) {
  Tf_main& w = StartWithOutput();
  const std::string dir = pics + "opened";
  QDir().mkpath(QString::fromStdString(dir));
  const std::string a = Png("a.png"), b = Png("b.png"), z = Png("opened/z.png");
  // Repeated a is added once, and the folder expands to its picture z.png.
  w.OpenFiles({QString::fromStdString(a), QString::fromStdString(dir), QString::fromStdString(a)});
  EXPECT_EQ(Entries(w.ListBox1), (std::vector<std::string>{a, z}));
  // Handed over while a batch runs: they join once it has ended.
  bool added = false;
  // The zero-delay timer fires from the event loop during the run. The file handed over there must
  // not join the list inside that call.
  QTimer::singleShot(0, &w, [&] {
    w.OpenFiles({QString::fromStdString(b)});
    added = w.ListBox1->count() == 3;
  });
  w.SpeedButton10->click();
  EXPECT_FALSE(added);
  // It joins once the run has ended.
  EXPECT_TRUE(PumpUntil([&] { return w.ListBox1->count() == 3; }));
  EXPECT_EQ(Entries(w.ListBox1).back(), b);
}

TEST_F(CommandsTest, DeleteSelectedAndClear) {
  Tf_main& w = Start();
  const std::string a = Png("a.png"), b = Png("b.png"), c = Png("c.png");
  AddFiles(w, {a, b, c});
  // SpeedButton7 removes the selection. With no row selected it does nothing.
  w.SpeedButton7->click();  // nothing selected: nothing happens
  EXPECT_EQ(w.ListBox1->count(), 3);
  ClickRow(w.ListBox1, 1);
  const QImage preview = Shown(*w.Image3);
  w.SpeedButton7->click();
  EXPECT_EQ(Entries(w.ListBox1), (std::vector<std::string>{a, c}));
  // After removing a row, no row is left selected.
  EXPECT_TRUE(w.ListBox1->selectedItems().isEmpty());
  // SpeedButton8 empties the list.
  w.SpeedButton8->click();
  EXPECT_EQ(w.ListBox1->count(), 0);
  EXPECT_EQ(Shown(*w.Image3), preview);  // the preview stays as it was
}

// --- Live preview ---

struct OptionChange {
  const char* name;
  // The name labels the test instance, and change alters one option, scripting any dialog that
  // option opens.
  std::function<void(Tf_main&, ScriptedDialogs&, const std::string& pics)> change;
};

class PreviewTest : public CommandsTest, public ::testing::WithParamInterface<OptionChange> {};

TEST_P(PreviewTest, EachOptionChangeRerendersFromTheUnmarkedSource) {
  Tf_main& w = Start();
  const std::string source = Png("photo.png");
  AddFiles(w, {source});
  ClickRow(w.ListBox1, 0);
  Settle();
  EXPECT_EQ(Shown(*w.Image5), Loaded(source));
  const QImage before = Shown(*w.Image3);
  // The starting preview is checked too, so the later comparison can only pass if the new render
  // replaced it.
  EXPECT_EQ(before, Marked(source, w.Options()));

  GetParam().change(w, dialogs, pics);
  Settle();
  EXPECT_NE(Shown(*w.Image3), before);
  EXPECT_EQ(Shown(*w.Image3), Marked(source, w.Options()));
  // The source view stays the unmarked load, so each render starts from the source, not from the
  // previous preview.
  EXPECT_EQ(Shown(*w.Image5), Loaded(source));
}

INSTANTIATE_TEST_SUITE_P(
    Options, PreviewTest,
    ::testing::Values(
        OptionChange{"ImageOpacity", [](Tf_main& w, auto&, auto&) { w.e_image->setValue(50); }},
        OptionChange{"ImageCell", [](Tf_main& w, auto&, auto&) { QTest::mouseClick(w.rg_image->Cell(2), Qt::LeftButton); }},
        OptionChange{"ImageOff", [](Tf_main& w, auto&, auto&) { w.ckb_image->click(); }},
        OptionChange{"ImagePoint",
                     [](Tf_main& w, auto&, auto&) {
                       w.ckb_image_xy->click();
                       w.e_image_y->setValue(20);
                     }},
        OptionChange{"TypedText", [](Tf_main& w, auto&, auto&) { QTest::keyClicks(w.ed_word, "Z!"); }},
        OptionChange{"TextOpacity", [](Tf_main& w, auto&, auto&) { w.e_word->setValue(40); }},
        OptionChange{"TextCell",
                     [](Tf_main& w, auto&, auto&) {
                       w.PageControl1->setCurrentWidget(w.TabSheet2);
                       QTest::mouseClick(w.rg_word->Cell(0), Qt::LeftButton);
                     }},
        OptionChange{"TextOff", [](Tf_main& w, auto&, auto&) { w.ckb_word->click(); }},
        OptionChange{"Shadow", [](Tf_main& w, auto&, auto&) { w.ckb_ty->click(); }},
        OptionChange{"TextPoint",
                     [](Tf_main& w, auto&, auto&) {
                       w.ckb_word_xy->click();
                       w.e_word_x->setValue(3);
                     }},
        OptionChange{"Crop",
                     [](Tf_main& w, auto&, auto&) {
                       w.e_width->setValue(100);
                       w.cb_cut->setCurrentIndex(1);
                       // setCurrentIndex does not emit activated in Qt, so the signal a user's
                       // choice would send is emitted by hand.
                       emit w.cb_cut->activated(1);
                     }},
        OptionChange{"ScaleBox",
                     [](Tf_main& w, auto&, auto&) {
                       w.cb_cut->setCurrentIndex(2);
                       emit w.cb_cut->activated(2);
                       w.e_height->setValue(90);
                     }},
        OptionChange{"Font",
                     [](Tf_main& w, ScriptedDialogs& d, auto&) {
                       // The font answer is queued first. SpeedButton13 then opens the font
                       // dialog, which takes it.
                       d.Font(TFont{"DejaVu Sans", 16, RGB(200, 0, 0), 0, fsBold});
                       w.SpeedButton13->click();
                     }},
        OptionChange{"ShadowColour",
                     [](Tf_main& w, ScriptedDialogs& d, auto&) {
                       // Shadow is switched on first so the new colour can change the preview.
                       w.ckb_ty->setChecked(true);
                       d.Color(RGB(0, 0, 255));
                       w.SpeedButton12->click();
                     }},
        OptionChange{"WatermarkPicture",
                     [](Tf_main& w, ScriptedDialogs& d, const std::string& pics) {
                       WritePngFile(Pattern(30, 20, 9), pics + "mark.png");
                       d.Open("OpenPictureDialog1", {pics + "mark.png"});
                       w.SpeedButton9->click();
                     }},
        OptionChange{"ImageSize", [](Tf_main& w, auto&, auto&) { w.e_image_size->setValue(30); }},
        OptionChange{"ImageMargin", [](Tf_main& w, auto&, auto&) { w.e_image_margin->setValue(9); }},
        OptionChange{"ImageTile", [](Tf_main& w, auto&, auto&) { w.ckb_image_tile->click(); }},
        OptionChange{"ImageTileGap",
                     [](Tf_main& w, auto&, auto&) {
                       // Tiling is switched on first so the gap has an effect. The same holds for
                       // the outline in the cases below.
                       w.ckb_image_tile->setChecked(true);
                       w.e_image_gap->setValue(3);
                     }},
        OptionChange{"TextSize", [](Tf_main& w, auto&, auto&) { w.e_word_size->setValue(20); }},
        OptionChange{"TextMargin",
                     [](Tf_main& w, auto&, auto&) {
                       w.rg_word->SetItemIndex(8);
                       w.e_word_margin->setValue(11);
                     }},
        OptionChange{"TextTile", [](Tf_main& w, auto&, auto&) { w.ckb_word_tile->click(); }},
        OptionChange{"TextTileGap",
                     [](Tf_main& w, auto&, auto&) {
                       w.ckb_word_tile->setChecked(true);
                       w.e_word_gap->setValue(2);
                     }},
        OptionChange{"TextAngle", [](Tf_main& w, auto&, auto&) { w.e_word_angle->setValue(-30); }},
        OptionChange{"Outline", [](Tf_main& w, auto&, auto&) { w.ckb_word_outline->click(); }},
        OptionChange{"OutlineWidth",
                     [](Tf_main& w, auto&, auto&) {
                       w.ckb_word_outline->setChecked(true);
                       w.e_word_outline_width->setValue(4);
                     }},
        OptionChange{"OutlineColour",
                     [](Tf_main& w, ScriptedDialogs& d, auto&) {
                       w.ckb_word_outline->setChecked(true);
                       d.Color(RGB(0, 200, 0));
                       w.b_outline_color->click();
                     }},
        OptionChange{"CropAnchor",
                     [](Tf_main& w, auto&, auto&) {
                       // Cropping is set up first so the anchor cell decides which part is kept.
                       w.e_width->setValue(100);
                       w.cb_cut->setCurrentIndex(1);
                       emit w.cb_cut->activated(1);
                       w.cb_crop_anchor->setCurrentIndex(8);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, PreviewFillsPlaceholdersFromTheSelectedFile) {
  Tf_main& w = Start();
  const std::string first = Png("first.png"), harbour = Png("harbour.png", 240, 160, 5);
  AddFiles(w, {first, harbour});
  ClickRow(w.ListBox1, 1);
  w.ed_word->setText(QStringLiteral("harbour #2"));
  Settle();
  const QImage typed = Shown(*w.Image3);
  // With harbour.png at row 1 selected, the placeholders render exactly like the typed text
  // "harbour #2", so {name} is the base name and {n} the 1-based row.
  w.ed_word->setText(QStringLiteral("{name} #{n}"));
  Settle();
  EXPECT_EQ(Shown(*w.Image3), typed);
  ClickRow(w.ListBox1, 0);
  Settle();
  EXPECT_NE(Shown(*w.Image3), Marked(first, w.Options()));  // "first #1", not the sample's name
}

TEST_F(CommandsTest, PreviewFollowsShrinkOnly) {
  Tf_main& w = Start();
  const std::string source = Png("small.png");
  AddFiles(w, {source});
  ClickRow(w.ListBox1, 0);
  // With the scale-box mode and the default box, the 240-pixel source is enlarged to 500.
  w.cb_cut->setCurrentIndex(2);
  emit w.cb_cut->activated(2);
  Settle();
  const QImage scaled = Shown(*w.Image3);
  EXPECT_EQ(scaled.width(), 500);
  // Shrink-only keeps the smaller source at its own width.
  w.ckb_shrink_only->click();
  Settle();
  EXPECT_EQ(Shown(*w.Image3).width(), 240);
  EXPECT_EQ(Shown(*w.Image3), Marked(source, w.Options()));
}

TEST_F(CommandsTest, MorePageFollowsTheTextPage) {
  Tf_main& w = Start();
  ASSERT_EQ(w.PageControl1->count(), 3);
  EXPECT_EQ(w.PageControl1->tabText(0).toStdString(), "图片水印");
  EXPECT_EQ(w.PageControl1->tabText(1).toStdString(), "文字水印");
  EXPECT_EQ(w.PageControl1->tabText(2).toStdString(), "更多");
  // The third page holds the watermark size control and a label listing the placeholders.
  EXPECT_EQ(w.e_image_size->parentWidget(), w.TabSheet6);
  EXPECT_NE(w.findChild<QLabel*>(QStringLiteral("Label_placeholders"))->text().indexOf(QStringLiteral("{name}")), -1);
  // The original pages keep their controls.
  EXPECT_EQ(w.rg_word->parentWidget(), w.TabSheet2);
  EXPECT_EQ(w.Image4->size(), QSize(118, 118));
}

TEST_F(CommandsTest, MarksNeverAccumulate) {
  Tf_main& w = Start();
  const std::string source = Png("photo.png");
  AddFiles(w, {source});
  ClickRow(w.ListBox1, 0);
  w.e_image->setValue(50);
  Settle();
  // A round trip that ends on the starting value. Reselecting the row then gives the reference
  // render.
  w.e_image->setValue(100);
  Settle();
  ClickRow(w.ListBox1, 0);
  const QImage fresh = Shown(*w.Image3);
  w.e_image->setValue(50);
  Settle();
  w.e_image->setValue(100);
  Settle();
  // Repeating the round trip gives the same pixels, so marks are never drawn over an earlier
  // render.
  EXPECT_EQ(Shown(*w.Image3), fresh);
}

TEST_F(CommandsTest, StretchOnlyChangesHowThePreviewIsShown) {
  Tf_main& w = Start();
  const QImage before = Shown(*w.Image3);
  w.ckb_image_Stretch->click();
  EXPECT_TRUE(w.Image3->Stretch());
  w.ckb_image_Stretch->click();
  EXPECT_FALSE(w.Image3->Stretch());
  // Toggling Stretch changes only how Image3 scales its picture, so no render is queued.
  EXPECT_FALSE(w.PreviewPending());
  EXPECT_EQ(Shown(*w.Image3), before);
}

TEST_F(CommandsTest, ABrokenSourceKeepsThePreviewAndShowsTheError) {
  Tf_main& w = Start();
  const std::string good = Png("good.png");
  const std::string bad = pics + "bad.png";
  WriteFile(bad, "this is no picture");
  AddFiles(w, {good, bad});
  ClickRow(w.ListBox1, 0);
  const QImage shown = Shown(*w.Image3);
  // One error message titled kTitle is expected when the broken file is selected.
  dialogs.AnyMessage(kTitle, MessageKind::Error);
  ClickRow(w.ListBox1, 1);
  EXPECT_TRUE(dialogs.Done());
  EXPECT_EQ(Shown(*w.Image3), shown);
  // Both views keep the last good file.
  EXPECT_EQ(Shown(*w.Image5), Loaded(good));
}

// --- Batch run ---

TEST_F(CommandsTest, BatchStopsAtABrokenFileKeepingWhatWasWritten) {
  Tf_main& w = StartWithOutput();
  const std::string a = Png("a.png", 240, 160, 1), c = Png("c.png", 240, 160, 3);
  const std::string b = pics + "b.png";
  WriteFile(b, "broken");
  AddFiles(w, {a, b, c});
  // Index 4 of the output type list is PNG output.
  w.cb_type->setCurrentIndex(4);  // ".png"
  dialogs.AnyMessage(kTitle, MessageKind::Error);
  w.SpeedButton10->click();
  EXPECT_TRUE(dialogs.Done());
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_FALSE(dialogs.messagesShown[0].empty());
  // Only a.png is written. The run stops at b, so c is never tried.
  EXPECT_EQ(Entries(w.ListBox2), (std::vector<std::string>{out + "a.png"}));
  EXPECT_EQ(Loaded(out + "a.png"), Marked(a, w.Options()));
  EXPECT_FALSE(Exists(out + "b.png"));
  EXPECT_FALSE(Exists(out + "c.png"));
  EXPECT_FALSE(w.ProgressBar1->isVisible());
  // The progress value counts the two files attempted, a and the failing b.
  EXPECT_EQ(w.ProgressBar1->value(), 2);
  EXPECT_TRUE(w.SpeedButton10->isEnabled());
  // The caption's three numbers are files written, failed and left unprocessed.
  EXPECT_EQ(w.Panel1->Caption().toStdString(), "制作中止: 已写入 1 个文件, 失败 1 个, 其余 1 个未处理。");
}

TEST_F(CommandsTest, FinishedBatchSaysOnTheBottomBarWhatItWrote) {
  Tf_main& w = StartWithOutput();
  AddFiles(w, {Png("a.png", 40, 30, 1), Png("b.png", 40, 30, 2)});
  w.cb_type->setCurrentIndex(4);  // ".png"
  w.SpeedButton10->click();
  EXPECT_EQ(w.Panel1->Caption().toStdString(), "制作完成: 已写入 2 个文件, 失败 0 个。");
}

TEST_F(CommandsTest, BatchIntoAFolderThatCannotBeMade) {
  Tf_main& w = Start();
  // A regular file named plain blocks creating any folder beneath it.
  WriteFile(root + "/plain", "x");
  w.e_dir->setText(QString::fromStdString(root + "/plain/out/"));
  AddFiles(w, {Png("a.png")});
  // The run answers with this information message and writes nothing.
  dialogs.Message("输出路径不存在!", "提示", MessageKind::Information);
  w.SpeedButton10->click();
  EXPECT_EQ(w.ListBox2->count(), 0);
}

TEST_F(CommandsTest, EmptyListStartsNothing) {
  Tf_main& w = StartWithOutput();
  w.SpeedButton10->click();
  // Not even the output folder is created for an empty list.
  EXPECT_FALSE(Exists(out));
}

// During a run the commands that would disturb it are off, the options stay
// live and apply to the files after the change.
TEST_F(CommandsTest, RunDisablesCommandsAndReadsLiveOptions) {
  Tf_main& w = StartWithOutput();
  const std::string a = Png("a.png", 60, 40, 1), b = Png("b.png", 60, 40, 2), c = Png("c.png", 60, 40, 3);
  AddFiles(w, {a, b, c});
  w.cb_type->setCurrentIndex(4);  // ".png"
  const std::vector<QWidget*> commands = {w.SpeedButton10, w.SpeedButton14, w.SpeedButton15, w.SpeedButton16,
                                          w.SpeedButton18, w.SpeedButton5,  w.SpeedButton6,  w.SpeedButton7,
                                          w.SpeedButton8,  w.SpeedButton9,  w.Image4};
  const std::vector<QWidget*> live = {w.ckb_image,     w.e_image,       w.rg_image,      w.ed_word,
                                      w.cb_type,       w.cb_cut,        w.e_width,       w.b_output,
                                      w.ListBox1,      w.ListBox2,      w.SpeedButton13, w.SpeedButton12,
                                      w.SpeedButton17, w.SpeedButton11, w.SpeedButton1};
  int inserted = 0;
  std::vector<bool> commandsEnabled, liveEnabled;
  // The first row added to ListBox2 marks the moment the first file is written, while the run is
  // still going.
  QObject::connect(w.ListBox2->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
    if (inserted++ > 0) return;
    for (QWidget* c : commands) commandsEnabled.push_back(c->isEnabled());
    for (QWidget* c : live) liveEnabled.push_back(c->isEnabled());
    // Changing the output type mid-run applies to b and c, as the expected names show.
    w.cb_type->setCurrentIndex(1);  // ".bmp" from the second file on
  });
  w.SpeedButton10->click();
  EXPECT_EQ(commandsEnabled, std::vector<bool>(commands.size(), false));
  EXPECT_EQ(liveEnabled, std::vector<bool>(live.size(), true));
  EXPECT_EQ(Entries(w.ListBox2), (std::vector<std::string>{out + "a.png", out + "b.bmp", out + "c.bmp"}));
  // Every command is enabled again after the run.
  for (QWidget* c : commands) EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

TEST_F(CommandsTest, ClosingDuringARunClosesWhenItEnds) {
  Tf_main& w = StartWithOutput();
  AddFiles(w, {Png("a.png", 60, 40, 1), Png("b.png", 60, 40, 2)});
  w.cb_type->setCurrentIndex(1);
  bool visibleAfterClose = false;
  int inserted = 0;
  QObject::connect(w.ListBox2->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
    if (inserted++ > 0) return;
    // The close request arrives while the run is still going.
    w.close();
    visibleAfterClose = w.isVisible();
  });
  w.SpeedButton10->click();
  // The window stays open until the run ends, so both files are written.
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_EQ(w.ListBox2->count(), 2);
  EXPECT_TRUE(PumpUntil([&] { return !w.isVisible(); }));
  // Closing afterwards still writes the settings file.
  EXPECT_TRUE(Exists(SettingsPath()));
}

// --- A written file in the preview ---

TEST_F(CommandsTest, AResultIsShownAsWrittenUntilASourceIsSelectedAgain) {
  Tf_main& w = StartWithOutput();
  const std::string a = Png("a.png");
  AddFiles(w, {a});
  w.cb_type->setCurrentIndex(1);  // ".bmp"
  w.SpeedButton10->click();
  ASSERT_EQ(w.ListBox2->count(), 1);
  // Selecting a written result shows that file as written and empties the source view.
  ClickRow(w.ListBox2, 0);
  EXPECT_EQ(Shown(*w.Image3), Loaded(out + "a.bmp"));
  EXPECT_FALSE(w.Image5->Picture().HasGraphic());
  w.e_image->setValue(20);
  w.ckb_word->click();
  Settle();
  // Option changes do not re-render a result.
  EXPECT_EQ(Shown(*w.Image3), Loaded(out + "a.bmp"));
  ClickRow(w.ListBox1, 0);
  // Selecting a source again goes back to the marked render of the current options.
  EXPECT_EQ(Shown(*w.Image3), Marked(a, w.Options()));
}

// --- Watermark picture, font, shadow colour ---

TEST_F(CommandsTest, WatermarkChooserAllowsOneFileAndKeepsThePictureOnFailure) {
  Tf_main& w = Start();
  const std::string mark = Png("mark.PNG", 40, 30, 5);
  dialogs.Open("OpenPictureDialog1", {mark});
  w.SpeedButton9->click();
  EXPECT_EQ(Shown(*w.Image4), Loaded(mark));
  // The watermark chooser opens single-select.
  EXPECT_EQ(dialogs.multiSelectShown, (std::vector<bool>{false}));
  EXPECT_TRUE(w.PreviewPending());
  Settle();
  // Cancelled: nothing changes, nothing is rendered.
  dialogs.Open("OpenPictureDialog1", {});
  w.SpeedButton9->click();
  // Cancelling queues no render.
  EXPECT_FALSE(w.PreviewPending());
  const std::string bad = pics + "bad.gif";
  // A file holding only a GIF header cannot be loaded, so an error is expected and the old mark
  // stays.
  WriteFile(bad, "GIF89a");
  dialogs.Open("OpenPictureDialog1", {bad});
  dialogs.AnyMessage(kTitle, MessageKind::Error);
  QTest::mouseDClick(w.Image4, Qt::LeftButton);  // the thumbnail's double-click chooses too
  EXPECT_EQ(Shown(*w.Image4), Loaded(mark));
  EXPECT_FALSE(w.PreviewPending());
  // The add-files command switches multi-select back on.
  AddFiles(w, {});
  EXPECT_EQ(dialogs.multiSelectShown.back(), true);
}

TEST_F(CommandsTest, FontAndShadowColourDialogsStartFromTheCurrentValues) {
  Tf_main& w = Start();
  const TFont before = w.Edt_wordFont;
  // nullopt cancels the dialog. The font stays and no render is queued.
  dialogs.Font(std::nullopt);
  w.SpeedButton13->click();
  EXPECT_EQ(w.Edt_wordFont, before);
  EXPECT_FALSE(w.PreviewPending());
  const TFont chosen{"DejaVu Serif", 18, RGB(0, 128, 0), 134, fsItalic};
  dialogs.Font(chosen);
  w.SpeedButton13->click();
  EXPECT_EQ(w.Edt_wordFont, chosen);
  // Both showings start from the current font. The second still shows before, because the first
  // was cancelled.
  EXPECT_EQ(dialogs.fontsShown, (std::vector<TFont>{before, before}));

  dialogs.Color(std::nullopt);
  w.SpeedButton12->click();
  // The shadow colour is kept in the button's Tag, starting at clGrayText, and a cancelled dialog
  // leaves it unchanged.
  EXPECT_EQ(w.SpeedButton12->Tag, clGrayText);
  dialogs.Color(RGB(10, 20, 30));
  w.SpeedButton12->click();
  EXPECT_EQ(w.SpeedButton12->Tag, RGB(10, 20, 30));
  EXPECT_EQ(dialogs.colorsShown, (std::vector<TColor>{clGrayText, clGrayText}));
  Settle();
}

// --- Output folder ---

TEST_F(CommandsTest, OutputFolderChooserByButtonAndDoubleClick) {
  Tf_main& w = Start();
  dialogs.Folder("请选择输出目录", root + "/chosen");
  w.b_output->click();
  // A trailing slash is added to the chosen folder.
  EXPECT_EQ(w.e_dir->text().toStdString(), root + "/chosen/");
  dialogs.Folder("请选择输出目录", std::nullopt);
  QTest::mouseDClick(w.e_dir, Qt::LeftButton);
  EXPECT_EQ(w.e_dir->text().toStdString(), root + "/chosen/");
  dialogs.Folder("请选择输出目录", std::string("/"));
  QTest::mouseDClick(w.e_dir, Qt::LeftButton);
  // The root folder already ends in a slash and stays "/".
  EXPECT_EQ(w.e_dir->text().toStdString(), "/");
}

TEST_F(CommandsTest, OpenOutputFolderHandsItToTheDesktop) {
  Tf_main& w = Start();
  w.SpeedButton11->click();
  ASSERT_EQ(dialogs.opened.size(), 1u);
  // The default output folder is output/ beside the program, handed to the desktop as a local URL.
  EXPECT_EQ(dialogs.opened[0], QUrl::fromLocalFile(QString::fromStdString(programDir + "output/")));
  w.e_dir->setText(QString::fromStdString(root + "/missing/"));
  dialogs.Message("输出路径不存在!", "提示", MessageKind::Information);
  w.SpeedButton11->click();
  // A folder that does not exist gets a message instead of an open request.
  EXPECT_EQ(dialogs.opened.size(), 1u);
}

TEST_F(CommandsTest, OpenOutputFolderWithoutAHandlerNamesTheFolder) {
  Tf_main& w = Start();
  dialogs.desktopHasHandler = false;
  const std::string folder = programDir + "output/";
  dialogs.Message(NoHandlerText(folder), "提示", MessageKind::Information);
  w.SpeedButton11->click();
  // The open request is still made once. When no handler takes it, a message names the folder.
  EXPECT_EQ(dialogs.opened.size(), 1u);
  EXPECT_NE(NoHandlerText(folder).find(folder), std::string::npos);
}

}  // namespace
}  // namespace sg::test
