// SPDX-License-Identifier: Apache-2.0
// Any model in the window: the Model dialog, the scaled view, runs that the runner repeats,
// a readout that follows the controls, and the command line.
#include <gtest/gtest.h>

#include <map>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "tests/picture.h"
#include "analysis/measure_columns.h"
#include "core/scaled_view.h"
#include "output/gif_animation.h"
#include "core/settings_table.h"
#include "tests/ui/form_harness.h"
#include "tests/ui/window_harness.h"
#include "ui/command_line.h"
#include "ui/drawing_surface.h"
#include "ui/form1.h"
#include "ui/measures_panel.h"
#include "ui/model_dialog.h"

namespace vellorin::ui {
namespace {

ModelSettings SmallTwoGroupModel() {
  ModelSettings settings;
  settings.width = 200;
  settings.height = 120;
  settings.groups = 2;
  settings.density = 900'000;
  settings.DemandForAll(Demand::Share(400'000));
  return settings;
}

TEST(ScaledView, EveryPixelShowsTheCellThatPaintsIt) {
  const struct {
    int width, height;
  } worlds[] = {{200, 120}, {500, 500}, {7, 13}, {1000, 700}, {2000, 5}};
  std::vector<Pixel> pixels(500 * 500);
  for (const auto& world : worlds) {
    SCOPED_TRACE(std::to_string(world.width) + " x " + std::to_string(world.height));
    const ScaledView view(world.width, world.height, PixelBuffer{pixels.data(), 500, 500, 500});
    // The larger side fills the surface, the aspect is kept, the picture centred.
    EXPECT_TRUE(view.ShownWidth() == 500 || view.ShownHeight() == 500);
    EXPECT_LE(std::abs(std::int64_t(view.ShownWidth()) * world.height - std::int64_t(view.ShownHeight()) * world.width),
              std::max(world.width, world.height));
    EXPECT_LE(std::abs(2 * view.Left() + view.ShownWidth() - 500), 1);
    // Painting every cell in a colour of its own fills each shown pixel with the colour of
    // the cell CellAt names, and nothing outside the picture.
    std::fill(pixels.begin(), pixels.end(), 0u);
    for (int x = 0; x < world.width; ++x)
      for (int y = 0; y < world.height; ++y) view.PaintCell(x, y, 1 + (x + y) % 6);
    for (int py = 0; py < 500; ++py)
      for (int px = 0; px < 500; ++px) {
        int x, y;
        const bool inside = view.CellAt(px, py, x, y);
        const Pixel expected = inside ? GroupColours[std::size_t(1 + (x + y) % 6)] : 0u;
        ASSERT_EQ(pixels[std::size_t(py) * 500 + std::size_t(px)], expected) << px << ", " << py;
      }
  }
  // On the window's surface a smaller world's cells are equal square blocks, as large as fit.
  for (const auto& [width, height, zoom] : {std::tuple{160, 100, 3}, std::tuple{200, 120, 2}, std::tuple{7, 13, 38}, std::tuple{500, 500, 1}}) {
    const ScaledView blocks = ScaledView::WholeBlocks(width, height, PixelBuffer{pixels.data(), 500, 500, 500});
    EXPECT_EQ(std::make_pair(blocks.ShownWidth(), blocks.ShownHeight()), std::make_pair(width * zoom, height * zoom)) << width;
    EXPECT_LE(std::abs(2 * blocks.Left() + blocks.ShownWidth() - 500), 1);
    int x, y;
    for (int px = blocks.Left(); px < blocks.Left() + blocks.ShownWidth(); ++px) {
      ASSERT_TRUE(blocks.CellAt(px, blocks.Top(), x, y));
      ASSERT_EQ(x, (px - blocks.Left()) / zoom) << width << ": " << px;
    }
  }
  // A larger world is scaled down, as the plain view does.
  EXPECT_EQ(ScaledView::WholeBlocks(1000, 700, PixelBuffer{pixels.data(), 500, 500, 500}).ShownWidth(), 500);
  // One cell to one pixel for today's model.
  const ScaledView today(500, 500, PixelBuffer{pixels.data(), 500, 500, 500});
  int x, y;
  ASSERT_TRUE(today.CellAt(123, 456, x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(123, 456));
}

TEST(ModelDialog, SaysWhyBesideEachBadValueAndRestoresTodaysModel) {
  ModelDialog dialog(ModelSettings{}, 2, nullptr);
  auto set = [&](const char* name, const char* text) { dialog.Enter(name, text); };
  auto reason = [&](const char* name) {
    return dialog.findChild<QLabel*>(QString("Reason_") + name)->text().toStdString();
  };
  QPushButton* ok = dialog.findChild<QPushButton*>("Ok");
  EXPECT_TRUE(ok->isEnabled());

  // Each kind of setting gets its widget, bounded by the table.
  auto* width = qobject_cast<QSpinBox*>(dialog.Field("width"));
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->minimum(), MinSide);
  EXPECT_EQ(width->maximum(), MaxSide);
  auto* rule = qobject_cast<QComboBox*>(dialog.Field("move-rule"));
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->count(), 3);
  EXPECT_NE(qobject_cast<QCheckBox*>(dialog.Field("free-zone")), nullptr);
  EXPECT_NE(qobject_cast<QLineEdit*>(dialog.Field("trials-per-frame")), nullptr);  // may stay empty: one per cell
  EXPECT_EQ(dialog.Value("trials-per-frame"), "");

  set("threshold", "120%");
  set("group-shares", "1,x,1");
  EXPECT_FALSE(reason("threshold").empty());
  EXPECT_NE(reason("group-shares").find("'x'"), std::string::npos) << reason("group-shares");
  EXPECT_TRUE(reason("height").empty());
  EXPECT_FALSE(ok->isEnabled());

  // Good values one by one, but not together: the reason below the lines.
  set("group-shares", "1,1,1");
  set("width", "5");
  set("threshold", "30%");
  set("radius", "3");
  EXPECT_TRUE(reason("threshold").empty());
  EXPECT_FALSE(dialog.Problem().isEmpty());
  EXPECT_FALSE(ok->isEnabled());
  set("radius", "1");
  set("groups", "2");
  EXPECT_EQ(dialog.Value("group-shares"), "1,1");  // follows the groups
  set("group-thresholds", "1,2,3");
  EXPECT_FALSE(dialog.Problem().isEmpty());  // three thresholds for two groups
  set("group-thresholds", "");
  set("move-rule", "unhappy-any");
  set("free-zone", "off");
  EXPECT_TRUE(dialog.Problem().isEmpty()) << dialog.Problem().toStdString();
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(dialog.Settings().width, 5);
  EXPECT_EQ(dialog.Settings().groups, 2);
  EXPECT_EQ(dialog.Settings().demands[1], Demand::Share(300'000));
  EXPECT_EQ(dialog.Settings().moveRule, MoveRule::UnhappyAny);
  EXPECT_FALSE(dialog.Settings().freeZone);

  // A demand is judged with the neighbourhood it counts in: 20 of radius 2's 24 cells.
  set("width", "100");
  set("radius", "2");
  set("threshold", "20");
  EXPECT_TRUE(reason("threshold").empty()) << reason("threshold");
  EXPECT_TRUE(ok->isEnabled()) << dialog.Problem().toStdString();
  set("radius", "1");
  EXPECT_NE(dialog.Problem().toStdString().find("must be a count 0..8, not 20"), std::string::npos)
      << dialog.Problem().toStdString();

  dialog.findChild<QPushButton*>("TodaysModel")->click();
  EXPECT_TRUE(IsTodaysModel(dialog.Settings()));
  EXPECT_EQ(dialog.Settings().demands[0], Demand::Count(2));  // the track bar's threshold
  EXPECT_EQ(dialog.Value("width"), "500");
}

// Lists are typed keystroke by keystroke: nothing fills them out while they are typed, the
// groups make a list of one value follow them, and typing one kind of demand clears the other.
TEST(ModelDialog, PerGroupListsTypeAsTypedAndOneKindOfDemandClearsTheOther) {
  ModelDialog dialog(ModelSettings{}, 3, nullptr);
  auto* shares = qobject_cast<QLineEdit*>(dialog.Field("group-shares"));
  auto* threshold = qobject_cast<QLineEdit*>(dialog.Field("threshold"));
  auto* perGroup = qobject_cast<QLineEdit*>(dialog.Field("group-thresholds"));
  ASSERT_TRUE(shares && threshold && perGroup);
  shares->clear();
  QTest::keyClicks(shares, "2,1,1");
  EXPECT_EQ(shares->text(), "2,1,1");
  ASSERT_FALSE(threshold->text().isEmpty());
  QTest::keyClicks(perGroup, "1,2,3");
  EXPECT_EQ(perGroup->text(), "1,2,3");
  EXPECT_TRUE(threshold->text().isEmpty());
  EXPECT_TRUE(dialog.Problem().isEmpty()) << dialog.Problem().toStdString();
  EXPECT_EQ(dialog.Settings().shares[0], 2);
  EXPECT_EQ(dialog.Settings().demands[2], Demand::Count(3));
  QTest::keyClicks(threshold, "40%");
  EXPECT_TRUE(perGroup->text().isEmpty());
  EXPECT_EQ(dialog.Settings().demands[1], Demand::Share(400'000));
  // A list of one value follows the groups; another list is the user's to mend.
  shares->clear();
  QTest::keyClicks(shares, "1,1,1");
  dialog.Enter("groups", "2");
  EXPECT_EQ(shares->text(), "1,1");
  shares->setText("2,1");
  dialog.Enter("groups", "3");
  EXPECT_EQ(shares->text(), "2,1");
  EXPECT_FALSE(dialog.Problem().isEmpty());
}

// Nothing moves when a reason appears (the next click lands where it was aimed), and the
// whole reason shows below; trials per frame stays one per cell as the size changes.
TEST(ModelDialog, KeepsItsLayoutWhenAReasonAppearsAndTrialsFollowTheSize) {
  ModelDialog dialog(ModelSettings{}, 3, nullptr);
  dialog.show();
  QApplication::processEvents();
  const QSize size = dialog.size();
  std::map<std::string, QRect> places;
  for (const SettingInfo& setting : SettingsTable()) places[setting.name] = dialog.Field(setting.name)->geometry();
  dialog.Enter("group-thresholds", "a demand far too long to fit beside its field, 1,2,3,4,5,6,7");
  dialog.Enter("max-like-share", "more than anyone could want");
  QApplication::processEvents();
  EXPECT_EQ(dialog.size(), size);
  for (const SettingInfo& setting : SettingsTable())
    EXPECT_EQ(dialog.Field(setting.name)->geometry(), places[setting.name]) << setting.name;
  EXPECT_TRUE(dialog.Problem().startsWith("Group thresholds: ")) << dialog.Problem().toStdString();

  dialog.Enter("group-thresholds", "");
  dialog.Enter("max-like-share", "");
  dialog.Enter("width", "200");
  dialog.Enter("height", "100");
  ASSERT_TRUE(dialog.Problem().isEmpty()) << dialog.Problem().toStdString();
  EXPECT_EQ(dialog.Value("trials-per-frame"), "");
  EXPECT_EQ(dialog.Settings().trialsPerFrame, 0);  // one per cell
  EXPECT_EQ(dialog.Settings().TrialsInFrame(), 20'000);
}

// The dialog's widgets are the runner's settings table: a spin box within a count's bounds,
// a list of a choice's values, a check box for a switch, each showing its default.
TEST(ModelDialog, ItsWidgetsAreTheRunnersSettingsTable) {
  QProcess batch;
  batch.start(VELLORIN_BATCH_EXE, {"--settings-table"});
  ASSERT_TRUE(batch.waitForFinished(30'000));
  const QJsonArray table = QJsonDocument::fromJson(batch.readAllStandardOutput()).array();
  ASSERT_EQ(table.size(), qsizetype(SettingsTable().size()));
  ModelDialog dialog(ModelSettings{}, 0, nullptr);
  for (const QJsonValue& value : table) {
    const QJsonObject row = value.toObject();
    const std::string name = row["name"].toString().toStdString();
    SCOPED_TRACE(name);
    QWidget* field = dialog.Field(name);
    ASSERT_NE(field, nullptr);
    const QString kind = row["kind"].toString();
    if (kind == "count" && row["defaultInWords"].toString().isEmpty()) {
      auto* spin = qobject_cast<QSpinBox*>(field);
      ASSERT_NE(spin, nullptr);
      EXPECT_EQ(spin->minimum(), row["lowest"].toInteger());
      EXPECT_EQ(spin->maximum(), row["highest"].toInteger());
    } else if (kind == "choice") {
      auto* choice = qobject_cast<QComboBox*>(field);
      ASSERT_NE(choice, nullptr);
      QStringList values, expected;
      for (int i = 0; i < choice->count(); ++i) values << choice->itemData(i).toString();
      for (const QJsonValue& c : row["choices"].toArray()) expected << c.toObject()["value"].toString();
      EXPECT_EQ(values, expected);
    } else if (kind == "switch") {
      EXPECT_NE(qobject_cast<QCheckBox*>(field), nullptr);
    } else {
      EXPECT_NE(qobject_cast<QLineEdit*>(field), nullptr);
    }
    // The default; empty where it follows from other settings (a list of group shares shows
    // its values, one a group).
    if (name != "group-shares") {
      EXPECT_EQ(dialog.Value(name), row["default"].toString());
    }
  }
}

TEST(ModelWindow, AnotherModelRunsScaledAndTheCopiedCommandGivesItsWorld) {
  WindowHarness w;
  w.window.ApplySettings(SmallTwoGroupModel());
  ASSERT_FALSE(OnTheFastEngine(*w.unit));
  EXPECT_FALSE(w.Find<QSlider>("TrackBarDestinationNeighbors")->isEnabled());  // the demand is a share
  EXPECT_EQ(w.Find<QLineEdit>("EditDestinationNeighbors")->text(), "40%");
  EXPECT_EQ(w.window.SettingsText().toStdString(), "--width 200 --height 120 --groups 2 --density 0.9 --threshold 40%");
  w.Click("ButtonFillWorld");
  w.Click("ButtonRenderWorld");
  w.RunUntilFrame(4);
  ASSERT_EQ(w.window.Form()->RunFrames().size(), 3u);

  // Render Each Change painted the moves into the scaled view: every pixel of the picture
  // shows its cell, as Render World would paint it.
  const ScaledView view = w.window.Form()->View();
  EXPECT_EQ(view.ShownWidth(), 400);  // each cell a block of 2 x 2 pixels, the largest that fits
  EXPECT_EQ(view.ShownHeight(), 240);
  const QImage surface = w.window.Form()->SurfaceWidget()->Image();
  for (int py = view.Top(); py < view.Top() + view.ShownHeight(); py += 7)
    for (int px = view.Left(); px < view.Left() + view.ShownWidth(); px += 7) {
      int x, y;
      ASSERT_TRUE(view.CellAt(px, py, x, y));
      ASSERT_EQ(surface.pixel(px, py), GroupColours[std::size_t(w.unit->ModelInForce.Cell(x, y))]) << px << ", " << py;
    }

  std::string command;
  ASSERT_EQ(w.window.BatchCommand(command), "");
  EXPECT_NE(command.find("--width 200 --height 120 --groups 2 --density 0.9 --threshold 40%"), std::string::npos)
      << command;
  const QImage expected = WorldTheCommandMakes(command);
  ASSERT_EQ(expected.size(), QSize(200, 120));
  QTemporaryDir dir;
  ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "world.png")), "");
  EXPECT_EQ(PictureOf(dir.filePath("world.png")), expected);

  // The exported measures carry the run's settings in the runner's columns.
  ASSERT_EQ(w.window.ExportMeasuresTo(w.Path(dir, "measures.csv")), "");
  QFile csv(dir.filePath("measures.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5);  // the header, the starting world and three frames
  EXPECT_TRUE(lines[4].contains(R"(,200,120,2,0.9,"1,1",moore,1,"40%,40%",destination,)")) << lines[4].toStdString();
  const QStringList header = lines[0].split(','), last = lines[4].split(',');
  for (const auto& [column, value] : {std::pair{"threshold", "40%"}, {"width", "200"}, {"height", "120"}}) {
    const int at = int(header.indexOf(column));
    ASSERT_GE(at, 0) << column;
    EXPECT_EQ(last[at], value) << column;
  }

  // Marked, the unhappy agents are drawn darker: with a demand no one can meet, all of
  // them outside the free zone.
  ModelSettings strict = SmallTwoGroupModel();
  strict.DemandForAll(Demand::Count(8));
  w.window.ApplySettings(strict);
  EXPECT_FALSE(OnTheFastEngine(*w.unit));  // the same size and groups: the world is kept
  w.window.Action("ActionMarkUnhappy")->trigger();
  const QImage marked = w.window.Form()->SurfaceWidget()->Image();
  int x, y;
  ASSERT_TRUE(view.CellAt(view.Left() + 10, view.Top() + 10, x, y));
  const int state = w.unit->ModelInForce.Cell(x, y);
  const Pixel colour = GroupColours[std::size_t(state)];
  EXPECT_EQ(marked.pixel(view.Left() + 10, view.Top() + 10), state == 0 ? colour : Darker(colour));

  // A new size empties the world, and Today's model returns to the fast path.
  ModelSettings wider = SmallTwoGroupModel();
  wider.width = 300;
  w.window.ApplySettings(wider);
  EXPECT_EQ(w.window.Form()->MeasureWorld().Agents(), 0);
  ModelSettings todays;
  todays.DemandForAll(Demand::Count(0));
  w.window.ApplySettings(todays);
  EXPECT_TRUE(OnTheFastEngine(*w.unit));
  EXPECT_TRUE(w.Find<QSlider>("TrackBarDestinationNeighbors")->isEnabled());
  EXPECT_EQ(w.window.SettingsText(), "today's model");
}

TEST(ModelWindow, TheReadoutFollowsTheTrackBarAndTheRuleAndTheChartGoesWithTheWorld) {
  WindowHarness w;
  w.Click("ButtonFillWorld");
  const QString atZero = w.window.Panel()->Readout("unhappy_share");
  EXPECT_EQ(atZero, "0.000000");
  w.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(5);
  const QString atFive = w.window.Panel()->Readout("unhappy_share");
  EXPECT_NE(atFive, atZero);
  const auto& columns = analysis::MeasureColumns();
  const auto unhappy = std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.name == "unhappy_share"; });
  ASSERT_NE(unhappy, columns.end());
  EXPECT_EQ(atFive.toStdString(), analysis::FormatValue(*unhappy, analysis::Measure(w.unit->Sim.World, {5})));
  // The bitmap rule with no map converted: every threshold 0 again, and the status bar says so.
  w.Find<QCheckBox>("CheckBoxEnableBMP")->click();
  EXPECT_EQ(w.window.Panel()->Readout("unhappy_share"), atZero);
  EXPECT_TRUE(w.window.StatusText().contains("no picture has been converted"));
  w.Find<QCheckBox>("CheckBoxEnableBMP")->click();

  w.RunUntilFrame(3);
  EXPECT_EQ(w.window.Panel()->ChartedFrames(), 2);
  // The status bar and the Frames box agree: frame 3 was about to run when Stop was seen.
  EXPECT_EQ(w.window.StatusText(), "Stopped after 2 frames (frame 3 did not start)");
  EXPECT_EQ(w.Find<QLineEdit>("EditFrame")->text(), "3");
  w.Click("ButtonFillWorld");
  EXPECT_EQ(w.window.Panel()->ChartedFrames(), 0);  // the run before belongs to no world shown
  EXPECT_TRUE(w.window.StatusText().startsWith("World filled with seed "));  // no stale words
  w.Click("ButtonClear");
  EXPECT_TRUE(w.window.StatusText().startsWith("Picture cleared"));

  // A share demand: the track bar rests, and says where the demand is set.
  ModelSettings shares = w.unit->Settings;
  shares.DemandForAll(Demand::Share(300'000));
  w.window.ApplySettings(shares);
  EXPECT_FALSE(w.Find<QSlider>("TrackBarDestinationNeighbors")->isEnabled());
  EXPECT_TRUE(w.Find<QSlider>("TrackBarDestinationNeighbors")->toolTip().contains("Model > Settings"));
  EXPECT_EQ(w.Find<QLineEdit>("EditDestinationNeighbors")->text(), "30%");

  // A new size empties the world, and the picture shows it: no agent of the old one stays.
  shares.width = 100;
  w.window.ApplySettings(shares);
  w.Click("ButtonFillWorld");
  w.Click("ButtonRenderWorld");
  const QImage& picture = w.window.Form()->SurfaceWidget()->Image();
  const auto agentsShownNow = [&picture] {
    int shown = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        for (int state = 1; state <= 3; ++state) shown += picture.pixel(x, y) == GroupColours[std::size_t(state)];
    return shown;
  };
  EXPECT_GT(agentsShownNow(), 0);
  shares.width = 200;
  w.window.ApplySettings(shares);
  const int agentsShown = agentsShownNow();
  EXPECT_EQ(agentsShown, 0);
}

// The track bar moved during a run is part of the run: Copy as Command writes it as a
// change from the next frame on, and the command makes the window's world.
TEST(ModelWindow, CopyAsCommandWritesTheTrackBarsMovesDuringARun) {
  WindowHarness w;
  w.Click("ButtonFillWorld");
  const QMetaObject::Connection move = QObject::connect(
      w.Find<QLineEdit>("EditFrame"), &QLineEdit::textChanged, [&w](const QString& text) {
        if (text == "2") w.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(3);
        if (text == "4") w.Find<QSlider>("TrackBarDestinationNeighbors")->setValue(5);
      });
  w.RunUntilFrame(6);
  QObject::disconnect(move);
  std::string command;
  ASSERT_EQ(w.window.BatchCommand(command), "");
  EXPECT_NE(command.find("--threshold 0 --at 1:threshold=3 --at 3:threshold=5"), std::string::npos) << command;
  QTemporaryDir dir;
  ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "world.png")), "");
  EXPECT_EQ(PictureOf(dir.filePath("world.png")), WorldTheCommandMakes(command));

  // Left alone, the next run has no changes.
  w.Click("ButtonFillWorld");
  w.RunUntilFrame(3);
  ASSERT_EQ(w.window.BatchCommand(command), "");
  EXPECT_NE(command.find("--threshold 5"), std::string::npos) << command;
  EXPECT_EQ(command.find("--at"), std::string::npos) << command;
}

// The Model dialog answered during a run: a setting that shapes the world is refused in
// the error box and the run goes on as it was; one that may change goes into the run's plan
// from the next frame, and the track bar rests once the demand is one it cannot show.
TEST(ModelWindow, SettingsChangedDuringARunGoIntoItsPlanAndShapingOnesAreRefused) {
  WindowHarness w;
  w.Click("ButtonFillWorld");
  std::shared_ptr<ErrorBoxSeen> box;
  const QMetaObject::Connection change =
      QObject::connect(w.Find<QLineEdit>("EditFrame"), &QLineEdit::textChanged, [&](const QString& text) {
        ModelSettings settings = w.unit->Settings;
        if (text == "2") {
          settings.width = 100;
          box = AnswerNextErrorBox();
          w.window.ApplySettings(settings);
        }
        if (text == "3") {
          settings.DemandForAll(Demand::Share(500000));
          settings.stopWhen = StopRule::Still;
          w.window.ApplySettings(settings);
        }
      });
  w.RunUntilFrame(5);
  QObject::disconnect(change);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->text.startsWith("Width shapes the world")) << box->text.toStdString();
  EXPECT_EQ(w.unit->Settings.width, 500);
  EXPECT_FALSE(w.Find<QSlider>("TrackBarDestinationNeighbors")->isEnabled());
  std::string command;
  ASSERT_EQ(w.window.BatchCommand(command), "");
  EXPECT_NE(command.find("--at 2:stop-when=still --at 2:threshold=50%"), std::string::npos) << command;
  EXPECT_EQ(command.find("width"), std::string::npos) << command;
  QTemporaryDir dir;
  ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "world.png")), "");
  EXPECT_EQ(PictureOf(dir.filePath("world.png")), WorldTheCommandMakes(command));
}

// Every stop rule ends a window's run on either engine, after the frame that meets it.
TEST(ModelWindow, TheWindowHonoursEveryStopRuleOnBothEngines) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
  };
  const Case cases[] = {
      {"content, default model", {{"stop-when", "content"}}},  // threshold 0: everyone content at once
      {"still, default model", {{"stop-when", "still"}}},     // an empty world never moves
      {"content, general", {{"stop-when", "content"}, {"width", "60"}, {"height", "40"}, {"groups", "2"}}},
      {"still, general", {{"stop-when", "still"}, {"width", "60"}, {"height", "40"}, {"groups", "2"}}},
      {"settled, default model", {{"stop-when", "settled"}}},  // nobody to move in an empty world
      {"settled, general", {{"stop-when", "settled"}, {"width", "60"}, {"height", "40"}, {"groups", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowHarness w;
    ModelSettings settings;
    ASSERT_EQ(ReadSettings(c.settings, settings), "");
    w.window.Form()->ApplySettings(settings);
    if (c.settings.front().second == "content") w.Click("ButtonFillWorld");
    w.Click("ButtonRunRandomCell");
    EXPECT_EQ(w.Find<QLineEdit>("EditFrame")->text(), "1");
    EXPECT_EQ(w.window.Form()->RunFrames().size(), 1u);
  }
}

TEST(Recording, TheWindowRecordsARunAndSavesItsChart) {
  WindowHarness w;
  QTemporaryDir dir;
  w.Click("ButtonFillWorld");
  ASSERT_EQ(w.window.StartRecording(w.Path(dir, "run.gif"), 2), "");
  EXPECT_TRUE(w.window.Recording());
  w.RunUntilFrame(6);  // frames 1..5; the run's end stops the recording
  EXPECT_FALSE(w.window.Recording());
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> frames;
  ASSERT_EQ(output::ReadGifFrames(w.Path(dir, "run.gif"), width, height, frames), "");
  ASSERT_EQ(frames.size(), 3u);  // frames 2 and 4, and the last
  const std::vector<std::uint8_t> columns = w.unit->WorldColumns();
  std::vector<std::uint8_t> rows(columns.size());
  for (int x = 0; x < 500; ++x)
    for (int y = 0; y < 500; ++y) rows[std::size_t(y) * 500 + std::size_t(x)] = columns[std::size_t(x) * 500 + std::size_t(y)];
  EXPECT_EQ(frames.back(), rows);
  EXPECT_NE(w.window.StartRecording(w.Path(dir, "no/such/folder/run.gif"), 1), "");
  EXPECT_FALSE(w.window.Recording());

  ASSERT_EQ(w.window.SaveChartTo(w.Path(dir, "chart.svg")), "");
  QFile svg(dir.filePath("chart.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QByteArray drawing = svg.readAll();
  EXPECT_TRUE(drawing.contains("<svg")) << drawing.left(200).toStdString();
  EXPECT_TRUE(drawing.contains("like share"));
  ASSERT_EQ(w.window.SaveChartTo(w.Path(dir, "chart.png")), "");
  EXPECT_EQ(QImage(dir.filePath("chart.png")).size(), QSize(960, 540));
}

TEST(CommandLine, TakesTheRunnersModelOptionsAndAWorld) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // a part of it; empty: accepted
  };
  const Case cases[] = {
      {{}, ""},
      {{"--width", "200", "--height", "120", "--groups", "2", "--density", "0.9", "--threshold", "40%"}, ""},
      {{"--world", "run.png", "--no-free-zone"}, ""},
      {{"run.png"}, ""},
      {{"--width", "3"}, "5..40000"},
      {{"--threshold", "40%", "--threshold", "3"}, "more than once"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--world"}, "needs a file"},
      {{"a.png", "b.png"}, "one world at a time"},
      {{"--fill-seed", "5", "--run-seed=6", "--frames", "200", "--threshold", "3"}, ""},
      {{"--seed", "4294967295"}, ""},
      {{"--world", "run.png", "--run-seed", "6"}, ""},
      {{"--fill-seed", "4294967296"}, "--fill-seed must be a whole number 0..4294967295, not '4294967296'"},
      {{"--frames", "1000"}, "--frames must be a whole number 1..999"},
      {{"--frames"}, "--frames needs a value"},
      {{"--seed", "1", "--run-seed", "2"}, "give --seed S, or --fill-seed A with --run-seed B, not both"},
      {{"--world", "run.png", "--fill-seed", "5"}, "a saved world takes Fill World's place"},
      {{"--seed", "1", "--at", "3:threshold=2", "--image", "world.png", "--stats=measures.csv"}, ""},
      {{"--at", "3:width=20"}, "--at: "},
      {{"--frames", "10", "--at", "12:threshold=2"}, "--at: "},
      {{"--at"}, "--at needs a value"},
      {{"--jobs", "4"}, "--jobs is vellorin-batch's option, not the window's"},
  };
  for (const Case& c : cases) {
    WindowOptions options;
    const std::string why = ReadWindowOptions(c.arguments, 0, options);
    if (c.error.empty()) {
      EXPECT_EQ(why, "") << c.arguments.size();
    } else {
      EXPECT_NE(why.find(c.error), std::string::npos) << why << " / " << c.error;
    }
  }
  WindowOptions options;
  ASSERT_EQ(ReadWindowOptions({"--width", "200", "--threshold", "40%", "--world", "run.png"}, 0, options), "");
  ASSERT_TRUE(options.settings);
  EXPECT_EQ(options.settings->width, 200);
  EXPECT_EQ(options.settings->demands[2], Demand::Share(400'000));
  EXPECT_EQ(options.world, "run.png");
  WindowOptions plain;
  ASSERT_EQ(ReadWindowOptions({"--no-red-quadrant"}, 4, plain), "");
  EXPECT_FALSE(plain.settings->redQuadrant);
  EXPECT_EQ(plain.settings->demands[0], Demand::Count(4));  // the track bar's threshold, when none is given
  WindowOptions run;
  ASSERT_EQ(ReadWindowOptions({"--seed", "7", "--frames", "12"}, 0, run), "");
  EXPECT_EQ(run.fillSeed, 7u);
  EXPECT_EQ(run.runSeed, 7u);
  EXPECT_EQ(run.frames, 12);
  // A copied command whole: its changes made again, its outputs named as not written.
  WindowOptions copied;
  ASSERT_EQ(ReadWindowOptions({"--seed", "7", "--at", "5:threshold=3", "--at=2:move-rule=unhappy", "--image", "world.png",
                               "--stats", "measures.csv", "--image", "again.png"},
                              0, copied),
            "");
  EXPECT_EQ(copied.changes, (std::vector<SettingChange>{{2, "move-rule", "unhappy"}, {5, "threshold", "3"}}));
  EXPECT_EQ(IgnoredOutputsText(copied.runnerOutputs), "--image and --stats are the runner's: not written");
  EXPECT_EQ(IgnoredOutputsText({"--plot"}), "--plot is the runner's: not written");
  EXPECT_EQ(IgnoredOutputsText({}), "");
}

}  // namespace
}  // namespace vellorin::ui
