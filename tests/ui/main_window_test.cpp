// SPDX-License-Identifier: Apache-2.0
// The window around the form: menus, the measures panel, seeds, files, pace and polish.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QCheckBox>
#include <QSet>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "tests/picture.h"
#include "analysis/measure_columns.h"
#include "output/result_tables.h"
#include "output/world_png.h"
#include "tests/ui/form_harness.h"
#include "tests/ui/window_harness.h"
#include "bitmap/open_picture_dialog.h"
#include "ui/command_line.h"
#include "ui/main_window.h"
#include "ui/measures_panel.h"
#include "ui/seeds_dialog.h"
#include "ui/window_memory.h"

namespace vellorin::ui {
namespace {

// In the window the form takes the room it is given: its column of controls keeps its
// layout at the right edge, and the world takes the rest. Shorter than drawn, the gaps
// between the column's controls shrink: each control keeps its size, its column and its
// place in the order, none overlaps another, and the column fits down to its least height.
TEST(MainWindow, TheFormsColumnKeepsItsLayoutAtAnySize) {
  WindowHarness w;
  FormHarness alone;
  TForm1* form = w.window.Form();
  EXPECT_EQ(form->mapTo(&w.window, QPoint(0, 0)), QPoint(0, w.window.menuBar()->height()));
  const int extra = w.window.height() - form->height();  // the menu and status bars
  const int least = form->LeastHeight();
  EXPECT_LE(least, 400);
  for (const QSize size : {QSize(1400, 800), QSize(600, 400), QSize(1000, 650), QSize(1000, 440 + extra),
                           QSize(1000, least + extra)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    w.window.resize(size);
    QApplication::processEvents();
    const int shift = form->width() - TForm1::ClientWidth;
    const bool asDrawn = form->height() >= TForm1::DrawnHeight;
    std::vector<std::pair<QRect, QRect>> placed;  // as drawn, as shown
    for (QWidget* child : alone.form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (child->objectName() == "DrawingSurface") continue;
      QWidget* twin = form->findChild<QWidget*>(child->objectName());
      ASSERT_NE(twin, nullptr) << child->objectName().toStdString();
      const QRect drawn = child->geometry().translated(shift, 0);
      if (asDrawn) {
        EXPECT_EQ(twin->geometry(), drawn) << child->objectName().toStdString();
      } else {
        EXPECT_EQ(twin->size(), drawn.size()) << child->objectName().toStdString();
        EXPECT_EQ(twin->x(), drawn.x()) << child->objectName().toStdString();
        EXPECT_LE(twin->y(), drawn.y()) << child->objectName().toStdString();
        EXPECT_GE(twin->y(), 0) << child->objectName().toStdString();
        if (form->height() >= least) {
          EXPECT_LE(twin->geometry().bottom(), form->height() - 1) << child->objectName().toStdString();
        }
      }
      placed.emplace_back(drawn, twin->geometry());
    }
    EXPECT_EQ(placed.size(), 16u);  // and the drawing surface, which takes the rest
    for (const auto& [drawnA, shownA] : placed)
      for (const auto& [drawnB, shownB] : placed) {
        if (drawnA == drawnB) continue;
        EXPECT_EQ(shownA.intersects(shownB), drawnA.intersects(drawnB));
        if (drawnA.bottom() < drawnB.top()) {  // a gap stays, of the least size if not its own
          EXPECT_GE(shownB.top() - shownA.bottom(), std::min(drawnB.top() - drawnA.bottom(), ColumnSqueeze::LeastGap + 1));
        }
      }
    EXPECT_EQ(form->SurfaceWidget()->geometry(), QRect(0, 0, form->width() - (TForm1::ClientWidth - WorldSize), form->height()));
  }
  EXPECT_EQ(w.window.windowTitle(), "Vellorin");
  // The panel docks beside the form; hidden, it gives its room back.
  w.window.resize(1300, 700);
  QApplication::processEvents();
  EXPECT_TRUE(w.window.Panel()->isVisible());
  EXPECT_GE(w.window.Panel()->mapTo(&w.window, QPoint(0, 0)).x(), TForm1::ClientWidth);
  w.window.Action("ActionMeasuresPanel")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(w.window.Panel()->isVisible());
  EXPECT_LT(w.window.width(), TForm1::ClientWidth + w.window.Panel()->width());
}

// Run once as it is and once at QT_SCALE_FACTOR=2 (a test of its own in CTest): the window
// may always be made small enough for a 1366 x 768 screen at scale 1 or 1600 x 1000 at
// scale 2, and then every control can still be scrolled to.
TEST(MainWindow, FitsSmallScreensAtAnyScaleAndScrollsToEveryControl) {
  WindowHarness w;
  const qreal scale = w.window.devicePixelRatio();
  const QSize screen = scale >= 2 ? QSize(1600, 1000) : QSize(1366, 768);
  // Takes the larger of the hint and the explicit minimum in each direction, as both limit how
  // small the window can get.
  const QSize smallest = w.window.minimumSizeHint().expandedTo(w.window.minimumSize());
  // Qt sizes are in logical pixels and the screens above in physical ones, hence the factor. At
  // scale 2 the window may be at most 780 wide and 460 high; at scale 1, 1326 by 688.
  EXPECT_LE(smallest.width() * scale, screen.width() - 40) << scale;
  EXPECT_LE(smallest.height() * scale, screen.height() - 80) << scale;
  w.window.resize(smallest);
  QApplication::processEvents();
  auto* scroll = w.Find<QScrollArea>("FormScroll");
  ASSERT_NE(scroll, nullptr);
  // The lowest control in the column, ending at y 481, so it is the hardest one to reach in a
  // small window.
  QWidget* bottom = w.Find("CheckBoxEnableBMP");
  scroll->ensureWidgetVisible(bottom);
  QApplication::processEvents();
  const QRect shown = scroll->viewport()->rect();
  // The centre is mapped into the viewport's coordinates, so it counts as shown only if it has
  // been scrolled into view.
  EXPECT_TRUE(shown.contains(bottom->mapTo(scroll->viewport(), bottom->rect().center())));
}

TEST(MainWindow, MenusCarryTheConventionalShortcutsAndCallTheButtonsOwnHandlers) {
  WindowHarness w;
  const std::pair<const char*, QKeySequence> shortcuts[] = {
      {"ActionOpenBMP", QKeySequence::Open}, {"ActionSavePicture", QKeySequence::Save},
      {"ActionQuit", QKeySequence::Quit},    {"ActionRun", QKeySequence(Qt::Key_F5)},
      {"ActionStop", QKeySequence(Qt::Key_Escape)}};
  for (const auto& [name, keys] : shortcuts) {
    ASSERT_NE(w.window.Action(name), nullptr) << name;
    EXPECT_EQ(w.window.Action(name)->shortcut(), keys) << name;
  }
  for (const char* name : {"ActionSaveWorld", "ActionOpenWorld", "ActionExportMeasures", "ActionSeeds",
                           "ActionCopyCommand", "ActionMeasuresPanel", "ActionAbout"})
    EXPECT_NE(w.window.Action(name), nullptr) << name;
  // Queued first, since triggering Run returns only when the run has ended.
  QTimer::singleShot(0, [&] { w.window.Action("ActionStop")->trigger(); });
  w.window.Action("ActionRun")->trigger();
  EXPECT_EQ(w.Find<QLineEdit>("EditFrame")->text(), "2");  // one frame, then Stop, as with the buttons
}

// Every button and check box of the form: a menu entry of its caption with keys, a tooltip
// naming them, and a mnemonic of its own that no menu takes.
TEST(MainWindow, EveryFormControlHasAMenuEntryWithKeysATooltipAndAMnemonic) {
  WindowHarness w;
  QList<QAction*> actions;
  for (QAction* menu : w.window.menuBar()->actions()) actions += menu->menu()->actions();
  const auto plain = [](QString text) { return text.remove('&').remove("...").toLower(); };
  QSet<QChar> letters = {'f', 'm', 'r', 'v', 'h'};  // the menu bar's own
  int controls = 0;
  for (QAbstractButton* control : w.window.Form()->findChildren<QAbstractButton*>()) {
    SCOPED_TRACE(control->objectName().toStdString());
    ++controls;
    const auto entry = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return plain(a->text()) == plain(control->text()); });
    ASSERT_NE(entry, actions.end());
    ASSERT_FALSE((*entry)->shortcut().isEmpty());
    EXPECT_TRUE(control->toolTip().endsWith("(" + (*entry)->shortcut().toString(QKeySequence::NativeText) + ")")) << control->toolTip().toStdString();
    const int amp = int(control->text().indexOf('&'));
    ASSERT_GE(amp, 0);
    const QChar letter = control->text().at(amp + 1).toLower();
    EXPECT_FALSE(letters.contains(letter)) << QString(letter).toStdString();
    letters.insert(letter);
  }
  EXPECT_EQ(controls, 11);
  // The check boxes and their entries follow each other.
  w.window.Action("ActionEnableBMP")->trigger();
  EXPECT_TRUE(w.Find<QCheckBox>("CheckBoxEnableBMP")->isChecked());
  w.Find<QCheckBox>("CheckBoxRenderEachChange")->setChecked(false);
  EXPECT_FALSE(w.window.Action("ActionRenderEachChange")->isChecked());
}

// A newcomer is told what to press, on the world and in the status, until the first Run.
TEST(MainWindow, TheFirstStepsAreShownOnTheWorldAndInTheStatusUntilTheFirstRun) {
  WindowHarness w;
  TForm1* form = w.window.Form();
  QLabel* hint = w.Find<QLabel>("FirstRunHint");
  EXPECT_TRUE(w.window.StatusText().startsWith("Ready: press Fill World"));
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains("Press Fill World"));
  // The hint stands on the world, whole.
  EXPECT_TRUE(QRect(QPoint(0, 0), form->SurfaceWidget()->size()).contains(hint->geometry()));
  w.Click("ButtonFillWorld");
  EXPECT_EQ(w.window.StatusText(), "World filled with seed 1765790000: press Render World to show it, then Run");
  EXPECT_TRUE(hint->text().contains("Press Render World"));
  w.Click("ButtonRenderWorld");
  EXPECT_EQ(w.window.StatusText(), "World rendered: press Run to watch the agents move");
  EXPECT_TRUE(hint->text().contains("Desired Neighbors is 0"));
  w.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(3);
  EXPECT_EQ(hint->text(), "Press Run to watch the agents move.");
  w.Find<QSpinBox>("FramesPerRun")->setValue(2);
  w.Click("ButtonRunRandomCell");
  EXPECT_FALSE(hint->isVisible());
  EXPECT_EQ(form->NextStep(), TForm1::FirstStep::Done);
  w.Click("ButtonFillWorld");
  EXPECT_EQ(w.window.StatusText(), "World filled with seed 1765790000");  // the path is walked
}

