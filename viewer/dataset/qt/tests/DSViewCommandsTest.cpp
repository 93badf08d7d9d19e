// The trace and math commands of a data-set window offscreen, with scripted
// dialogs: the trace manipulation and range dialogs, the CD conversion
// dialog and its save, the text dialogs, Simple Math and the fit lock.

#include "viewer/dataset/qt/DSViewCommands.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/ConvertDlg.h"
#include "viewer/dataset/qt/DSDialogs.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/dataset/qt/TextDialogs.h"
#include "viewer/dataset/qt/TraceDialogs.h"
#include "viewer/fitting/qt/MultiFitDlg.h"
#include "viewer/fitting/qt/SGSettingDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The store holds 10 wavelengths running down from 209 to 200 at 3 temperatures (20, 30, 40), so
// the value loop must run to 10 * 3 = 30. The values start at 1, not 0, because the Simple Math
// test compares a value with twice another, which a zero would satisfy whatever the command did.
QString WriteCommandsStoreFile(const QTemporaryDir& dir) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension wavelength("Wavelength", 10);
    for (int k = 0; k < 10; ++k)
        wavelength[k] = static_cast<float>(209 - k);
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", 3);
    for (int t = 0; t < 3; ++t)
        temperature[t] = static_cast<float>(20 + 10 * t);
    store.AddDimension(temperature);
    for (int64_t i = 0; i < 30; ++i)
        store.values[i] = static_cast<float>(i + 1);
    store.selection.Reset(store);
    const QString path = dir.filePath("melt.dsx");
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
    // QString cannot do. A failed write therefore shows up again when the frame cannot open the
    // path.
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// The order of the members matters, since they are destroyed in reverse. The folder comes first so
// that it outlives the frame whose file lies in it, and boxes comes before scope, which holds a
// pointer to it.
struct CommandsWindow {
    QTemporaryDir dir;
    CDSFrame frame;
    CDSView* view = nullptr;
    CDSViewCommands* commands = nullptr;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    support::qt::ScriptedFileDialogs files;
    CommandsWindow() {
        // The recording presenter and the scripted file dialogs are members, so they are in place
        // before the frame opens its file here. A failure does not stop the constructor; the tests
        // that go on through commands assert first that it is not null.
        EXPECT_TRUE(frame.Create(false, WriteCommandsStoreFile(dir)));
        view = frame.GetActiveView();
        commands = view ? view->findChild<CDSViewCommands*>() : nullptr;
    }
    // The document is asked at each call instead of keeping a pointer, so a test sees the data set
    // held at that moment. It needs a view, so the window must have been created.
    CDataSet& Set() { return *view->GetDocument().GetDataSet(); }
    // One number per trace: 1 for a visible trace, 0 for one moved to the removed list.
    std::vector<int> States() { return Set().GetTraceStates(); }
    std::string LastBox() const { return boxes.Count() ? boxes.Boxes().back().text : std::string(); }
};

// The event is sent straight to the widget because setFocus() takes effect only in an active
// window, and the dialogs of these tests are not shown. sendEvent() delivers before it returns and
// takes no ownership, so the event can live on the stack.
void Focus(QWidget* widget) {
    QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// The dialog takes its size from its contents: at the default font and at
// one a quarter larger, every control lies inside it, the buttons show their
// whole text and none covers another. The pictures are kept for a look.
TEST(TraceSelectDlgTest, EveryControlFitsAtTheDefaultAndALargerFont) {
    CommandsWindow w;
    ASSERT_NE(w.commands, nullptr);
    const QFont normal = QApplication::font();
    for (const double scale : {1.0, 1.25}) {
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * scale);
        // The font belongs to the whole application. It is set before the dialog is built, and the
        // inner block destroys the dialog before the normal font is put back for the next round
        // and the later tests.
        QApplication::setFont(font);
        {
            CTraceSelectDlg dialog(w.commands);
            dialog.show();
            // Lets the pending show and layout events run, so that the geometry read below is the
            // final one.
            QCoreApplication::processEvents();
            const QRect inside = dialog.rect();
            // Direct children only: their geometry is in the dialog's own coordinates and can be
            // compared with dialog.rect() and with each other. A nested widget's geometry would be
            // relative to its own parent.
            const QList<QWidget*> controls =
                dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* c : controls) {
                if (!c->isVisible())
                    continue;
                const std::string name =
                    c->objectName().toStdString() + " at " + std::to_string(scale);
                EXPECT_TRUE(inside.contains(c->geometry())) << name;
                if (auto* b = qobject_cast<QPushButton*>(c)) {
                    EXPECT_GE(b->width(), b->sizeHint().width()) << name;
                    EXPECT_GE(b->height(), b->sizeHint().height()) << name;
                    for (QWidget* other : controls) {
                        // Overlap is tested between buttons only. Each pair comes up twice, once
                        // from either side.
                        if (other != c && other->isVisible() && qobject_cast<QPushButton*>(other)) {
                            EXPECT_FALSE(b->geometry().intersects(other->geometry())) << name;
                        }
                    }
                }
            }
            dialog.grab().save(QStringLiteral("trace-manipulation-%1.png").arg(scale));
        }
        QApplication::setFont(normal);
    }
}

