// Printing a data-set window into a PDF file, and its preview.

#include "viewer/dataset/qt/DSPrint.h"

#include "datamodel/DataStore.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSPrintModel.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QFile>
#include <QPageSize>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../../../../support/tests/FullFolder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iostream>

#include <unistd.h>

namespace {

// Builds a store of one property and 20 points at wavelengths 200 to 219, adds the asked number of
// remarks and writes it into the folder. The file name is fixed, so a second call with the same
// folder aims at the same file, and the path is good only while the QTemporaryDir lives, since
// that removes its folder when destroyed.
QString WriteStoreFile(const QTemporaryDir& dir, int remarks) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension wavelength("Wavelength", 20);
    for (int k = 0; k < 20; ++k)
        wavelength[k] = static_cast<float>(200 + k);
    store.AddDimension(wavelength);
    // The values climb from 0 to 6 and start again: point 6 holds 6, point 7 holds 0, point 19
    // holds 5.
    for (int64_t i = 0; i < 20; ++i)
        store.values[i] = static_cast<float>(i % 7);
    for (int r = 0; r < remarks; ++r)
        store.AddRemark("remark " + std::to_string(r));
    store.selection.Reset(store);
    const QString path = dir.filePath("spectrum.dsx");
    // An ASSERT would need a function returning void, so a failed write is noted here and the
    // caller still gets the path.
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// Counts the page objects in the raw bytes of the file. Latin-1 maps each byte to one character,
// so binary streams pass through unharmed. A file that cannot be opened gives -1, which no page
// count can equal.
int PdfPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    // The [^s] keeps the page tree node out: "/Type /Page" followed by a line break counts, "/Type
    // /Pages" does not.
    return static_cast<int>(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

// Counts the history entries whose action is exactly "Printed :", space and colon included;
// entries of other actions do not count.
int PrintedEntries(CDSView* view) {
    int count = 0;
    for (const HistoryEntry& entry : view->GetDocument().GetDataSet()->GetHistory())
        count += entry.GetAction() == "Printed :" ? 1 : 0;
    return count;
}

// A frame with one stored data set open, shared by several tests. The folder is declared before
// the frame, so it is destroyed after it and the opened file outlasts its window. Both pointers
// refer to objects found through the frame and are not deleted here.
struct Window {
    QTemporaryDir dir;
    CDSFrame frame;
    CDSView* view = nullptr;
    CDSViewPrinter* printer = nullptr;
    explicit Window(int remarks) {
        EXPECT_TRUE(frame.Create(false, WriteStoreFile(dir, remarks)));
        frame.resize(700, 500);
        view = frame.GetActiveView();
        // Without a view the printer stays null too, so tests need to assert just the printer
        // before they use either.
        printer = view ? view->findChild<CDSViewPrinter*>() : nullptr;
    }
    int PrintToPdf(const QString& name, bool remarks) { return PrintToPdfAt(dir.filePath(name), remarks); }
    // Calls Print directly and hands back its page count, where other tests go through
    // PrintAndReport for a yes or no and the message boxes. The printer is used unchecked, so
    // callers assert it first.
    int PrintToPdfAt(const QString& path, bool remarks) {
        QPrinter pdf(QPrinter::ScreenResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(path);
        return printer->Print(pdf, remarks);
    }
};

// Without records the plot is the sole page; with three remarks one record page follows it.
// History grows by one entry per print, not per page: after 1 + 2 pages it holds two.
TEST(DSPrint, PdfPagesWithAndWithoutRecords) {
    Window w(3);
    ASSERT_NE(w.printer, nullptr);
    EXPECT_EQ(w.PrintToPdf("plot.pdf", false), 1);
    EXPECT_EQ(PdfPages(w.dir.filePath("plot.pdf")), 1);
    EXPECT_EQ(PrintedEntries(w.view), 1);

    EXPECT_EQ(w.PrintToPdf("records.pdf", true), 2);
    EXPECT_EQ(PdfPages(w.dir.filePath("records.pdf")), 2);
    EXPECT_EQ(PrintedEntries(w.view), 2);
}

// A PDF file is written as every file is: a file with a second name (a
// hard link) is refused and both names keep their content; a disk with no
// room left refuses the print, and no file, whole or part, is left there.
// Each time a box says so, with the reason, and the data set's history
// records no print.
TEST(DSPrint, APdfThatCannotBeWrittenWholeIsNotWrittenAtAll) {
    // Declared before the scope and the window, so it is destroyed after both and can take any box
    // raised while they live.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    Window w(1);
    ASSERT_NE(w.printer, nullptr);
    const auto printTo = [&w](const QString& path, bool remarks) {
        QPrinter pdf(QPrinter::ScreenResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(path);
        return w.printer->PrintAndReport(pdf, remarks);
    };
    const QString linked = w.dir.filePath("plot.pdf");
    const QString other = w.dir.filePath("other name.pdf");
    {
        // The inner block closes the file at its end, so the old content is on disk before the
        // link is made and the print tried.
        QFile file(linked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the old pages");
    }
    // Both names now lead to the same file on disk. Without the link the checks below would mean
    // nothing, so a failure ends the test.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(other).constData()), 0);
    EXPECT_FALSE(printTo(linked, true));
    EXPECT_EQ(PrintedEntries(w.view), 0);
    for (const QString& name : {linked, other}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the old pages")) << name.toStdString();
    }
    // An ASSERT, because the next lines index the first box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("could not be printed to the PDF file"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("(hard links)"), std::string::npos) << boxes.Boxes()[0].text;
    // The three are spectrum.dsx from the window and the two linked names. Hidden files are listed
    // as well, so a leftover whose name begins with a dot would make it four.
    EXPECT_EQ(QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file

    FullFolder full;
    // If the full folder cannot be set up, the rest is skipped with its reason; the hard link
    // checks have already run by then.
    if (!full.Ready())
        GTEST_SKIP() << full.Problem();
    EXPECT_FALSE(printTo(QString::fromStdString(full / "plot.pdf"), false));
    EXPECT_EQ(PrintedEntries(w.view), 0);
    // The streamed part is evaluated only when the check fails, that is when the set has an entry,
    // so begin() is not dereferenced on an empty one.
    EXPECT_TRUE(full.Written().empty()) << *full.Written().begin();
    // The count runs on from the first half: one box for the linked file, one for the full disk.
    ASSERT_EQ(boxes.Count(), 2u);
    // The expected reason comes from the system's own text for ENOSPC, so the test does not depend
    // on its wording.
    EXPECT_NE(boxes.Boxes()[1].text.find(std::strerror(ENOSPC)), std::string::npos) << boxes.Boxes()[1].text;
}

// A print into "vp_exists" writes "vp_exists.pdf": when that file is
// there the user is asked first. No keeps the file, says nothing more and
// records no print; Yes replaces it and records the print.
TEST(DSPrint, APrintOverAnExistingPdfAsksFirst) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    Window w(1);
    ASSERT_NE(w.printer, nullptr);
    const QString existing = w.dir.filePath("vp_exists.pdf");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the old pages");
    }
    const auto printTo = [&w](const QString& path) {
        QPrinter pdf(QPrinter::ScreenResolution);
        // The name passed below has no ".pdf" ending from which Qt could tell the format, so it
        // has to be set here.
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(path);
        return w.printer->PrintAndReport(pdf, false);
    };
    // Opens the file afresh on each call, so it sees what is on disk now; a file that is gone
    // reads as empty and fails the comparison.
    const auto content = [&existing] {
        QFile file(existing);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The answer has to be queued before the print, because the question is asked inside
    // PrintAndReport.
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(printTo(w.dir.filePath("vp_exists")));
    EXPECT_EQ(content(), QByteArray("the old pages"));
    EXPECT_EQ(PrintedEntries(w.view), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("vp_exists.pdf already exists."), std::string::npos) << boxes.Boxes()[0].text;

    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(printTo(w.dir.filePath("vp_exists")));
    EXPECT_TRUE(content().startsWith("%PDF-"));
    EXPECT_EQ(PrintedEntries(w.view), 1);
    // One question for each of the two prints; a print that succeeds adds no box of its own.
    EXPECT_EQ(boxes.Count(), 2u);
    // The name as typed, without the ending, must not appear as a file beside the real one.
    EXPECT_FALSE(QFile::exists(w.dir.filePath("vp_exists")));
}

// 120 remarks need at least two record pages after the plot. Beyond that lower bound the exact
// number is left open, but the count Print returns must equal the pages in the file, and the whole
// run is one history entry.
TEST(DSPrint, ManyRemarksContinueOnFurtherPages) {
    Window w(120);
    ASSERT_NE(w.printer, nullptr);
    const int pages = w.PrintToPdf("long.pdf", true);
    EXPECT_GE(pages, 3);
    EXPECT_EQ(PdfPages(w.dir.filePath("long.pdf")), pages);
    EXPECT_EQ(PrintedEntries(w.view), 1);
}

// The words pdftotext finds on the pages of a PDF file, with the box of
// each, its page (from 0) and the width of its page; empty when pdftotext is
// not installed.
struct PdfWord {
    QString text;
    // The order of the fields matters: PdfWords fills them by position, as text, right, page
    // width, left, top, bottom, page. Tops and bottoms are measured downwards from the top of the
    // page.
    double right;
    double pageWidth;
    double left = 0;
    double top = 0;
    double bottom = 0;
    int page = 0;
};
// Runs pdftotext and reads the word boxes from its output. The problem text is set when the tool
// is missing or fails; an empty result without it means that no words were found.
std::vector<PdfWord> PdfWords(const QString& pdf, QString* problem) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        *problem = QStringLiteral("pdftotext is not installed");
        return {};
    }
    QProcess run;
    // The final "-" sends the result to standard output, so no extra file is made.
    run.start(tool, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Waits up to five minutes. The wait also returns false when the process could not start, and
    // the exit code is read only once it has finished.
    if (!run.waitForFinished(300000) || run.exitCode() != 0) {
        *problem = QStringLiteral("pdftotext failed");
        return {};
    }
    const QString html = QString::fromUtf8(run.readAllStandardOutput());
    std::vector<PdfWord> words;
    double width = 0;
    int page = -1;
    const QRegularExpression token(QStringLiteral(
        R"re(<page width="([0-9.]+)"|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re"));
    // Matches come in document order, so each page tag sets the width and number for the words
    // after it. The count starts at -1, which makes the first page 0.
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Group 1 is filled by a page tag alone; a word tag fills groups 2 to 6 instead.
        if (!m.captured(1).isEmpty()) {
            width = m.captured(1).toDouble();
            ++page;
            continue;
        }
        QString text = m.captured(6);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        // The ampersand comes last: "&amp;lt;" has to end as the text "&lt;", and replacing it
        // first would turn it into "<".
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // Ligatures (ff, fi) as their letters.
        words.push_back({text.normalized(QString::NormalizationForm_KC), m.captured(4).toDouble(), width,
                         m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(5).toDouble(), page});
    }
    return words;
}

// The record pages of an example run: every remark and history line is
// printed whole, long ones wrapped inside the page, none past its right edge.
TEST(DSPrint, LongRecordLinesWrapInsideThePage) {
    QTemporaryDir dir;
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(false, QStringLiteral(QM_EXAMPLES_DIR "/CD spectrum.dsx")));
    frame.resize(700, 500);
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    auto* printer = view->findChild<CDSViewPrinter*>();
    ASSERT_NE(printer, nullptr);
    const CDataSet* dataSet = view->GetDocument().GetDataSet();
    ASSERT_NE(dataSet, nullptr);
    const QString path = dir.filePath(QStringLiteral("CD spectrum.pdf"));
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    ASSERT_GE(printer->Print(pdf, true), 2);
    // Setting the variable to a path keeps a copy for viewing after the temporary folder is gone.
    // QFile::copy does not overwrite, so that name must be free.
    if (qEnvironmentVariableIsSet("QM_KEEP_PRINT"))
        QFile::copy(path, QString::fromLocal8Bit(qgetenv("QM_KEEP_PRINT")));

    QString problem;
    const std::vector<PdfWord> words = PdfWords(path, &problem);
    if (words.empty())
        GTEST_SKIP() << problem.toStdString();
    QStringList printed;
    for (const PdfWord& word : words) {
        EXPECT_LE(word.right, word.pageWidth) << word.text.toStdString();
        printed << word.text;
    }
    // Every word of every remark is on the pages, in order.
    QStringList remarks;
    for (const std::string& remark : dataSet->GetRemarks())
        remarks << QString::fromStdString(remark).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_FALSE(remarks.isEmpty());
    // The search goes on behind the last match, so a word used twice must be printed twice: with
    // "a b a" on the page, two searches for "a" match at 0 and 2, and a third fails. Words in
    // between, such as headers, are passed over.
    qsizetype at = 0;
    for (const QString& word : remarks) {
        at = printed.indexOf(word, at);
        ASSERT_GE(at, 0) << word.toStdString() << " is not printed";
        ++at;
    }
}

// A file of a long name (120 characters): the page header prints it whole,
// wrapped inside the room left of the date, and no text of any page runs
// over another or off the page, on the plot page and the record pages.
TEST(DSPrint, ALongFileNameStaysInsideTheHeaderAndOverlapsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string name = "Lysozyme 0.2 mg per ml in 10 mM sodium phosphate buffer pH 7.0, far-UV spectrum "
                             "at 25.0 C in a 1 mm cell, run 000001.dsx";
    ASSERT_EQ(name.size(), 120u);
    const QString path = dir.filePath(QString::fromStdString(name));
    // WriteStoreFile uses a fixed short name, so the long one is made by copying.
    ASSERT_TRUE(QFile::copy(WriteStoreFile(dir, 4), path));
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(false, path));
    frame.resize(700, 500);
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    auto* printer = view->findChild<CDSViewPrinter*>();
    ASSERT_NE(printer, nullptr);
    const std::string title = view->GetDocument().GetDataSet()->GetTitle();
    // "run 000001" stands at the end of the file name, so this makes sure the title was not cut
    // before the printed header is compared with it.
    ASSERT_NE(title.find("run 000001"), std::string::npos) << title;

    for (const QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        SCOPED_TRACE(orientation == QPageLayout::Portrait ? "portrait" : "landscape");
        const QString pdf = dir.filePath(QStringLiteral("long name.pdf"));
        // This QPrinter hides the view printer of the same name for the rest of the loop, which is
        // why the Print call below looks that one up again.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(orientation);
        ASSERT_GE(view->findChild<CDSViewPrinter*>()->Print(printer, true), 2);
        if (qEnvironmentVariableIsSet("QM_KEEP_PRINT"))
            QFile::copy(pdf, QString::fromLocal8Bit(qgetenv("QM_KEEP_PRINT")));

        QString problem;
        std::vector<PdfWord> words = PdfWords(pdf, &problem);
        if (words.empty())
            GTEST_SKIP() << problem.toStdString();
        for (size_t i = 0; i < words.size(); ++i) {
            const PdfWord& a = words[i];
            EXPECT_GE(a.left, 0.0) << a.text.toStdString();
            EXPECT_LE(a.right, a.pageWidth) << a.text.toStdString();
            // Starting at i + 1 compares each pair once and no word with itself.
            for (size_t j = i + 1; j < words.size(); ++j) {
                const PdfWord& b = words[j];
                // Two boxes are apart when they lie on different pages or a gap parts them on
                // either axis. Touching counts as apart: a right edge at 100 and a left edge at
                // 100 pass, while 50 to 100 and 90 to 120 on one line fail.
                const bool apart = a.page != b.page || a.right <= b.left || b.right <= a.left ||
                                   a.bottom <= b.top || b.bottom <= a.top;
                EXPECT_TRUE(apart) << a.text.toStdString() << " over " << b.text.toStdString() << " on page "
                                   << a.page + 1;
            }
        }
        // The words left of the date, line by line: the whole name follows
        // "File :", before "Property :".
        const QString weekday = QString::fromStdString(dsprint::HeaderDate(std::time(nullptr))).section(' ', 0, 0);
        // Page 0 is the plot and page 1 the first record page; the header is checked on both.
        for (const int page : {0, 1}) {
            const auto date = std::find_if(words.begin(), words.end(), [&](const PdfWord& word) {
                return word.page == page && word.text == weekday;
            });
            // The weekday is worked out after the print, so one that ran over midnight carries
            // another day. The page is then passed over rather than failed.
            if (date == words.end()) {
                std::cout << "[ SKIPPED  ] the date changed while printing" << std::endl;
                continue;
            }
            // Keeps the words that end before the date begins and start less than 100 units below
            // its top. Text from under the header may get in too, so the check further down
            // compares just the beginning.
            std::vector<PdfWord> left;
            for (const PdfWord& word : words)
                if (word.page == page && word.right <= date->left && word.top < date->top + 100)
                    left.push_back(word);
            // Tops are rounded so that small differences do not split a line: 50.2 and 50.4 both
            // give 50 and are ordered by their left edge, while 50.2 and 62.1 are ordered by
            // height.
            std::sort(left.begin(), left.end(), [](const PdfWord& a, const PdfWord& b) {
                return std::round(a.top) != std::round(b.top) ? a.top < b.top : a.left < b.left;
            });
            // The words are joined without spaces, and the expected text loses its own, so the
            // place where the name wraps makes no difference.
            QString joined;
            for (const PdfWord& word : left)
                joined += word.text;
            QString expected = QStringLiteral("File:") + QString::fromStdString(title) + QStringLiteral("Property:");
            expected.remove(QLatin1Char(' '));
            EXPECT_TRUE(joined.startsWith(expected)) << "page " << page + 1 << ": " << joined.toStdString();
        }
    }
}

// A preview, zoomed and closed, prints nothing and records no print; only
// a print that went out is recorded.
TEST(DSPrint, PreviewOffersTwoPagesInsideTheFrameAndRecordsNoPrint) {
    Window w(2);
    ASSERT_NE(w.printer, nullptr);
    w.frame.show();
    // The full count is kept as well, so an entry of any action added by the preview would show,
    // not just a "Printed :" one.
    const int entries = w.view->GetDocument().GetDataSet()->GetHistory().GetCount();
    QWidget* shown = w.printer->OnPrintPreview();
    auto* preview = qobject_cast<CPreviewViewEx*>(shown);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(w.frame.isAncestorOf(preview));
    // Renders the pages now, so that the count below does not wait for an event loop.
    preview->Preview()->updatePreview();
    EXPECT_EQ(preview->Preview()->pageCount(), 2);
    preview->Preview()->zoomIn();
    preview->Preview()->updatePreview();
    preview->ClosePreview();
    // No event loop runs in the test, so deletions put off with deleteLater are carried out here.
    // The preview pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.frame.MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(PrintedEntries(w.view), 0);
    EXPECT_EQ(w.view->GetDocument().GetDataSet()->GetHistory().GetCount(), entries);
    // A real print afterwards shows that the preview left the printer usable and that the counter
    // does move.
    EXPECT_EQ(w.PrintToPdf("after.pdf", false), 1);
    EXPECT_EQ(PrintedEntries(w.view), 1);
}

TEST(DSPrint, RemarksBoxIsLockedInTheRegulatedMode) {
    QPrinter printer;
    {
        CDSPrintDialog dialog(&printer);
        EXPECT_TRUE(dialog.PrintRemarks());
        EXPECT_TRUE(dialog.RemarksBox()->isEnabled());
        dialog.RemarksBox()->click();
        EXPECT_FALSE(dialog.PrintRemarks());
    }
    // The flag is set before the second dialog is built, since the state of its box is checked
    // straight after construction.
    GetComplianceFlags()->cfrCompliant = 1;
    {
        CDSPrintDialog dialog(&printer);
        EXPECT_TRUE(dialog.RemarksBox()->isChecked());
        EXPECT_FALSE(dialog.RemarksBox()->isEnabled());
    }
    // The flags outlive the dialogs and would carry over into later tests of the same process. The
    // checks above are EXPECTs, so a failing one does not skip this reset.
    ResetComplianceFlags();
}

} // namespace