TEST(MainWindow, RecordAnimationShowsItsStateWhileRecording) {
  WindowHarness w;
  QTemporaryDir dir;
  QAction* record = w.window.Action("ActionRecordAnimation");
  ASSERT_EQ(w.window.StartRecording(w.Path(dir, "run.gif"), 1), "");
  EXPECT_TRUE(record->isChecked());
  EXPECT_EQ(record->text(), "Stop Recording &Animation");
  EXPECT_TRUE(w.Find<QLabel>("RecordingMark")->isVisible());
  EXPECT_TRUE(w.Find<QLabel>("RecordingMark")->text().contains("run.gif"));
  w.Click("ButtonFillWorld");
  w.Find<QSpinBox>("FramesPerRun")->setValue(2);
  w.Click("ButtonRunRandomCell");  // the recording ends with the run
  EXPECT_FALSE(record->isChecked());
  EXPECT_EQ(record->text(), "Record &Animation...");
  EXPECT_FALSE(w.Find<QLabel>("RecordingMark")->isVisible());
}

TEST(MeasuresPanel, ShowsTheWorldsMeasuresAfterFillAndOnePointPerFrameOfARun) {
  WindowHarness w;
  w.Click("ButtonFillWorld");
  const analysis::Measures filled = w.window.Form()->MeasureWorld();
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
    if (w.window.Panel()->Readout(column.name.c_str()).isEmpty()) continue;  // not in the readout
    EXPECT_EQ(w.window.Panel()->Readout(column.name.c_str()).toStdString(), analysis::FormatValue(column, filled))
        << column.name;
  }
  EXPECT_EQ(w.window.Panel()->Readout("clusters").toLongLong(), filled.clusters);
  // Every measure the page's readout shows, the panel shows too.
  for (const analysis::ReadoutRow& row : analysis::ReadoutRows()) {
    if (row.group <= 3) {
      EXPECT_FALSE(w.window.Panel()->Readout(row.column.c_str()).isEmpty()) << row.column;
    }
  }

  w.RunUntilFrame(5);
  const std::vector<MeasuredFrame>& frames = w.window.Form()->RunFrames();
  ASSERT_EQ(frames.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frames[std::size_t(i)].frame, i + 1);
  EXPECT_EQ(w.window.Panel()->ChartedFrames(), 4);
  EXPECT_EQ(w.window.Panel()->Readout("frame"), "4");
  EXPECT_EQ(w.window.Panel()->Readout("like_share").toStdString(),
            analysis::FormatValue(analysis::MeasureColumns()[0], analysis::Measure(w.unit->Sim.World, {0})));
  std::uint64_t moves = 0;
  for (const MeasuredFrame& frame : frames) moves += frame.moves;
  EXPECT_EQ(moves, w.unit->Sim.MovesMade);
}

