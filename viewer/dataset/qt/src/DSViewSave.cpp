/*
 * Adds the save and copy actions to a data set view and carries them out. Saving the whole store
 * writes the document's own store, while the two plot commands first build a new store from the
 * shown data and stamp it with its parent. Each save then asks for a path, asks again if a
 * measured run's file would be replaced, and only then writes. The slots catch exceptions from
 * saving and turn them into message boxes. Cancelling a dialog or answering No ends a save without
 * a message.
 */
#include "viewer/dataset/qt/DSViewSave.h"

#include "viewer/dataset/ComplianceStamp.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Help.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/DSViewSave.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <exception>
#include <filesystem>

namespace {

// F1 in the save dialogs and their boxes.
constexpr char kSavingHelpPage[] = "exporting.html#saving";

QString Qs(const std::string& text) { return QString::fromStdString(text); }

// The view is the action's parent and so deletes it. The action must also be added to the view,
// because a shortcut works only through a widget that holds the action. With this context the keys
// act while the view or one of its children has the focus, so two views in one window don't
// compete for Ctrl+S.
QAction* AddViewAction(CDSView* view, const char* name, const QString& text, const QKeySequence& keys,
                       const QString& status) {
    auto* action = new QAction(text, view);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setStatusTip(status);
    view->addAction(action);
    return action;
}

} // namespace

// Being a child of the view ties this object's lifetime to it, so nobody else has to delete it.
// The object names let other code find the actions with findChild.
CDSViewSaveCommands::CDSViewSaveCommands(CDSView* view) : QObject(view), m_view(view) {
    setObjectName(QStringLiteral("saveCommands"));
    connect(AddViewAction(view, "saveAll", QStringLiteral("Save &All..."), QKeySequence(Qt::CTRL | Qt::Key_S),
                          QStringLiteral("Save the current DataStore.")),
            &QAction::triggered, this, &CDSViewSaveCommands::OnSaveAll);
    connect(AddViewAction(view, "saveCurrentPlot", QStringLiteral("Save &Current Plot..."),
                          QKeySequence(Qt::SHIFT | Qt::Key_S), QStringLiteral("Save the Current Plot.")),
            &QAction::triggered, this, &CDSViewSaveCommands::OnSaveCurrentPlot);
    connect(AddViewAction(view, "saveSelectedTraces", QStringLiteral("Save Selected &Traces..."),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), QStringLiteral("Save Selected Traces.")),
            &QAction::triggered, this, &CDSViewSaveCommands::OnSaveSelectedTraces);
    connect(AddViewAction(view, "copyToClipboard", QStringLiteral("&Copy to Clipboard"),
                          QKeySequence(Qt::CTRL | Qt::Key_C), QStringLiteral("Copy Selection to the Clipboard.")),
            &QAction::triggered, this, &CDSViewSaveCommands::OnCopyToClipboard);
}

QString CDSViewSaveCommands::WorkingDirectory() {
    return support::qt::UserSettings()->value(QStringLiteral("Preferences/Working Directory")).toString();
}

QString CDSViewSaveCommands::SaveFolder() const {
    const CDSFrame* frame = m_view->GetDocument().GetFrame();
    // A frame's path counts only when the frame holds a file. Otherwise an empty string is passed
    // beside the working directory, so a frame without a file proposes no folder of its own.
    const bool opened = frame != nullptr && frame->HoldsFile();
    return support::qt::ProposedSaveFolder(opened ? QString::fromStdString(frame->Path()) : QString(),
                                           WorkingDirectory());
}

void CDSViewSaveCommands::OnSaveAll() {
    CDSDoc& doc = m_view->GetDocument();
    DataStore* store = doc.GetStore();
    const CDataSet* dataSet = doc.GetDataSet();
    if (dataSet == nullptr || store == nullptr) {
        AppMessageBox(MB_OK, "%s", "Error! There is no data to save.");
        return;
    }
    // Qt does not support exceptions leaving a slot, so they all have to end here, including those
    // not derived from std::exception.
    try {
        const std::string source = dataSet->GetSourceName();
        // The proposed name differs from the source's, so accepting it unchanged doesn't aim at
        // the source file: "run1.dsx" is offered as "Copy of run1.dsx".
        SaveCompleteDataStore(*store, source, "Copy of " + source);
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK,
                      "Sorry. An error occurred while trying to save the data in the chosen format.\n\n%s\n\n"
                      "The file was not saved.",
                      e.what());
    } catch (...) {
        AppMessageBox(MB_OK, "%s",
                      "Sorry. An error occurred while trying to save the data in the chosen format.\n\n"
                      "The file was not saved.");
    }
}

void CDSViewSaveCommands::SaveCompleteDataStore(DataStore& store, const std::string& sourceName,
                                                const std::string& proposedName) {
    CFileDialogEx dialog(false, QStringLiteral("dsx"), Qs(proposedName), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QLatin1String(dssave::kSaveAllFilter), m_view);
    dialog.SetHelpPage(QString::fromLatin1(kSavingHelpPage));
    dialog.SetInitialFolder(SaveFolder());
    if (dialog.DoModal() != IDOK) {
        return;
    }
    const std::string path = dialog.GetPathName().toStdString();
    // This question can be asked only once the path is known, and must come before the write,
    // which is the next step.
    if (!MayReplaceRun(store, path, dssave::kReplaceRunText)) {
        return;
    }
    dssave::SaveCompleteDataStore(store, sourceName, path);
}

