#include "viewer/fitting/qt/PrintTarget.h"

#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string PdfRefusalReason(const QString& pdfPath) {
    const std::string path = QFile::encodeName(pdfPath).toStdString();
    if (path.empty())
        return "no file name";
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const auto refused = [](const std::string& what, int error) { return what + ": " + std::strerror(error); };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return refused(folder, errno);
    if (!S_ISDIR(info.st_mode))
        return refused(folder, ENOTDIR);
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return refused(path, EISDIR);
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return refused(path, errno);
        return {};
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refused(folder, errno);
    return {};
}

bool PrintsToPdfFile(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

bool PrintPdfFileSafely(const QPrinter& printer, const std::function<bool(QPagedPaintDevice&)>& paint,
                        std::string* why) {
    // What the file system already tells is said before anything is drawn.
    *why = PdfRefusalReason(printer.outputFileName());
    if (!why->empty())
        return false;
    QBuffer pages;
    pages.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&pages);
        pdf.setResolution(printer.resolution());
        QPageLayout layout = printer.pageLayout();
        if (printer.fullPage())
            layout.setMode(QPageLayout::FullPageMode);
        pdf.setPageLayout(layout);
        pdf.setTitle(printer.docName());
        pdf.setCreator(printer.creator());
        pdf.setPdfVersion(printer.pdfVersion());
        if (!paint(pdf))
            return false;
    }
    const QByteArray& bytes = pages.data();
    return support::WriteFileSafely(
        QFile::encodeName(printer.outputFileName()).toStdString(),
        [&bytes](std::ostream& out) { out.write(bytes.constData(), static_cast<std::streamsize>(bytes.size())); },
        support::IfExists::Replace, why);
}

void ReportPrintFailure(const QPrinter& printer, const std::string& why) {
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        const std::string text = support::Format(
            "Sorry!\n\nThe pages could not be printed to the PDF file\n\n%s\n\nPlease check the "
            "file name and the folder's permissions.",
            printer.outputFileName().toLocal8Bit().constData());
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
        return source.dir().filePath(source.completeBaseName() + QStringLiteral(".pdf"));
    }
    const QString base = name.isEmpty() ? QStringLiteral("plot") : name;
    return QDir::home().filePath(base + QStringLiteral(".pdf"));
}
