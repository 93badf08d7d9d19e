/*
 * Prints a data set view and shows its print preview. Both routes end in PrintPages, which draws
 * the plot page and then, if remarks are wanted, the record pages, so preview and paper share one
 * layout. Only the printing route goes on to add a history entry and, for a controlled PDF export,
 * to ask for confirmation and record the result. A failure text kept in the printer object tells a
 * failed print from one the user called off.
 */
#include "viewer/dataset/qt/DSPrint.h"

#include "support/Compliance.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSPrintModel.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "support/qt/Help.h"
#include "support/qt/PdfPrint.h"
#include "support/qt/PrintTarget.h"
#include "viewer/launchpad/ExportFormats.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

#include <ctime>

// ---- CDSPrintDialog ---------------------------------------------------------------

CDSPrintDialog::CDSPrintDialog(QPrinter* printer, QWidget* parent)
    : QPrintDialog(printer, parent), m_box(new QCheckBox(QStringLiteral("Print Remarks and Settings"))) {
    // Printing to a PDF file is offered beside the printers.
    setOption(QAbstractPrintDialog::PrintToFile, true);
    setMinMax(1, 65535);
    printer->setFromTo(1, 2);
    // The window title becomes the caption of the tab, which setOptionTabs adds to the dialog at
    // the end.
    auto* tab = new QWidget;
    tab->setWindowTitle(QStringLiteral("Remarks"));
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(m_box);
    layout->addStretch();
    m_box->setChecked(true);
    // With the compliance flag set, the box stays ticked and greyed out, so the user can't leave
    // out the remarks.
    m_box->setEnabled(GetComplianceFlags()->cfrCompliant.load() == 0);
    connect(m_box, &QCheckBox::toggled, this, [this](bool on) { m_printRemarks = on; });
    setOptionTabs({tab});
}

// ---- CDSViewPrinter ---------------------------------------------------------------

CDSViewPrinter::CDSViewPrinter(CDSView* view) : QObject(view), m_view(view) {
    setObjectName(QStringLiteral("printer"));
    auto* print = new QAction(QStringLiteral("&Print..."), view);
    print->setObjectName(QStringLiteral("print"));
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // The shortcut fires only while the focus is in this view or one of its children, so several
    // open views don't compete for it.
    print->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(print, &QAction::triggered, this, &CDSViewPrinter::OnPrint);
    view->addAction(print);
    auto* preview = new QAction(QStringLiteral("Print Pre&view"), view);
    preview->setObjectName(QStringLiteral("printPreview"));
    preview->setStatusTip(QStringLiteral("Display full pages."));
    connect(preview, &QAction::triggered, this, [this] { OnPrintPreview(); });
    view->addAction(preview);
}

// Widths are measured with the painter's own font metrics, so the layout is in the units of the
// device being drawn on. Without a data set the title and property name are empty, and the date
// and page number are still passed on. The measuring function refers to the local metrics and must
// not outlive this call.
dsprint::HeaderLayout CDSViewPrinter::LayOutPageHeader(const QPainter& painter, int width, int page) const {
    const CDataSet* dataSet = m_view->GetDocument().GetDataSet();
    const QFontMetrics metrics = painter.fontMetrics();
    const dsprint::TextWidth measure = [&metrics](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    };
    // A long file name wraps inside the room left of the date rather than
    // running over it or off the page.
    return dsprint::LayoutPageHeader(dataSet ? dataSet->GetTitle() : std::string(),
                                     dataSet ? dataSet->GetPropertyDisplayName() : std::string(),
                                     dsprint::HeaderDate(std::time(nullptr)), page, width,
                                     metrics.horizontalAdvance(QStringLiteral("  ")), measure);
}

// Returns the y of the rule drawn under the header, which callers take as the top of the page's
// content. The rule sits where the next text line would start, so it moves down when a long file
// name wraps.
int CDSViewPrinter::PrintPageHeader(QPainter& painter, int width, int page) {
    const dsprint::HeaderLayout header = LayOutPageHeader(painter, width, page);
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const int ascent = metrics.ascent();
    for (const dsprint::HeaderText& text : header.texts) {
        // drawText expects the baseline, while HeaderLineY gives the top of the line, hence the
        // added ascent.
        painter.drawText(text.x, dsprint::HeaderLineY(text.line, h) + ascent, QString::fromStdString(text.text));
    }
    const int y = dsprint::HeaderLineY(header.lines, h);
    painter.drawLine(0, y, width, y);
    return y;
}

