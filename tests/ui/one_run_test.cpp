// One table of runs that every front end makes (tests/cases/one_run.json), here through
// the window as a person would: opened with the run's command, Run, the track bar moved or
// the Model dialog answered during the run. The world, the frames run and the measure rows
// are the runner's, and so is the command the window gives for the run.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>

#include "core/run_loop.h"
#include "core/settings_table.h"
#include "tests/ui/window_harness.h"
#include "ui/command_line.h"

namespace vellorin::ui {
namespace {

// A CSV table's rows, each as column name -> field, quotes undone.
std::vector<std::map<QString, QString>> Rows(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const std::string text = file.readAll().toStdString();
  std::vector<std::vector<QString>> records;
  std::vector<QString> record;
  QString field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',' || c == '\n') {
      record.push_back(field);
      field.clear();
      if (c == '\n') records.push_back(std::exchange(record, {}));
    } else {
      field += c;
    }
  }
  std::vector<std::map<QString, QString>> rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    std::map<QString, QString> row;
    for (std::size_t c = 0; c < records[0].size() && c < records[r].size(); ++c) row[records[0][c]] = records[r][c];
    rows.push_back(row);
  }
  return rows;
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
                                        QStringList{"--image", dir.filePath("batch.png"), "--stats", dir.filePath("batch.csv")});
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
    std::map<QString, std::vector<SettingChange>> planned;
    for (const QJsonValue& text : c["changes"].toArray()) {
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
    w.Click("ButtonRunRandomCell");  // ends by itself: after its frames, or by its stop rule
    QObject::disconnect(move);
    ASSERT_EQ(refused, "");
    std::string command;
    ASSERT_EQ(w.unit->CommandForLastRun(command), "");
    for (const QJsonValue& change : c["changes"].toArray())
      EXPECT_NE(command.find(change.toString().toStdString()), std::string::npos) << command;

    ASSERT_EQ(w.window.SaveWorldTo(w.Path(dir, "window.png")), "");
    EXPECT_EQ(PictureOf(dir.filePath("window.png")), PictureOf(dir.filePath("batch.png")));
    ASSERT_EQ(w.window.ExportMeasuresTo(w.Path(dir, "window.csv")), "");
    const auto expected = Rows(dir.filePath("batch.csv")), actual = Rows(dir.filePath("window.csv"));
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
      for (const char* column : {"frame", "moves", "like_share", "unhappy_share", "theil_h", "dissimilarity", "agents_group1"})
        ASSERT_EQ(actual[r].at(column), expected[r].at(column)) << "row " << r + 1 << ", " << column;
    ++made;
  }
  EXPECT_EQ(made, cases.size());
}

}  // namespace
}  // namespace vellorin::ui
