/*
 * Opens URLs, chooses printers and shows messages for the program, with the first two replaceable
 * by functions set at run time. Both replacements sit in one shared struct behind one lock. If
 * none is set, the desktop's URL service and Qt's print dialog do the work.
 */
#include "support/qt/Desktop.h"

#include "support/qt/Help.h"
#include "support/qt/PrintTarget.h"
#include "support/qt/Settings.h"

#include "support/MessageBox.h"

#include <QDesktopServices>
#include <QPrintDialog>
#include <QPrinter>

#include <mutex>

namespace support::qt {
namespace {

struct Seams {
    std::mutex lock;
    UrlOpener opener;
    PrinterChooser chooser;
};

Seams& TheSeams() {
    static Seams seams;
    return seams;
}

} // namespace

void SetUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> hold(TheSeams().lock);
    TheSeams().opener = std::move(opener);
}

bool OpenUrlWithDesktop(const QUrl& url) {
    // Copied under the lock but called after its release, so an opener may itself call
    // SetUrlOpener without a deadlock.
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> hold(TheSeams().lock);
        opener = TheSeams().opener;
    }
    if (!url.isValid() || url.isEmpty())
        return false;
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

QUrl UrlFromTarget(const QString& target) {
    const QString text = target.trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::TolerantMode);
    // Text that carries a scheme is taken as it stands; a bare host name or file path has none and
    // is left to fromUserInput to complete.
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    return QUrl::fromUserInput(text);
}

void SetPrinterChooser(PrinterChooser chooser) {
    std::lock_guard<std::mutex> hold(TheSeams().lock);
    TheSeams().chooser = std::move(chooser);
}

bool ChoosePrinter(QPrinter& printer, QWidget* parent, const QString& pdfPath) {
    // Done before the chooser is looked up, so a replacement also receives a prepared printer.
    PreparePrintTarget(printer, pdfPath);
    PrinterChooser chooser;
    {
        std::lock_guard<std::mutex> hold(TheSeams().lock);
        chooser = TheSeams().chooser;
    }
    if (chooser)
        return chooser(printer, parent);
    QPrintDialog dialog(&printer, parent);
    SetHelpPage(&dialog, QString::fromLatin1(kPrintingHelpPage));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

int ShowControlMessage(unsigned style, const QString& text) {
    return CurrentMessagePresenter().Show(style, ProgramName().toStdString(), text.toStdString());
}

} // namespace support::qt