void CDSViewPrinter::PrintPlotPage(QPainter& painter, const QRect& rect) {
    // The plot as on screen, at the size it has on screen.
    const QImage picture = m_view->Picture();
    // Scales by the ratio of the two resolutions to keep the physical size. At 1200 dpi on paper
    // and 96 on screen the factor is 12.5, so an 800 by 600 picture becomes 10000 by 7500. If the
    // rectangle is only 9600 wide, it shrinks to 9600 by 7200.
    const double scale = painter.device()->logicalDpiX() / static_cast<double>(m_view->logicalDpiX());
    QRectF target(rect.left(), rect.top(), picture.width() * scale, picture.height() * scale);
    if (target.width() > rect.width()) {
        target.setSize(target.size() * (rect.width() / target.width()));
    }
    // This step can only shrink the picture further, so the width fitted above still fits, and the
    // proportions are kept.
    if (target.height() > rect.height()) {
        target.setSize(target.size() * (rect.height() / target.height()));
    }
    painter.drawImage(target, picture);
    m_pageState = 1;
}

// Draws the records after the plot page and returns how many pages it added. The page argument is
// the number printed on the first of them; line.page counts from 0, so with page 2 the third
// record page is headed 4.
int CDSViewPrinter::PrintRecordPages(QPagedPaintDevice& device, QPainter& painter, int page) {
    const CDataSet* dataSet = m_view->GetDocument().GetDataSet();
    if (dataSet == nullptr) {
        return 0;
    }
    const QRect pageRect(0, 0, painter.device()->width(), painter.device()->height());
    const int h = dsprint::RecordLineHeight(
        painter.fontMetrics().height());
    int printed = 0;
    // No line has page -1, so the first line starts a new page. A layout without lines adds no
    // blank page.
    int current = -1;
    int top = 0;
    const QFontMetrics metrics = painter.fontMetrics();
    const dsprint::TextWidth measure = [&metrics](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    };
    // A header taller than its plain two lines (a long file name) leaves the
    // records that much less room.
    const int taller = dsprint::HeaderLineY(LayOutPageHeader(painter, pageRect.width(), page).lines, metrics.height()) -
                       dsprint::HeaderLineY(2, metrics.height());
    for (const dsprint::RecordLine& line :
         dsprint::LayoutRecordPages(*dataSet, h, pageRect.height() - 3 * h - taller, pageRect.width(), measure)) {
        if (line.page != current) {
            if (!device.newPage()) {
                break;
            }
            current = line.page;
            top = PrintPageHeader(painter, pageRect.width(), page + line.page);
            ++printed;
        }
        painter.drawText(0, top + line.y, QString::fromStdString(line.text));
    }
    return printed;
}

int CDSViewPrinter::Print(QPrinter& printer, bool printRemarks) {
    // PrintAndReport reads an empty text as the user's own refusal, so a message from an earlier
    // print must not linger.
    m_failure.clear();
    // A PDF file is written as every file is: whole, or not at all.
    int pages = 0;
    const bool printed = support::qt::PrintSafely(
        printer,
        [&](QPagedPaintDevice& device) {
            pages = PrintPages(device, printRemarks);
            return pages > 0;
        },
        &m_failure);
    // Pages may have been drawn although the output was not completed. Three drawn pages then
    // still count as 0, which also keeps the history entry below from being added.
    pages = printed ? pages : 0;
    // The print is recorded once it went out, never for a print that
    // failed (a preview draws through PreviewPages and records nothing).
    if (pages > 0) {
        if (CDataSet* dataSet = m_view->GetDocument().GetDataSet()) {
            dataSet->AddHistoryEntry(dsprint::PrintedHistoryEntry());
        }
    }
    return pages;
}

int CDSViewPrinter::PreviewPages(QPrinter& printer, bool printRemarks) { return PrintPages(printer, printRemarks); }

// Returns the number of pages drawn, or 0 if painting could not start or end properly. Callers
// treat 0 as failure, because a successful run has at least the plot page.
int CDSViewPrinter::PrintPages(QPagedPaintDevice& device, bool printRemarks) {
    m_pageState = 0;
    QPainter painter(&device);
    if (!painter.isActive()) {
        return 0;
    }
    const QRect pageRect(0, 0, painter.device()->width(), painter.device()->height());
    const int top = PrintPageHeader(painter, pageRect.width(), 1);
    // The plot starts 4 units below the header rule, and the height gives up the same 4. On a page
    // 1000 high with the rule at 60, it gets 64 to 1000.
    PrintPlotPage(painter, QRect(0, top + 4, pageRect.width(), pageRect.height() - top - 4));
    int pages = 1;
    if (printRemarks) {
        pages += PrintRecordPages(device, painter, 2);
    }
    // Ending the painter explicitly shows whether the output was finished; its destructor would
    // hide the result.
    const bool ended = painter.end();
    m_view->update();
    return ended ? pages : 0;
}

void CDSViewPrinter::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    const CDSDoc& doc = m_view->GetDocument();
    const std::string* path = doc.GetPath();
    const CDataSet* dataSet = doc.GetDataSet();
    // Only the last extension is dropped: a title of run.v2.dat suggests the name run.v2.
    const QString name =
        dataSet ? QFileInfo(QString::fromStdString(dataSet->GetTitle())).completeBaseName()
                : QString();
    // The target is prepared before the dialog is built on the same printer, so the dialog opens
    // with it.
    support::qt::PreparePrintTarget(printer,
                       support::qt::PrintPdfPath(path ? QString::fromStdString(*path) : QString(), name));
    CDSPrintDialog dialog(&printer, m_view);
    support::qt::SetHelpPage(&dialog, QString::fromLatin1(support::qt::kPrintingHelpPage));
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    PrintAndReport(printer, dialog.PrintRemarks());
}

