// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>

#include "bitmap/open_picture_dialog.h"
#include "tests/bitmap/bmp_writer.h"
#include "tests/bitmap/crafted_bmp.h"
#include "tests/ui/form_harness.h"

namespace vellorin::ui {
namespace {

// Presses the form's bitmap buttons and watches the state they may touch: LoadedBitmap, the
// drawing surface and Sim.ThresholdMap. The file dialog and the error box run inside the click, so
// their answers are queued beforehand and act while the click is still going on. Stripes colours a
// pixel by its place, red rising by 25 every 50 columns and green following the row, so that a
// shifted or flipped picture shows. The last test uses the dialog directly, without the form.
QRgb Stripes(int column, int row) { return qRgb((column / 50) * 25, row % 256, 40); }

// Answers the next Open BMP dialog: picks `path`, or cancels when it is empty.
void AnswerNextOpenDialog(const QString& path, std::shared_ptr<ErrorBoxSeen>* errorBox = nullptr) {
  // Fires once the dialog's event loop runs, after this function has returned, so path and
  // errorBox are captured by value; what errorBox points to has to live until the click returns.
  QTimer::singleShot(0, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "OpenPictureDialog1");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Bitmap (*.bmp)"});
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    // Queued before the dialog is accepted, since the error box opens within the same click and
    // would otherwise wait for a person.
    if (errorBox) *errorBox = AnswerNextErrorBox();
    dialog->selectFile(path);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

TEST(BitmapButtons, OpenRenderAndConvertEachDoOnlyTheirOwnStep) {
  QTemporaryDir dir;
  const QString path = dir.filePath("stripes.bmp");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testing_bmp::WriteBmp({}, Stripes));
  }
  FormHarness h;
  const QImage blank = h.SurfaceImage();

  AnswerNextOpenDialog(path);
  h.Click("ButtonOpenBMP");
  ASSERT_FALSE(h.unit->LoadedBitmap.IsEmpty());
  EXPECT_EQ(h.SurfaceImage(), blank);  // loading neither paints
  EXPECT_EQ(h.unit->Sim.ThresholdMap, ThresholdGrid());  // nor converts

  AnswerNextOpenDialog({});  // cancel keeps the picture
  h.Click("ButtonOpenBMP");
  ASSERT_FALSE(h.unit->LoadedBitmap.IsEmpty());

  h.Click("ButtonRenderBMP");
  const QImage screen = h.Screen();
  for (QPoint p : {QPoint(0, 0), QPoint(123, 45), QPoint(499, 499)})
    EXPECT_EQ(screen.pixel(p), Stripes(p.x(), p.y())) << p.x() << "," << p.y();
  EXPECT_EQ(h.unit->Sim.ThresholdMap, ThresholdGrid());

  h.Click("ButtonBMPtoArray");
  // Column 499 lies in stripe 499 / 50 = 9, so its red is 225, and 225 / 35 gives 6 in whole
  // numbers.
  EXPECT_EQ(h.unit->Sim.ThresholdMap.Get(499, 0), (9 * 25) / 35);
  EXPECT_EQ(h.unit->Sim.ThresholdMap.Get(0, 499), 0);
}

TEST(BitmapButtons, AFileThatCannotBeOpenedIsReportedWithItsFullPath) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("missing.bmp");
  FormHarness h;
  std::shared_ptr<ErrorBoxSeen> errorBox;
  AnswerNextOpenDialog(missing, &errorBox);
  h.Click("ButtonOpenBMP");
  // The pointer stays null if the file dialog was not answered; seen is true only for a box with
  // the Critical icon.
  ASSERT_TRUE(errorBox && errorBox->seen);
  EXPECT_EQ(errorBox->text, "Cannot open file " + missing + ".");
  EXPECT_TRUE(h.unit->LoadedBitmap.IsEmpty());
}

TEST(BitmapButtons, CraftedAndNarrowPicturesShowTheErrorBoxAndKeepThePreviousPicture) {
  using namespace testing_bmp;
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return dir.filePath(name);
  };
  FormHarness h;
  AnswerNextOpenDialog(write("good.bmp", WriteBmp({}, Stripes)));
  h.Click("ButtonOpenBMP");
  h.Click("ButtonRenderBMP");
  const QImage before = h.SurfaceImage();

  const QList<QRgb> palette = {qRgb(1, 2, 3)};
  // The first two are run-length coded: 20 pixels and then the end of the data, and two runs of
  // 255, which make 510 in a row of 500. The fourth has the height INT32_MIN, whose size
  // 2147483648 does not fit a signed 32-bit number.
  const std::pair<QByteArray, QString> cases[] = {
      {Build({500, 500, 8, 1, palette, {}, Bytes({20, 0})}), "Stream read error."},
      {Build({500, 500, 8, 1, palette, {}, Bytes({255, 0, 255, 0})}), "Bitmap image is not valid."},
      {Build({500, 500, 24, 0, {}, {}, Rows(1500, 500), 16}), "Bitmap image is not valid."},
      {Build({0x7FFFFFFF, INT32_MIN, 32, 0, {}, {}, {}}),
       "The picture is 2147483647 x 2147483648 pixels, over the 65535 a side that can be loaded."},
      {WriteBmp({320, 500, 24, false}, Stripes), "The picture is 320 pixels wide, but at least 500 are needed."},
  };
  for (const auto& [bytes, message] : cases) {
    std::shared_ptr<ErrorBoxSeen> errorBox;
    AnswerNextOpenDialog(write("crafted.bmp", bytes), &errorBox);
    h.Click("ButtonOpenBMP");
    ASSERT_TRUE(errorBox && errorBox->seen) << message.toStdString();
    EXPECT_EQ(errorBox->text, message);
    h.Click("ButtonRenderBMP");
    EXPECT_EQ(h.SurfaceImage(), before);
  }
}

TEST(BitmapButtons, TheDialogOpensInTheLastFolderAndPreviewsThePictureWithItsSize) {
  QTemporaryDir dir;
  const QString path = dir.filePath("small.bmp");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testing_bmp::WriteBmp({40, 20, 24, false}, Stripes));
  }
  RememberFolderOf(path);  // the folder of the file last chosen
  OpenPictureDialog dialog(nullptr);
  EXPECT_EQ(dialog.directory().absolutePath(), QDir(dir.path()).absolutePath());
  EXPECT_TRUE(dialog.windowTitle().startsWith("Open BMP"));
  dialog.ShowPreview(path);
  EXPECT_FALSE(dialog.Preview()->pixmap().isNull());
  EXPECT_EQ(dialog.PreviewSize()->text(), "40 x 20 pixels");
  // A file that cannot be read has to clear the picture and size of the one before.
  dialog.ShowPreview(dir.filePath("nothing-here.bmp"));
  EXPECT_TRUE(dialog.Preview()->pixmap().isNull());
  EXPECT_EQ(dialog.PreviewSize()->text(), "");
}

}  // namespace
}  // namespace vellorin::ui
