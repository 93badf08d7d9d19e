/*
 * Chooses where pages are printed and words the failure messages: without an installed printer the
 * output is redirected to a PDF file, whose default path is derived here too.
 */
#include "viewer/fitting/qt/PrintTarget.h"

#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/qt/PdfPrint.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

// False does not mean failure: it says that no printer was found and that the printer object now
// writes to pdfPath.
bool PreparePrintTarget(QPrinter& printer, const QString& pdfPath) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        return true;
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    AppMessageBox(
        MB_OK | MB_ICONINFORMATION,
        "No printer is installed.\n\nThe pages can be printed to a PDF file instead: the print "
        "dialog offers\n\n%s\n\n(choose another file there if you wish).",
        pdfPath.toLocal8Bit().constData());
    return false;
}

void ReportPrintFailure(const QPrinter& printer, const std::string& why) {
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        const std::string text = support::Format(
            "Sorry!\n\nThe pages could not be printed to the PDF file\n\n%s\n\nPlease check the "
            "file name and the folder's permissions.",
            printer.outputFileName().toLocal8Bit().constData());
        // A reason passed by the caller wins; only an empty one is looked up from the output path.
        AppMessageBox(
            MB_OK | MB_ICONEXCLAMATION, "%s",
            support::WithWriteReason(text, why.empty() ? support::qt::PdfRefusalReason(printer.outputFileName()) : why).c_str());
        return;
    }
    AppMessageBox(
        MB_OK | MB_ICONEXCLAMATION,
        "Sorry!\n\nThe pages could not be printed on the printer \"%s\".\n\nPlease check the "
        "printer, or print to a PDF file.",
        printer.printerName().toLocal8Bit().constData());
}

// The PDF goes beside the source file, or into the home folder when there is no source.
QString PrintPdfPath(const QString& sourcePath, const QString& name) {
    if (!sourcePath.isEmpty()) {
        const QFileInfo source(sourcePath);
        // Only the last suffix is replaced: "run.1.dat" becomes "run.1.pdf".
        return source.dir().filePath(source.completeBaseName() + QStringLiteral(".pdf"));
    }
    const QString base = name.isEmpty() ? QStringLiteral("plot") : name;
    return QDir::home().filePath(base + QStringLiteral(".pdf"));
}
