// A data-set window's saves and exports through a scripted file dialog, and
// Copy to Clipboard.

#include "viewer/dataset/qt/DSViewSave.h"

#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Help.h"
#include "support/qt/PrintTarget.h"
#include "support/qt/Settings.h"
#include "viewer/dataset/qt/DSPrint.h"
#include "viewer/dataset/qt/DecomposeDlg.h"
#include "viewer/dataset/qt/TempRampDlg.h"
#include "viewer/launchpad/ExportFormats.h"
#include "support/AuditTrail.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewCommands.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "../../../../support/tests/ReadOnlyFolder.h"

#include <cctype>
#include <iostream>

namespace {

// Wavelength 200 .. 209 nm, three temperatures, as melt.dsx in folder.
QString WriteSaveStoreFile(const QString& folder) {
    // Ten wavelengths by three temperatures, 30 values from 0 to 29. The point counts expected
    // further down rest on these sizes: 30 for everything, 10 for one trace, 9 for three
    // wavelengths at all temperatures.
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension wavelength("Wavelength", 10);
    for (int k = 0; k < 10; ++k)
        wavelength[k] = static_cast<float>(200 + k);
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", 3);
    for (int t = 0; t < 3; ++t)
        temperature[t] = static_cast<float>(20 + 10 * t);
    store.AddDimension(temperature);
    for (int64_t i = 0; i < 30; ++i)
        store.values[i] = static_cast<float>(i);
    store.selection.Reset(store);
    const QString path = QDir(folder).filePath("melt.dsx");
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}
QString WriteSaveStoreFile(const QTemporaryDir& dir) { return WriteSaveStoreFile(dir.path()); }

// Opened without text mode, so the bytes come back as stored and two reads can be compared for
// equality. A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The members are destroyed in reverse order: the scope before the boxes it points to, and the
// frame before the folder with its file. The scripted dialogs answer from a queue, so an answer is
// queued before the command that will ask for it.
struct SaveWindow {
    QTemporaryDir dir;
    CDSFrame frame;
    CDSView* view = nullptr;
    CDSViewSaveCommands* commands = nullptr;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    support::qt::ScriptedFileDialogs dialogs;

    SaveWindow() {
        // A failed creation does not end the constructor; it leaves commands null, so tests assert
        // on it or on view before going on.
        EXPECT_TRUE(frame.Create(false, WriteSaveStoreFile(dir)));
        frame.resize(700, 500);
        view = frame.GetActiveView();
        commands = view ? view->findChild<CDSViewSaveCommands*>() : nullptr;
    }
    std::string LastBox() const { return boxes.Count() ? boxes.Boxes().back().text : std::string(); }
    // This refers to the history of the shown data set, which grows as commands run. A test that
    // compares counts has to store the number beforehand.
    const HistoryList& History() { return view->GetDocument().GetDataSet()->GetHistory(); }
};

TEST(DSViewSave, SaveAllKeepsTheExtensionRuleAndWritesItsHistory) {
    SaveWindow w;
    ASSERT_NE(w.commands, nullptr);
    // Cancelled: nothing.
    w.dialogs.QueueCancel();
    // The request is recorded although it is cancelled, so the proposal can be examined without
    // writing a file.
    w.commands->OnSaveAll();
    EXPECT_EQ(w.boxes.Count(), 0u);
    ASSERT_EQ(w.dialogs.Requests().size(), 1u);
    const auto& request = w.dialogs.Requests()[0];
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("dsx"));
    EXPECT_EQ(request.fileName, QStringLiteral("Copy of melt.dsx"));
    ASSERT_EQ(request.nameFilters.size(), 1);
    EXPECT_TRUE(request.nameFilters[0].startsWith(QStringLiteral("QelBinaryX")));
    EXPECT_TRUE(request.nameFilters[0].contains(QStringLiteral("*.dsx")));

    // A name with another extension is never written as it stands: it gets
    // ".dsx", and the user is told.
    const QString wrong = w.dir.filePath("copy.txt");
    w.dialogs.QueueAccept({wrong});
    w.commands->OnSaveAll();
    EXPECT_EQ(w.LastBox(), "The name \"copy.txt\" does not end in the extension of the type chosen, "
                           "QelBinaryX (*.dsx).\n\nThe file is saved as \"copy.txt.dsx\".");
    EXPECT_FALSE(QFile::exists(wrong));
    DataStore saved;
    // The suffix is added to the whole name and does not replace the old one: "copy.txt" becomes
    // "copy.txt.dsx". Loading it shows that the content is a complete store.
    ASSERT_TRUE(saved.Load((wrong + QStringLiteral(".dsx")).toStdString()));

    // The extension is compared without regard to case: the name is taken as typed, with no second
    // suffix and no box about it.
    const QString target = w.dir.filePath("copy.DSX");
    w.dialogs.QueueAccept({target});
    w.commands->OnSaveAll();
    DataStore back;
    ASSERT_TRUE(back.Load(target.toStdString()));
    ASSERT_GT(back.history.GetCount(), 0);
    // Read from the saved file, so the entry was made before the data were written out and not
    // merely added to the window afterwards.
    EXPECT_EQ(back.history[back.history.GetCount() - 1].GetAction(), "Saved data :");
    EXPECT_EQ(back.GetPointCount(), 30);
}

