#include "support/qt/FileDialog.h"

#include "support/qt/Help.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"

#include "support/FileFilter.h"
#include "support/MessageBox.h"

#include <QFileDialog>
#include <QFileInfo>

#include <atomic>

namespace support::qt {
namespace {

// A name "typed without an extension": no dot in its last part.
bool HasNoSuffix(const QString& path) { return !QFileInfo(path).fileName().contains(QLatin1Char('.')); }

// The desktop's dialog, whose suffix follows the type chosen when the user
// saves (the dialog adds it before it asks about overwriting a file).
class TypedFileDialog : public QFileDialog {
public:
    TypedFileDialog(const FileDialogRequest& request)
        : QFileDialog(request.parent, request.title, request.initialFolder), m_request(request) {}

    void accept() override {
        if (acceptMode() == QFileDialog::AcceptSave)
            FollowType(selectedNameFilter());
        QFileDialog::accept();
    }
    void FollowType(const QString& filter) {
        setDefaultSuffix(SuffixForFilter(m_request, int(m_request.nameFilters.indexOf(filter))));
    }

private:
    const FileDialogRequest& m_request;
};

class DesktopFileDialogs : public FileDialogRunner {
public:
    FileDialogAnswer Run(const FileDialogRequest& request) override {
        TypedFileDialog dialog(request);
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
        if (request.open) {
            if (!request.defaultSuffix.isEmpty())
                dialog.setDefaultSuffix(request.defaultSuffix);
        } else {
            dialog.FollowType(dialog.selectedNameFilter());
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                             [&dialog](const QString& filter) { dialog.FollowType(filter); });
        }
        // A save never starts in a folder the user may not save into (the
        // examples, a folder of others): where the last dialog ended is
        // checked as a folder named by the caller is.
        if (!request.open && !MaySaveInto(dialog.directory().absolutePath()))
            dialog.setDirectory(DataFolderForSaves());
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

QString SuffixForFilter(const FileDialogRequest& request, int filterIndex) {
    const QString own = filterIndex >= 0 ? request.filterSuffixes.value(filterIndex) : QString();
    return own.isEmpty() ? request.defaultSuffix : own;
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
    for (const support::FileFilterEntry& entry : support::ParseFileFilter(filter.toStdString())) {
        m_request.nameFilters << QString::fromStdString(support::NameFilterText(entry));
        m_request.filterSuffixes << QString::fromStdString(support::FilterSuffix(entry));
    }
}

int CFileDialogEx::DoModal() {
    if (!m_request.open)
        m_request.initialFolder = support::qt::ProposedSaveFolder(QString(), m_request.initialFolder);
    m_answer = support::qt::CurrentFileDialogRunner().Run(m_request);
    if (!m_answer.accepted || m_answer.paths.isEmpty()) {
        m_answer = {};
        return IDCANCEL;
    }
    if (!m_request.open) {
        const QString suffix = support::qt::SuffixForFilter(m_request, m_answer.filterIndex);
        for (QString& path : m_answer.paths)
            if (!suffix.isEmpty() && support::qt::HasNoSuffix(path))
                path += QLatin1Char('.') + suffix;
    }
    return IDOK;
}

QString CFileDialogEx::GetPathName() const { return m_answer.paths.value(0); }

QString CFileDialogEx::GetFileName() const { return QFileInfo(GetPathName()).fileName(); }

QString CFileDialogEx::GetFileExt() const { return QFileInfo(GetPathName()).suffix(); }

QString CFileDialogEx::GetFileTitle() const { return QFileInfo(GetPathName()).completeBaseName(); }

QString CFileDialogEx::GetFolderPath() const { return QFileInfo(GetPathName()).absolutePath(); }
