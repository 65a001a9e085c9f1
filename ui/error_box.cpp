// SPDX-License-Identifier: Apache-2.0
#include "ui/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace vellorin::ui {

QString ErrorBoxText(const QString& message) {
  QString text = message;
  // Messages shared with the runner start in lower case, as a command line's do.
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  // This compares character codes. Letters and digits come after '.', so they get a full stop; a
  // closing quote, a bracket or a full stop does not, so "(see --help)" ends as it is.
  if (!text.isEmpty() && text.back() > QChar('.')) text += '.';
  return text;
}

QString ErrorBoxCaption(const QString& executablePath) {
  const QString name = QFileInfo(executablePath).fileName().section('.', 0, 0);
  if (name.isEmpty()) return name;
  // The first letter keeps its case and the rest is lowered: "MyTool.exe" gives "Mytool".
  return name.left(1) + name.mid(1).toLower();
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, ErrorBoxCaption(QCoreApplication::applicationFilePath()),
                  ErrorBoxText(message), QMessageBox::Ok, parent);
  // exec returns once the box is closed, so the box can live on the stack.
  box.exec();
}

void ShowWarningBox(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Warning, ErrorBoxCaption(QCoreApplication::applicationFilePath()),
                  ErrorBoxText(message), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace vellorin::ui
