#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>

#include "output/result_tables.h"
#include "output/whole_file.h"
#include "output/world_image.h"
#include "ui/app_icon.h"
#include "ui/drawing_surface.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/measures_panel.h"
#include "ui/seeds_dialog.h"

namespace vellorin::ui {

namespace {

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A word the shell takes as it stands.
std::string ShellQuoted(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=") ==
                           std::string::npos)
    return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

MainWindow::MainWindow(Unit1& unit, QWidget* parent) : QMainWindow(parent), unit_(unit) {
  setObjectName("MainWindow");
  setWindowTitle("     Vellorin");
  setWindowIcon(AppIcon());
  move(235, 176);

  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  form_ = new TForm1(unit, central);
  form_->setFixedSize(TForm1::ClientWidth, TForm1::ClientHeight);  // the form never changes
  panel_ = new MeasuresPanel(central);
  row->addWidget(form_, 0, Qt::AlignLeft | Qt::AlignTop);
  row->addWidget(panel_, 0, Qt::AlignTop);
  row->addStretch();
  setCentralWidget(central);
  CreateMenus();

  connect(form_, &TForm1::worldChanged, this, [this] {
    worldIsFresh_ = true;
    panel_->ShowWorld(form_->MeasureWorld());
  });
  connect(form_, &TForm1::runStarted, this, [this] {
    runStartedFromFreshWorld_ = worldIsFresh_;
    worldIsFresh_ = false;
    panel_->ShowRun(form_->RunFrames(), true);
  });
  connect(form_, &TForm1::framesMeasured, this, [this] { panel_->ShowRun(form_->RunFrames(), false); });
  connect(form_, &TForm1::runFinished, this, [this] { panel_->ShowRun(form_->RunFrames(), true); });
  connect(form_, &TForm1::seedsChanged, this, [this] { panel_->ShowSeeds(unit_.Seeds); });
  connect(panel_, &MeasuresPanel::paceChanged, form_, &TForm1::SetPaceLimit);
  panel_->ShowWorld(form_->MeasureWorld());
  // The controls, Stop above all, can never be shrunk out of sight.
  setMinimumSize(sizeHint());
}

QAction* MainWindow::Action(const char* name) const { return findChild<QAction*>(name); }

void MainWindow::CreateMenus() {
  auto add = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& keys, auto slot) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenu* file = menuBar()->addMenu("&File");
  add(file, "ActionOpenBMP", "&Open BMP...", QKeySequence::Open, [this] { form_->ButtonOpenBMPClick(); });
  file->addSeparator();
  add(file, "ActionSavePicture", "&Save Picture...", QKeySequence::Save, [this] {
    AskAndSave("Save Picture", "PNG picture (*.png)", "png", &MainWindow::SavePictureTo);
  });
  add(file, "ActionSaveWorld", "Save &World...", QKeySequence(), [this] {
    AskAndSave("Save World", "World picture (*.png)", "png", &MainWindow::SaveWorldTo);
  });
  add(file, "ActionOpenWorld", "Open Wo&rld...", QKeySequence(), [this] { OpenWorld(); });
  add(file, "ActionExportMeasures", "&Export Measures...", QKeySequence(), [this] {
    AskAndSave("Export Measures", "CSV table (*.csv)", "csv", &MainWindow::ExportMeasuresTo);
  });
  file->addSeparator();
  add(file, "ActionQuit", "&Quit", QKeySequence::Quit, [this] { close(); });

  QMenu* run = menuBar()->addMenu("&Run");
  add(run, "ActionRun", "&Run", QKeySequence(Qt::Key_F5), [this] { form_->ButtonRunRandomCellClick(); });
  add(run, "ActionStop", "&Stop", QKeySequence(Qt::Key_Escape), [this] { form_->ButtonStopClick(); });
  run->addSeparator();
  add(run, "ActionSeeds", "S&eeds...", QKeySequence(), [this] { EditSeeds(); });
  add(run, "ActionCopyCommand", "&Copy as Command", QKeySequence(), [this] { CopyCommand(); });

  QMenu* view = menuBar()->addMenu("&View");
  QAction* panel = add(view, "ActionMeasuresPanel", "&Measures Panel", QKeySequence(), [this](bool shown) {
    SetPanelShown(shown);
  });
  panel->setCheckable(true);
  panel->setChecked(true);

  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "ActionAbout", "&About", QKeySequence(), [this] { About(); });
}

void MainWindow::SetPanelShown(bool shown) {
  panel_->setVisible(shown);
  setMinimumSize(0, 0);
  centralWidget()->adjustSize();
  adjustSize();
  setMinimumSize(sizeHint());
  resize(sizeHint());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  form_->RequestStop();  // a run ends after its current frame; the program then ends
  event->accept();
}

void MainWindow::ShowFailure(const std::string& error) { ShowErrorBox(this, QString::fromStdString(error)); }