// Values smoothed in place and saved with Save All: the file says it is a
// changed copy of the run (modified, its own file ID, the run as its parent,
// the smoothing in its history), in and out of the regulated mode; it is
// compliant when made in the regulated mode. Saved
// over the run it came from, it replaces the run only once the user, told
// so, says Yes.
TEST(DSViewSave, ValuesSmoothedInPlaceAreSavedAsAChangedCopyOfTheRun) {
    // An answer of 0 stands for no question at all, which goes with a target other than the run.
    // Over the run, Yes and No are tried both in and out of the regulated mode.
    const struct {
        bool regulated;
        bool overTheRun;
        int answer; // to the question before the run is replaced
    } cases[] = {
        {false, false, 0}, {true, false, 0}, {false, true, IDYES}, {true, true, IDYES}, {false, true, IDNO},
        {true, true, IDNO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "regulated " << c.regulated << ", over the run " << c.overTheRun
                                        << ", answer " << c.answer);
        // A compliant run, as a regulated acquisition stores it.
        QTemporaryDir dir;
        const QString runPath = WriteSaveStoreFile(dir);
        DataStore run;
        // The run is loaded, marked and written back under its own name. The object stays alive so
        // that its file ID can be compared with that of the saved copy.
        ASSERT_TRUE(run.Load(runPath.toStdString()));
        run.attributes.SetCFRCompliant(true);
        ASSERT_TRUE(run.WriteQelBinaryXFile(runPath.toStdString()));
        // Taken after the last preparation of the file and before the window opens it, so any
        // later difference comes from the save.
        const QByteArray runBytes = Read(runPath);
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope{&boxes};
        support::qt::ScriptedFileDialogs dialogs;
        CDSFrame frame;
        ASSERT_TRUE(frame.Create(false, runPath));
        CDSView* view = frame.GetActiveView();
        ASSERT_NE(view, nullptr);
        auto* commands = view->findChild<CDSViewSaveCommands*>();
        ASSERT_NE(commands, nullptr);
        // Set only once the run is made and the window open, so that it bears on the save. The
        // flags belong to the whole process and are reset at the end of each round.
        if (c.regulated)
            GetComplianceFlags()->cfrCompliant = 1;

        CDataSet* set = view->GetDocument().GetDataSet();
        // A mask with one number per trace; only the first is 1, so the subset holds trace 0
        // alone. The same index is handed to ReplaceSmoothed() below and must match the mask.
        std::vector<int> first(static_cast<std::size_t>(set->GetTraceCount()), 0);
        first[0] = 1;
        CDataSet smoothed = set->Subset(first);
        HistoryEntry entry;
        entry.SetAction("Smooth");
        entry.SetDetail("Replaced with smoothed line\r\n");
        smoothed.AddHistoryEntry(entry);
        DSViewCommands cmds(view->GetDocument(), view->Model());
        // The smoothed values go into the frame's working store, the one Save All writes, and the
        // history entry put on the subset beforehand goes with them. Nothing touches the file on
        // disk yet.
        cmds.ReplaceSmoothed(*frame.WorkingStore(), smoothed, {0});
        // Boxes from the preparation are dropped, so that the counts below concern the save alone.
        boxes.Clear();

        const QString target = c.overTheRun ? runPath : dir.filePath("smoothed.dsx");
        dialogs.QueueAccept({target});
        if (c.answer != 0)
            boxes.QueueAnswer(c.answer);
        commands->OnSaveAll();
        if (c.overTheRun) {
            ASSERT_EQ(boxes.Count(), 1u);
            const auto box = boxes.Boxes()[0];
            // Two properties in one comparison: a Yes/No question, with the second button, No, as
            // the default. Other style bits, such as an icon, are masked out and may vary.
            EXPECT_EQ(box.style & (MB_YESNO | MB_DEFBUTTON2), unsigned(MB_YESNO | MB_DEFBUTTON2));
            EXPECT_NE(box.text.find("changed copy"), std::string::npos) << box.text;
            EXPECT_NE(box.text.find("melt.dsx"), std::string::npos) << box.text;
        } else {
            EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;
        }
        if (c.answer == IDNO) {
            EXPECT_EQ(Read(runPath), runBytes); // nothing written
        } else {
            DataStore back;
            ASSERT_TRUE(back.Load(target.toStdString()));
            EXPECT_FALSE(back.attributes.IsNotModified());
            // Compliant by the one rule: made under the regulated mode's
            // controls; "modified" and the parent tell the change.
            EXPECT_EQ(back.attributes.IsCFRCompliant(), c.regulated);
            // The change shows in the identity of the file: a new ID, with the run's ID kept as
            // the parent's. Without the new one, two files with different values would pass for
            // the same.
            EXPECT_NE(back.attributes.GetFileID(), run.attributes.GetFileID());
            EXPECT_EQ(back.parentAttributes.GetFileID(), run.attributes.GetFileID());
            EXPECT_EQ(back.parentAttributes.GetParentFileName(), "melt.dsx");
            bool smoothing = false;
            for (int i = 0; i < back.history.GetCount(); ++i)
                smoothing = smoothing || back.history[i].GetAction() == "Smooth";
            EXPECT_TRUE(smoothing);
            // What the launch pad says of the file.
            const std::string info = InfoPaneFileText(target.toStdString(), false).value_or("");
            EXPECT_NE(info.find("Data has been modified:"), std::string::npos) << info;
            EXPECT_NE(info.find("Parent File Name : melt.dsx"), std::string::npos) << info;
        }
        // Reset in every round, or the next one, meant to be outside the regulated mode, would
        // still be in it.
        ResetComplianceFlags();
    }
}

