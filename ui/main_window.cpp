// SPDX-License-Identifier: Apache-2.0
#include "ui/main_window.h"

#include "session/run_command.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QBuffer>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QCheckBox>
#include <QImageReader>
#include <QInputDialog>
#include <QMenuBar>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "bitmap/open_picture_dialog.h"
#include "core/settings_table.h"
#include "output/chart.h"
#include "output/result_tables.h"
#include "output/run_chart.h"
#include "output/whole_file.h"
#include "output/picture_file.h"
#include "ui/app_icon.h"
#include "ui/drawing_surface.h"
#include "ui/error_box.h"
#include "ui/form1.h"
#include "ui/measures_panel.h"
#include "ui/model_dialog.h"
#include "ui/seeds_dialog.h"

namespace vellorin::ui {

namespace {

// File names travel as bytes in the system's file name encoding; messages turn them back with
// QFile::decodeName.
std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

MainWindow::MainWindow(Unit1& unit, QWidget* parent) : QMainWindow(parent), unit_(unit) {
  setObjectName("MainWindow");
  setWindowTitle("Vellorin");
  setWindowIcon(AppIcon());
  setAcceptDrops(true);

  // The world takes the room the window gives the form; below the form's least size (the
  // column of controls whole beside a small world) it scrolls.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("FormScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  form_ = new TForm1(unit, scroll);
  form_->setMinimumSize(TForm1::MinimumWidth, form_->LeastHeight());
  scroll->setWidget(form_);
  scroll->setWidgetResizable(true);
  scroll->setMinimumWidth(TForm1::MinimumWidth);
  setCentralWidget(scroll);
  // The panel docks beside it; when the window narrows it gives way first, scrolling.
  panel_ = new MeasuresPanel(this);
  auto* panelScroll = new QScrollArea(this);
  panelScroll->setObjectName("PanelScroll");
  panelScroll->setFrameShape(QFrame::NoFrame);
  panelScroll->setWidget(panel_);
  panelScroll->setWidgetResizable(true);
  panel_->ensurePolished();
  const int panelWidth = panel_->minimumSizeHint().width() + panelScroll->verticalScrollBar()->sizeHint().width() +
                         2 * style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth) + 4;
  panelScroll->setMinimumWidth(std::min(panelWidth, 180));
  dock_ = new QDockWidget("Measures", this);
  dock_->setObjectName("MeasuresDock");
  dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  dock_->setWidget(panelScroll);
  addDockWidget(Qt::RightDockWidgetArea, dock_);
  resizeDocks({dock_}, {panelWidth}, Qt::Horizontal);
  panelWidth_ = panelWidth;
  statusBar()->setObjectName("StatusBar");
  // The program's words in a label of the status bar's own: a menu's hint (a temporary
  // message) shows over it while the menu is open and leaves it as it was.
  status_ = new QLabel("Ready: press Fill World to put agents in the world", this);
  status_->setObjectName("StatusText");
  statusBar()->addWidget(status_, 1);
  recording_ = new QLabel(this);
  recording_->setObjectName("RecordingMark");
  recording_->setStyleSheet("QLabel { color: #b00000; font-weight: bold; }");
  recording_->hide();
  statusBar()->addPermanentWidget(recording_);
  CreateMenus();
  form_->SetDiscardCheck([this](const QString& action) { return MayDiscardWorld(action); });