TEST(TraceSelectDlgTest, ListsButtonsFocusAndCancel) {
    CommandsWindow w;
    ASSERT_NE(w.commands, nullptr);
    // Selected before the dialog is built, which must take the selection over from the view: row 1
    // is then found selected in the list.
    w.view->Model().SelectTrace(1, true);
    CTraceSelectDlg dialog(w.commands);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trace Manipulation"));
    ASSERT_EQ(dialog.VisibleList()->count(), 3);
    EXPECT_EQ(dialog.RemovedList()->count(), 0);
    EXPECT_TRUE(dialog.VisibleList()->item(1)->isSelected());
    // Each row carries its trace's index as user data, counted from 0, so that a row can still be
    // traced back once other rows have left the list.
    EXPECT_EQ(dialog.VisibleList()->item(2)->data(Qt::UserRole).toInt(), 2);

    dialog.Button("moveAllLeft")->click();
    EXPECT_EQ(dialog.VisibleList()->count(), 0);
    EXPECT_EQ(dialog.RemovedList()->count(), 3);
    // The window follows at once, while the dialog is still open; that is why Cancel has something
    // to undo.
    EXPECT_EQ(w.States(), (std::vector<int>{0, 0, 0}));
    dialog.Button("moveAllRight")->click();
    EXPECT_EQ(dialog.VisibleList()->count(), 3);
    EXPECT_EQ(w.States(), (std::vector<int>{1, 1, 1}));

    // With "Removed Traces" focused the action buttons are off.
    Focus(dialog.RemovedList());
    for (QPushButton* b : dialog.ActionButtons())
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    Focus(dialog.VisibleList());
    EXPECT_TRUE(dialog.Button("average")->isEnabled());

    // Selecting in the list selects in the view; Set Baseline marks it.
    dialog.VisibleList()->item(0)->setSelected(true);
    // Exactly one: trace 1, selected when the dialog opened, no longer counts after the two moves.
    EXPECT_EQ(w.view->Model().SelectedCount(), 1);
    dialog.Button("setBaseline")->click();
    EXPECT_EQ(w.Set().GetBaselineIndex(), 0);
    EXPECT_TRUE(dialog.VisibleList()->item(0)->text().endsWith(QStringLiteral(" --------- Baseline")));
    // isHidden() and not isVisible(), since the dialog itself is not shown and isVisible() would
    // be false for every child.
    EXPECT_FALSE(dialog.Button("unsetBaseline")->isHidden());

    // Cancel gives the window back the data set of the opening.
    dialog.VisibleList()->item(2)->setSelected(true);
    dialog.Button("remove")->click();
    EXPECT_EQ(w.States()[2], 0);
    // Two changes are pending by now, the baseline on trace 0 and the removal of trace 2. Both
    // must go: all states return to 1, and the baseline index to -1, which stands for none.
    dialog.reject();
    EXPECT_EQ(w.States(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(w.Set().GetBaselineIndex(), -1);
}

TEST(TraceSelectRangeTest, DefaultsRefusalAndThinning) {
    CommandsWindow w;
    CTraceSelectRange dialog(w.view, w.Set());
    EXPECT_EQ(dialog.StartBox()->value(), 1);
    EXPECT_EQ(dialog.StepBox()->value(), 1);
    EXPECT_EQ(dialog.EndBox()->value(), 3);
    dialog.StartBox()->setValue(3); // not below the end: the old start comes back
    EXPECT_EQ(dialog.StartBox()->value(), 1);
    // The boxes count traces from 1. From 1 to 3 in steps of 2 keeps the traces 1 and 3 and
    // removes the second, hence the states 1, 0, 1.
    dialog.StepBox()->setValue(2);
    dialog.accept();
    EXPECT_EQ(w.States(), (std::vector<int>{1, 0, 1}));
    const HistoryList& history = w.Set().GetHistory();
    EXPECT_EQ(history[history.GetCount() - 1].GetAction(), "Trace Removed :");
}

TEST(ConvertDlgTest, TargetSwapsBoxesAndChecksKeepItOpen) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    CConvertDlg dialog;
    dialog.SetSourceUnit("mdeg");
    EXPECT_EQ(dialog.TargetList()->count(), 6);
    // Looked up by text, so the test does not depend on the order of the list. findText() gives -1
    // for a missing entry, which would leave the combo box without a choice and fail the key
    // check.
    const int me = dialog.TargetList()->findText(QStringLiteral("molar ellipticity"));
    const int mrme = dialog.TargetList()->findText(QStringLiteral("mean residue molar ellipticity"));
    dialog.TargetList()->setCurrentIndex(me);
    // The key joins the source unit and the short target name with a "2": "mdeg" and "me" give
    // "mdeg2me".
    EXPECT_EQ(dialog.GetConversionKey(), "mdeg2me");
    EXPECT_FALSE(dialog.MolarBox()->isHidden());
    EXPECT_TRUE(dialog.MassBox()->isHidden());
    dialog.MolarBox()->setText(QStringLiteral("2e-5"));
    dialog.TargetList()->setCurrentIndex(mrme);
    EXPECT_TRUE(dialog.MolarBox()->isHidden());
    EXPECT_FALSE(dialog.MassBox()->isHidden());
    EXPECT_EQ(dialog.ConcentrationLabel()->text(), QStringLiteral("Concentration (mg/ml)"));
    EXPECT_EQ(dialog.MolarBox()->text(), QStringLiteral("2e-5")); // kept apart
    // -1 is neither Accepted nor Rejected, so finding it unchanged after accept() proves that the
    // dialog was not closed.
    dialog.setResult(-1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), -1); // still open
    // Asserted before the first box is read. Two boxes from a single accept() mean that the checks
    // go on after the first failure; filling in both the concentration and the path lets the next
    // accept() through.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Sorry! The concentration should be at least 1e-9 mg/ml.\n");
    dialog.MassBox()->setText(QStringLiteral("0.5"));
    dialog.PathBox()->setText(QStringLiteral("0.1"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetTargetLabel(), "MRME");
}

TEST(DSViewCommandsQtTest, ConvertProposesTheLabelledName) {
    CommandsWindow w;
    w.view->Model().SelectTrace(0, true);
    w.view->Model().UpdateSelection(1);
    ASSERT_TRUE(w.commands->IsEnabled(QStringLiteral("convert")));
    // The runner stands in for the modal loop: it gets the dialog by reference, fills it in, and
    // its return value is what the command takes as the dialog's result. The cast to a reference
    // throws if another dialog comes, so the wrong one cannot be driven unnoticed.
    w.commands->SetDialogRunner([](QDialog& d) {
        auto& dialog = dynamic_cast<CConvertDlg&>(d);
        dialog.TargetList()->setCurrentIndex(
            dialog.TargetList()->findText(QStringLiteral("mean residue molar ellipticity")));
        dialog.MassBox()->setText(QStringLiteral("1"));
        dialog.PathBox()->setText(QStringLiteral("0.1"));
        dialog.accept();
        return dialog.result();
    });
    // Queued before the command, because the file dialog is asked for inside it. The request is
    // recorded even though it is cancelled.
    w.files.QueueCancel();
    w.commands->OnConvertCDUnits();
    EXPECT_EQ(w.boxes.Count(), 0u) << w.LastBox();
    ASSERT_EQ(w.files.Requests().size(), 1u);
    EXPECT_EQ(w.files.Requests()[0].fileName, QStringLiteral("melt_MRME.dsx"));
    EXPECT_EQ(w.Set().GetTraceCount(), 3); // the converted traces are not shown
    EXPECT_EQ(w.view->Model().SelectedCount(), 0);
}

// The converted data are saved as a file of their own: the save is told in
// that file's history, once, and the window that shows the unconverted data
// records nothing, so that its later exports and prints do not claim that
// its data went into the converted file.
TEST(DSViewCommandsQtTest, TheSaveOfConvertedDataIsRecordedInTheirFileOnly) {
    CommandsWindow w;
    w.view->Model().SelectTrace(0, true);
    w.view->Model().UpdateSelection(1);
    w.commands->SetDialogRunner([](QDialog& d) {
        auto& dialog = dynamic_cast<CConvertDlg&>(d);
        dialog.TargetList()->setCurrentIndex(dialog.TargetList()->findText(QStringLiteral("delta A")));
        // Accepted with no concentration or path entered: this target asks for neither, as the
        // empty list of boxes confirms.
        dialog.accept();
        return dialog.result();
    });
    // Both are taken before the command, to be compared after it: neither the number of entries
    // nor the modified mark may change.
    const int history = w.Set().GetHistory().GetCount();
    const bool modified = w.Set().IsModified();
    const QString target = w.dir.filePath("melt_DA.dsx");
    w.files.QueueAccept({target}, 0);
    w.commands->OnConvertCDUnits();
    EXPECT_EQ(w.boxes.Count(), 0u) << w.LastBox();
    EXPECT_EQ(w.Set().GetHistory().GetCount(), history);
    EXPECT_EQ(w.Set().IsModified(), modified);

    DataStore back;
    ASSERT_TRUE(back.Load(target.toStdString()));
    // The whole detail is compared, with the full path and the closing line break, so an entry
    // about another file would not be counted.
    const std::string told = "The data was saved to file : " + target.toStdString() + ".\r\n";
    int entries = 0;
    for (int i = 0; i < back.history.GetCount(); ++i)
        if (back.history[i].GetDetail() == told) {
            ++entries;
            EXPECT_EQ(back.history[i].GetAction(), "Saved data :");
        }
    EXPECT_EQ(entries, 1);
}

// An absorbance spectrum far from zero is smoothed with the residual put
// on the graph: the residual ("Smooth (r)", about zero) is drawn inside the
// plot, whose y range takes it in at its own values. The picture is kept
// for a look.
TEST(DSViewCommandsQtTest, TheSmoothingResidualIsDrawnInsideThePlot) {
    QTemporaryDir dir;
    DataStore store(true);
    store.AddProperty("Absorbance");
    const int points = 60;
    Dimension wavelength("Wavelength", points);
    for (int k = 0; k < points; ++k)
        wavelength[k] = static_cast<float>(300 - k);
    store.AddDimension(wavelength);
    // A level of 0.8 with a peak of 0.3 around k = 30 and a ripple of -0.01, 0, 0.01 in turn. At k
    // = 29 that is 0.8 + 0.296 + 0.01, about 1.106, the highest point and the reason for the limit
    // of 1.1 below. The ripple is what smoothing leaves over as the residual.
    for (int k = 0; k < points; ++k)
        store.values[k] = static_cast<float>(0.8 + 0.3 * std::exp(-std::pow((k - 30) / 9.0, 2)) +
                                             ((k % 3) - 1) * 0.01);
    store.selection.Reset(store);
    const QString path = dir.filePath("spectrum.dsx");
    ASSERT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(false, path));
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    view->resize(640, 420);
    view->Picture(); // drawn once, at the spectrum's own range
    // Zero, where the residual will lie, has to be outside the range beforehand, or the later
    // check of the range would pass without any widening.
    ASSERT_GT(view->Model().MainGraph().GetYRange().first, 0.5);
    view->Model().SelectTrace(0, true);
    view->Model().UpdateSelection(1);
    auto* commands = view->findChild<CDSViewCommands*>();
    ASSERT_NE(commands, nullptr);
    commands->SetDialogRunner([](QDialog& d) {
        auto& dialog = dynamic_cast<CSGSettingDlg&>(d);
        dialog.show();
        dialog.HalfWidthBox()->setText(QStringLiteral("4"));
        dialog.accept();
        return dialog.result();
    });
    commands->OnSmooth();
    // The streamed text is evaluated only when the expectation fails, and then there is at least
    // one box for back() to return.
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;
    const CDataSet& set = *view->GetDocument().GetDataSet();
    // The spectrum, its smoothed line and the residual. Asserted, since index 2 is read next.
    ASSERT_EQ(set.GetTraceCount(), 3);
    EXPECT_EQ(set.GetTraceKinds()[2], kKindSmoothResidual);
    const QImage picture = view->Picture();
    picture.save(QStringLiteral("dataset-window-smoothing-residual.png"));
    const auto [low, high] = std::minmax_element(set.GetValues()[2].begin(), set.GetValues()[2].end());
    const auto range = view->Model().MainGraph().GetYRange();
    EXPECT_LE(range.first, *low);
    EXPECT_GE(range.second, *high);
    EXPECT_GE(range.second, 1.1); // the spectrum stays in as well
    // The residual, the third trace, in the third trace colour (green).
    int green = 0;
    // Only pure green counts, so pixels blended at the edge of a line are left out. The limit of
    // 100 depends on the size given to the view above.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            green += picture.pixelColor(x, y) == QColor(0, 255, 0) ? 1 : 0;
    EXPECT_GT(green, 100);
}

