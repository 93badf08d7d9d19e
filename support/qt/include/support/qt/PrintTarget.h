#pragma once
// Where the programs' printing goes. Every print dialog of both programs
// offers Qt's own printing to a PDF file beside the installed printers; with
// no printer installed the printer starts out as that PDF file, and the user
// is told so before the dialog opens. A print that fails is said, never
// passed over. A PDF file is written as every file is (PdfPrint.h).

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QPrinter;

namespace support::qt {

// The manual's section on printing: F1 in every print dialog, preview and
// box on the way to a print.
inline constexpr char kPrintingHelpPage[] = "exporting.html#printing";

// The names of the installed printers (the printer queues); tests install
// their own list (an empty function puts the system's back).
using PrinterLister = std::function<QStringList()>;
void SetPrinterLister(PrinterLister lister);
QStringList InstalledPrinters();

// Readies printer before its print dialog opens: with no printer installed,
// the output becomes the PDF file pdfPath and a box says so. Answers whether
// a printer is installed.
bool PreparePrintTarget(QPrinter& printer, const QString& pdfPath);

// The box of a print that could not be done on printer (its PDF file or its
// printer's name are named); for a PDF file, the reason it could not be
// written follows: why when given, else what the file system tells.
void ReportPrintFailure(const QPrinter& printer, const std::string& why = {});

// pdfPath for a document: beside sourcePath (its name with ".pdf"; in the
// data folder when the user may not save beside it, ProposedSaveFolder), or
// name.pdf (name empty: "plot") in the data folder without a source file
// (DataFolderForSaves).
QString PrintPdfPath(const QString& sourcePath, const QString& name);

} // namespace support::qt
