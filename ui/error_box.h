// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class QWidget;

namespace vellorin::ui {

// The message as the error box shows it: its first letter in capitals, and a full stop
// added when the last character sorts after "." (letters, digits, "?"), not after ".",
// "!" or ")".
QString ErrorBoxText(const QString& message);

// The application title: the executable's file name without folder and without all from
// its first "." on, first character as it is, the rest in lower case.
QString ErrorBoxCaption(const QString& executablePath);

// A modal stop box with a single OK button.
void ShowErrorBox(QWidget* parent, const QString& message);
// The same with the warning icon: for a request refused, where nothing went wrong.
void ShowWarningBox(QWidget* parent, const QString& message);

// Runs a handler; whatever it throws ends it and is shown in the error box.
template <typename Handler>
void RunGuarded(QWidget* parent, Handler&& handler);

}  // namespace vellorin::ui

#include <exception>
#include <new>

namespace vellorin::ui {

template <typename Handler>
void RunGuarded(QWidget* parent, Handler&& handler) {
  try {
    handler();
  } catch (const std::bad_alloc&) {
    ShowErrorBox(parent, QStringLiteral("There is not enough memory for this"));
  } catch (const std::exception& error) {
    ShowErrorBox(parent, QString::fromUtf8(error.what()));
  } catch (...) {
    ShowErrorBox(parent, QStringLiteral("An unexpected error occurred"));
  }
}

}  // namespace vellorin::ui