TEST(DSViewCommandsQtTest, SimpleMathAndTheFitLock) {
    CommandsWindow w;
    w.view->Model().SelectTrace(2, true);
    w.view->Model().UpdateSelection(1);
    w.commands->SetDialogRunner([](QDialog& d) {
        auto& dialog = dynamic_cast<CSimpleMathDlg&>(d);
        // The button is fetched by its id in the group. Id 3 with the constant 0.5 must double a
        // value, as a division by 0.5 does, and the result is appended as a fourth trace.
        dialog.Operations()->button(3)->click();
        dialog.ConstantEdit()->setText(QStringLiteral("0.5"));
        dialog.accept();
        return dialog.result();
    });
    w.commands->OnSimpleMath();
    ASSERT_EQ(w.Set().GetTraceCount(), 4);
    EXPECT_DOUBLE_EQ(w.Set().GetValues()[3][0], 2 * w.Set().GetValues()[2][0]);

    dscmd::SetApplicationFitRunning(true);
    w.view->Model().SelectTrace(0, true);
    w.view->Model().UpdateSelection(1);
    // The runner for Simple Math is still installed and would throw on a fitting dialog, so the
    // command has to stop at its message. The flag holds for the whole application and is cleared
    // afterwards, or later fits would be refused too.
    w.commands->OnFitting();
    EXPECT_EQ(w.LastBox(), dscmd::kFitRunning);
    dscmd::SetApplicationFitRunning(false);
}