// One rule for the compliance mark of every store a window writes, whatever
// the path: compliant when made in the regulated mode from compliant data,
// changed or not (a change is told by "modified" and the parent).
TEST(DSViewSave, TheComplianceMarkFollowsOneRuleOnEveryPath) {
    // The values index pathNames, so the two must keep the same order. Five paths, with and
    // without the regulated mode and from compliant and other data, make 20 rounds.
    enum Path { Plot, ChangedPlot, SmoothedInPlace, Decomposed, RampSeries };
    const char* const pathNames[] = {"plot", "changed plot", "smoothed in place", "decomposed", "ramp series"};
    for (Path path : {Plot, ChangedPlot, SmoothedInPlace, Decomposed, RampSeries}) {
        for (bool regulated : {false, true}) {
            for (bool sourceCompliant : {false, true}) {
                SCOPED_TRACE(testing::Message() << pathNames[path] << ", regulated " << regulated
                                                << ", source compliant " << sourceCompliant);
                QTemporaryDir dir;
                const QString runPath = WriteSaveStoreFile(dir);
                {
                    DataStore run;
                    ASSERT_TRUE(run.Load(runPath.toStdString()));
                    // The source's mark is set in the file before the window opens it, since the
                    // window takes it over from there. The block ends the life of the store before
                    // that.
                    run.attributes.SetCFRCompliant(sourceCompliant);
                    ASSERT_TRUE(run.WriteQelBinaryXFile(runPath.toStdString()));
                }
                support::RecordingPresenter boxes;
                support::ScopedMessagePresenter scope{&boxes};
                support::qt::ScriptedFileDialogs dialogs;
                // Exports in the regulated mode write audit records; the capture holds them within
                // the test.
                support::ScopedAuditCapture audit;
                CDSFrame frame;
                ASSERT_TRUE(frame.Create(false, runPath));
                CDSView* view = frame.GetActiveView();
                ASSERT_NE(view, nullptr);
                auto* commands = view->findChild<CDSViewSaveCommands*>();
                ASSERT_NE(commands, nullptr);
                if (regulated)
                    GetComplianceFlags()->cfrCompliant = 1;
                boxes.QueueAnswer(IDOK); // the export warning, where one comes
                CDataSet* set = view->GetDocument().GetDataSet();
                HistoryEntry entry;
                entry.SetAction("Smooth");
                entry.SetDetail("Replaced with smoothed line\r\n");
                QString written;
                // Each branch carries out one path and leaves in written the file it produced, so
                // that one set of checks after the switch serves all five.
                switch (path) {
                case Plot:
                case ChangedPlot:
                    // An entry added to the shown data set is enough to make the plot count as
                    // changed: the file saved from it must no longer say that it is unmodified.
                    if (path == ChangedPlot)
                        set->AddHistoryEntry(entry);
                    written = dir.filePath("plot.dsx");
                    dialogs.QueueAccept({written}, 0);
                    commands->OnSaveCurrentPlot();
                    break;
                case SmoothedInPlace: {
                    std::vector<int> first(static_cast<std::size_t>(set->GetTraceCount()), 0);
                    first[0] = 1;
                    CDataSet smoothed = set->Subset(first);
                    smoothed.AddHistoryEntry(entry);
                    DSViewCommands cmds(view->GetDocument(), view->Model());
                    cmds.ReplaceSmoothed(*frame.WorkingStore(), smoothed, {0});
                    written = dir.filePath("smoothed.dsx");
                    dialogs.QueueAccept({written});
                    commands->OnSaveAll();
                    break;
                }
                case Decomposed:
                    // The command below opens a modal dialog and does not return until that
                    // closes, so the action is queued beforehand. The timer fires inside the
                    // dialog's own event loop, when it is the active modal widget. The cast gives
                    // null for any other widget, and then nothing is done.
                    QTimer::singleShot(0, [] {
                        if (auto* dialog = qobject_cast<CSaveRangeDlg*>(QApplication::activeModalWidget()))
                            dialog->OnSaveAs();
                    });
                    dialogs.QueueAccept({dir.filePath("tree")});
                    frame.SaveSeparateGraphsCommand();
                    // The name chosen becomes a folder, and the store inside it takes the same
                    // name: "tree" gives tree/tree.dsx.
                    written = dir.filePath("tree/tree.dsx");
                    break;
                case RampSeries: {
                    // This dialog is driven directly, without the frame. It is given a pointer to
                    // the store, which is therefore declared first and destroyed after it.
                    DataStore store;
                    ASSERT_TRUE(store.Load(runPath.toStdString()));
                    CTempDataOptionsDlg dialog(&store);
                    dialog.SetSourcePath(runPath);
                    dialog.SetFolder(dir.path());
                    dialog.SetBaseName(QStringLiteral("melt"));
                    // With this format the series is written as .dsx files, which can be loaded
                    // back and asked for their mark.
                    dialog.SetOutputFormat(2);
                    dialogs.QueueAccept({dir.filePath("ramp")});
                    dialog.OnSaveAs();
                    // The file names are made by the dialog, so they are listed instead of
                    // assumed. The list is asserted not to be empty before its first entry is
                    // taken.
                    const QStringList files = QDir(dir.filePath("ramp")).entryList({QStringLiteral("*.dsx")});
                    ASSERT_FALSE(files.isEmpty());
                    written = QDir(dir.filePath("ramp")).filePath(files[0]);
                    break;
                }
                }
                ResetComplianceFlags();
                DataStore back;
                ASSERT_TRUE(back.Load(written.toStdString())) << written.toStdString();
                // Both conditions are needed. A compliant source saved outside the regulated mode
                // loses the mark, and the regulated mode does not give it to data that lacked it.
                EXPECT_EQ(back.attributes.IsCFRCompliant(), regulated && sourceCompliant);
                // The decomposed store is judged by its compliance mark alone; neither this check
                // nor the next looks at its modified mark.
                if (path == ChangedPlot || path == SmoothedInPlace) {
                    EXPECT_FALSE(back.attributes.IsNotModified());
                }
                if (path == Plot || path == RampSeries) {
                    EXPECT_TRUE(back.attributes.IsNotModified());
                }
            }
        }
    }
}