TEST(Seeds, FixedSeedsGiveTheRunnersWorldAndCopyAsCommandRepeatsTheRun) {
  WindowHarness w;
  // The action opens a modal dialog and waits for it, so the timer that fills it in must be set
  // before the action is triggered.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<SeedsDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QCheckBox*>("FixFillSeed")->setChecked(true);
    // Larger than 2147483647, the greatest signed 32-bit number, so the seed has to be kept
    // unsigned all the way from the text to the command.
    dialog->findChild<QLineEdit*>("FixFillSeedValue")->setText("4000000000");
    dialog->findChild<QCheckBox*>("FixRunSeed")->setChecked(true);
    dialog->findChild<QLineEdit*>("FixRunSeedValue")->setText("17");
    dialog->accept();
  });
  w.window.Action("ActionSeeds")->trigger();
  w.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(2);
  w.Click("ButtonFillWorld");
  w.RunUntilFrame(3);
  EXPECT_EQ(w.unit->Seeds.lastFill, 4000000000u);
  EXPECT_EQ(w.unit->Seeds.lastRun, 17u);
  EXPECT_TRUE(w.Find<QLabel>("FillSeed")->text().startsWith("4000000000 (fixed)"));

  std::string command;
  // The return value is the error, empty on success, and the command comes back through the
  // argument. Its --frames 2 matches the two frames completed before number 3.
  ASSERT_EQ(w.window.BatchCommand(command), "");
  EXPECT_EQ(command,
            "vellorin-batch --fill-seed 4000000000 --run-seed 17 --frames 2 --threshold 2 --image world.png "
            "--stats measures.csv");
  w.window.Action("ActionCopyCommand")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), command);

  // The strongest check: the world made by carrying out the command must equal the window's, pixel
  // for pixel.
  EXPECT_EQ(WorldTheCommandMakes(command), PictureOfWorld(*w.unit));

  // The seeds were for one press each; the clock is back.
  w.Click("ButtonFillWorld");
  // The next fill takes its seed from the harness's fixed clock again, so the value is known in
  // advance.
  EXPECT_EQ(w.unit->Seeds.lastFill, 1765790000u);
  EXPECT_FALSE(w.unit->Seeds.lastFillFixed);
  w.RunUntilFrame(2);
  EXPECT_EQ(w.window.BatchCommand(command), "");
  w.RunUntilFrame(2);  // a second run on the same world: no single command repeats it
  EXPECT_NE(w.window.BatchCommand(command), "");
}

