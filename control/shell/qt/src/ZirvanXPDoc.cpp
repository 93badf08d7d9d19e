/*
 * Runs the open and save commands: it shows the dialogs, hands the chosen path to m_data, which
 * does the reading and writing, and reports failures in message boxes. Both open commands meet in
 * OpenDialog and go on to OpenDataStore, which notifies the view when a store was opened. The save
 * commands first check that there is something to save, then meet in SaveDialog, which ends in
 * WriteDataStore. The last folder in m_data links them: the constructor fills it, OnFileOpen and
 * SaveDialog start from it, and the destructor keeps it for the next session.
 */
#include "shell/qt/ZirvanXPDoc.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Help.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"

namespace {

// The manual's entry on saving: the save dialogs and the boxes on the way
// to them.
constexpr char kSaveHelpPage[] = "control-window.html#save";

} // namespace

QString RunDataFolder() { return support::qt::SharedDataFolder(); }

CZirvanXPDoc::CZirvanXPDoc(QObject* parent) : QObject(parent) {
    // "Open Examples..." starts where the example runs are installed;
    // "Open..." in the folder used last (kept from the last session), at
    // first in the examples' folder too.
    m_defaultFolder = support::qt::ExamplesFolder();
    const QString last = support::qt::DefaultDirectory();
    m_data.SetLastFolder((last.isEmpty() ? m_defaultFolder : last).toStdString());
}

// With an empty last folder nothing is written, so the default already stored stays as it is.
CZirvanXPDoc::~CZirvanXPDoc() {
    // The folder last used becomes the next session's default.
    if (!m_data.LastFolder().empty())
        support::qt::SetDefaultDirectory(QString::fromStdString(m_data.LastFolder()));
}

void CZirvanXPDoc::OnFileOpen() {
    OpenDialog(QString::fromStdString(m_data.LastFolder()));
}

void CZirvanXPDoc::OnFileOpenExamples() {
    OpenDialog(m_defaultFolder);
}

void CZirvanXPDoc::OpenDialog(const QString& folder) {
    CFileDialogEx dialog(true, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY,
                         QString::fromLatin1(kOpenFilter));
    dialog.SetHelpPage(QStringLiteral("control-window.html#files"));
    if (!folder.isEmpty())
        dialog.SetInitialFolder(folder);
    if (dialog.DoModal() == IDOK)
        OpenDataStore(dialog.GetPathName(), true);
}

// The three results differ in what the user sees: NotReadable returns without a box here, Corrupt
// names the file in one, and Opened notifies the view if there is one. A null m_view only skips
// the message; the store is opened all the same.
void CZirvanXPDoc::OpenDataStore(const QString& path, bool rememberFolder) {
    const std::string file = path.toStdString();
    switch (m_data.OpenDataStore(file, rememberFolder)) {
    case DocumentData::OpenResult::NotReadable:
        return;
    case DocumentData::OpenResult::Corrupt:
        AppMessageBox(MB_ICONHAND, kOpenFailedFormat, file.c_str());
        return;
    case DocumentData::OpenResult::Opened:
        if (m_view)
            PostPrivateMessage(m_view, WM_SETUP_FROM_DOCUMENT, 0, 0);
        return;
    }
}

bool CZirvanXPDoc::WriteDataStore(const QString& path, bool templateOnly, std::string* why) {
    return m_data.WriteDataStore(path.toStdString(), templateOnly, why);
}

// Without a last run only a template can be saved, and only after a Yes; any other answer ends the
// command. The return keeps a template save from running on into OnSaveAs.
void CZirvanXPDoc::OnFileSave() {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kSaveHelpPage));
    if (!m_data.LastRun()) {
        if (AppMessageBox(MB_YESNO | MB_ICONINFORMATION, "%s", kNoNewDataText) == IDYES)
            OnSaveTemplate();
        return;
    }
    OnSaveAs();
}

void CZirvanXPDoc::OnSaveAs() {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kSaveHelpPage));
    if (!m_data.Store()) {
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", kCannotSaveText);
        return;
    }
    SaveDialog(false);
}

// The view builds the template before the store is checked, so the check sees what the view has
// just done. Checking first would refuse a save that the build could have made possible.
void CZirvanXPDoc::OnSaveTemplate() {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kSaveHelpPage));
    if (m_view)
        SendPrivateMessage(m_view, WM_BUILD_TEMPLATE, 0, 0);
    if (!m_data.Store()) {
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", kCannotSaveTemplateText);
        return;
    }
    SaveDialog(true);
}

void CZirvanXPDoc::SaveDialog(bool templateOnly) {
    CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(),
                         OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, QString::fromLatin1(kSaveFilter));
    dialog.SetHelpPage(QString::fromLatin1(kSaveHelpPage));
    if (!m_data.LastFolder().empty())
        dialog.SetInitialFolder(QString::fromStdString(m_data.LastFolder()));
    // Cancelling leaves the last folder untouched.
    if (dialog.DoModal() != IDOK)
        return;
    const QString path = dialog.GetPathName();
    // A refused write says why (a file with several names, a missing
    // folder, a full disk...), as the writer tells it.
    std::string why;
    if (!WriteDataStore(path, templateOnly, &why)) {
        if (why.empty())
            AppMessageBox(MB_ICONINFORMATION, kCannotWriteFormat, path.toStdString().c_str());
        else
            AppMessageBox(MB_ICONINFORMATION, kCannotWriteReasonFormat, path.toStdString().c_str(),
                          why.c_str());
        return;
    }
    // Reached only after a successful write: a refused save to /a/x.dsx does not make /a the
    // folder the next dialog starts in.
    m_data.RememberFolderOf(path.toStdString());
}