// Every save of a data-set window over the measured run it shows - Save
// All, Save Current Plot, Save Selected Traces and the window's own save -
// with the values unchanged, smoothed in place, and smoothed in place and
// saved elsewhere first: whatever would take the run's place but the run
// itself asks first (No by default) and No leaves the run whole. A file
// that does take its place is a new file (its own ID) whose parent is the
// run, with one acquisition entry in its history.
TEST(DSViewSave, NoSaveReplacesTheMeasuredRunWithAnythingElseUnasked) {
    // Both enumerations serve as indexes into the name arrays below and must keep their order.
    enum class Command { SaveAll, CurrentPlot, SelectedTraces, WindowSave };
    enum class State { Unchanged, ChangedInPlace, SavedElsewhereFirst };
    const char* commandNames[] = {"Save All", "Save Current Plot", "Save Selected Traces", "window save"};
    const char* stateNames[] = {"unchanged", "changed in place", "changed and saved elsewhere first"};
    // Written into the run's file before the window opens it, so that each file read back can be
    // told to be the run itself or a new one.
    const std::string runId = "{0D5E1A6C-RUN0-4000-8000-000000000001}";
    for (Command command : {Command::SaveAll, Command::CurrentPlot, Command::SelectedTraces, Command::WindowSave}) {
        for (State state : {State::Unchanged, State::ChangedInPlace, State::SavedElsewhereFirst}) {
            // Only an unchanged run saved whole, by Save All or the window's own save, is the run
            // itself and needs no question. A plot or selected traces are something else even when
            // unchanged. That leaves 2 of the 12 combinations without a question, and with both
            // answers for the other 10 it makes 22 rounds.
            const bool asks = state != State::Unchanged ||
                              (command == Command::CurrentPlot || command == Command::SelectedTraces);
            for (int answer : {IDNO, IDYES}) {
                if (!asks && answer == IDNO)
                    continue;
                SCOPED_TRACE(testing::Message() << commandNames[static_cast<int>(command)] << ", "
                                                << stateNames[static_cast<int>(state)] << ", answer "
                                                << (answer == IDYES ? "Yes" : "No"));
                QTemporaryDir dir;
                const QString runPath = WriteSaveStoreFile(dir);
                {
                    DataStore run;
                    ASSERT_TRUE(run.Load(runPath.toStdString()));
                    run.attributes.SetFileID(runId);
                    ASSERT_TRUE(run.WriteQelBinaryXFile(runPath.toStdString()));
                }
                // Read after the ID was written, as the state that the answer No must leave byte
                // for byte.
                const QByteArray runBytes = Read(runPath);
                support::RecordingPresenter boxes;
                support::ScopedMessagePresenter scope{&boxes};
                support::qt::ScriptedFileDialogs dialogs;
                CDSFrame frame;
                ASSERT_TRUE(frame.Create(false, runPath));
                CDSView* view = frame.GetActiveView();
                ASSERT_NE(view, nullptr);
                auto* commands = view->findChild<CDSViewSaveCommands*>();
                ASSERT_NE(commands, nullptr);
                if (state != State::Unchanged) {
                    CDataSet* set = view->GetDocument().GetDataSet();
                    std::vector<int> first(static_cast<std::size_t>(set->GetTraceCount()), 0);
                    first[0] = 1;
                    CDataSet smoothed = set->Subset(first);
                    HistoryEntry entry;
                    entry.SetAction("Smooth");
                    entry.SetDetail("Replaced with smoothed line\r\n");
                    smoothed.AddHistoryEntry(entry);
                    DSViewCommands cmds(view->GetDocument(), view->Model());
                    // This changes the working store behind the window while the run's file stays
                    // as it is, the situation in which a save could put other values in its place.
                    cmds.ReplaceSmoothed(*frame.WorkingStore(), smoothed, {0});
                }
                std::string copyId;
                if (state == State::SavedElsewhereFirst) {
                    dialogs.QueueAccept({dir.filePath("Copy of melt.dsx")});
                    commands->OnSaveAll();
                    // The first save goes to a name of its own, so it asks nothing. What matters
                    // is afterwards: having been saved once must not make the changed data pass
                    // for the run.
                    ASSERT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;
                    DataStore copy;
                    ASSERT_TRUE(copy.Load(dir.filePath("Copy of melt.dsx").toStdString()));
                    EXPECT_NE(copy.attributes.GetFileID(), runId);
                    EXPECT_EQ(copy.parentAttributes.GetFileID(), runId);
                    copyId = copy.attributes.GetFileID();
                }
                // The view is told of the new data set after the direct change above, and the
                // trace is selected after that. Save Selected Traces needs a selection, or it
                // would stop at its message without asking for a name.
                view->OnUpdate(CDSDoc::kHintNewDataSet);
                view->Model().SelectTrace(1, true);
                boxes.Clear();
                dialogs.QueueAccept({runPath}, 0);
                // An answer is queued only where a question is expected; elsewhere the absence of
                // boxes is checked.
                if (asks)
                    boxes.QueueAnswer(answer);
                switch (command) {
                case Command::SaveAll: commands->OnSaveAll(); break;
                case Command::CurrentPlot: commands->OnSaveCurrentPlot(); break;
                case Command::SelectedTraces: commands->OnSaveSelectedTraces(); break;
                case Command::WindowSave: frame.SaveCommand(); break;
                }
                if (asks) {
                    // At least one and not exactly one: further boxes may follow the question. It
                    // must be the first, though, so that it comes before anything is written.
                    ASSERT_GE(boxes.Count(), 1u);
                    const auto box = boxes.Boxes()[0];
                    EXPECT_EQ(box.style & (MB_YESNO | MB_DEFBUTTON2), unsigned(MB_YESNO | MB_DEFBUTTON2));
                    EXPECT_NE(box.text.find("melt.dsx"), std::string::npos) << box.text;
                    EXPECT_NE(box.text.find("measured run"), std::string::npos) << box.text;
                } else {
                    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;
                }
                if (answer == IDNO) {
                    EXPECT_EQ(Read(runPath), runBytes);
                    continue;
                }
                DataStore back;
                ASSERT_TRUE(back.Load(runPath.toStdString()));
                // Exactly one entry about the acquisition: saving over the run must neither lose
                // it nor add it a second time.
                int acquisitions = 0;
                for (const HistoryEntry& entry : back.history)
                    acquisitions += entry.GetDetail().find("for data acquisition") != std::string::npos ? 1 : 0;
                EXPECT_EQ(acquisitions, 1);
                if (!asks) {
                    EXPECT_EQ(back.attributes.GetFileID(), runId); // the run itself
                    EXPECT_TRUE(back.attributes.IsNotModified());
                    continue;
                }
                // A plot of unchanged data gets a new ID as well. Its modified mark is not
                // examined; that check is made for the smoothed states only.
                EXPECT_NE(back.attributes.GetFileID(), runId);
                EXPECT_EQ(back.parentAttributes.GetFileID(), runId);
                // Each file keeps an ID of its own: the copy saved first and
                // the file now over the run are two files.
                if (!copyId.empty()) {
                    // The earlier copy is loaded again to see that the second save did not alter
                    // its ID. copyId stays empty in the states that make no copy.
                    EXPECT_NE(back.attributes.GetFileID(), copyId);
                    DataStore copy;
                    ASSERT_TRUE(copy.Load(dir.filePath("Copy of melt.dsx").toStdString()));
                    EXPECT_EQ(copy.attributes.GetFileID(), copyId);
                }
                if (state != State::Unchanged) {
                    EXPECT_FALSE(back.attributes.IsNotModified());
                }
            }
        }
    }
}