TEST(DSViewCommandsQtTest, RemarksHistoryAndInfo) {
    CommandsWindow w;
    w.Set().SetRemarks({"pH 7.4, 25 C,"});
    std::string shown;
    // One runner serves all three commands through the common base class. The text is read before
    // anything is appended, so shown holds what the dialog opened with. The casts to pointers give
    // null for the other dialogs instead of throwing.
    w.commands->SetDialogRunner([&](QDialog& d) {
        auto& dialog = dynamic_cast<CTextLinesDlg&>(d);
        shown = dialog.Edit()->toPlainText().toStdString();
        if (dynamic_cast<CRemarksDlg*>(&d) != nullptr) {
            dialog.Edit()->appendPlainText(QString(200, QLatin1Char('r')));
            dialog.accept();
        }
        if (dynamic_cast<CHistoryDlg*>(&d) != nullptr) {
            EXPECT_TRUE(dialog.Edit()->isReadOnly());
        }
        return dialog.result();
    });
    w.commands->OnRemarks();
    EXPECT_EQ(shown, "pH 7.4\n 25 C\n");
    // The stored remark was split at its commas, the blank before "25 C" kept. The empty line left
    // by the last comma does not come back as a remark, and the 200 characters stay one remark.
    EXPECT_EQ(w.Set().GetRemarks(), (std::vector<std::string>{"pH 7.4", " 25 C", std::string(200, 'r')}));

    w.view->Model().SelectTrace(0, true);
    w.view->Model().UpdateSelection(1);
    w.commands->OnRemoveSelected();
    w.commands->OnHistory();
    EXPECT_NE(shown.find("Traces Removed :"), std::string::npos);
    EXPECT_EQ(shown.find("\\.."), std::string::npos);

    w.commands->OnDataStoreInfo();
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(w.boxes.Count(), 0u) << w.LastBox();
}

