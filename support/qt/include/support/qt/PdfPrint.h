#pragma once
// Printing into a PDF file as every file of the programs is written: the
// pages are made in memory and then written with the safe writer, so the
// file is whole or not there at all, a file already at the name stays as it
// was when the write fails, and a file with several names (hard links) is
// refused.

#include "support/SafeFile.h"

#include <QString>

#include <functional>
#include <string>

class QPagedPaintDevice;
class QPrinter;

namespace support::qt {

// Why a PDF file at pdfPath cannot be written, as far as the file system
// tells (its folder is missing or not a folder, the file is a folder, or
// the user may not write the file or the folder), in the safe writer's
// form "<path>: <reason>"; empty when nothing stands in the way.
std::string PdfRefusalReason(const QString& pdfPath);

// Whether printer prints into a PDF file of a name (rather than on a
// printer, or into a preview).
bool PrintsToPdfFile(const QPrinter& printer);

// Prints into printer's PDF file: paint draws the pages on a PDF device laid
// out as the printer is (page size, orientation, margins, resolution) and
// answers whether it drew them; the file is then written with the safe
// writer, replacing a file already there or refusing it as ifExists says.
// Answers false, with the reason in why (empty when paint drew nothing),
// when no file was written.
bool PrintPdfFileSafely(const QPrinter& printer, const std::function<bool(QPagedPaintDevice&)>& paint,
                        std::string* why, support::IfExists ifExists = support::IfExists::Replace);

// Every print of both programs: into printer's PDF file as above, or on the
// printer (the job aborted when paint fails). A PDF file's name ends in
// ".pdf": a name without it gets it (printer's output file name is changed
// so). The print dialog asked about the name as typed; when the added
// suffix names a file that is already there, the user is asked whether to
// replace it (No unless told), and when nothing was there the file is only
// created, never put over one that came meanwhile. Answers whether the pages
// went out; when not, why says why, and is empty only when the user chose
// not to replace the file (nothing to report).
bool PrintSafely(QPrinter& printer, const std::function<bool(QPagedPaintDevice&)>& paint, std::string* why);

} // namespace support::qt
