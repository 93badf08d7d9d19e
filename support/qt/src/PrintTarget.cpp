/*
 * Chooses a PDF file as the print target when there is no printer, proposes its path and tells the
 * user when printing failed. PreparePrintTarget relies on InstalledPrinters, whose answer comes
 * from a replaceable lister or, without one, from Qt. The lister is shared by the whole process
 * and guarded by a mutex.
 */
#include "support/qt/PrintTarget.h"
#include "support/qt/UserFolders.h"

#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/qt/Help.h"
#include "support/qt/PdfPrint.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

#include <mutex>

namespace support::qt {
namespace {

struct ListerSlot {
    std::mutex lock;
    PrinterLister lister;
};

// Built on first use, which the language makes thread-safe, so it is ready even for a call made
// during static initialisation.
ListerSlot& TheLister() {
    static ListerSlot slot;
    return slot;
}

} // namespace

// An empty lister brings back Qt's own list.
void SetPrinterLister(PrinterLister lister) {
    std::lock_guard<std::mutex> hold(TheLister().lock);
    TheLister().lister = std::move(lister);
}

// The lister is copied under the lock and called after its release. Called under the lock, a
// lister that itself used SetPrinterLister would deadlock, as std::mutex is not recursive.
QStringList InstalledPrinters() {
    PrinterLister lister;
    {
        std::lock_guard<std::mutex> hold(TheLister().lock);
        lister = TheLister().lister;
    }
    return lister ? lister() : QPrinterInfo::availablePrinterNames();
}

// False is not an error: it says that no printer was found and that the printer object now points
// to pdfPath. With a printer installed the object is left unchanged.
bool PreparePrintTarget(QPrinter& printer, const QString& pdfPath) {
    if (!InstalledPrinters().isEmpty()) {
        return true;
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    const BoxHelpPage help(QString::fromLatin1(kPrintingHelpPage));
    AppMessageBox(
        MB_OK | MB_ICONINFORMATION,
        "No printer is installed.\n\nThe pages can be printed to a PDF file instead: the print "
        "dialog offers\n\n%s\n\n(choose another file there if you wish).",
        pdfPath.toLocal8Bit().constData());
    return false;
}

void ReportPrintFailure(const QPrinter& printer, const std::string& why) {
    const BoxHelpPage help(QString::fromLatin1(kPrintingHelpPage));
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        const std::string text = support::Format(
            "Sorry!\n\nThe pages could not be printed to the PDF file\n\n%s\n\nPlease check the "
            "file name and the folder's permissions.",
            printer.outputFileName().toLocal8Bit().constData());
        // The text goes through "%s" because it contains a path, and a name such as "50%d.pdf"
        // would otherwise be read as a format. An empty why is replaced by what the file system
        // says now.
        AppMessageBox(
            MB_OK | MB_ICONEXCLAMATION, "%s",
            support::WithWriteReason(text, why.empty() ? PdfRefusalReason(printer.outputFileName()) : why).c_str());
        return;
    }
    AppMessageBox(
        MB_OK | MB_ICONEXCLAMATION,
        "Sorry!\n\nThe pages could not be printed on the printer \"%s\".\n\nPlease check the "
        "printer, or print to a PDF file.",
        printer.printerName().toLocal8Bit().constData());
}

QString PrintPdfPath(const QString& sourcePath, const QString& name) {
    if (!sourcePath.isEmpty()) {
        const QFileInfo source(sourcePath);
        // completeBaseName drops only the last suffix: "run.1.dat" is proposed as "run.1.pdf".
        return QDir(ProposedSaveFolder(sourcePath, source.absolutePath()))
            .filePath(source.completeBaseName() + QStringLiteral(".pdf"));
    }
    QString base = name.isEmpty() ? QStringLiteral("plot") : name;
    // A slash would be taken as a folder: "a/b" becomes "a_b.pdf", and an empty name gives
    // "plot.pdf".
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir(DataFolderForSaves()).filePath(base + QStringLiteral(".pdf"));
}

} // namespace support::qt
