#pragma once
// Where the viewer's printing goes. The print dialogs offer Qt's own printing
// to a PDF file beside the installed printers; with no printer installed the
// printer starts out as that PDF file, and the user is told so before the
// dialog opens. A print that fails is said, never passed over. A PDF file is
// written as every file is (support/qt/PdfPrint.h).

#include <QString>

#include <string>

class QPrinter;

// Readies printer before its print dialog opens: with no printer installed,
// the output becomes the PDF file pdfPath and a box says so. Answers whether
// a printer is installed.
bool PreparePrintTarget(QPrinter& printer, const QString& pdfPath);

// The box of a print that could not be done on printer (its PDF file or its
// printer's name are named); for a PDF file, the reason it could not be
// written follows: why when given, else what the file system tells.
void ReportPrintFailure(const QPrinter& printer, const std::string& why = {});

// pdfPath for a document: beside sourcePath (its name with ".pdf"), or
// name.pdf in the home folder without a source file.
QString PrintPdfPath(const QString& sourcePath, const QString& name);
