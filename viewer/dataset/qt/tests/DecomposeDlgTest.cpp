// The decomposition and temperature-ramp dialogs over a scripted file dialog
// and recorded message boxes.

#include "viewer/dataset/qt/DecomposeDlg.h"
#include "viewer/dataset/qt/TempRampDlg.h"

#include "datamodel/DataStore.h"
#include "datamodel/Ranges.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "viewer/dataset/qt/DSDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The dimension is sized from the list first and then filled by index, so its points keep the
// list's order.
Dimension MakeDimension(const std::string& name, const std::vector<float>& values) {
    Dimension d(name, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        d[static_cast<int>(i)] = values[i];
    return d;
}

// Properties go in before dimensions, and only then are the values filled, because the loop runs
// to the count the finished store reports. Each value equals its own flat index (0, 1, 2, ...), so
// no two positions start out alike.
DataStore MakeStore(const std::vector<Dimension>& dims, const std::vector<std::string>& properties) {
    DataStore store(true);
    store.title = "Run";
    for (const auto& p : properties)
        store.AddProperty(p);
    for (const auto& d : dims)
        store.AddDimension(d);
    for (int64_t i = 0; i < static_cast<int64_t>(store.values.GetCount()); ++i)
        store.values[i] = static_cast<float>(i);
    // The selection is reset last, against a store that already has its properties and dimensions.
    store.selection.Reset(store);
    return store;
}

// Presses "Save As..." of the next modal dialog once it runs.
void PressSaveAsWhenShown() {
    // The zero timer fires only once an event loop runs, which here is the modal dialog's own. It
    // must therefore be armed before the call that blocks in that dialog. If another widget or
    // none is active, the cast gives null and nothing is pressed.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<CSaveRangeDlg*>(QApplication::activeModalWidget()))
            dialog->OnSaveAs();
    });
}