// A copied command opens in the window whole: its settings, seeds and frames, its changes
// made again as the run goes (the track bar following a demand), its outputs left to the
// runner; the window's run is the runner's, and Copy as Command gives the command back.
TEST(Seeds, ACopiedCommandReopenedInTheWindowIsTheSameRunChangesIncluded) {
  const std::string command =
      "vellorin-batch --fill-seed 11 --run-seed 12 --frames 8 --threshold 2 --at 3:threshold=4 --at 5:move-rule=unhappy "
      "--image world.png --stats measures.csv";
  const WindowOptions options = OptionsOfCommand(command);
  WindowHarness w;
  if (options.settings) w.window.ApplySettings(*options.settings);
  w.window.UseRunOptions(options.fillSeed, options.runSeed, options.frames, options.changes);
  EXPECT_EQ(w.Find<QSpinBox>("FramesPerRun")->value(), 8);
  w.Click("ButtonRunRandomCell");
  EXPECT_EQ(w.unit->LastRun.frames.size(), 8u);
  EXPECT_EQ(w.Find<QSlider>("TrackBarDestinationNeighbors")->value(), 4);
  EXPECT_EQ(WorldTheCommandMakes(command), PictureOfWorld(*w.unit));
  std::string again;
  ASSERT_EQ(w.window.BatchCommand(again), "");
  EXPECT_EQ(again, command);
  // The Frames per run box sets the next Run's frames.
  w.Find<QSpinBox>("FramesPerRun")->setValue(3);
  w.Click("ButtonFillWorld");
  w.Click("ButtonRunRandomCell");
  EXPECT_EQ(w.unit->LastRun.frames.size(), 3u);
}

TEST(Files, SaveWorldThenOpenWorldRoundTripsAndAForeignPictureIsRefused) {
  WindowHarness w;
  QTemporaryDir dir;
  w.Click("ButtonFillWorld");
  w.RunUntilFrame(2);
  const WorldGrid saved = w.unit->Sim.World;
  ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "world.png")), "");
  w.Click("ButtonEmptyWorld");
  w.Click("ButtonClear");
  ASSERT_EQ(w.window.OpenWorldFrom(w.Path(dir, "world.png")), "");
  EXPECT_EQ(w.unit->Sim.World, saved);
  // The world opened is the world shown, no old picture left on screen.
  EXPECT_EQ(w.window.Form()->SurfaceWidget()->Image().convertToFormat(QImage::Format_RGB32),
            PictureOf(dir.filePath("world.png")).convertToFormat(QImage::Format_RGB32));

  QImage foreign = PictureOf(dir.filePath("world.png"));
  foreign.setPixel(7, 9, qRgb(128, 128, 128));
  foreign.save(dir.filePath("foreign.png"));
  PictureOf(dir.filePath("world.png")).scaled(400, 400).save(dir.filePath("small.png"));
  QFile text(dir.filePath("text.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture");
  text.close();
  w.Click("ButtonEmptyWorld");
  const std::pair<const char*, const char*> refused[] = {
      {"foreign.png", "the pixel at (7, 9) is not the colour of an empty cell or of one of the model's 3 groups"},
      {"text.png", "is not a picture"},
      {"absent.png", "Cannot open file"}};
  for (const auto& [name, message] : refused) {
    const std::string error = w.window.OpenWorldFrom(w.Path(dir, name));
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(w.unit->Sim.World, WorldGrid()) << name;  // the world is kept
  }
  // A world of another size makes the model that size.
  ASSERT_EQ(w.window.OpenWorldFrom(w.Path(dir, "small.png")), "");
  EXPECT_EQ(w.unit->Settings.width, 400);
  ASSERT_FALSE(OnTheFastEngine(*w.unit));
  const QImage small(dir.filePath("small.png"));
  EXPECT_EQ(GroupColours[std::size_t(w.unit->ModelInForce.Cell(10, 20))], small.pixel(10, 20));
  EXPECT_EQ(w.window.SettingsText(), "--width 400 --height 400");

  // The saved world starts the runner exactly as it starts the window.
  ASSERT_EQ(w.window.OpenWorldFrom(w.Path(dir, "world.png")), "");
  w.RunUntilFrame(3);
  std::string command;
  ASSERT_EQ(w.window.BatchCommand(command), "");
  EXPECT_NE(command.find(" --world "), std::string::npos) << command;
  EXPECT_EQ(WorldTheCommandMakes(command), PictureOfWorld(*w.unit));
}

