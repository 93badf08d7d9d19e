// Printing into a PDF file: the file written is the one the user was asked
// about.

#include "support/qt/PdfPrint.h"

#include "support/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Paint(QPagedPaintDevice& device) {
    QPainter painter(&device);
    painter.drawText(10, 10, QStringLiteral("page"));
    return painter.end();
}

// The print dialog asks about the name as typed. A name without ".pdf" is
// printed to that name with ".pdf", so a file already there is replaced
// only when the user says so; the name as typed is never written.
TEST(PdfPrint, AFileThatTheAddedSuffixNamesIsReplacedOnlyWhenTheUserSaysSo) {
    const struct {
        const char* typed;
        const char* written;
        bool existing;  // a file is already at the name written
        int answer;     // the answer to the question, when it is asked
        bool asked;     // whether the user is asked
        bool replaced;  // whether the pages are written
    } cases[] = {
        {"vp_exists", "vp_exists.pdf", true, IDNO, true, false},
        {"vp_exists", "vp_exists.pdf", true, IDYES, true, true},
        {"vp_new", "vp_new.pdf", false, IDYES, false, true},
        // The dialog asked about this very name before it closed.
        {"asked.pdf", "asked.pdf", true, IDNO, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.answer == IDYES ? " yes" : " no"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString written = dir.filePath(QLatin1String(c.written));
        if (c.existing) {
            QFile old(written);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the old pages");
        }
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope{&boxes};
        boxes.QueueAnswer(c.answer);
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QLatin1String(c.typed)));
        std::string why = "not cleared";
        const bool printed = support::qt::PrintSafely(printer, Paint, &why);
        EXPECT_EQ(printed, c.replaced);
        EXPECT_EQ(printer.outputFileName(), written);
        // A print the user declined is no failure: nothing to report.
        EXPECT_EQ(why, std::string()) << why;
        if (c.asked) {
            ASSERT_EQ(boxes.Count(), 1u);
            const support::RecordingPresenter::Box box = boxes.Boxes()[0];
            EXPECT_NE(box.text.find(QFile::encodeName(written).toStdString() + " already exists."),
                      std::string::npos)
                << box.text;
            EXPECT_EQ(box.style & MB_TYPEMASK, unsigned(MB_YESNO));
            EXPECT_EQ(box.style & MB_DEFBUTTON2, unsigned(MB_DEFBUTTON2)); // No unless the user says Yes
        } else {
            EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes()[0].text;
        }
        const QByteArray content = Content(written);
        if (c.replaced) {
            EXPECT_TRUE(content.startsWith("%PDF-"));
        } else {
            EXPECT_EQ(content, QByteArray("the old pages"));
        }
        if (std::strcmp(c.typed, c.written) != 0) {
            EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(c.typed))));
        }
    }
}

// A file that takes the name while the pages are made, after the user was
// not asked because nothing was there, is not replaced unasked.
TEST(PdfPrint, AFileThatAppearsWhileThePagesAreMadeIsNotReplacedUnasked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString written = dir.filePath(QStringLiteral("late.pdf"));
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("late")));
    std::string why;
    const bool printed = support::qt::PrintSafely(
        printer,
        [&](QPagedPaintDevice& device) {
            QFile other(written);
            if (!other.open(QIODevice::WriteOnly))
                return false;
            other.write("another program's pages");
            other.close();
            return Paint(device);
        },
        &why);
    EXPECT_FALSE(printed);
    EXPECT_NE(why.find("late.pdf"), std::string::npos) << why;
    EXPECT_EQ(Content(written), QByteArray("another program's pages"));
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
