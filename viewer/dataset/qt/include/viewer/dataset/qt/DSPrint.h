#pragma once
// Printing of a data-set view: the print dialog with its "Print Remarks and
// Settings" box, the pages (a dated header on each; the plot on the first,
// the remarks and history on the record pages after it) and the print
// preview, shown in the data-set frame with its own toolbar.

#include "viewer/dataset/DSPrintModel.h"

#include <QPointer>
#include <QPrintDialog>
#include <QWidget>

#include <string>

class CDSView;
class QCheckBox;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QPrintPreviewWidget;

// The print dialog with the "Print Remarks and Settings" box (checked on
// opening; disabled in the regulated mode, so remarks and settings are
// always printed). Page range 1 .. 65535; printing to a PDF file is offered
// beside the printers (with none installed, the printer starts as a PDF file
// beside the data file, and a box says so before the dialog opens).
class CDSPrintDialog : public QPrintDialog {
    Q_OBJECT
public:
    explicit CDSPrintDialog(QPrinter* printer, QWidget* parent = nullptr);
    bool PrintRemarks() const { return m_printRemarks; }
    QCheckBox* RemarksBox() const { return m_box; }

private:
    bool m_printRemarks = true;
    QCheckBox* m_box;
};

// The printing of one view.
class CDSViewPrinter : public QObject {
    Q_OBJECT
public:
    // Adds the actions "print" (Ctrl+P) and "printPreview" to the view.
    explicit CDSViewPrinter(CDSView* view);

    // Prints the pages to printer: the plot page, and with records the record
    // pages after it. Answers the number of pages printed; 0 when the print
    // failed. A print that went out adds a "Printed :" entry to the data
    // set's history; one that failed adds none. A PDF file is written whole or not at all (see
    // PrintPdfFileSafely): a file that cannot be written whole - the disk
    // is full, it has several names (hard links) - is not written, and
    // LastFailure() says why.
    int Print(QPrinter& printer, bool printRemarks);
    // Prints, and when that fails shows the box that says so, with the
    // reason; answers whether it printed. A PDF file the user chose not to
    // replace is no failure: nothing is printed, and no box follows. In the
    // regulated mode a PDF file is an export: the export warning first
    // (Cancel prints nothing), and the audit trail records the file written
    // or the failure.
    bool PrintAndReport(QPrinter& printer, bool printRemarks);
    const std::string& LastFailure() const { return m_failure; }
    // Draws the same pages for a preview: nothing goes out, so nothing is
    // recorded. Answers the number of pages drawn.
    int PreviewPages(QPrinter& printer, bool printRemarks);
    // The header on page number n of a page width; answers its height (the
    // body starts there). Its texts stay apart and inside the page: a long
    // file name wraps (dsprint::LayoutPageHeader).
    int PrintPageHeader(QPainter& painter, int width, int page);

    void OnPrint();
    // Opens the preview in the view's frame (or as a window of its own
    // without a frame); answers the preview.
    QWidget* OnPrintPreview();

private:
    dsprint::HeaderLayout LayOutPageHeader(const QPainter& painter, int width, int page) const;
    void PrintPlotPage(QPainter& painter, const QRect& rect);
    int PrintPages(QPagedPaintDevice& device, bool printRemarks);
    int PrintRecordPages(QPagedPaintDevice& device, QPainter& painter, int page);

    CDSView* m_view;
    int m_pageState = 0;
    std::string m_failure; // why the last print failed, when known
};

// The preview: its toolbar (Print, Next Page, Previous Page, Zoom In, Zoom
// Out, Close) over the preview of the view's pages, always two.
class CPreviewViewEx : public QWidget {
    Q_OBJECT
public:
    CPreviewViewEx(CDSViewPrinter* printer, QWidget* parent = nullptr);
    QPrintPreviewWidget* Preview() const { return m_preview; }
    // Closes the preview and the frame's window that holds it.
    void ClosePreview();

signals:
    void printRequested();

private:
    QPointer<CDSViewPrinter> m_printer;
    QPrintPreviewWidget* m_preview;
};