TEST(DSViewSave, CurrentPlotUsesTheXRangeAndTheFilterPosition) {
    SaveWindow w;
    ASSERT_NE(w.view, nullptr);
    // The limits of x come first, then those of y. Of the wavelengths 200 to 209, the ones within
    // 202.5 to 205.5 are 203, 204 and 205, so with three temperatures 9 points are saved.
    const double limits[4] = {202.5, 205.5, -100, 100};
    w.view->OnPlotLimits(limits);
    // Kept as a number: after a save that is recorded, it is also the index of the new entry.
    const int history = w.History().GetCount();
    const QString target = w.dir.filePath("plot.dsa");
    // The name is typed without an extension and completed to plot.dsa from the type at position 2
    // of the filters.
    w.dialogs.QueueAccept({w.dir.filePath("plot")}, 2); // QelDataStore
    w.commands->OnSaveCurrentPlot();
    EXPECT_EQ(w.boxes.Count(), 0u) << w.LastBox();
    EXPECT_TRUE(w.dialogs.Requests().back().nameFilters.size() == 10);
    DataStore back;
    ASSERT_TRUE(back.Load(target.toStdString()));
    EXPECT_EQ(back.GetFormatName(), "QelDataStore");
    EXPECT_EQ(back.dimensions[0].GetCount(), 3); // 203, 204, 205
    EXPECT_EQ(back.GetPointCount(), 9);
    ASSERT_GT(back.remarks.GetCount(), 0u);
    // In this format the note about the save is looked for as the last remark. It names the
    // completed file, not the name as typed, and has no line break at its end.
    EXPECT_EQ(back.remarks[back.remarks.GetCount() - 1],
              "The data was saved to file : " + target.toStdString() + ".");
    // A save of the plot is also recorded in the window's own history, by exactly one entry.
    ASSERT_EQ(w.History().GetCount(), history + 1);
    EXPECT_EQ(w.History()[history].GetAction(), "Saved data :");

    // ".glb" typed under the SimpleCSV filter: the name's type, which this
    // plot cannot be written as; refused, nothing recorded.
    const QString glb = w.dir.filePath("plot.glb");
    w.dialogs.QueueAccept({glb}, 7);
    w.commands->OnSaveCurrentPlot();
    // The extension typed outweighs the filter chosen, even when the plot cannot be written in
    // that format. No file is left behind, and the history keeps the count from the first save.
    EXPECT_EQ(w.LastBox(), "Sorry.\n\nAn error occurred while trying to save the data in the chosen format.\n\n"
                           "Error! Cannot convert this plot to Spectra-Kinetic format.");
    EXPECT_FALSE(QFile::exists(glb));
    EXPECT_EQ(w.History().GetCount(), history + 1);
}

TEST(DSViewSave, SelectedTracesNeedASelectionAndWriteOnlyThose) {
    SaveWindow w;
    ASSERT_NE(w.view, nullptr);
    w.commands->OnSaveSelectedTraces();
    EXPECT_EQ(w.LastBox(), "Please select the traces which you wish to save.");
    // The selection is checked before the file dialog is opened, so the user is not asked for a
    // name in vain.
    EXPECT_TRUE(w.dialogs.Requests().empty());

    w.view->Model().SelectTrace(1, true);
    const QString target = w.dir.filePath("one.csv");
    // Two types share ".csv", at positions 7 and 8. The position chosen decides between them, here
    // for the one whose content starts with its own name.
    w.dialogs.QueueAccept({target}, 8); // QelDataCSV
    w.commands->OnSaveSelectedTraces();
    EXPECT_TRUE(Read(target).startsWith("QelDataCSV"));
    EXPECT_TRUE(Read(target).contains("The data was saved to file : "));

    const QString kept = w.dir.filePath("one.dsx");
    w.dialogs.QueueAccept({kept}, 0);
    w.commands->OnSaveSelectedTraces();
    DataStore back;
    // One trace of the ten wavelengths; the other two are left out.
    ASSERT_TRUE(back.Load(kept.toStdString()));
    EXPECT_EQ(back.GetPointCount(), 10);

    // A folder that does not exist: the message, nothing recorded.
    const int history = w.History().GetCount();
    w.dialogs.QueueAccept({w.dir.filePath("none/one.csv")}, 7);
    w.commands->OnSaveSelectedTraces();
    // Only the start is compared, up to the opening bracket, because the reason after it comes
    // from outside the test and its wording may differ.
    EXPECT_EQ(w.LastBox().rfind("Can't open " + w.dir.filePath("none/one.csv").toStdString() + " for writing.\n(", 0), 0u);
    EXPECT_EQ(w.History().GetCount(), history);
}