// A saved world tells its settings, seeds and frame: opened, it brings its model with it,
// the runner's six-group worlds included; a picture that tells nothing is read by its colours.
TEST(Files, AWorldOpensWithTheSettingsAndSeedsItsPictureTells) {
  QTemporaryDir dir;
  ASSERT_TRUE(RunnerSavesSixGroups(dir.filePath("six.png")));
  WindowHarness w;
  ASSERT_EQ(w.window.OpenWorldFrom(w.Path(dir, "six.png")), "");
  EXPECT_EQ(w.unit->Settings.groups, 6);
  EXPECT_EQ(w.unit->Settings.demands[0], Demand::Share(400'000));
  EXPECT_EQ(w.window.SettingsText(), "--width 120 --height 80 --groups 6 --threshold 40%");
  EXPECT_TRUE(w.window.StatusText().contains("(6 groups, 120 x 80, fill seed 5, run seed 6, frame 3)"))
      << w.window.StatusText().toStdString();
  EXPECT_EQ(PictureOfWorld(*w.unit), PictureOf(dir.filePath("six.png")));

  // The window's own save, opened in a window of today's model: the same model again.
  w.Click("ButtonFillWorld");
  w.Find<QSpinBox>("FramesPerRun")->setValue(2);
  w.Click("ButtonRunRandomCell");
  ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "saved.png")), "");
  const std::optional<output::WorldNotes> notes = output::WorldNotesOfFile(w.Path(dir, "saved.png"));
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->fillSeed, w.unit->Seeds.lastFill);
  EXPECT_EQ(notes->runSeed, w.unit->Seeds.lastRun);
  EXPECT_EQ(notes->frame, 2);
  WindowHarness other;
  ASSERT_EQ(other.window.OpenWorldFrom(w.Path(dir, "saved.png")), "");
  EXPECT_EQ(other.unit->Settings, w.unit->Settings);
  EXPECT_EQ(PictureOfWorld(*other.unit), PictureOfWorld(*w.unit));

  // Without notes (the pixels alone), six groups' colours open six groups.
  const QImage pixels = PictureOf(dir.filePath("six.png")).convertToFormat(QImage::Format_RGB32);
  QImage bare(pixels.size(), QImage::Format_RGB32);
  for (int y = 0; y < bare.height(); ++y)
    for (int x = 0; x < bare.width(); ++x) bare.setPixel(x, y, pixels.pixel(x, y));
  ASSERT_TRUE(bare.save(dir.filePath("bare.png")));
  ASSERT_FALSE(output::WorldNotesOfFile(w.Path(dir, "bare.png")));
  WindowHarness plain;
  ASSERT_EQ(plain.window.OpenWorldFrom(w.Path(dir, "bare.png")), "");
  EXPECT_EQ(plain.unit->Settings.groups, 6);
  EXPECT_EQ(PictureOfWorld(*plain.unit), PictureOf(dir.filePath("six.png")));
}

// The window remembers between sessions: its size, the pace, frames per run, the folder
// dialogs open in and the worlds opened last (File > Open Recent World opens them).
TEST(Files, TheWindowRemembersItsSizePaceFramesFolderAndRecentWorlds) {
  QTemporaryDir dir;
  QSettings store(dir.filePath("memory.conf"), QSettings::IniFormat);
  {
    WindowHarness w;
    w.window.UseMemory(store);
    w.window.resize(900, 640);
    w.Find<QSpinBox>("PaceLimit")->setValue(5);
    w.Find<QSpinBox>("FramesPerRun")->setValue(50);
    w.Click("ButtonFillWorld");
    ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "a.png")), "");
    ASSERT_EQ(w.window.OpenWorldFrom(w.Path(dir, "a.png")), "");
    RememberFolderOf(dir.filePath("a.png"));  // as the dialog that chose it does
    w.window.close();
  }
  RememberFolder("");  // a new session
  WindowHarness w;
  w.window.UseMemory(store);
  QApplication::processEvents();
  EXPECT_EQ(w.window.size(), QSize(900, 640));
  EXPECT_EQ(w.Find<QSpinBox>("PaceLimit")->value(), 5);
  EXPECT_EQ(w.Find<QSpinBox>("FramesPerRun")->value(), 50);
  EXPECT_EQ(RememberedFolder(), dir.path());
  QAction* recent = w.window.findChild<QAction*>("ActionRecentWorld1");
  ASSERT_NE(recent, nullptr);
  EXPECT_TRUE(recent->text().endsWith("a.png"));
  w.Click("ButtonEmptyWorld");
  recent->trigger();
  EXPECT_TRUE(w.window.StatusText().startsWith("World opened: " + dir.filePath("a.png")));
  EXPECT_EQ(PictureOfWorld(*w.unit), PictureOf(dir.filePath("a.png")));
  // Without a store nothing is remembered.
  WindowHarness plain;
  EXPECT_EQ(plain.window.findChild<QAction*>("ActionRecentWorld1"), nullptr);
  EXPECT_FALSE(plain.window.findChild<QMenu*>("MenuScale")->isEnabled());
}