void MainWindow::AskAndSave(const QString& title, const QString& filter, const QString& suffix,
                            std::string (MainWindow::*save)(const std::string&) const) {
  QFileDialog dialog(this, title, QString(), filter);
  dialog.setObjectName("SaveDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  if (const std::string error = (this->*save)(NativePath(dialog.selectedFiles().first())); !error.empty())
    ShowFailure(error);
}

void MainWindow::OpenWorld() {
  QFileDialog dialog(this, "Open World", QString(), "World picture (*.png)");
  dialog.setObjectName("OpenWorldDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  if (const std::string error = OpenWorldFrom(NativePath(dialog.selectedFiles().first())); !error.empty())
    ShowFailure(error);
}

std::string MainWindow::SavePictureTo(const std::string& path) const {
  return output::SaveImageWhole(form_->SurfaceWidget()->Image(), path);
}

std::string MainWindow::SaveWorldTo(const std::string& path) const {
  return output::SaveImageWhole(output::WorldImage(unit_.Sim.World), path);
}

std::string MainWindow::OpenWorldFrom(const std::string& path) {
  std::string error;
  const std::optional<WorldGrid> world = output::LoadWorldFile(path, error);
  if (!world) return error;
  form_->ReplaceWorld(*world, path);
  return {};
}

std::string MainWindow::ExportMeasuresTo(const std::string& path) const {
  const std::vector<MeasuredFrame>& frames = form_->RunFrames();
  if (frames.empty()) return "There are no measures to export yet: run first";
  std::optional<output::MapIdentity> map;
  if (unit_.ConvertedMap)
    map = output::MapIdentity{output::NameAsText(FileName(unit_.ConvertedMap->path)), unit_.ConvertedMap->sha256};
  std::string csv = output::FramesHeader();
  for (const MeasuredFrame& frame : frames) {
    output::RunSpec spec;
    spec.run = 1;
    spec.seed = unit_.Seeds.lastFill.value_or(0);
    spec.runSeed = unit_.Seeds.lastRun.value_or(0);
    spec.threshold = std::to_string(frame.threshold.value_or(0));
    spec.fromWorld = !unit_.Seeds.lastFill || unit_.OpenedWorld;
    spec.settings.DemandForAll(Demand::Count(frame.threshold.value_or(0)));
    // With the bitmap rule on, the frame's thresholds are the map's: the picture it was
    // made from, or none when no one picture made it (never converted, or a failure halfway).
    if (!frame.threshold) {
      if (!map)
        spec.unnamedMap = true;
      else
        spec.map = 0;
    }
    csv += output::FrameRows(output::ParameterFields(spec, map ? &*map : nullptr),
                             {{frame.frame, frame.moves, frame.measures, frame.clustersMeasured}});
  }
  return output::WriteWhole(path, csv);
}

std::string MainWindow::BatchCommand(std::string& command) const {
  const std::vector<MeasuredFrame>& frames = form_->RunFrames();
  if (frames.empty()) return "There is no run to repeat yet: run first";
  if (!runStartedFromFreshWorld_)
    return "The last run did not start from a world just filled or opened, so no one command repeats it; "
           "use Save World before a run to repeat it from that world";
  const SeedRecord& seeds = unit_.Seeds;
  command = "vellorin-batch";
  if (unit_.OpenedWorld)
    command += " --world " + ShellQuoted(*unit_.OpenedWorld) + " --run-seed " + std::to_string(*seeds.lastRun);
  else
    command += " --fill-seed " + std::to_string(*seeds.lastFill) + " --run-seed " + std::to_string(*seeds.lastRun);
  command += " --frames " + std::to_string(frames.size());
  if (form_->RunUsedMap()) {
    if (!unit_.ConvertedMap) return "The last run used a threshold map that no one picture made";
    command += " --map " + ShellQuoted(unit_.ConvertedMap->path);
  } else {
    command += " --threshold " + std::to_string(form_->RunThreshold());
  }
  command += " --image world.png --stats measures.csv";
  return {};
}

void MainWindow::EditSeeds() {
  SeedsDialog dialog(unit_.Seeds, this);
  if (dialog.exec() != QDialog::Accepted) return;
  unit_.Seeds.nextFill = dialog.NextFill();
  unit_.Seeds.nextRun = dialog.NextRun();
  panel_->ShowSeeds(unit_.Seeds);
}

void MainWindow::CopyCommand() {
  std::string command;
  if (const std::string error = BatchCommand(command); !error.empty()) return ShowFailure(error);
  QApplication::clipboard()->setText(QString::fromStdString(command));
}

void MainWindow::About() {
  QMessageBox::about(
      this, "About Vellorin",
      QString("<b>Vellorin %1</b><p>Segregation among three groups of agents on a 500 x 500 world that wraps "
              "around at its edges. Fill World makes each cell empty or one of the groups at random; a frame is "
              "250,000 trials, each moving a random agent to a random empty cell when at least the threshold's "
              "number of that cell's 8 neighbours are of its own group. Group 1 only moves into the top-left "
              "quarter, and any move into the central square is allowed. The threshold comes from the track bar, "
              "or per cell from a bitmap's red channel. Clusters form within seconds.</p>")
          .arg(VELLORIN_VERSION));
}

}  // namespace vellorin::ui