// Returns true when the write may go ahead, without asking if no measured run would be replaced.
// The question is used as a printf-style format with the bare file name as its one argument, so
// "/data/a.dsx" appears in it as "a.dsx".
bool CDSViewSaveCommands::MayReplaceRun(const DataStore& store, const std::string& path, const char* question) {
    // A measured run's file takes nothing but that run unless the user,
    // told so, says Yes (No by default).
    if (!dssave::ReplacesMeasuredRun(store, path)) {
        return true;
    }
    // A named local, so that it lives until the box has been answered.
    const support::qt::BoxHelpPage help(QString::fromLatin1(kSavingHelpPage));
    const std::string name = std::filesystem::path(path).filename().string();
    return AppMessageBox(MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, question, name.c_str()) == IDYES;
}

// Fills path and format only when it returns true; after a cancel both keep the caller's values.
bool CDSViewSaveCommands::AskSavePath(const std::string& proposedName, std::string& path, int& format) {
    CFileDialogEx dialog(false, QStringLiteral("dsx"), Qs(proposedName), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         Qs(dssave::SaveFormatFilter()), m_view);
    dialog.SetHelpPage(QString::fromLatin1(kSavingHelpPage));
    dialog.SetInitialFolder(SaveFolder());
    if (dialog.DoModal() != IDOK) {
        return false;
    }
    path = dialog.GetPathName().toStdString();
    // The format is the chosen entry's index in the SaveFormatFilter list. It goes unchanged to
    // the dssave writers, so the order of that list and the numbers they accept must agree.
    format = dialog.GetFilterIndex();
    return true;
}

// The chain stops at the first false: a cancelled dialog skips the replace question, and a No
// skips the write. True therefore means that the writer ran and reported success, which
// SavePlotStore relies on before it marks the document saved.
bool CDSViewSaveCommands::SaveDataStore(DataStore& store, const std::string& proposedName) {
    std::string path;
    int format = 0;
    return AskSavePath(proposedName, path, format) && MayReplaceRun(store, path, dssave::kReplaceRunWithMadeText) &&
           dssave::SaveStoreInFormat(store, format, path, m_view->GetDocument().GetDataSet());
}

// Takes the same steps as SaveDataStore, but its writer gets only the store, not the document's
// data set.
bool CDSViewSaveCommands::SaveOwnDataStore(DataStore& store, const std::string& proposedName) {
    std::string path;
    int format = 0;
    return AskSavePath(proposedName, path, format) && MayReplaceRun(store, path, dssave::kReplaceRunWithMadeText) &&
           dssave::SaveOwnStoreInFormat(store, format, path);
}

// A null mask means the whole plot; otherwise the mask holds the selection flags. The document
// must have a data set, which both callers check, since it is dereferenced here at once.
void CDSViewSaveCommands::SavePlotStore(const std::vector<int>* mask, bool stampModified) {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kSavingHelpPage));
    CDSDoc& doc = m_view->GetDocument();
    const CDataSet* dataSet = doc.GetDataSet();
    std::unique_ptr<DataStore> extracted =
        dssave::BuildPlotStore(*dataSet, mask, m_view->Model().FullXRange(), stampModified);
    CDSFrame* frame = doc.GetFrame();
    // The stamp needs the frame's working store and path, so without them the command ends before
    // any dialog opens.
    if (frame == nullptr || frame->WorkingStore() == nullptr) {
        return;
    }
    // Its parent is the file the window's data came from, as that file
    // holds it (not attributes the window gave values it changed).
    dssave::StampMadeFrom(*extracted, *frame->WorkingStore(), frame->Path(), dataSet->IsModified());
    // The whole plot written: the window's work is saved.
    if (SaveDataStore(*extracted, std::string()) && mask == nullptr) {
        // Saving selected traces leaves the document's state alone, as the rest of the plot may
        // still be unsaved. The save stands first in the condition so that it runs with a mask
        // too.
        doc.MarkSaved();
    }
}

void CDSViewSaveCommands::OnSaveCurrentPlot() {
    const CDataSet* dataSet = m_view->GetDocument().GetDataSet();
    if (dataSet == nullptr) {
        return;
    }
    // Any nonzero state counts as shown: states 0, 0, 2 go on to the save, while 0, 0 or an empty
    // list bring up the message.
    bool anyShown = false;
    for (int state : dataSet->GetTraceStates()) {
        anyShown = anyShown || state != 0;
    }
    if (!anyShown) {
        AppMessageBox(MB_OK, "%s", dssave::kNoTracesText);
        return;
    }
    try {
        SavePlotStore(nullptr, true);
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK, "Sorry.\n\nAn error occurred while trying to save the data in the chosen format.\n\n%s",
                      e.what());
    } catch (...) {
        AppMessageBox(MB_OK, "%s", "Sorry.\n\nAn error occurred while trying to save the data in the chosen format.\n");
    }
}

void CDSViewSaveCommands::OnSaveSelectedTraces() {
    // This copy must outlive SavePlotStore, which gets a pointer to it. Only a flag of exactly 1
    // counts as selected here, unlike the trace states above, where any nonzero value does.
    const std::vector<int> flags = m_view->Model().SelectionFlags();
    bool any = false;
    for (int flag : flags) {
        any = any || flag == 1;
    }
    if (!any) {
        const support::qt::BoxHelpPage help(QString::fromLatin1(kSavingHelpPage));
        AppMessageBox(MB_OK, "%s", dssave::kSelectTracesText);
        return;
    }
    // Keeps SavePlotStore's precondition. It comes after the selection test, so an empty selection
    // is reported first.
    if (m_view->GetDocument().GetDataSet() == nullptr) {
        return;
    }
    try {
        SavePlotStore(&flags, false);
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK, "%s", e.what());
    } catch (...) {
        AppMessageBox(MB_OK, "%s", "An error occurred while trying to save the data in this format.");
    }
}

void CDSViewSaveCommands::OnCopyToClipboard() {
    // The clipboard gets the view as an image, not the trace values.
    const QImage picture = m_view->Picture();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setImage(picture);
    }
}
