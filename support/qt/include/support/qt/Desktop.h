#pragma once
// What the controls ask of the desktop, behind seams that tests replace:
// opening a web or mail address, choosing a printer, and the title and
// presenter of their message boxes.

#include <QString>
#include <QUrl>

#include <functional>

class QPrinter;
class QWidget;

namespace support::qt {

// Opens one address with the desktop's handler for its scheme; answers true
// when the desktop took it. The target is handed over as one URL, never as
// part of a command line.
using UrlOpener = std::function<bool(const QUrl&)>;

// Installs an opener for the life of the process (tests); an empty one puts
// the desktop's back.
void SetUrlOpener(UrlOpener opener);
bool OpenUrlWithDesktop(const QUrl& url);

// The address a link's target text stands for: a text with a scheme as it
// is, anything else as the desktop reads a typed address ("www.x.org" is a
// web address).
QUrl UrlFromTarget(const QString& target);

// Asks the user for a printer and its settings; answers false when the user
// cancelled. The default shows the standard print dialog, which offers a PDF
// file beside the printers; with no printer installed the printer starts as
// the PDF file pdfPath, and a box says so first (PreparePrintTarget).
using PrinterChooser = std::function<bool(QPrinter&, QWidget* parent)>;
void SetPrinterChooser(PrinterChooser chooser);
bool ChoosePrinter(QPrinter& printer, QWidget* parent, const QString& pdfPath);

// Shows a message of the controls through the support library's presenter,
// titled with the program's name; answers the button pressed.
int ShowControlMessage(unsigned style, const QString& text);

} // namespace support::qt