// View > Scale is kept for the next start, which starts Qt at it unless the environment
// names a scale; a scale the menu does not offer (a store edited by hand) is not taken.
TEST(Files, TheScaleChosenHoldsFromTheNextStart) {
  QTemporaryDir dir;
  QSettings store(dir.filePath("memory.conf"), QSettings::IniFormat);
  EXPECT_EQ(ScaleFactorToStartWith(store, ""), "");
  {
    WindowHarness w;
    w.window.UseMemory(store);
    EXPECT_TRUE(w.window.findChild<QAction*>("ActionScale0")->isChecked());
    w.window.findChild<QAction*>("ActionScale150")->trigger();
    EXPECT_TRUE(w.window.StatusText().startsWith("Scale: 150% from the next start of Vellorin")) << w.window.StatusText().toStdString();
  }
  EXPECT_EQ(ScaleFactorToStartWith(store, ""), "1.5");
  EXPECT_EQ(ScaleFactorToStartWith(store, "2"), "");  // the environment's wins
  WindowHarness next;
  next.window.UseMemory(store);
  EXPECT_TRUE(next.window.findChild<QAction*>("ActionScale150")->isChecked());
  EXPECT_FALSE(next.window.findChild<QAction*>("ActionScale0")->isChecked());
  next.window.findChild<QAction*>("ActionScale0")->trigger();
  EXPECT_EQ(ScaleFactorToStartWith(store, ""), "");
  for (const char* unusable : {"0.1", "-2", "40", "large"}) {
    store.setValue("window/scale", unusable);
    EXPECT_EQ(ScaleFactorToStartWith(store, ""), "") << unusable;
  }
}

// A world picture or a bitmap dropped on the window is opened, as its menu entry would.
TEST(Files, AWorldOrABitmapDroppedOnTheWindowIsOpened) {
  QTemporaryDir dir;
  WindowHarness w;
  w.Click("ButtonFillWorld");
  ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "dropped.png")), "");
  const QImage saved = PictureOfWorld(*w.unit);
  QImage map(WorldSize, WorldSize, QImage::Format_RGB32);
  map.fill(qRgb(105, 0, 0));
  ASSERT_TRUE(map.save(dir.filePath("map.bmp")));
  w.Click("ButtonEmptyWorld");
  const auto drop = [&](const QString& file, const char* name) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &enter);
    EXPECT_TRUE(enter.isAccepted()) << name;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &drop);
  };
  drop(dir.filePath("dropped.png"), "world");
  EXPECT_EQ(PictureOfWorld(*w.unit), saved);
  drop(dir.filePath("map.bmp"), "bitmap");
  EXPECT_TRUE(w.window.StatusText().startsWith("Picture " + dir.filePath("map.bmp") + " loaded (500 x 500)"))
      << w.window.StatusText().toStdString();
  // Anything else is not taken.
  QMimeData text;
  text.setUrls({QUrl::fromLocalFile(dir.filePath("notes.txt"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w.window, &enter);
  EXPECT_FALSE(enter.isAccepted());
  // Help > User Guide names a guide that is there: as built, or its sources.
  EXPECT_TRUE(QFileInfo::exists(w.window.UserGuideUrl().toLocalFile())) << w.window.UserGuideUrl().toString().toStdString();
  EXPECT_EQ(w.window.Action("ActionUserGuide")->shortcut(), QKeySequence(QKeySequence::HelpContents));
}

// Answers the next save dialog with `path`; `opened` gets the folder it opened in. With
// `errorBox`, the error box that follows is answered too.
void AnswerNextSaveDialog(const QString& path, std::shared_ptr<QString> opened,
                          std::shared_ptr<std::shared_ptr<ErrorBoxSeen>> errorBox = nullptr) {
  QTimer::singleShot(0, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    *opened = dialog->directory().absolutePath();
    dialog->selectFile(path);
    if (errorBox) {
      // The box comes once this dialog has closed: looked for at each turn of the event loop.
      auto seen = std::make_shared<ErrorBoxSeen>();
      *errorBox = seen;
      auto answer = std::make_shared<std::function<void()>>();
      *answer = [seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return QTimer::singleShot(0, *answer);
        *seen = {box->windowTitle(), box->text(), true};
        box->button(QMessageBox::Ok)->click();
        *answer = nullptr;  // no cycle left behind
      };
      QTimer::singleShot(0, *answer);
    }
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

// Answers the next question box with `button` (once it is up); `text` gets its words.
void AnswerNextQuestion(QMessageBox::StandardButton button, std::shared_ptr<QString> text) {
  auto answer = std::make_shared<std::function<void()>>();
  *answer = [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != "DiscardQuestion") return QTimer::singleShot(0, *answer);
    *text = box->text();
    box->button(button)->click();
    *answer = nullptr;
  };
  QTimer::singleShot(0, *answer);
}

// A world agents moved in since it was saved is not replaced without a question: Cancel
// keeps it, Discard replaces it, Save saves it first; a world saved, or only filled, is
// replaced at once.
TEST(Files, AWorldChangedSinceItWasSavedIsReplacedOnlyAfterAQuestion) {
  QTemporaryDir dir;
  WindowHarness w;
  w.window.AskBeforeDiscarding(true);
  w.Click("ButtonFillWorld");
  w.Click("ButtonFillWorld");  // only filled: no question
  w.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(3);
  w.Find<QSpinBox>("FramesPerRun")->setValue(2);
  w.Click("ButtonRunRandomCell");
  const QImage ran = PictureOfWorld(*w.unit);
  auto text = std::make_shared<QString>();
  AnswerNextQuestion(QMessageBox::Cancel, text);
  w.Click("ButtonFillWorld");
  EXPECT_TRUE(text->contains("changed since it was saved")) << text->toStdString();
  EXPECT_EQ(PictureOfWorld(*w.unit), ran);
  EXPECT_EQ(w.window.StatusText(), "Fill World did not happen: the world is kept");
  // Save first, then the world is filled.
  AnswerNextQuestion(QMessageBox::Save, text);
  auto save = std::make_shared<std::function<void()>>();
  *save = [&dir, save] {  // the save dialog, once the question has opened it
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return QTimer::singleShot(0, *save);
    dialog->selectFile(dir.filePath("kept.png"));
    QMetaObject::invokeMethod(dialog, "accept");
    *save = nullptr;
  };
  QTimer::singleShot(0, *save);
  w.Click("ButtonEmptyWorld");
  EXPECT_EQ(PictureOf(dir.filePath("kept.png")), ran);
  EXPECT_NE(PictureOfWorld(*w.unit), ran);
  // A world saved since its run asks nothing.
  w.Click("ButtonFillWorld");
  w.Click("ButtonRunRandomCell");
  EXPECT_TRUE(w.unit->MovedSinceSaved());
  ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "again.png")), "");
  EXPECT_FALSE(w.unit->MovedSinceSaved());
  // Discard: settings of a new size replace the world.
  w.Click("ButtonRunRandomCell");
  text->clear();
  AnswerNextQuestion(QMessageBox::Discard, text);
  ModelSettings smaller = w.unit->Settings;
  smaller.width = 100;
  w.window.ApplySettings(smaller);
  EXPECT_TRUE(text->contains("The new settings' world replaces it")) << text->toStdString();
  EXPECT_EQ(w.unit->Settings.width, 100);
}

