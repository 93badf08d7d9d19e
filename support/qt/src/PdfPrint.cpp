/*
 * Prints to a PDF file by drawing the pages into memory and writing the file only when the drawing
 * has succeeded, so a failed drawing leaves an existing file as it was. PrintSafely is the way in:
 * it completes the file name, asks about replacing, and passes PDF files to PrintPdfFileSafely and
 * other jobs to the printer itself. The reason for a failure travels back in the string why, which
 * must not be null.
 */
#include "support/qt/PdfPrint.h"

#include "support/FileFilter.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support::qt {

// An empty result means that no obstacle was found; nothing is created or changed by asking. The
// folder checked is "." for "a.pdf", "/" for "/a.pdf" and "/x" for "/x/a.pdf".
std::string PdfRefusalReason(const QString& pdfPath) {
    const std::string path = QFile::encodeName(pdfPath).toStdString();
    if (path.empty())
        return "no file name";
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Takes the error number as an argument, so errno is read before the string work here can
    // change it.
    const auto refused = [](const std::string& what, int error) { return what + ": " + std::strerror(error); };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return refused(folder, errno);
    if (!S_ISDIR(info.st_mode))
        return refused(folder, ENOTDIR);
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return refused(path, EISDIR);
        // AT_EACCESS asks with the effective user and group, which also decide when a file is
        // opened; plain access would ask with the real ones.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return refused(path, errno);
        return {};
    }
    // There is no file yet, so the folder decides: making an entry in it takes both write and
    // search permission.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refused(folder, errno);
    return {};
}

bool PrintsToPdfFile(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

// False with an empty why means that paint returned false; PrintSafely puts the text in for that
// case.
bool PrintPdfFileSafely(const QPrinter& printer, const std::function<bool(QPagedPaintDevice&)>& paint,
                        std::string* why, support::IfExists ifExists) {
    // What the file system already tells is said before anything is drawn.
    *why = PdfRefusalReason(printer.outputFileName());
    if (!why->empty())
        return false;
    QBuffer pages;
    pages.open(QIODevice::WriteOnly);
    {
        // The writer lives only in this block, so it is finished with the buffer before the bytes
        // are read below.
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
        ifExists, why);
}

// Returns false with an empty why in one case only: the user declined to replace the file. The
// other failures leave a text there, so a caller can tell a refusal by the user from an error.
bool PrintSafely(QPrinter& printer, const std::function<bool(QPagedPaintDevice&)>& paint, std::string* why) {
    why->clear();
    // A print into a file writes a PDF file, and its name says so ("plot"
    // and "plot.txt" are printed as "plot.pdf" and "plot.txt.pdf").
    support::IfExists ifExists = support::IfExists::Replace;
    if (PrintsToPdfFile(printer)) {
        static const std::vector<support::FileFilterEntry> kPdf = support::ParseFileFilter("PDF (*.pdf)|*.pdf||");
        const std::string typed = QFile::encodeName(printer.outputFileName()).toStdString();
        const std::string pdf = support::ChooseSavedName(typed, kPdf, 0, "pdf").path;
        // The completed name goes back into the printer, because the checks, the writing and later
        // messages read it from there.
        printer.setOutputFileName(QFile::decodeName(pdf.c_str()));
        // The dialog asked about the name as typed: the file written is the
        // one the user is asked about.
        if (pdf != typed) {
            struct stat info {};
            // lstat also finds a symbolic link whose target is gone, which stat would report as
            // absent. Where nothing is found the user was not asked, so Refuse is passed on in
            // case a file appears before the writing.
            if (::lstat(pdf.c_str(), &info) != 0) {
                ifExists = support::IfExists::Refuse;
            } else if (AppMessageBox(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                                     "%s already exists.\nDo you want to replace it?", pdf.c_str()) != IDYES) {
                return false;
            }
        }
    }
    if (PrintsToPdfFile(printer)) {
        if (PrintPdfFileSafely(printer, paint, why, ifExists))
            return true;
        if (why->empty())
            *why = PdfRefusalReason(printer.outputFileName());
        if (why->empty())
            *why = QFile::encodeName(printer.outputFileName()).toStdString() + ": the pages could not be drawn";
        return false;
    }
    if (paint(printer))
        return true;
    printer.abort();
    // With this format the code gets here only if the file name is empty, since PrintsToPdfFile
    // has taken the named files above.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        *why = "no PDF file was named";
    else if (printer.printerName().isEmpty())
        *why = "no printer is installed";
    else
        *why = "the printer \"" + printer.printerName().toStdString() + "\" did not take the job";
    return false;
}

} // namespace support::qt