  connect(form_, &TForm1::worldChanged, this, [this] {
    panel_->ClearChart();
    panel_->ShowWorld(form_->MeasureWorld());
    ShowSettings();
  });
  connect(form_, &TForm1::runFinished, this, [this] {
    if (!unit_.Recording()) return;
    if (const std::string error = StopRecording(); !error.empty()) ShowFailure(error);
  });
  connect(form_, &TForm1::thresholdChanged, this, [this] { panel_->ShowWorld(form_->MeasureWorld()); });
  connect(form_, &TForm1::status, this, [this](const QString& text) { ShowStatus(text); });
  connect(form_, &TForm1::runStarted, this, [this] { panel_->ShowRun({}, true); });
  connect(form_, &TForm1::framesMeasured, this, [this] { panel_->ShowRun(form_->RunFrames(), false); });
  connect(form_, &TForm1::runFinished, this, [this] { panel_->ShowRun(form_->RunFrames(), true); });
  connect(form_, &TForm1::seedsChanged, this, [this] { panel_->ShowSeeds(unit_.Seeds); });
  connect(panel_, &MeasuresPanel::paceChanged, form_, &TForm1::SetPaceLimit);
  connect(panel_, &MeasuresPanel::framesPerRunChanged, this, [this](int frames) { unit_.FramesPerRun = frames; });
  form_->SetPaceLimit(panel_->Pace());
  panel_->ShowWorld(form_->MeasureWorld());
  ShowSettings();
  // Small enough for a 1366 x 768 screen at scale 1 and 1600 x 1000 at scale 2; as large
  // as the screen allows at first, the form and the panel whole where they fit, and on
  // the screen whole.
  setMinimumSize(600, 400);
  const QSize wanted(form_->WantedWidth() + panelWidth + 24,
                     TForm1::ClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height() + 8);
  if (const QScreen* shown = screen()) {
    const QRect room = shown->availableGeometry();
    resize(wanted.boundedTo(room.size() - QSize(40, 80)).expandedTo(minimumSize()));
    // The frame the window manager adds is not known before the window shows: room for one.
    const QSize frame(width() + 20, height() + 60);
    move(std::clamp(235, room.left(), std::max(room.left(), room.right() + 1 - frame.width())),
         std::clamp(176, room.top(), std::max(room.top(), room.bottom() + 1 - frame.height())));
  } else {
    resize(wanted);
  }
}

void MainWindow::ShowSettings() { panel_->ShowSettings(SettingsText(), unit_.Settings.groups); }

QString MainWindow::SettingsText() const {
  return QString::fromStdString(unit_.SettingsText(form_->TrackBarSetsDemand()));
}

template <typename Step>
void MainWindow::WhilePaused(Step&& step) {
  const bool running = form_->Running();
  const QString before = StatusText();
  if (running) ShowStatus("Paused");
  step();
  if (running) ShowStatus(before);
}

// Looks the action up by the object name given in CreateMenus. The actions are children of their
// menus, which the search reaches because it is recursive; an unknown name gives null.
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
  add(file, "ActionFillWorld", "&Fill World", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { form_->ButtonFillWorldClick(); });
  add(file, "ActionRenderWorld", "Re&nder World", QKeySequence(Qt::CTRL | Qt::Key_R),
      [this] { form_->ButtonRenderWorldClick(); });
  add(file, "ActionEmptyWorld", "&Empty World", QKeySequence(Qt::CTRL | Qt::Key_E), [this] { form_->ButtonEmptyWorldClick(); });
  add(file, "ActionClearScreen", "&Clear Screen", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { form_->ButtonClearClick(); });
  file->addSeparator();
  add(file, "ActionOpenBMP", "&Open BMP...", QKeySequence::Open, [this] { form_->ButtonOpenBMPClick(); });
  add(file, "ActionRenderBMP", "Render &BMP", QKeySequence(Qt::CTRL | Qt::Key_B), [this] { form_->ButtonRenderBMPClick(); });
  add(file, "ActionBMPtoArray", "BMP &to Array", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B),
      [this] { form_->ButtonBMPtoArrayClick(); });
  // The form's two check boxes as checkable entries that follow them either way.
  auto mirror = [this, &add](QMenu* menu, const char* name, const QString& text, const QKeySequence& keys, const char* box) {
    auto* check = form_->findChild<QCheckBox*>(box);
    QAction* action = add(menu, name, text, keys, [check](bool on) { check->setChecked(on); });
    action->setCheckable(true);
    action->setChecked(check->isChecked());
    connect(check, &QCheckBox::toggled, action, &QAction::setChecked);
    return action;
  };
  mirror(file, "ActionEnableBMP", "Enable BMP &Rule", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), "CheckBoxEnableBMP");
  file->addSeparator();
  add(file, "ActionSavePicture", "&Save Picture...", QKeySequence::Save, [this] {
    AskAndSave("Save Picture", "PNG picture (*.png)", "png", &MainWindow::SavePictureTo, "Picture saved");
  });
  add(file, "ActionSaveWorld", "Save &World...", QKeySequence(), [this] {
    RememberWorld(AskAndSave("Save World", "World picture (*.png)", "png", &MainWindow::SaveWorldTo, "World saved"));
  });
  add(file, "ActionOpenWorld", "Open Wo&rld...", QKeySequence(), [this] { OpenWorld(); });
  recent_ = file->addMenu("Open Recent Worl&d");
  recent_->setObjectName("RecentWorldsMenu");
  ShowRecentWorlds();
  add(file, "ActionSaveChart", "Save C&hart...", QKeySequence(), [this] {
    if (form_->RunFrames().empty()) return ShowWarning("There is no run to chart yet: run first");
    AskAndSave("Save Chart", "PNG picture (*.png);;SVG drawing (*.svg)", "png", &MainWindow::SaveChartTo, "Chart saved");
  });
  add(file, "ActionRecordAnimation", "Record &Animation...", QKeySequence(), [this] { RecordAnimation(); })
      ->setCheckable(true);
  add(file, "ActionExportMeasures", "&Export Measures...", QKeySequence(), [this] {
    if (form_->RunFrames().empty()) return ShowWarning("There are no measures to export yet: run first");
    AskAndSave("Export Measures", "CSV table (*.csv)", "csv", &MainWindow::ExportMeasuresTo, "Measures exported");
  });
  file->addSeparator();
  add(file, "ActionQuit", "&Quit", QKeySequence::Quit, [this] { close(); });

  QMenu* model = menuBar()->addMenu("&Model");
  add(model, "ActionModelSettings", "&Settings...", QKeySequence(Qt::CTRL | Qt::Key_M), [this] { EditSettings(); });

  QMenu* run = menuBar()->addMenu("&Run");
  add(run, "ActionRun", "&Run", QKeySequence(Qt::Key_F5), [this] { form_->ButtonRunRandomCellClick(); });
  add(run, "ActionStop", "&Stop", QKeySequence(Qt::Key_Escape), [this] { form_->ButtonStopClick(); });
  add(run, "ActionPause", "&Pause", QKeySequence(Qt::Key_F6), [this] {
    if (!form_->Running()) return ShowStatus("There is no run to pause: press Run");
    form_->Pause();
  });
  add(run, "ActionStep", "S&tep", QKeySequence(Qt::Key_F7), [this] { form_->Step(); });
  add(run, "ActionGoOn", "&Go On", QKeySequence(Qt::Key_F8), [this] {
    if (!form_->Paused()) return ShowStatus("There is no paused run to go on with: press Run");
    form_->GoOn();
  });
  add(run, "ActionStartOver", "Start &Over", QKeySequence(), [this] {
    if (const std::string why = form_->StartOver(); !why.empty()) ShowWarning(why);
  });
  run->addSeparator();
  add(run, "ActionSeeds", "S&eeds...", QKeySequence(), [this] { EditSeeds(); });
  add(run, "ActionCopyCommand", "&Copy as Command", QKeySequence(), [this] { CopyCommand(); });

  QMenu* view = menuBar()->addMenu("&View");
  QAction* panel = add(view, "ActionMeasuresPanel", "&Measures Panel", QKeySequence(), [this](bool shown) {
    SetPanelShown(shown);
  });
  panel->setCheckable(true);
  panel->setChecked(true);
  QAction* marks = add(view, "ActionMarkUnhappy", "Mark &Unhappy Agents", QKeySequence(Qt::CTRL | Qt::Key_U),
                       [this](bool on) { form_->SetMarkUnhappy(on); });
  marks->setCheckable(true);
  mirror(view, "ActionRenderEachChange", "Render &Each Change", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
         "CheckBoxRenderEachChange");
  // The window's scale, from the next start (Qt takes it as the program starts); remembered
  // only with a store, so without one the menu rests.
  scales_ = view->addMenu("&Scale");
  scales_->setObjectName("MenuScale");
  auto* scaleGroup = new QActionGroup(scales_);
  for (const double scale : WindowMemory::Scales) {
    QAction* action = scales_->addAction(scale == 0 ? QString("&Automatic (the screen's)") : QString("%1%").arg(scale * 100));
    action->setObjectName(QString("ActionScale%1").arg(int(scale * 100)));
    action->setCheckable(true);
    action->setData(scale);
    scaleGroup->addAction(action);
    connect(action, &QAction::triggered, this, [this, scale] { ChooseScale(scale); });
  }
  scales_->setEnabled(false);

  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "ActionUserGuide", "&User Guide", QKeySequence::HelpContents, [this] {
    const QUrl guide = UserGuideUrl();
    if (!QDesktopServices::openUrl(guide)) ShowWarning("The user guide could not be opened: " + guide.toString().toStdString());
    else ShowStatus("User guide: " + guide.toString());
  });
  add(help, "ActionAbout", "&About", QKeySequence(), [this] { About(); });

  // Each button and check box of the form names its menu entry's keys in its tooltip.
  const std::pair<const char*, const char*> controls[] = {
      {"ButtonRunRandomCell", "ActionRun"},       {"ButtonStop", "ActionStop"},
      {"ButtonFillWorld", "ActionFillWorld"},     {"ButtonRenderWorld", "ActionRenderWorld"},
      {"ButtonEmptyWorld", "ActionEmptyWorld"},   {"ButtonClear", "ActionClearScreen"},
      {"ButtonOpenBMP", "ActionOpenBMP"},         {"ButtonRenderBMP", "ActionRenderBMP"},
      {"ButtonBMPtoArray", "ActionBMPtoArray"},   {"CheckBoxEnableBMP", "ActionEnableBMP"},
      {"CheckBoxRenderEachChange", "ActionRenderEachChange"}};
  for (const auto& [control, action] : controls) {
    QWidget* widget = form_->findChild<QWidget*>(control);
    widget->setToolTip(widget->toolTip() + " (" + Action(action)->shortcut().toString(QKeySequence::NativeText) + ")");
  }
}