// A name typed without an extension gets the suffix of the format chosen,
// in Save Current Plot, Save Selected Traces and the frame's own save (which
// writes its data file only, and offers only that type).
TEST(DSViewSave, ANameWithoutAnExtensionTakesTheChosenFormatsSuffix) {
    SaveWindow w;
    ASSERT_NE(w.view, nullptr);
    w.view->Model().SelectTrace(1, true);
    // CDNN wants a longer spectrum; ORV-ASCII-SPECTRAKINETIC a kinetic one.
    for (int format : {0, 1, 2, 4, 5, 7, 8, 9}) {
        for (bool selected : {false, true}) {
            // Taken from the same table that the position in the filter list refers to, so the
            // expected suffix follows the format.
            const std::string extension = fileformats::kFormats[format].extension;
            SCOPED_TRACE(extension + (selected ? " selected traces" : " current plot"));
            // The number of the format and the command are part of the name. Several formats share
            // an extension, and a file from an earlier round must not satisfy the check for this
            // one.
            const QString typed = w.dir.filePath(QStringLiteral("mrme_export_%1_%2").arg(format).arg(selected));
            w.dialogs.QueueAccept({typed}, format);
            if (selected)
                w.commands->OnSaveSelectedTraces();
            else
                w.commands->OnSaveCurrentPlot();
            EXPECT_TRUE(QFile::exists(typed + QString::fromStdString(extension))) << w.LastBox();
            // Guards against the window's native suffix being added whatever was chosen. For .dsx
            // itself the check would contradict the one before.
            if (extension != ".dsx") {
                EXPECT_FALSE(QFile::exists(typed + QStringLiteral(".dsx")));
            }
        }
    }

    const QString typed = w.dir.filePath(QStringLiteral("mrme_window"));
    w.dialogs.QueueAccept({typed}, 0);
    // The return value tells that the save was carried out. Its only filter is the native type,
    // where the plot's dialog offers ten.
    EXPECT_TRUE(w.frame.SaveCommand());
    ASSERT_EQ(w.dialogs.Requests().back().nameFilters.size(), 1);
    EXPECT_TRUE(w.dialogs.Requests().back().nameFilters[0].startsWith(QStringLiteral("QelBinaryX")));
    DataStore back;
    ASSERT_TRUE(back.Load((typed + QStringLiteral(".dsx")).toStdString()));
    EXPECT_EQ(back.GetFormatName(), "QelBinaryX");
}

// What a written file holds, by its first line: the format's name, or
// "SimpleCSV" for bare x,y pairs.
std::string Holds(const QString& path) {
    // Only the first line is looked at, also in the binary format, whose name stands at the very
    // start. value(0) gives an empty array if there is none, and the result is then "?".
    const QByteArray first = Read(path).split('\n').value(0).trimmed();
    for (const char* name : {"QelBinaryX", "QelDataCSV", "QelDataTSV", "QelDataStore"})
        if (first.startsWith(name))
            return name;
    if (first.startsWith("##TITLE"))
        return "JCAMP-DX 5.0";
    // A line with x,y pairs has no name, so it is recognised by starting with a digit or a minus
    // sign and containing a comma. The cast is needed because isdigit() is undefined for a
    // negative char.
    if (!first.isEmpty() && (std::isdigit(static_cast<unsigned char>(first[0])) || first[0] == '-') &&
        first.contains(','))
        return "SimpleCSV";
    return "?";
}

// Every save dialog of the data-set window: a name typed with another type's
// extension is saved as that type (never JCAMP-DX or binary content under
// ".csv"), a name with an extension no type of the dialog has gets the chosen
// type's suffix, and a box says which name and type the file got.
TEST(DSViewSave, EverySaveDialogWritesWhatItsNamesSuffixSays) {
    SaveWindow w;
    ASSERT_NE(w.view, nullptr);
    w.view->Model().SelectTrace(1, true);
    enum class Command { SaveAll, CurrentPlot, SelectedTraces, WindowSave };
    // One row per save: the type chosen, the name typed, the file and content expected, and
    // whether a box tells the user. "x.csv" with JCAMP-DX chosen keeps its name and becomes
    // SimpleCSV; "x.dat", an extension no type has, becomes "x.dat.jdx" with JCAMP-DX in it.
    // "q.csv" fits the chosen type and needs no box.
    struct Case {
        Command command;
        int chosen; // the type picked in the dialog
        const char* typed;
        const char* written;
        const char* holds;
        bool told;
    } const cases[] = {
        {Command::CurrentPlot, 5, "x.csv", "x.csv", "SimpleCSV", true}, // JCAMP-DX chosen
        {Command::CurrentPlot, 0, "y.csv", "y.csv", "SimpleCSV", true}, // QelBinaryX chosen
        {Command::SelectedTraces, 5, "s.csv", "s.csv", "SimpleCSV", true},
        {Command::SelectedTraces, 8, "q.csv", "q.csv", "QelDataCSV", false}, // the chosen of the two
        {Command::CurrentPlot, 7, "j.JDX", "j.JDX", "JCAMP-DX 5.0", true},
        {Command::CurrentPlot, 5, "x.dat", "x.dat.jdx", "JCAMP-DX 5.0", true},
        {Command::SelectedTraces, 0, "b.dat", "b.dat.dsx", "QelBinaryX", true},
        {Command::SaveAll, 0, "all.csv", "all.csv.dsx", "QelBinaryX", true},
        {Command::WindowSave, 0, "window.csv", "window.csv.dsx", "QelBinaryX", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " as type " + std::to_string(c.chosen));
        const QString typed = w.dir.filePath(QLatin1String(c.typed));
        const QString written = w.dir.filePath(QLatin1String(c.written));
        // The same window serves all rows, so boxes of the row before are removed before the save.
        w.boxes.Clear();
        w.dialogs.QueueAccept({typed}, c.chosen);
        switch (c.command) {
        case Command::SaveAll: w.commands->OnSaveAll(); break;
        case Command::CurrentPlot: w.commands->OnSaveCurrentPlot(); break;
        case Command::SelectedTraces: w.commands->OnSaveSelectedTraces(); break;
        case Command::WindowSave: w.frame.SaveCommand(); break;
        }
        EXPECT_EQ(Holds(written), c.holds);
        // Where a suffix was added, nothing may be left under the name as it was typed.
        if (typed != written) {
            EXPECT_FALSE(QFile::exists(typed));
        }
        std::vector<std::string> told;
        // Only boxes that start with this phrase are counted; a save may bring others, which are
        // of no concern here.
        for (const auto& box : w.boxes.Boxes())
            if (box.text.rfind("The name \"", 0) == 0)
                told.push_back(box.text);
        ASSERT_EQ(told.size(), c.told ? 1u : 0u) << w.LastBox();
        if (c.told) {
            EXPECT_EQ(told[0].rfind(std::string("The name \"") + c.typed + "\""), 0u) << told[0];
        }
    }
}