// A save says it saved, and stays said while a menu is open; a failed save leaves the next
// dialog where the last file was written; and the dialogs tell files by name alone.
TEST(Files, SavesSayWhatTheyWroteAndOnlyFoldersWrittenToAreRemembered) {
  WindowHarness w;
  QTemporaryDir dir;
  w.Click("ButtonFillWorld");
  w.RunUntilFrame(2);
  auto opened = std::make_shared<QString>();
  const struct {
    const char* action;
    const char* file;
    const char* said;
  } saves[] = {{"ActionSavePicture", "picture.png", "Picture saved: "},
               {"ActionSaveChart", "chart.svg", "Chart saved: "},
               {"ActionExportMeasures", "measures.csv", "Measures exported: "}};
  for (const auto& save : saves) {
    AnswerNextSaveDialog(dir.filePath(save.file), opened);
    w.window.Action(save.action)->trigger();
    EXPECT_EQ(w.window.StatusText(), save.said + dir.filePath(save.file)) << save.action;
    EXPECT_TRUE(QFile::exists(dir.filePath(save.file)));
  }
  // A menu's hints come and go; the last action's word stays.
  auto* file = w.window.menuBar()->actions().first()->menu();
  file->popup(w.window.mapToGlobal(QPoint(10, 10)));
  file->setActiveAction(w.window.Action("ActionQuit"));
  w.window.Action("ActionQuit")->showStatusText(w.window.menuBar());  // the hint a hovered entry sends
  QApplication::processEvents();
  file->hide();
  EXPECT_EQ(w.window.StatusText(), "Measures exported: " + dir.filePath("measures.csv"));

  // Into a folder where no file can be written (/proc, which a dialog of Qt's own would
  // also hang on as it reads what kind of file /proc/kmsg is): the error box, and the next
  // dialog opens where the last file was written.
  auto error = std::make_shared<std::shared_ptr<ErrorBoxSeen>>();
  AnswerNextSaveDialog("/proc/vellorin-picture.png", opened, error);
  w.window.Action("ActionSavePicture")->trigger();
  ASSERT_TRUE(*error);
  EXPECT_TRUE((*error)->seen);
  AnswerNextSaveDialog(dir.filePath("again.png"), opened);
  w.window.Action("ActionSavePicture")->trigger();
  EXPECT_EQ(*opened, QDir(dir.path()).absolutePath());

  // Files are told by name: a file of no suffix holding a PDF's first bytes is a File.
  QFile pdf(dir.filePath("kmsg"));
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.write("%PDF-1.4\n");
  pdf.close();
  EXPECT_EQ(NameOnlyIconProvider().type(QFileInfo(dir.filePath("kmsg"))), "File");
  EXPECT_NE(QFileIconProvider().type(QFileInfo(dir.filePath("kmsg"))), "File");  // what Qt's own would read
}

