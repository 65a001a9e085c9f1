// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <string>

#include "core/model_settings.h"

class QLabel;
class QPushButton;
class QWidget;

namespace vellorin::ui {

// Model > Settings...: every model setting, each with the widget its kind takes in the
// settings table (a list of choices, a spin box within the table's bounds, a check box for
// a switch, a box of text for the rest). A value that is not one says why beside it, and
// OK waits until every value is one. "Today's Model" fills in the defaults (with the track
// bar's threshold).
class ModelDialog : public QDialog {
  Q_OBJECT
 public:
  // `todaysThreshold`: the count "Today's Model" puts in the threshold line.
  ModelDialog(const ModelSettings& current, int todaysThreshold, QWidget* parent);

  // The settings the widgets make, once accepted (or whenever Problem() is empty).
  const ModelSettings& Settings() const { return settings_; }
  // Why the widgets make no model, or empty.
  QString Problem() const;
  // A setting's widget, by its name in the table ("width", "move-rule"...), and its value
  // as text, as the runner would take it (empty: left to its default).
  QWidget* Field(const std::string& name) const;
  QString Value(const std::string& name) const;
  // Enters a value as a person would: types it, picks it, ticks or clears the box.
  void Enter(const std::string& name, const QString& value);

 private:
  void Show(const ModelSettings& settings);
  void Check();
  // A per-group list of one value all through follows the number of groups.
  void FollowGroups();

  std::map<std::string, QWidget*> fields_;
  std::map<std::string, QLabel*> reasons_;
  QLabel* problem_;
  QPushButton* ok_;
  ModelSettings settings_;
  int todaysThreshold_;
};

}  // namespace vellorin::ui