// The fitting dialog names the data by its file as the file system spells
// it, with the trace's label after it.
TEST(DSViewCommandsQtTest, TheFitNamesTheFileAsItIsSpelt) {
    QTemporaryDir dir;
    // Letters outside ASCII, written as escapes so that the source file's encoding plays no part.
    // The name must come through loading and display unchanged.
    const QString name = QStringLiteral("Kinetik \u00DCberlauf \u2013 \u6E2C\u5B9A.dsx");
    const QString path = dir.filePath(name);
    ASSERT_TRUE(QFile::rename(WriteCommandsStoreFile(dir), path));
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    CDSFrame frame;
    ASSERT_TRUE(frame.Create(false, path));
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    auto* commands = view->findChild<CDSViewCommands*>();
    ASSERT_NE(commands, nullptr);
    view->Model().SelectTrace(0, true);
    view->Model().UpdateSelection(1);
    std::string shown;
    commands->SetDialogRunner([&](QDialog& d) {
        shown = dynamic_cast<CMultiFitDlg&>(d).Model().FileName();
        // Rejected, so that no fit is run. The name was copied out first, while the dialog still
        // existed.
        return int(QDialog::Rejected);
    });
    commands->OnFitting();
    const std::string expected = name.toStdString() + " (";
    // rfind() from position 0 finds the text only at the very start, so this tests a prefix; the
    // label after the bracket is left open.
    EXPECT_EQ(shown.rfind(expected, 0), 0u) << shown;
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes()[0].text;
}