// Each row gives the demands in force during its frame (the track bar moved before frame 2),
// and the last row how the run ended.
TEST(Files, ExportMeasuresWritesTheRunnersColumnsWithTheDemandsOfEachFrame) {
  WindowHarness w;
  QTemporaryDir dir;
  EXPECT_NE(w.window.ExportMeasuresTo(w.Path(dir, "none.csv")), "");  // nothing run yet
  w.Click("ButtonFillWorld");
  auto* bar = w.Find<QSlider>("TrackBarDestinationNeighbors");
  QObject::connect(w.Find<QLineEdit>("EditFrame"), &QLineEdit::textChanged, [&](const QString& text) {
    if (text == "2") bar->setValue(5);  // moved between frames 1 and 2
    if (text == "3") w.Click("ButtonStop");
  });
  w.Click("ButtonRunRandomCell");
  ASSERT_EQ(w.window.ExportMeasuresTo(w.Path(dir, "m.csv")), "");
  QFile file(dir.filePath("m.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_EQ(lines.size(), 5);  // header, the starting world, two frames, and the last line's end
  EXPECT_EQ(lines[0].toStdString() + "\n", output::FramesHeader());
  for (int row : {1, 2})
    EXPECT_TRUE(lines[row].startsWith("1,1765790000,1765790000,0,,,500,500,3,0.75,\"1,1,1\",moore,1,\"0,0,0\","))
        << lines[row].toStdString();
  EXPECT_TRUE(lines[3].startsWith("1,1765790000,1765790000,5,,,500,500,3,0.75,\"1,1,1\",moore,1,\"5,5,5\","))
      << lines[3].toStdString();
  EXPECT_TRUE(lines[2].endsWith(",")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].endsWith(",stopped")) << lines[3].toStdString();
  for (int frame : {0, 1, 2}) {
    std::size_t at = 0;
    const std::string row = lines[frame + 1].toStdString() + "\n";
    EXPECT_EQ((*output::NextCsvRecord(row, at))[output::FrameColumn()], std::to_string(frame));
  }

  EXPECT_EQ(w.window.SavePictureTo(w.Path(dir, "picture.png")), "");
  EXPECT_EQ(PictureOf(dir.filePath("picture.png")),
            w.window.Form()->SurfaceWidget()->Image().convertToFormat(QImage::Format_RGB32));
  EXPECT_NE(w.window.SavePictureTo(w.Path(dir, "missing/picture.png")), "");
}

// Frames run while a zero-time timer gets `turns` turns of the event loop, then presses Stop.
int FramesInTurns(WindowHarness& w, int turns) {
  int seen = 0;
  QTimer turn;
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    // Compares for equality, so Stop is pressed once even if the timer fires again before the run
    // ends.
    if (++seen == turns) w.Click("ButtonStop");
  });
  turn.start();
  // Returns when the run is over, so the counter and the timer outlive every call of the lambda.
  w.Click("ButtonRunRandomCell");
  return int(w.window.Form()->RunFrames().size());
}

TEST(Pace, ALimitSpendsTheWaitInTheEventLoop) {
  WindowHarness w;
  w.Click("ButtonFillWorld");
  // The same number of turns is used with and without the limit, so the frame counts can be
  // compared without measuring time, which would depend on the machine.
  const int unlimited = FramesInTurns(w, 30);
  w.Find<QSpinBox>("PaceLimit")->setValue(2);
  EXPECT_EQ(w.window.Form()->PaceLimit(), 2);
  const int paced = FramesInTurns(w, 30);
  EXPECT_GE(unlimited, 20);  // one turn of the loop per frame
  EXPECT_LE(paced, 2);       // the turns pass while the run waits for its next frame
}

TEST(Polish, TrackBarStepsOneAtATimeEditsAreReadOnlyAndTheLabelKeepsToItsColumn) {
  WindowHarness w;
  auto* bar = w.Find<QSlider>("TrackBarDestinationNeighbors");
  // QSlider's own function for filling in this option is protected, so the fields needed to locate
  // the groove are set by hand.
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Horizontal;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.tickPosition = bar->tickPosition();
  const QRect groove = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, bar);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(groove.right() - 2, groove.center().y()));  // the groove's far end
  // A click at the far end must move the bar by one step, neither to the spot clicked nor by a
  // larger page.
  EXPECT_EQ(bar->value(), 1);
  // One notch of a common mouse wheel is 120 in Qt's units, and it must also move the bar by
  // exactly one, from 1 to 2.
  QWheelEvent notch(QPointF(10, 10), bar->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &notch);
  EXPECT_EQ(bar->value(), 2);
  EXPECT_EQ(w.Find<QLineEdit>("EditDestinationNeighbors")->text(), "2");
  EXPECT_TRUE(w.Find<QLineEdit>("EditFrame")->isReadOnly());
  EXPECT_TRUE(w.Find<QLineEdit>("EditDestinationNeighbors")->isReadOnly());
  auto* label = w.Find<QLabel>("Label2");
  // On the button column (where the window's room puts it), before its edit box.
  const int shift = w.window.Form()->width() - TForm1::ClientWidth;
  EXPECT_EQ(label->geometry(), QRect(560 + shift, 147, 87, 13));
  // The text has to fit in the fixed width of 87, otherwise it would be cut off.
  EXPECT_LE(label->sizeHint().width(), label->width());
}

}  // namespace
}  // namespace vellorin::ui
