#pragma once
// Where the viewer's printing goes. The print dialogs offer Qt's own printing
// to a PDF file beside the installed printers; with no printer installed the
// printer starts out as that PDF file, and the user is told so before the
// dialog opens. A print that fails is said, never passed over.

#include <QString>

#include <functional>
#include <string>

class QPagedPaintDevice;
class QPrinter;

// Readies printer before its print dialog opens: with no printer installed,
// the output becomes the PDF file pdfPath and a box says so. Answers whether
// a printer is installed.
bool PreparePrintTarget(QPrinter& printer, const QString& pdfPath);

// Why a PDF file at pdfPath cannot be written, as far as the file system
// tells (its folder is missing or not a folder, the file is a folder, or
// the user may not write the file or the folder), in the safe writer's
// form "<path>: <reason>"; empty when nothing stands in the way.
std::string PdfRefusalReason(const QString& pdfPath);

// Whether printer prints into a PDF file of a name (rather than on a
// printer, or into a preview).
bool PrintsToPdfFile(const QPrinter& printer);

// Prints into printer's PDF file as every file of the viewer is written:
// paint draws the pages on a PDF device laid out as the printer is (page
// size, orientation, margins, resolution) and answers whether it drew
// them; the pages are made in memory and then written with the safe
// writer, so that the file is whole or not there at all. A file already
// at the name stays as it was when the write fails, and a file with
// several names (hard links) is refused. Answers false, with the reason in
// why (empty when paint drew nothing), when no file was written.
bool PrintPdfFileSafely(const QPrinter& printer, const std::function<bool(QPagedPaintDevice&)>& paint,
                        std::string* why);

// The box of a print that could not be done on printer (its PDF file or its
// printer's name are named); for a PDF file, the reason it could not be
// written follows: why when given, else what the file system tells.
void ReportPrintFailure(const QPrinter& printer, const std::string& why = {});

// pdfPath for a document: beside sourcePath (its name with ".pdf"), or
// name.pdf in the home folder without a source file.
QString PrintPdfPath(const QString& sourcePath, const QString& name);