void MainWindow::SetPanelShown(bool shown) {
  dock_->setVisible(shown);
  if (!shown) {
    resize(minimumSize().expandedTo(QSize(form_->WantedWidth() + 8, height())));
    return;
  }
  // Shown again: the window grows by the panel where the screen has room, so the world
  // keeps its own; the panel takes its width back.
  const int room = screen() ? screen()->availableGeometry().width() - 40 : width() + panelWidth_;
  const int wide = std::min(room, width() + panelWidth_);
  resize(wide, height());
  resizeDocks({dock_}, {panelWidth_}, Qt::Horizontal);
  panelGaveWay_ = false;
  // Where even so the form and the panel do not both fit whole, the panel gives way first,
  // once the layout has placed them.
  QTimer::singleShot(0, this, [this] { FitPanelToRoom(); });
}

void MainWindow::EditSettings() {
  WhilePaused([this] {
    ModelDialog dialog(unit_.Settings, form_->findChild<QSlider*>("TrackBarDestinationNeighbors")->value(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    ApplySettings(dialog.Settings());
  });
}

void MainWindow::ApplySettings(const ModelSettings& settings) {
  if (form_->Running()) {
    // During a run only what may change during one changes, from the next frame on.
    if (const std::string why = form_->ChangeDuringRun(settings); !why.empty()) return ShowWarning(why);
    ShowSettings();
    return ShowStatus(QString("Settings changed from frame %1 of the run").arg(unit_.Sim.FrameNumber + 1));
  }
  const bool emptied = settings.width != unit_.Settings.width || settings.height != unit_.Settings.height ||
                       settings.groups != unit_.Settings.groups;
  if (emptied && !MayDiscardWorld("The new settings' world")) return;
  const std::string said = form_->ApplySettings(settings);
  ShowSettings();
  ShowStatus(QString::fromStdString(said));
}

// A window too narrow for the form as drawn and the panel beside it: the panel gives way
// first, down to its least width.
void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FitPanelToRoom();
}

// Shown, the window has the size the window manager gave it; the docks are placed only now.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  QTimer::singleShot(0, this, [this] { FitPanelToRoom(); });
}

