// The control program's plots print on a computer without a printer queue:
// QuickView and the stopped-flow drive profiles, through the desktop's print
// dialog.

#include "panes/qt/KSHUWin.h"
#include "panes/qt/QuickViewDlg.h"

#include "PaneTestHelpers.h"
#include "support/MessageBox.h"
#include "support/qt/PrintTarget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Searches the window's children at every depth by caption. text() keeps the mnemonic's ampersand,
// so the string compared must include it. Returns null if no button matches, which the caller
// asserts against.
QPushButton* PrintButton(QWidget& window) {
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("&Print..."))
            return button;
    return nullptr;
}

// Without a printer the print dialog starts on a PDF file in the data folder
// and offers printing to a file (a box says so first); its Print writes the
// file.
TEST(PlotPrint, WithoutAPrinterThePlotsPrintToAPdfFileInTheDataFolder) {
    QTemporaryDir data;
    QSettings control(QSettings::UserScope, QStringLiteral("Orvane Ltd"), QStringLiteral("Quellmark"));
    control.setValue(QStringLiteral("DataFolder"), data.path());
    // Writes the value out now, so that it is in place when the windows look up the data folder.
    control.sync();
    // An empty list makes the test behave the same on a computer that does have printers.
    support::qt::SetPrinterLister([] { return QStringList(); });
    const QString offered = QDir(data.path()).filePath(QStringLiteral("plot.pdf"));

    // Holds a factory instead of a finished window, so each window is created inside the loop,
    // after that case's message presenter is installed.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"QuickView",
         [] {
             auto dialog = std::make_unique<CQuickViewDlg>();
             dialog->SetStore(panestest::RawCdBackground({0.0f, 0.01f, 0.0f}));
             return std::unique_ptr<QWidget>(std::move(dialog));
         }},
        {"stopped-flow drive profiles",
         [] {
             DriveProfilesView view;
             view.series1 = {{-1.0f, 0.0f}, {-0.5f, 100.0f}, {0.0f, 200.0f}};
             view.seriesMask = 1;
             return std::unique_ptr<QWidget>(std::make_unique<CDriveProfilesDlg>(view));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases print to the same path; without this, the second could pass on the PDF left
        // by the first.
        QFile::remove(offered);
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scoped(&boxes);
        std::unique_ptr<QWidget> window = c.make();
        window->show();
        QPushButton* print = PrintButton(*window);
        ASSERT_NE(print, nullptr);
        bool asked = false;
        bool printToFile = false;
        QString target;
        // The timer must be set before the click, because click() does not return until the print
        // dialog closes. It fires inside that dialog's event loop. If the active modal widget is
        // not a print dialog, "asked" stays false and the test fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            asked = true;
            printToFile = dialog->testOption(QAbstractPrintDialog::PrintToFile);
            // The target stays empty for any other output format, so the path comparison below
            // also proves that PDF was selected.
            if (dialog->printer()->outputFormat() == QPrinter::PdfFormat)
                target = dialog->printer()->outputFileName();
            dialog->grab().save(QDir::current().filePath(QStringLiteral("print-without-printer.png")));
            dialog->accept();
        });
        print->click();
        ASSERT_TRUE(asked);
        EXPECT_TRUE(printToFile);
        EXPECT_EQ(target.toStdString(), offered.toStdString());
        ASSERT_EQ(boxes.Count(), 1u); // the notice; nothing failed
        EXPECT_NE(boxes.Boxes()[0].text.find("No printer is installed."), std::string::npos);
        QFile pdf(offered);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        // A PDF file starts with these five bytes, so an empty file or another format fails here.
        EXPECT_TRUE(pdf.read(5) == "%PDF-");
    }
    // The lister and the stored setting both outlast the test body, so they are cleared here for
    // whatever runs next.
    support::qt::SetPrinterLister({});
    control.remove(QStringLiteral("DataFolder"));
}

} // namespace
