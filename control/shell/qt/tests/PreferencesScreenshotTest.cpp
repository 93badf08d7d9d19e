// Pictures of the preferences sheet's pages, the seed names dialog and the
// remarks dialog, written next to the test
// program for a person to look at; a few pixels are checked here.

#include "shell/qt/PreferencesSheet.h"
#include "shell/qt/RemarksDlg.h"
#include "shell/qt/SeedNamesDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

QString ShotPath(const char* name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// True when the image has pixels of more than one colour inside the rectangle.
bool HasDrawing(const QImage& image, const QRect& area) {
    const QColor first = image.pixelColor(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != first)
                return true;
    return false;
}

TEST(PreferencesScreenshots, SheetPagesAndSeedDialog) {
    CPreferencesSheet sheet;
    sheet.LoadFrom(DefaultPreferences());
    sheet.show();
    const QImage first = sheet.grab().toImage();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first.save(ShotPath("prefs-viewer.png")));
    // The check boxes of the first page stand in its upper half.
    const QRect check = sheet.appPage.autoScale->geometry().translated(
        sheet.appPage.autoScale->mapTo(&sheet, QPoint(0, 0)) - sheet.appPage.autoScale->pos());
    EXPECT_TRUE(HasDrawing(first, check));
    EXPECT_LT(check.bottom(), first.height() / 2);

    const char* pages[] = {
        nullptr,         "prefs-cd.png",         "prefs-absorbance.png", "prefs-flu.png",
        "prefs-daq.png", "prefs-file-names.png", "prefs-startup.png"};
    for (int i = 1; i < 7; ++i) {
        ASSERT_TRUE(sheet.SetActivePage(i));
        EXPECT_TRUE(sheet.grab().toImage().save(ShotPath(pages[i])));
    }

    CSeedNamesDlg dialog;
    dialog.show();
    const QImage seeds = dialog.grab().toImage();
    EXPECT_TRUE(seeds.save(ShotPath("seed-names.png")));
    QLineEdit* spectrum = dialog.Controls().seedEdit[SeedSpectrum];
    EXPECT_TRUE(HasDrawing(seeds, QRect(spectrum->mapTo(&dialog, QPoint(2, 2)), QSize(30, 12))));

    CRemarksDlg remarks;
    remarks.Lines() = {"Lysozyme 0.2 mg/ml in 10 mM phosphate", "1 mm cell, 20 C"};
    remarks.show();
    EXPECT_TRUE(remarks.grab().toImage().save(ShotPath("remarks.png")));
}

} // namespace
