// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QMainWindow>
#include <QUrl>
#include <optional>
#include <string>

#include "ui/unit1.h"
#include "ui/window_memory.h"

class QAction;
class QLabel;

namespace vellorin::ui {

class MeasuresPanel;
class TForm1;

// The program's window: the form exactly as it has always been, a menu bar above it and
// the measures panel beside it.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(Unit1& unit, QWidget* parent = nullptr);

  TForm1* Form() const { return form_; }
  MeasuresPanel* Panel() const { return panel_; }
  QAction* Action(const char* name) const;

  // What the File menu's entries do once a file is chosen; each returns the reason it
  // failed (nothing changed, nothing half-written), or empty.
  std::string SavePictureTo(const std::string& path) const;
  std::string SaveWorldTo(const std::string& path) const;
  std::string OpenWorldFrom(const std::string& path);
  std::string ExportMeasuresTo(const std::string& path) const;
  // The vellorin-batch command that repeats the last run, or the reason there is none.
  std::string BatchCommand(std::string& command) const;
  // File > Save Chart...: the current run's chart as PNG or, for a name ending in .svg, SVG.
  std::string SaveChartTo(const std::string& path) const;
  // File > Record Animation...: from now on every `every`-th frame of the run (and its last)
  // goes into an animated GIF, until the run ends or StopRecording. Empty, or the reason.
  std::string StartRecording(const std::string& path, int every);
  std::string StopRecording();  // the file put in place; empty, or the reason
  bool Recording() const { return unit_.Recording(); }

  // Model > Settings... once the dialog is answered: puts the settings in force; during a
  // run, what may change during one goes into the run's plan from the next frame, and a
  // setting that shapes the world is refused in the error box.
  void ApplySettings(const ModelSettings& settings);
  // A copied command's run, from the command line: Run's seed and frames fixed, and the
  // world filled at once with Fill World's seed, as the run started.
  void UseRunOptions(std::optional<std::uint32_t> fillSeed, std::optional<std::uint32_t> runSeed,
                     std::optional<int> frames, const std::vector<SettingChange>& changes = {});
  // The settings in force, as the panel shows them ("today's model" when the defaults).
  QString SettingsText() const;
  // What the status bar says: the last action's word, until the next action replaces it
  // (a menu's hints come and go beside it).
  QString StatusText() const;
  void ShowStatusText(const QString& text);

  // What the window remembers between sessions, kept in `store` (restored now, kept as the
  // window closes); without one it remembers nothing.
  void UseMemory(QSettings& store);
  // View > Scale's choice (0: the screen's), kept for the next start.
  void ChooseScale(double scale);
  // Help > User Guide: the guide as built (installed, or in the build tree), else the
  // guide's sources.
  QUrl UserGuideUrl() const;
  // Whether Fill World, Empty World, Open World or settings that empty the world ask first
  // when the world changed since it was saved (on unless turned off: tests that replace
  // worlds freely). The question offers to save it.
  void AskBeforeDiscarding(bool ask) { askBeforeDiscarding_ = ask; }
  bool MayDiscardWorld(const QString& action);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // A world picture (.png) or a bitmap (.bmp) dropped on the window is opened.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateMenus();
  void SetPanelShown(bool shown);
  void EditSettings();
  // Runs a modal step (a dialog); a run in progress waits meanwhile, and the status bar says so.
  template <typename Step>
  void WhilePaused(Step&& step);
  void ShowWarning(const std::string& warning);
  void ShowSettings();
  // Asks for a file and saves; the status bar then says `done` and where.
  // The file saved, or empty (none chosen, or the save failed and the error box said why).
  QString AskAndSave(const QString& title, const QString& filter, const QString& suffix,
                     std::string (MainWindow::*save)(const std::string&) const, const QString& done);
  void RememberWorld(const QString& path);
  // The panel narrower while the form is short of its width, whole again as room returns.
  void FitPanelToRoom();
  void ShowRecentWorlds();
  void OpenWorld();
  void EditSeeds();
  void CopyCommand();
  void About();
  void ShowAbout();
  void ShowFailure(const std::string& error);
  void ShowStatus(const QString& text) const;

  Unit1& unit_;
  TForm1* form_;
  MeasuresPanel* panel_;
  class QDockWidget* dock_ = nullptr;
  ::QLabel* status_ = nullptr;
  void RecordAnimation();
  void ShowRecordingState();  // the menu entry checked and the status bar's mark while recording
  ::QLabel* recording_ = nullptr;
  std::optional<WindowMemory> memory_;
  bool askBeforeDiscarding_ = true;
  int panelWidth_ = 0;          // the panel's own width, whole
  bool panelGaveWay_ = false;   // narrowed for the form, to be given back as room returns
  class QMenu* recent_ = nullptr;
  class QMenu* scales_ = nullptr;  // View > Scale
};

}  // namespace vellorin::ui