void MainWindow::FitPanelToRoom() {
  if (!dock_->isVisible() || dock_->isFloating()) return;
  const int short_ = form_->WantedWidth() - form_->width();
  const int least = dock_->widget()->minimumWidth();
  if (short_ > 0 && dock_->width() > least) {
    resizeDocks({dock_}, {std::max(least, dock_->width() - short_)}, Qt::Horizontal);
    panelGaveWay_ = true;
  } else if (short_ < 0 && panelGaveWay_) {
    // Room back: the panel narrowed for the form takes its width again, up to its own.
    const int back = std::min(panelWidth_, dock_->width() - short_);
    resizeDocks({dock_}, {back}, Qt::Horizontal);
    panelGaveWay_ = back < panelWidth_;
  }
}

bool MainWindow::MayDiscardWorld(const QString& action) {
  if (!askBeforeDiscarding_ || !unit_.MovedSinceSaved()) return true;
  bool answer = false;
  WhilePaused([&] {
    QMessageBox box(QMessageBox::Question, "Vellorin",
                    "The world has changed since it was saved: agents moved in a run.\n" + action +
                        " replaces it. Save it first?",
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName("DiscardQuestion");
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
      case QMessageBox::Save:
        answer = !AskAndSave("Save World", "World picture (*.png)", "png", &MainWindow::SaveWorldTo, "World saved").isEmpty();
        break;
      case QMessageBox::Discard:
        answer = true;
        break;
      default:
        break;
    }
  });
  if (!answer) ShowStatus(action + " did not happen: the world is kept");
  return answer;
}

