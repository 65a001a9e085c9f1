// SPDX-License-Identifier: Apache-2.0
// One table of runs that every front end makes (tests/cases/one_run.json), here through
// the window as a person would: opened with the run's command, Run, the track bar moved or
// the Model dialog answered during the run. The world is the runner's, and so are the
// measures file and the chart, byte for byte, and the command the window gives for the run.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "session/run_command.h"
#include "core/run_loop.h"
#include "core/settings_table.h"
#include "tests/ui/window_harness.h"
#include "ui/command_line.h"
#include "ui/form1.h"

namespace vellorin::ui {
namespace {

QByteArray Bytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// Two files' bytes the same, or where they part.
testing::AssertionResult SameBytes(const QByteArray& expected, const QByteArray& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  qsizetype at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return testing::AssertionFailure() << "they part at byte " << at << ":\nexpected ..." << expected.mid(at, 120).toStdString()
                                     << "\nactual   ..." << actual.mid(at, 120).toStdString();
}

// A case's actions through the Run menu: those while a run waits, each once it has paused
// (a change made then in the Model dialog); the others once no run is going on.
void ActAsTold(WindowHarness& w, const QJsonArray& actions, std::string& refused) {
  qsizetype next = 0;
  const auto trigger = [&w](const char* name) { w.window.findChild<QAction*>(name)->trigger(); };
  std::function<void()> whilePaused = [&] {
    if (next == actions.size()) return trigger("ActionGoOn");
    const QString action = actions[next++].toString();
    if (action == "step") return trigger("ActionStep");
    if (action == "go on") return trigger("ActionGoOn");
    if (action == "start over") return trigger("ActionStartOver");
    const qsizetype equals = action.indexOf('=');
    ModelSettings changed = w.unit->Settings;
    refused += ChangeSetting(changed, {0, action.left(equals).toStdString(), action.mid(equals + 1).toStdString()});
    w.window.ApplySettings(changed);
    whilePaused();  // what comes next, at once
  };
  const QMetaObject::Connection paused = QObject::connect(w.window.findChild<TForm1*>(), &TForm1::paused, [&] {
    QTimer::singleShot(0, [&] { whilePaused(); });
  });
  while (next < actions.size()) {
    const QString action = actions[next++].toString();
    if (action == "step") trigger("ActionStep");  // returns when the run it begins has ended
    else if (action == "go on") w.Click("ButtonRunRandomCell");
    else if (action == "start over") trigger("ActionStartOver");
    else refused += "a change with no run going on: " + action.toStdString();
  }
  QObject::disconnect(paused);
}

TEST(OneRun, TheWindowMakesTheRunnersWorldsFramesAndRows) {
  QFile table(VELLORIN_SOURCE_DIR "/tests/cases/one_run.json");
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QJsonArray cases = QJsonDocument::fromJson(table.readAll()).object()["cases"].toArray();
  ASSERT_GE(cases.size(), 5);
  int made = 0;
  for (const QJsonValue& value : cases) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c["name"].toString().toStdString());
    std::vector<std::pair<std::string, std::string>> given;
    QStringList options;
    for (const QJsonValue& word : c["options"].toArray()) options << word.toString();
    for (int i = 0; i + 1 < options.size(); i += 2) given.emplace_back(options[i].mid(2).toStdString(), options[i + 1].toStdString());
    ModelSettings settings;
    ASSERT_EQ(ReadSettings(given, settings), "");
    const int frames = c["frames"].toInt();
    QStringList changes;
    for (const QJsonValue& change : c["changes"].toArray()) changes << "--at" << change.toString();

