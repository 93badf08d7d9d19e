#include "support/qt/FileDialog.h"

#include "support/qt/Help.h"
#include "support/qt/Settings.h"

#include "support/FileFilter.h"
#include "support/MessageBox.h"

#include <QFileDialog>
#include <QFileInfo>

#include <atomic>

namespace support::qt {
namespace {

class DesktopFileDialogs : public FileDialogRunner {
public:
    FileDialogAnswer Run(const FileDialogRequest& request) override {
        QFileDialog dialog(request.parent, request.title, request.initialFolder);
        if (!request.helpPage.isEmpty())
            SetHelpPage(&dialog, request.helpPage);
        dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        if (request.open)
            dialog.setFileMode((request.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                                      : QFileDialog::ExistingFile);
        else
            dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (!request.nameFilters.isEmpty())
            dialog.setNameFilters(request.nameFilters);
        if (!request.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(request.defaultSuffix);
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);
        FileDialogAnswer answer;
        if (dialog.exec() != QDialog::Accepted)
            return answer;
        answer.accepted = true;
        answer.paths = dialog.selectedFiles();
        answer.filterIndex = int(request.nameFilters.indexOf(dialog.selectedNameFilter()));
        return answer;
    }
};

std::atomic<FileDialogRunner*>& RunnerSlot() {
    static std::atomic<FileDialogRunner*> slot{nullptr};
    return slot;
}

} // namespace

void SetFileDialogRunner(FileDialogRunner* runner) { RunnerSlot().store(runner); }

FileDialogRunner& CurrentFileDialogRunner() {
    static DesktopFileDialogs desktop;
    FileDialogRunner* runner = RunnerSlot().load();
    return runner ? *runner : desktop;
}

ScriptedFileDialogs::ScriptedFileDialogs() : m_previous(RunnerSlot().exchange(this)) {}

ScriptedFileDialogs::~ScriptedFileDialogs() { RunnerSlot().store(m_previous); }

void ScriptedFileDialogs::QueueAccept(const QStringList& paths, int filterIndex) {
    m_answers.push_back(FileDialogAnswer{true, paths, filterIndex});
}

void ScriptedFileDialogs::QueueCancel() { m_answers.push_back(FileDialogAnswer{}); }

FileDialogAnswer ScriptedFileDialogs::Run(const FileDialogRequest& request) {
    m_requests.push_back(request);
    if (m_answers.empty())
        return {};
    FileDialogAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QString DefaultDirectory() {
    return UserSettings()->value(QStringLiteral("Preferences/DefaultDirectory")).toString();
}

void SetDefaultDirectory(const QString& folder) {
    UserSettings()->setValue(QStringLiteral("Preferences/DefaultDirectory"), folder);
}

} // namespace support::qt

CFileDialogEx::CFileDialogEx(bool openFileDialog, const QString& defaultExt, const QString& fileName, unsigned flags,
                             const QString& filter, QWidget* parent) {
    m_request.open = openFileDialog;
    m_request.defaultSuffix = defaultExt.startsWith(QLatin1Char('.')) ? defaultExt.mid(1) : defaultExt;
    m_request.fileName = fileName;
    m_request.flags = flags;
    m_request.parent = parent;
    for (const support::FileFilterEntry& entry : support::ParseFileFilter(filter.toStdString()))
        m_request.nameFilters << QString::fromStdString(support::NameFilterText(entry));
}

int CFileDialogEx::DoModal() {
    m_answer = support::qt::CurrentFileDialogRunner().Run(m_request);
    if (!m_answer.accepted || m_answer.paths.isEmpty()) {
        m_answer = {};
        return IDCANCEL;
    }
    return IDOK;
}

QString CFileDialogEx::GetPathName() const { return m_answer.paths.value(0); }

QString CFileDialogEx::GetFileName() const { return QFileInfo(GetPathName()).fileName(); }

QString CFileDialogEx::GetFileExt() const { return QFileInfo(GetPathName()).suffix(); }

QString CFileDialogEx::GetFileTitle() const { return QFileInfo(GetPathName()).completeBaseName(); }

QString CFileDialogEx::GetFolderPath() const { return QFileInfo(GetPathName()).absolutePath(); }