void MainWindow::UseMemory(QSettings& store) {
  memory_.emplace(store);
  memory_->Restore(*this);
  ShowRecentWorlds();
  scales_->setEnabled(true);
  for (QAction* action : scales_->actions()) action->setChecked(action->data().toDouble() == memory_->Scale());
}

void MainWindow::ChooseScale(double scale) {
  if (!memory_) return;
  memory_->KeepScale(scale);
  QString said = scale == 0 ? QString("Scale: the screen's") : QString("Scale: %1%").arg(scale * 100);
  said += " from the next start of Vellorin";
  if (const QByteArray set = qgetenv("QT_SCALE_FACTOR"); !set.isEmpty())
    said += "; QT_SCALE_FACTOR=" + QString::fromLocal8Bit(set) + " in the environment wins while it is set";
  ShowStatus(said);
}

void MainWindow::RememberWorld(const QString& path) {
  if (path.isEmpty() || !memory_) return;
  memory_->Remember(QFileInfo(path).absoluteFilePath());
  ShowRecentWorlds();
}

void MainWindow::ShowRecentWorlds() {
  recent_->clear();
  const QStringList worlds = memory_ ? memory_->Recent() : QStringList();
  for (int i = 0; i < worlds.size(); ++i) {
    QAction* action = recent_->addAction(QString("&%1 %2").arg(i + 1).arg(worlds[i]));
    action->setObjectName(QString("ActionRecentWorld%1").arg(i + 1));
    connect(action, &QAction::triggered, this, [this, path = worlds[i]] {
      if (const std::string error = OpenWorldFrom(NativePath(path)); !error.empty()) ShowFailure(error);
    });
  }
  recent_->setEnabled(!worlds.isEmpty());
}

QUrl MainWindow::UserGuideUrl() const {
  const QString here = QCoreApplication::applicationDirPath();
  for (const QString& built : {here + "/../share/doc/vellorin/guide/index.html", QString(VELLORIN_BUILT_GUIDE)})
    if (QFileInfo::exists(built)) return QUrl::fromLocalFile(QFileInfo(built).canonicalFilePath());
  return QUrl::fromLocalFile(VELLORIN_GUIDE_SOURCES);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.front().isLocalFile()) {
    const QString suffix = QFileInfo(urls.front().toLocalFile()).suffix().toLower();
    if (suffix == "png" || suffix == "bmp") event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = event->mimeData()->urls().front().toLocalFile();
  event->acceptProposedAction();
  if (QFileInfo(path).suffix().toLower() == "bmp") return form_->OpenBMPFrom(path);
  if (const std::string error = OpenWorldFrom(NativePath(path)); !error.empty()) ShowFailure(error);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (memory_) memory_->Keep(*this);
  form_->RequestStop();  // a run ends after its current frame; the program then ends
  event->accept();
}

void MainWindow::ShowStatus(const QString& text) const { status_->setText(text); }

void MainWindow::ShowStatusText(const QString& text) { ShowStatus(text); }

QString MainWindow::StatusText() const { return status_->text(); }

void MainWindow::ShowFailure(const std::string& error) { ShowErrorBox(this, QString::fromStdString(error)); }

void MainWindow::ShowWarning(const std::string& warning) { ShowWarningBox(this, QString::fromStdString(warning)); }

