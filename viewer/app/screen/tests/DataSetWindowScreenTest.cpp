// Qel-Data started with a CD file of three traces: the data-set window it
// opens is grabbed from the X server and must show the plot frame, tick
// labels beside and below it and the three traces in their colours.

#include "viewer/app/ViewerApp.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/launchpad/DataSetWindowList.h"
#include "viewer/launchpad/MainFrame.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QtCore/qtestsupport_core.h>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

// A thermal melt of a protein's CD spectrum: three temperatures, the
// negative band near 222 nm and the positive one near 195 nm fading.
QString WriteMeltFile(const QString& path) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    const int points = 61;
    Dimension wavelength("Wavelength", points);
    for (int k = 0; k < points; ++k)
        wavelength[k] = static_cast<float>(190 + k);
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", 3);
    for (int t = 0; t < 3; ++t)
        temperature[t] = static_cast<float>(20 + 30 * t);
    store.AddDimension(temperature);
    for (int t = 0; t < 3; ++t) {
        store.SetDimensionPosition(1, t);
        const double scale = 1.0 - 0.35 * t;
        for (int k = 0; k < points; ++k) {
            const double nm = 190.0 + k;
            const double value = scale * (-30.0 * std::exp(-std::pow((nm - 222.0) / 9.0, 2)) +
                                          45.0 * std::exp(-std::pow((nm - 195.0) / 5.0, 2)));
            store.SetDataValue(0, 0, k, static_cast<float>(value));
        }
    }
    store.selection.Reset(store);
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

bool Dark(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }

// The longest run of dark pixels along one row (vertical false) or one
// column, and where it lies.
struct Line {
    int at = -1;
    int length = 0;
};
// Of equal runs the first (vertical) or the last (horizontal) wins: the
// left side and the bottom of a frame.
Line LongestDarkLine(const QImage& image, const QRect& area, bool vertical) {
    Line best;
    const int outer = vertical ? area.width() : area.height();
    const int inner = vertical ? area.height() : area.width();
    for (int o = 0; o < outer; ++o) {
        int run = 0;
        for (int i = 0; i < inner; ++i) {
            const QPoint p = vertical ? QPoint(area.left() + o, area.top() + i) : QPoint(area.left() + i, area.top() + o);
            run = Dark(image.pixel(p)) ? run + 1 : 0;
            if (run > best.length || (!vertical && run == best.length && run > 0))
                best = {vertical ? area.left() + o : area.top() + o, run};
        }
    }
    return best;
}

int CountIf(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

TEST(DataSetWindowScreenTest, ACdFileOpensIntoAWindowShowingFrameTicksAndThreeTraces) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    QTemporaryDir folder;
    const QString file = WriteMeltFile(folder.filePath("melt.dsx"));
    CQMViewerApp::Options options;
    options.instanceFolder = folder.filePath("run");
    options.documentsFolder = folder.filePath("Documents");
    QDir().mkpath(options.instanceFolder);
    QDir().mkpath(options.documentsFolder);

    int code = -1;
    {
        CQMViewerApp viewer(options);
        ASSERT_TRUE(viewer.Start({file.toStdString()}, &code));
        CDataSetWindowList* list = viewer.DataSetWindows();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Count(), 1) << (boxes.Count() ? boxes.Boxes()[0].text : "");
        CDSFrame* frame = list->GetDataSetWindow(0);
        CDSView* view = frame->GetActiveView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(frame->Title(), file);
        // The window sits at the launch pad's right edge.
        EXPECT_GT(frame->geometry().left(), viewer.MainFrame()->frameGeometry().right() - 1);
        ASSERT_TRUE(WaitFor([&] { return frame->isVisible() && view->isVisible(); }, 5000));
        WaitFor([] { return false; }, 700); // mapped and painted

        const QPixmap shot = frame->screen()->grabWindow(frame->winId());
        const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        const QString png = QStringLiteral(QM_SCREEN_OUT_DIR) + "/QelDataDataSetWindow.png";
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(png)) << png.toStdString();

        const qreal ratio = shot.devicePixelRatio();
        const QRect viewArea =
            QRect(view->mapTo(frame, QPoint(0, 0)) * ratio, view->size() * ratio).intersected(image.rect());
        ASSERT_GT(viewArea.width(), 300);
        ASSERT_GT(viewArea.height(), 200);

        // The plot frame: a dark line across most of the width (its bottom)
        // and one down most of the height (its left side).
        const Line bottom = LongestDarkLine(image, viewArea, false);
        const Line left = LongestDarkLine(image, viewArea, true);
        EXPECT_GT(bottom.length, viewArea.width() / 2) << "no frame";
        EXPECT_GT(left.length, viewArea.height() / 2) << "no frame";
        // Tick labels: dark text left of the frame and under it.
        const QRect leftOfFrame(viewArea.left(), viewArea.top(), left.at - 3 - viewArea.left(), bottom.at - viewArea.top());
        const QRect underFrame(left.at, bottom.at + 3, viewArea.right() - left.at, viewArea.bottom() - bottom.at - 3);
        EXPECT_GT(CountIf(image, leftOfFrame, Dark), 60) << "no y tick labels";
        EXPECT_GT(CountIf(image, underFrame, Dark), 60) << "no x tick labels";

        // The three traces in the first three trace colours: red, blue, green.
        const QRect inside(left.at + 2, viewArea.top(), viewArea.right() - left.at - 2, bottom.at - 2 - viewArea.top());
        const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
        for (int t = 0; t < 3; ++t) {
            const QRgb wanted = colours[t];
            const int pixels = CountIf(image, inside, [wanted](QRgb p) {
                return std::abs(qRed(p) - qRed(wanted)) < 24 && std::abs(qGreen(p) - qGreen(wanted)) < 24 &&
                       std::abs(qBlue(p) - qBlue(wanted)) < 24;
            });
            EXPECT_GT(pixels, 100) << "trace " << t << " in " << QColor(wanted).name().toStdString();
        }
        EXPECT_EQ(boxes.Count(), 0u);
        viewer.Shutdown();
    }
}