// Returns true only when pages went out. False covers a declined export, a cancelled replacement
// and a real failure; of these, only the failure is recorded and reported.
bool CDSViewPrinter::PrintAndReport(QPrinter& printer, bool printRemarks) {
    // A PDF file takes the data out of the viewer: an export, warned about
    // and recorded as one.
    const bool exported = printer.outputFormat() == QPrinter::PdfFormat && launchpad::ExportsAreControlled();
    if (exported && !launchpad::ConfirmExport()) {
        return false;
    }
    // Does nothing unless this print counts as an export. The source is the document's path, or
    // the data set's title if the path is missing or empty. An empty reason marks success.
    const auto record = [&](const std::string& reason) {
        if (!exported) {
            return;
        }
        const std::string* path = m_view->GetDocument().GetPath();
        const CDataSet* dataSet = m_view->GetDocument().GetDataSet();
        const std::string source = path && !path->empty() ? *path : dataSet ? dataSet->GetTitle() : std::string();
        launchpad::RecordExport(source, printer.outputFileName().toStdString(), "PDF", reason);
    };
    if (Print(printer, printRemarks) > 0) {
        record({});
        return true;
    }
    // The user chose not to replace the PDF file: nothing failed.
    if (m_failure.empty()) {
        return false;
    }
    record(m_failure);
    support::qt::ReportPrintFailure(printer, m_failure);
    return false;
}

// Views are sent 13 when the preview opens and 14 once it is destroyed, however it was closed. The
// returned widget deletes itself on closing, so callers must not hold on to the pointer.
QWidget* CDSViewPrinter::OnPrintPreview() {
    m_view->GetDocument().UpdateAllViews(13);
    CDSFrame* frame = m_view->GetDocument().GetFrame();
    auto* preview = new CPreviewViewEx(this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    support::qt::SetHelpPage(preview, QString::fromLatin1(support::qt::kPrintingHelpPage));
    // Queued, so that the toolbar handler can close the preview before OnPrint opens its modal
    // dialog. A direct call would keep the preview open behind the dialog.
    connect(preview, &CPreviewViewEx::printRequested, this, &CDSViewPrinter::OnPrint, Qt::QueuedConnection);
    // The view may be gone before the preview is, so the handler holds a guarded pointer and
    // checks it.
    QPointer<CDSView> view = m_view;
    connect(preview, &QObject::destroyed, this, [view] {
        if (view) {
            view->GetDocument().UpdateAllViews(14);
            view->setFocus();
            view->update();
        }
    });
    if (frame && frame->MdiArea()) {
        QMdiSubWindow* sub = frame->MdiArea()->addSubWindow(preview);
        // The sub-window becomes the parent of the preview, so deleting it on close takes the
        // preview along.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowTitle(QStringLiteral("Print Preview"));
        sub->showMaximized();
    } else {
        preview->show();
    }
    return preview;
}

// ---- CPreviewViewEx ---------------------------------------------------------------

CPreviewViewEx::CPreviewViewEx(CDSViewPrinter* printer, QWidget* parent)
    : QWidget(parent), m_printer(printer), m_preview(new QPrintPreviewWidget(this)) {
    setObjectName(QStringLiteral("printPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->addAction(QStringLiteral("&Print..."), this, [this] {
        emit printRequested();
        ClosePreview();
    });
    bar->addAction(QStringLiteral("&Next Page"), m_preview,
                   [this] { m_preview->setCurrentPage(m_preview->currentPage() + 1); });
    bar->addAction(QStringLiteral("Pre&v Page"), m_preview,
                   [this] { m_preview->setCurrentPage(m_preview->currentPage() - 1); });
    bar->addAction(QStringLiteral("Zoom &In"), m_preview, [this] { m_preview->zoomIn(); });
    bar->addAction(QStringLiteral("Zoom &Out"), m_preview, [this] { m_preview->zoomOut(); });
    bar->addAction(QStringLiteral("&Close"), this, &CPreviewViewEx::ClosePreview);
    layout->addWidget(bar);
    layout->addWidget(m_preview);
    // Connected before updatePreview below, which asks for the pages through this signal. The
    // preview draws the remarks every time, whatever was chosen in a print dialog.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* target) {
        if (m_printer)
            m_printer->PreviewPages(*target, true);
    });
    m_preview->updatePreview();
}

// Inside the MDI area the parent is the sub-window, and that is what has to close. Standing alone,
// the preview closes itself and is deleted through its own close attribute.
void CPreviewViewEx::ClosePreview() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->close(); // deletes the sub-window and this preview with it
        return;
    }
    close();
}