// Folders are listed as well as files, sorted by name, so comparing with an exact list also
// catches stray entries.
QStringList EntryNames(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(CSaveRangeDlg, RowsPrimaryBoxesAndSwappedRanges) {
    CSaveRangeDlg none(QStringLiteral("/tmp"));
    try {
        // A null range must throw; if the call returns normally, FAIL() ends the test here.
        none.SetRanges(nullptr);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Data store not valid");
    }

    DataStore single = MakeStore({MakeDimension("Wavelength -nm", {200, 250})}, {"CircularDichroism"});
    CDSRangeDim r1(&single);
    CSaveRangeDlg one(QStringLiteral("/tmp"));
    one.SetRanges(&r1);
    EXPECT_EQ(one.MinEdit(0)->text(), QStringLiteral("200.000000"));
    EXPECT_EQ(one.MaxEdit(0)->text(), QStringLiteral("250.000000"));
    // With a single dimension, a click must not leave the dialog without a primary one.
    one.PrimaryBox(0)->click();
    EXPECT_TRUE(one.PrimaryBox(0)->isChecked());

    DataStore cube = MakeStore({MakeDimension("Wavelength", {200, 210, 220}), MakeDimension("Temperature", {20, 30}),
                                MakeDimension("Repeat", {1, 2})},
                               {"CircularDichroism"});
    CDSRangeDim ranges(&cube);
    CSaveRangeDlg dialog(QStringLiteral("/tmp"));
    dialog.SetRanges(&ranges);
    dialog.PrimaryBox(1)->click();
    dialog.PrimaryBox(2)->click();
    dialog.PrimaryBox(0)->click(); // the last checked box stays checked
    EXPECT_TRUE(dialog.PrimaryBox(0)->isChecked());
    EXPECT_FALSE(dialog.PrimaryBox(1)->isChecked());
    EXPECT_FALSE(dialog.PrimaryBox(2)->isChecked());
    // The unchecked boxes 1 and 2 are the secondary dimensions, and the caller's range object
    // shows this before OnSaveAs is called.
    EXPECT_EQ(ranges.GetSecondaryDimensions(), (std::vector<int>{1, 2}));

    // A minimum above the maximum is accepted and kept in the order typed: 215 stays first and 205
    // second.
    dialog.MinEdit(0)->setText(QStringLiteral("215"));
    dialog.MaxEdit(0)->setText(QStringLiteral("205"));
    dialog.OnSaveAs();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(ranges.GetRange(0).first, 215.0f);
    EXPECT_FLOAT_EQ(ranges.GetRange(0).second, 205.0f);
}

TEST(CSaveRangeDlg, CommandWritesTheTreeIntoTheChosenFolder) {
    QTemporaryDir dir;
    support::RecordingPresenter boxes;
    // Declared after the recorder, so the scope is destroyed first and the recorder outlives its
    // use.
    support::ScopedMessagePresenter scope(&boxes);
    support::qt::ScriptedFileDialogs files;
    DataStore store = MakeStore({MakeDimension("Wavelength", {200, 210}), MakeDimension("Temperature", {20, 30})},
                                {"CircularDichroism"});
    // Cancel in the dialog: nothing.
    QTimer::singleShot(0, [] {
        // Closing a QDialog rejects it, which stands for the user's cancel.
        if (auto* dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    EXPECT_TRUE(RunDecomposeCommand(nullptr, store, dir.path(), QStringLiteral("Run")).isEmpty());
    EXPECT_TRUE(files.Requests().empty());

    PressSaveAsWhenShown();
    files.QueueAccept({dir.filePath(QStringLiteral("Out"))});
    const QString top = RunDecomposeCommand(nullptr, store, dir.path(), QStringLiteral("Run"));
    EXPECT_EQ(top, dir.filePath(QStringLiteral("Out")));
    ASSERT_EQ(files.Requests().size(), 1u);
    EXPECT_EQ(files.Requests()[0].fileName, QStringLiteral("Run"));
    EXPECT_EQ(files.Requests()[0].initialFolder, dir.path());
    // The file takes its name from the chosen folder, Out, and not from the proposed name, Run.
    EXPECT_EQ(EntryNames(top), QStringList{QStringLiteral("Out.dsx")});
    // Checked with ASSERT because back() on an empty list is undefined.
    ASSERT_GT(boxes.Count(), 0u);
    EXPECT_EQ(boxes.Boxes().back().text, "Datastore Successfully decomposed and saved.");

    // A second run beside the first.
    PressSaveAsWhenShown();
    // The extension is dropped from the chosen name, giving Out; that folder exists from the first
    // run, so the result goes to Out_1.
    files.QueueAccept({dir.filePath(QStringLiteral("Out.dsx"))});
    EXPECT_EQ(RunDecomposeCommand(nullptr, store, dir.path(), QStringLiteral("Run")),
              dir.filePath(QStringLiteral("Out_1")));
}

TEST(CTempDataOptionsDlg, SavesBothSeriesAndAsksBeforeReplacing) {
    QTemporaryDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    support::qt::ScriptedFileDialogs files;
    // The fractional 25.5 shows that file names keep a decimal part, while 20 is written without
    // one.
    DataStore store = MakeStore({MakeDimension("Wavelength", {200, 210}), MakeDimension("Temperature", {20, 25.5f})},
                                {"CircularDichroism", "Temperature"});
    CTempDataOptionsDlg dialog(&store);
    dialog.SetFolder(dir.path());
    dialog.SetBaseName(QStringLiteral("Run"));
    EXPECT_EQ(dialog.OutputFormat(), 0);
    // The name is base, suffix and the extension of the current format: Run, " 20C" and .csv for
    // format 0.
    EXPECT_EQ(dialog.MakeFileName(QStringLiteral(" 20C")), QStringLiteral("Run 20C.csv"));

    // Cancelling the file dialog leaves the result at 0 and shows no message.
    files.QueueCancel();
    dialog.OnSaveAs();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(boxes.Count(), 0u);

    dialog.SetOutputFormat(1);
    files.QueueAccept({dir.filePath(QStringLiteral("Ramp.dsx"))});
    dialog.OnSaveAs();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QString folder = dir.filePath(QStringLiteral("Ramp"));
    // Two temperatures and two wavelengths give four files, prefixed with the chosen name instead
    // of Run. Sorting compares characters, so 200nm comes before 20C because '0' sorts before 'C'.
    EXPECT_EQ(EntryNames(folder), (QStringList{QStringLiteral("Ramp 200nm.dsa"), QStringLiteral("Ramp 20C.dsa"),
                                               QStringLiteral("Ramp 210nm.dsa"), QStringLiteral("Ramp 25.5C.dsa")}));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Temperature ramp data successfully decomposed.");

    // Again: each existing file is asked about; No keeps it, Cancel ends its series.
    boxes.Clear();
    boxes.QueueAnswer(IDNO);     // Ramp 20C
    boxes.QueueAnswer(IDCANCEL); // Ramp 25.5C
    boxes.QueueAnswer(IDYES);    // Ramp 200nm
    boxes.QueueAnswer(IDCANCEL); // Ramp 210nm
    // The same folder is used again here, without a numbered sibling, which is why the existing
    // files raise questions.
    files.QueueAccept({dir.filePath(QStringLiteral("Ramp.dsx"))});
    dialog.OnSaveAs();
    const auto shown = boxes.Boxes();
    // Four questions and the closing message make five boxes; Cancel at Ramp 25.5C ends the
    // temperature series, yet the wavelength series still runs.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, "Error converting Ramp to Ramp 20C.dsa.\n\nA file called Ramp 20C.dsa already exists in "
                             "the target directory.\n\nOverwrite?");
    // The mask keeps only the button set, so icon or default-button flags cannot affect the
    // comparison.
    EXPECT_EQ(shown[0].style & MB_TYPEMASK, static_cast<unsigned>(MB_YESNOCANCEL));
    EXPECT_EQ(shown[4].text, "Temperature ramp data successfully decomposed.");

    // A folder that cannot be made: the message, and the dialog stays.
    boxes.Clear();
    CTempDataOptionsDlg blocked(&store);
    // Ramp 20C.dsa is a regular file left by the earlier save, so no folder can be created beneath
    // it.
    files.QueueAccept({dir.filePath(QStringLiteral("Ramp/Ramp 20C.dsa/x.dsx"))});
    blocked.OnSaveAs();
    ASSERT_EQ(boxes.Count(), 1u);
    // rfind with position 0 can match only at the start, making this a prefix test; the path that
    // follows changes with the temporary folder.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("Failed to create directory '", 0), 0u);
    EXPECT_EQ(blocked.result(), 0);
}

} // namespace