QString MainWindow::AskAndSave(const QString& title, const QString& filter, const QString& suffix,
                               std::string (MainWindow::*save)(const std::string&) const, const QString& done) {
  QFileDialog dialog(this, title, QString(), filter);
  dialog.setObjectName("SaveDialog");
  PrepareFileDialog(dialog, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix);
  bool chosen = false;
  WhilePaused([&] { chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty(); });
  if (!chosen) return {};
  const QString chosenFile = dialog.selectedFiles().first();
  if (const std::string error = (this->*save)(NativePath(chosenFile)); !error.empty()) {
    ShowFailure(error);
    return {};
  }
  RememberFolderOf(chosenFile);
  ShowStatus(done + ": " + chosenFile);
  return chosenFile;
}

void MainWindow::OpenWorld() {
  QFileDialog dialog(this, "Open World", QString(), "World picture (*.png)");
  dialog.setObjectName("OpenWorldDialog");
  PrepareFileDialog(dialog, "Open World: a world saved by Save World or the runner");
  dialog.setFileMode(QFileDialog::ExistingFile);
  bool chosen = false;
  WhilePaused([&] { chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty(); });
  if (!chosen) return;
  if (const std::string error = OpenWorldFrom(NativePath(dialog.selectedFiles().first())); !error.empty())
    return ShowFailure(error);
  RememberFolderOf(dialog.selectedFiles().first());
}

// Writes the surface as it looks now, be it a cleared picture or a rendered bitmap; SaveWorldTo
// writes the world itself.
std::string MainWindow::SavePictureTo(const std::string& path) const {
  return output::SaveImageWhole(form_->SurfaceWidget()->Image(), path);
}

std::string MainWindow::SaveWorldTo(const std::string& path) const {
  return unit_.SaveWorld(path);
}

std::string MainWindow::OpenWorldFrom(const std::string& path) {
  if (!MayDiscardWorld("Open World")) return {};  // kept, as the status says
  if (const std::string error = unit_.OpenWorld(path); !error.empty()) return error;
  form_->WorldReplaced();
  RememberWorld(QFile::decodeName(path.c_str()));
  ShowStatus("World opened: " + QFile::decodeName(path.c_str()) + QString::fromStdString(unit_.OpenedWorldNotes) +
             ": press Run to run it");
  return {};
}

std::string MainWindow::ExportMeasuresTo(const std::string& path) const { return unit_.ExportMeasures(path); }

std::string MainWindow::BatchCommand(std::string& command) const { return unit_.CommandForLastRun(command); }

std::string MainWindow::SaveChartTo(const std::string& path) const {
  // As SVG, the runner's chart of the run (--plot), byte for byte; as PNG, the window's.
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0)
    return output::WriteWhole(path, output::RunChartSvg(unit_.LastRunSpec(), unit_.LastRunRows()));
  std::vector<output::ChartFrame> chart;
  for (const MeasuredFrame& f : form_->RunFrames()) chart.push_back({f.frame, f.measures.likeShare, f.measures.unhappyShare, f.moves});
  return output::SaveImageWhole(output::DrawChart(chart, "Vellorin: the current run"), path);
}

std::string MainWindow::StartRecording(const std::string& path, int every) {
  if (std::string error = unit_.StartRecording(path, every); !error.empty()) return error;
  ShowStatus(QString("Recording every %1 frame(s) into %2").arg(every).arg(QString::fromStdString(path)));
  ShowRecordingState();
  return {};
}

std::string MainWindow::StopRecording() {
  if (!unit_.Recording()) return {};
  const std::string path = unit_.RecordingPath();
  const std::string error = unit_.StopRecording();
  ShowStatus(error.empty() ? "Animation saved: " + QString::fromStdString(path)
                                         : QString("The animation was not saved"));
  ShowRecordingState();
  return error;
}

void MainWindow::ShowRecordingState() {
  QAction* action = Action("ActionRecordAnimation");
  const bool on = unit_.Recording();
  action->setChecked(on);
  action->setText(on ? "Stop Recording &Animation" : "Record &Animation...");
  recording_->setText(on ? "\u25CF Recording " + QFile::decodeName(unit_.RecordingPath().c_str()) : QString());
  recording_->setVisible(on);
}

