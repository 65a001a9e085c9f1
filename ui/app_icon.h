// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QIcon>
#include <QImage>

namespace vellorin::ui {

// The program's 32 x 32, 16-colour picture: clustered red, green, blue and white patches.
QImage AppIconImage();
QIcon AppIcon();

}  // namespace vellorin::ui