// A window whose file lies where the user may not save - the programs'
// examples (also in a build, where the user could write them), a folder the
// system refuses the user - proposes the data folder to Save All, Save
// Current Plot and the PDF file of a print, whatever the working directory;
// a file of the user's own folder proposes the working directory.
TEST(DSViewSave, AFileOpenedWhereTheUserMayNotSaveIsSavedIntoTheDataFolder) {
    // Three separate folders under one root, so that the proposed folder shows plainly which rule
    // was applied. The examples lie below the folder that is then set as the program folder.
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("My Data"));
    const QString work = root.filePath(QStringLiteral("work"));
    const QString examples = root.filePath(QStringLiteral("bin/Examples"));
    for (const QString& folder : {data, work, examples})
        ASSERT_TRUE(QDir().mkpath(folder));
    support::qt::SetProgramFolder(root.filePath(QStringLiteral("bin")));
    QSettings control(QSettings::UserScope, QStringLiteral("Orvane Ltd"), QStringLiteral("Quellmark"));
    control.setValue(QStringLiteral("DataFolder"), data);
    // Writes the setting to its storage at once instead of leaving that to a later moment.
    control.sync();
    // Set to a folder different from the data folder: if the two were the same, the first two
    // cases could not show that the working directory is passed over.
    support::qt::UserSettings()->setValue(QStringLiteral("Preferences/Working Directory"), work);
    support::qt::SetPrinterLister([] { return QStringList(); });
    ReadOnlyFolder others;
    // The file has to be written before the folder is sealed. Where sealing does not succeed, the
    // folder stays writable and its case is skipped with the reason given.
    WriteSaveStoreFile(QString::fromStdString(others.Path()));
    const bool sealed = others.Seal();

    struct Case {
        const char* name;
        QString folder;
        QString proposed;
        bool available;
    } const cases[] = {
        {"the examples", examples, data, true},
        {"a folder the user may not write", QString::fromStdString(others.Path()), data, sealed},
        {"the user's own folder", work, work, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << others.Problem() << std::endl;
            continue;
        }
        const QString file = QDir(c.folder).filePath(QStringLiteral("melt.dsx"));
        // The sealed folder has its file already and could not take one now; the other two get
        // theirs here.
        if (!QFile::exists(file))
            WriteSaveStoreFile(c.folder);
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope{&boxes};
        support::qt::ScriptedFileDialogs dialogs;
        CDSFrame frame;
        ASSERT_TRUE(frame.Create(false, file));
        CDSView* view = frame.GetActiveView();
        ASSERT_NE(view, nullptr);
        auto* commands = view->findChild<CDSViewSaveCommands*>();
        ASSERT_NE(commands, nullptr);
        commands->OnSaveAll();
        commands->OnSaveCurrentPlot();
        // Two saves, two requests, and the folder of both is compared. No file needs to be written
        // for that.
        ASSERT_EQ(dialogs.Requests().size(), 2u);
        for (const auto& request : dialogs.Requests())
            EXPECT_EQ(request.initialFolder.toStdString(), c.proposed.toStdString());

        // The print: without a printer, the PDF file offered.
        QTimer::singleShot(0, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        // With an empty list of printers, printing opens a modal dialog; the timer queued above
        // closes it from within its own event loop, as the call would otherwise not return.
        view->findChild<CDSViewPrinter*>()->OnPrint();
        // The one box belongs to the print, so the two saves before it raised none. Its text must
        // hold the full path of the PDF file, named after the data file and placed in the proposed
        // folder.
        ASSERT_EQ(boxes.Count(), 1u);
        const std::string offered = QDir(c.proposed).filePath(QStringLiteral("melt.pdf")).toStdString();
        EXPECT_NE(boxes.Boxes()[0].text.find(offered), std::string::npos) << boxes.Boxes()[0].text;
    }
    // The lister, the program folder and the two settings outlive this test, so they are taken
    // back for the tests that follow.
    support::qt::SetPrinterLister({});
    support::qt::SetProgramFolder({});
    support::qt::UserSettings()->remove(QStringLiteral("Preferences/Working Directory"));
    control.remove(QStringLiteral("DataFolder"));
}