void MainWindow::RecordAnimation() {
  struct Shown {  // the entry's check mark is the recording's, however this ends
    MainWindow& window;
    ~Shown() { window.ShowRecordingState(); }
  } shown{*this};
  if (unit_.Recording()) {
    if (const std::string error = StopRecording(); !error.empty()) ShowFailure(error);
    return;
  }
  bool chosen = false;
  int every = 1;
  WhilePaused([&] {
    QInputDialog ask(this);
    ask.setObjectName("RecordEveryDialog");
    ask.setWindowTitle("Record Animation");
    ask.setLabelText("Record every how many frames?");
    ask.setInputMode(QInputDialog::IntInput);
    ask.setIntRange(1, 999);
    ask.setIntValue(1);
    // Wide enough that the window manager shows the whole title.
    ask.setMinimumWidth(fontMetrics().horizontalAdvance("Record Animation") * 2 + 120);
    chosen = ask.exec() == QDialog::Accepted;
    every = ask.intValue();
  });
  if (!chosen) return;
  QFileDialog dialog(this, "Record Animation", QString(), "Animated GIF (*.gif)");
  dialog.setObjectName("RecordDialog");
  PrepareFileDialog(dialog, "Record Animation: the GIF to write");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("gif");
  WhilePaused([&] { chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty(); });
  if (!chosen) return;
  if (const std::string error = StartRecording(NativePath(dialog.selectedFiles().first()), every); !error.empty())
    return ShowFailure(error);
  RememberFolderOf(dialog.selectedFiles().first());
}

void MainWindow::UseRunOptions(std::optional<std::uint32_t> fillSeed, std::optional<std::uint32_t> runSeed,
                               std::optional<int> frames, const std::vector<SettingChange>& changes) {
  if (frames) unit_.FramesPerRun = *frames;
  unit_.PlannedChanges = changes;
  panel_->ShowFramesPerRun(unit_.FramesPerRun);
  if (runSeed) unit_.Seeds.nextRun = runSeed;
  if (fillSeed) {
    unit_.Seeds.nextFill = fillSeed;
    form_->ButtonFillWorldClick();
  }
  panel_->ShowSeeds(unit_.Seeds);
}

void MainWindow::EditSeeds() {
  SeedsDialog dialog(unit_.Seeds, this);
  bool accepted = false;
  WhilePaused([&] { accepted = dialog.exec() == QDialog::Accepted; });
  if (!accepted) return;
  // Only the seeds for the next fill and the next run are replaced; the record of seeds already
  // used stays. Cancelling changes neither.
  unit_.Seeds.nextFill = dialog.NextFill();
  unit_.Seeds.nextRun = dialog.NextRun();
  panel_->ShowSeeds(unit_.Seeds);
}

void MainWindow::CopyCommand() {
  std::string command;
  if (const std::string error = BatchCommand(command); !error.empty()) return ShowWarning(error);
  QApplication::clipboard()->setText(QString::fromStdString(command));
  ShowStatus("Copied: " + QString::fromStdString(command));
}

void MainWindow::About() {
  WhilePaused([this] { ShowAbout(); });
}

void MainWindow::ShowAbout() {
  QMessageBox::about(
      this, "About Vellorin",
      QString("<b>Vellorin %1</b><p>Segregation among three groups of agents on a 500 x 500 world that wraps "
              "around at its edges. Fill World makes each cell empty or one of the groups at random; a frame is "
              "250,000 trials, each moving a random agent to a random empty cell when at least the threshold's "
              "number of that cell's 8 neighbours are of its own group. Group 1 only moves into the top-left "
              "quarter, and any move into the central square is allowed. The threshold comes from the track bar "
              "(Desired Neighbors), or per cell from a bitmap's red channel. The track bar starts at 0, where any "
              "cell will do and the world stays mixed; at 3 or more, clusters form within seconds.</p>"
              "<p>To begin: Fill World, Render World, then Run. A run goes at the pace the measures panel sets "
              "(20 frames a second at first, unlimited one step above 60).</p>"
              "<p>That is today's model, the default. Model &gt; Settings changes the world's size, the groups, "
              "density, neighbourhood, demands as counts or shares, who moves, and when a run stops.</p>"
              "<p>Licensed under the Apache License, Version 2.0 (SPDX: Apache-2.0): you may use, copy, change "
              "and share it under its terms; it comes with no warranty.</p>")
          .arg(VELLORIN_VERSION));
}

}  // namespace vellorin::ui
