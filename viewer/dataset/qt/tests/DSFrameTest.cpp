#include "viewer/dataset/qt/DSFrame.h"

#include "datamodel/DataSet.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/dataset/qt/DecomposeDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// A small CD spectrum: three temperatures, a negative band near 222 nm and a
// positive one near 195 nm that melt away as the temperature rises.
DataStore CdSpectrumStore() {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    const int points = 71;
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
    return store;
}

QString WriteCdFile(const QTemporaryDir& dir) {
    DataStore store = CdSpectrumStore();
    const QString path = dir.filePath("melt.dsx");
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// The distinct non-grey colours of a picture.
std::set<QRgb> Colours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) & 0xffffff;
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                colours.insert(c);
        }
    return colours;
}

// Opens the file into the frame, at the size of a new viewer's window, and
// lets it show itself.
bool OpenAndShow(CDSFrame& frame, const QString& path) {
    if (!frame.Create(false, path))
        return false;
    frame.resize(795, 560);
    frame.show();
    QApplication::processEvents();
    return true;
}

} // namespace

TEST(DSFrameTest, FileOpensIntoAWindowThatPlotsItAndTheScreenshotShowsTheTraces) {
    QTemporaryDir dir;
    const QString path = WriteCdFile(dir);
    CDSFrame frame;
    ASSERT_TRUE(OpenAndShow(frame, path));

    // The frame's title is the path; its maximised plot window adds its own
    // title to what the window shows, as MDI frames do.
    EXPECT_EQ(frame.Title(), path);
    EXPECT_TRUE(frame.windowTitle() == path || frame.windowTitle().startsWith(path + " - ["))
        << frame.windowTitle().toStdString();
    ASSERT_EQ(frame.WindowCount(), 1);
    EXPECT_EQ(frame.CountDataSets(), 1);
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    const CDataSet* ds = view->Model().DataSet();
    ASSERT_NE(ds, nullptr);
    EXPECT_TRUE(ds->IsValid());
    EXPECT_EQ(view->windowTitle().toStdString(), view->Model().Caption());
    EXPECT_TRUE(view->Model().MainGraph().IsDataValid());

    const QImage shot = frame.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString png = QDir::current().filePath("dsview_cd_spectrum.png");
    EXPECT_TRUE(shot.save(png));
    // Three traces in three colours, on a mostly white plot.
    EXPECT_GE(Colours(view->Picture()).size(), 3u);
}

TEST(DSFrameTest, EmptyFrameShowsThePlaceholderAndAMissingFileIsRefusedWithItsMessage) {
    CDSFrame empty;
    ASSERT_TRUE(empty.Create(false, QString()));
    EXPECT_EQ(empty.Path(), CDSFrame::kEmptyPath);
    EXPECT_EQ(empty.WindowCount(), 1);

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    CDSFrame missing;
    EXPECT_FALSE(missing.Create(false, "/nonexistent/folder/none.dsx"));
    EXPECT_EQ(missing.WindowCount(), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Can't open the file\n\n/nonexistent/folder/none.dsx"), std::string::npos);

    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.dsx");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a data store\n");
    file.close();
    boxes.Clear();
    CDSFrame corrupt;
    EXPECT_FALSE(corrupt.Create(false, junk));
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST(DSFrameTest, SaveSeparateGraphsOpensTheRangeDialogInTheWorkingFolder) {
    CDSFrame bare; // no store: nothing happens
    auto* none = bare.findChild<QAction*>(QStringLiteral("saveSeparateGraphs"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(none->text(), QStringLiteral("Save Data As Separate Graphs"));
    none->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QTemporaryDir dir;
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(false, WriteCdFile(dir)));
    frame.SetWorkingFolder(dir.path().toStdString());
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    QString root;
    int rows = 0;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<CSaveRangeDlg*>(QApplication::activeModalWidget())) {
            root = dialog->RootFolder();
            rows = static_cast<int>(dialog->findChildren<QCheckBox*>().size());
            dialog->reject(); // cancelled: nothing written, no message
        }
    });
    frame.findChild<QAction*>(QStringLiteral("saveSeparateGraphs"))->trigger();
    EXPECT_EQ(root, dir.path());
    EXPECT_EQ(rows, 2); // one row per dimension of the store
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(DSFrameTest, ClosingAWindowForgetsItsRecordAndAnotherWindowCanOpen) {
    QTemporaryDir dir;
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(false, WriteCdFile(dir)));
    ASSERT_TRUE(frame.OpenPlotWindow(0, 1, 0));
    EXPECT_EQ(frame.WindowCount(), 2);
    EXPECT_EQ(frame.CountDataSets(), 2);
    QMdiSubWindow* first = frame.MdiArea()->subWindowList().front();
    first->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame.WindowCount(), 1);
    EXPECT_NE(frame.GetActiveView(), nullptr);
}

TEST(DSFrameTest, PlotLimitsRepaintAtOnce) {
    QTemporaryDir dir;
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(false, WriteCdFile(dir)));
    frame.show();
    QApplication::processEvents();
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    const double limits[4] = {200.0, 240.0, -20.0, 20.0};
    view->OnPlotLimits(limits);
    // Painted before any event is processed: the draw is done, the limits hold.
    EXPECT_EQ(view->Model().DrawMode(), 1);
    EXPECT_EQ(view->Model().MainGraph().GetXRange(), std::make_pair(200.0, 240.0));
    EXPECT_EQ(view->Model().MainGraph().GetYRange(), std::make_pair(-20.0, 20.0));
}

// The plot sets its pixels straight into images it is painted on: the
// window's own picture (as the screen shows it) and a picture painted at an
// offset must hold what painting through QPainter gives, and nothing
// beside the plot may change.
TEST(DSFrameTest, ThePlotPaintsTheSamePixelsOnTheScreenAndAtAnOffset) {
    QTemporaryDir dir;
    const QString path = WriteCdFile(dir);
    CDSFrame frame;
    ASSERT_TRUE(OpenAndShow(frame, path));
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);

    // Through QPainter: nothing is set directly on a 24-bit image.
    QImage painted(view->size(), QImage::Format_RGB888);
    view->render(&painted);
    const QImage reference = painted.convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(Colours(reference).size(), 3u);

    const QColor beside(12, 34, 56);
    QImage offset(view->width() + 50, view->height() + 40, QImage::Format_ARGB32_Premultiplied);
    offset.fill(beside);
    view->render(&offset, QPoint(31, 17));
    const QRect placed(QPoint(31, 17), view->size());
    EXPECT_EQ(offset.copy(placed).convertToFormat(QImage::Format_RGB32), reference);
    int changedBeside = 0;
    for (int y = 0; y < offset.height(); ++y)
        for (int x = 0; x < offset.width(); ++x)
            if (!placed.contains(x, y) && offset.pixel(x, y) != beside.rgb())
                ++changedBeside;
    EXPECT_EQ(changedBeside, 0);

    // The window's own picture, as the screen has it.
    view->repaint();
    const QPixmap screen = frame.windowHandle()->screen()->grabWindow(frame.winId());
    if (screen.isNull())
        GTEST_SKIP() << "this platform gives no picture of a window";
    const QRect inWindow(view->mapTo(&frame, QPoint(0, 0)), view->size());
    EXPECT_EQ(screen.toImage().copy(inWindow).convertToFormat(QImage::Format_RGB32), reference);
}
