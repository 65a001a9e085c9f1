#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "core/model_settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vellorin::ui {

// Model > Settings...: every model setting, one line each, as the runner takes it. A value
// that is not one says why beside it, and OK waits until every value is one. "Today's
// Model" fills in the defaults (with the track bar's threshold).
class ModelDialog : public QDialog {
  Q_OBJECT
 public:
  // `todaysThreshold`: the count "Today's Model" puts in the threshold line.
  ModelDialog(const ModelSettings& current, int todaysThreshold, QWidget* parent);

  // The settings the lines make, once accepted (or whenever Problem() is empty).
  const ModelSettings& Settings() const { return settings_; }
  // Why the lines make no model, or empty.
  QString Problem() const;
  // The line of a setting, by its name in the table ("width", "group-shares"...).
  QLineEdit* Line(const std::string& name) const;

 private:
  void Show(const ModelSettings& settings);
  void Check();

  std::map<std::string, QLineEdit*> lines_;
  std::map<std::string, QLabel*> reasons_;
  QLabel* problem_;
  QPushButton* ok_;
  ModelSettings settings_;
  int todaysThreshold_;
};

}  // namespace vellorin::ui