// Every way data leave a data-set window other than a native save - a save
// in a foreign format, Save Data As Separate Graphs, Temperature Ramp Data,
// a print to a PDF file - is an export as the launch pad's Export Data is:
// in the regulated mode the warning comes first and Cancel writes nothing;
// the file written, or the attempt that failed, is one entry of the audit
// trail naming the source, the target and the format. Outside the regulated
// mode none of them warns or is recorded.
TEST(DSViewSave, EveryWayDataLeaveTheWindowIsWarnedAboutAndRecorded) {
    // The values of Way index the names, the formats and, further down, the targets, so all of
    // them must keep this order. Four ways with four outcomes make 16 rounds, each with a window
    // of its own.
    enum Way { PlotAsCsv, SeparateGraphs, TemperatureRamp, PdfPrint };
    enum Outcome { Written, Cancelled, Failed, Unregulated };
    const char* const wayNames[] = {"plot as CSV", "separate graphs", "temperature ramp", "PDF print"};
    const char* const formats[] = {"as SimpleCSV", "as QelBinaryX", "as CSV", "as PDF"};
    for (Way way : {PlotAsCsv, SeparateGraphs, TemperatureRamp, PdfPrint}) {
        for (Outcome outcome : {Written, Cancelled, Failed, Unregulated}) {
            SCOPED_TRACE(std::string(wayNames[way]) + ", outcome " + std::to_string(outcome));
            SaveWindow w;
            ASSERT_NE(w.view, nullptr);
            support::ScopedAuditCapture audit;
            if (outcome != Unregulated)
                GetComplianceFlags()->cfrCompliant = 1;
            // The answer is for the export warning: Cancel must stop the export before anything is
            // written, OK lets it go on. Outside the regulated mode no warning comes to take it.
            w.boxes.QueueAnswer(outcome == Cancelled ? IDCANCEL : IDOK);
            // For the failure the target lies in a folder that is not created, so the warning is
            // accepted and the writing itself fails.
            const QString folder = w.dir.filePath(outcome == Failed ? "missing" : "out");
            if (outcome != Failed) {
                ASSERT_TRUE(QDir().mkpath(folder));
            }
            const char* const names[] = {"plot.csv", "graphs", "ramp", "plot.pdf"};
            const QString target = QDir(folder).filePath(QLatin1String(names[way]));
            switch (way) {
            case PlotAsCsv:
                w.dialogs.QueueAccept({target}, fileformats::kSimpleCsv);
                w.commands->OnSaveCurrentPlot();
                break;
            case SeparateGraphs:
                // Queued before the command, because the range dialog is modal and has to be
                // operated from inside its own event loop.
                QTimer::singleShot(0, [] {
                    if (auto* dialog = qobject_cast<CSaveRangeDlg*>(QApplication::activeModalWidget()))
                        dialog->OnSaveAs();
                });
                w.dialogs.QueueAccept({target});
                w.frame.SaveSeparateGraphsCommand();
                break;
            case TemperatureRamp: {
                DataStore store;
                // Loaded from the file the window shows, so that the audit entry can be checked
                // against the same source path as for the other ways.
                ASSERT_TRUE(store.Load(w.frame.Path()));
                CTempDataOptionsDlg dialog(&store);
                dialog.SetSourcePath(QString::fromStdString(w.frame.Path()));
                dialog.SetFolder(w.dir.path());
                dialog.SetBaseName(QStringLiteral("melt"));
                w.dialogs.QueueAccept({target});
                dialog.OnSaveAs();
                break;
            }
            case PdfPrint: {
                // The printer object is set to write a PDF file, so no real printer is needed, and
                // calling PrintAndReport() directly leaves out the choice of a printer.
                QPrinter pdf(QPrinter::ScreenResolution);
                pdf.setOutputFormat(QPrinter::PdfFormat);
                pdf.setOutputFileName(target);
                w.view->findChild<CDSViewPrinter*>()->PrintAndReport(pdf, false);
                break;
            }
            }
            ResetComplianceFlags();
            // The whole text must be equal to the launch pad's own constant, so the warning is the
            // same one and not merely similar. Other boxes, such as that of a failed save, are
            // passed over.
            bool warned = false;
            for (const auto& box : w.boxes.Boxes())
                warned |= box.text == launchpad::kExportWarningText;
            EXPECT_EQ(warned, outcome != Unregulated);
            // The target is a file for the plot and the print and a folder for the other two;
            // exists() covers both. After Cancel not even the folder may have been made.
            EXPECT_EQ(QFileInfo::exists(target), outcome == Written || outcome == Unregulated);
            const auto records = audit.Records();
            if (outcome == Cancelled || outcome == Unregulated) {
                EXPECT_TRUE(records.empty()) << (records.empty() ? std::string() : records[0].text);
                continue;
            }
            // One entry for the whole export, also for the ways that write into a folder and may
            // make several files there.
            ASSERT_EQ(records.size(), 1u);
            const std::string& text = records[0].text;
            EXPECT_EQ(records[0].ident, "Qel-Data Viewer");
            EXPECT_NE(text.find(w.frame.Path()), std::string::npos) << text;
            EXPECT_NE(text.find(target.toStdString()), std::string::npos) << text;
            EXPECT_NE(text.find(formats[way]), std::string::npos) << text;
            // The word for failure must be there after a failure and absent after a success, so
            // both directions are tested at once.
            EXPECT_EQ(text.find("failed: ") != std::string::npos, outcome == Failed) << text;
        }
    }
}

TEST(DSViewSave, CopyToClipboardPutsThePictureAsAnImage) {
    SaveWindow w;
    ASSERT_NE(w.view, nullptr);
    w.frame.show();
    // Emptied first, so that an image left by something else cannot pass for the copied one.
    QGuiApplication::clipboard()->clear();
    w.commands->OnCopyToClipboard();
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), w.view->size());
    // A point close to the corner, outside the drawing, shows that the background is white; the
    // search below relies on that.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    // Every third pixel in both directions is enough to meet some part of the plot, and both loops
    // end at the first pixel that is not white. A blank picture of the right size would fail here.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; y += 3)
        for (int x = 0; x < image.width() && !drawn; x += 3)
            drawn = image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(drawn);
}

} // namespace