    // The runner's run.
    QTemporaryDir dir;
    QProcess batch;
    batch.start(VELLORIN_BATCH_EXE, QStringList{"--fill-seed", QString::number(c["fillSeed"].toInteger()), "--run-seed",
                                                QString::number(c["runSeed"].toInteger()), "--frames", QString::number(frames)} +
                                        options + changes +
                                        QStringList{"--image", dir.filePath("batch.png"), "--stats", dir.filePath("batch.csv"), "--plot",
                                                    dir.filePath("batch.svg")});
    ASSERT_TRUE(batch.waitForFinished(120'000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();

    // The window's, opened with the command's seeds, frames and settings as its command line
    // (the world filled at once); the track bar moved as the frame box shows the frame
    // after a change's.
    std::vector<std::string> words{"--fill-seed", std::to_string(c["fillSeed"].toInteger()), "--run-seed",
                                   std::to_string(c["runSeed"].toInteger()), "--frames", std::to_string(frames)};
    for (const QString& word : options) words.push_back(word.toStdString());
    WindowOptions opened;
    ASSERT_EQ(ReadWindowOptions(words, 0, opened), "");
    WindowHarness w;
    w.window.ApplySettings(*opened.settings);
    w.window.UseRunOptions(opened.fillSeed, opened.runSeed, opened.frames);
    // Each change made as the Frames box shows the frame after the change's: a count for
    // every group on the track bar while it sets the demand, the rest in the Model dialog.
    // (With actions, the changes are the ones they make.)
    const QJsonArray actions = c["actions"].toArray();
    std::map<QString, std::vector<SettingChange>> planned;
    for (const QJsonValue& text : actions.isEmpty() ? c["changes"].toArray() : QJsonArray()) {
      SettingChange change;
      ASSERT_EQ(ReadSettingChange(text.toString().toStdString(), change), "");
      planned[QString::number(change.afterFrame + 1)].push_back(change);
    }
    auto* slider = w.Find<QSlider>("TrackBarDestinationNeighbors");
    std::string refused;
    const QMetaObject::Connection move =
        QObject::connect(w.Find<QLineEdit>("EditFrame"), &QLineEdit::textChanged, [&](const QString& frame) {
          for (const SettingChange& change : planned[frame]) {
            ModelSettings changed = w.unit->Settings;
            refused += ChangeSetting(changed, change);
            if (change.setting == "threshold" && slider->isEnabled() && changed.demands[0].isShare == false)
              slider->setValue(std::stoi(change.value));
            else
              w.window.ApplySettings(changed);
          }
        });
    if (actions.isEmpty()) w.Click("ButtonRunRandomCell");  // ends by itself: after its frames, or by its stop rule
    else ActAsTold(w, actions, refused);
    QObject::disconnect(move);
    ASSERT_EQ(refused, "");
    std::string command;
    ASSERT_EQ(w.unit->CommandForLastRun(command), "");
    std::vector<SettingChange> asked;  // what the changes made come to
    for (const QJsonValue& text : c["changes"].toArray()) {
      SettingChange change;
      ASSERT_EQ(ReadSettingChange(text.toString().toStdString(), change), "");
      asked.push_back(change);
    }
    EXPECT_EQ(command, ShellCommand(RunCommandWords({settings, std::uint32_t(c["fillSeed"].toInteger()), std::nullopt,
                                                     std::uint32_t(c["runSeed"].toInteger()), frames, asked, std::nullopt,
                                                     RepeatOutputs()})));

    ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "window.png")), "");
    EXPECT_EQ(PictureOf(dir.filePath("window.png")), PictureOf(dir.filePath("batch.png")));
    ASSERT_EQ(w.window.ExportMeasuresTo(w.Path(dir, "window.csv")), "");
    EXPECT_TRUE(SameBytes(Bytes(dir.filePath("batch.csv")), Bytes(dir.filePath("window.csv"))));
    ASSERT_EQ(w.window.SaveChartTo(w.Path(dir, "window.svg")), "");
    EXPECT_TRUE(SameBytes(Bytes(dir.filePath("batch.svg")), Bytes(dir.filePath("window.svg"))));
    ++made;
  }
  EXPECT_EQ(made, cases.size());
}

}  // namespace
}  // namespace vellorin::ui
