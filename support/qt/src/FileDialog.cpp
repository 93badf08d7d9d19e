/*
 * Asks for file names to open or save through a runner that can be exchanged. CFileDialogEx parses
 * the filter text into a request, DoModal passes it to the current runner, and the Get methods
 * read the stored answer. The runner is the Qt dialog unless another is set, such as
 * ScriptedFileDialogs, which replays queued answers. For a save, SavedNameOf decides the final
 * name twice: in the dialog, to ask about the right file, and in DoModal, to produce the path,
 * which also covers runners that show no dialog.
 */
#include "support/qt/FileDialog.h"

#include "support/qt/Help.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"

#include "support/FileFilter.h"
#include "support/MessageBox.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <atomic>

namespace support::qt {
namespace {

// The manual's section on the names and types files are saved under.
constexpr char kFileNamesHelpPage[] = "exporting.html#file-names";

// The name and type a save of typed gets with the type at chosen picked.
support::SavedName SavedNameOf(const FileDialogRequest& request, const QString& typed, int chosen) {
    // The naming rules work on bytes in the file system's encoding; callers turn the result back
    // with decodeName.
    return support::ChooseSavedName(QFile::encodeName(typed).toStdString(), request.types, chosen,
                                    QFile::encodeName(request.defaultSuffix).toStdString());
}

QString TypeText(const FileDialogRequest& request, int type) {
    // An index outside the list, such as -1 for no filter, gives an empty text, which
    // TellSavedName tests for.
    return type >= 0 && static_cast<size_t>(type) < request.types.size()
               ? QString::fromStdString(support::NameFilterText(request.types[static_cast<size_t>(type)]))
               : QString();
}

// Tells the user the name and type a save got where they are not what was
// typed and chosen.
void TellSavedName(const FileDialogRequest& request, const QString& typed, int chosen,
                   const support::SavedName& saved) {
    const QByteArray name = QFileInfo(typed).fileName().toLocal8Bit();
    if (saved.change == support::SavedNameChange::TypeOfTheName) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION,
                      "The name \"%s\" ends in the extension of %s.\n\nThe file is saved as that type, "
                      "not as the type chosen, %s.",
                      name.constData(), TypeText(request, saved.type).toLocal8Bit().constData(),
                      TypeText(request, chosen).toLocal8Bit().constData());
    } else if (saved.change == support::SavedNameChange::SuffixAppended) {
        const QString type = TypeText(request, chosen);
        const QByteArray savedName = QFileInfo(QFile::decodeName(saved.path.c_str())).fileName().toLocal8Bit();
        // Without a suffix of its own for the chosen type, the default suffix was the one that
        // counted, so the message names that instead of the type.
        if (type.isEmpty() || request.filterSuffixes.value(chosen).isEmpty())
            AppMessageBox(MB_OK | MB_ICONINFORMATION,
                          "The name \"%s\" does not end in the extension of the file's type (.%s).\n\n"
                          "The file is saved as \"%s\".",
                          name.constData(), request.defaultSuffix.toLocal8Bit().constData(), savedName.constData());
        else
            AppMessageBox(MB_OK | MB_ICONINFORMATION,
                          "The name \"%s\" does not end in the extension of the type chosen, %s.\n\n"
                          "The file is saved as \"%s\".",
                          name.constData(), type.toLocal8Bit().constData(), savedName.constData());
    }
}

// The desktop's dialog, whose suffix follows the type chosen when the user
// saves (the dialog adds it before it asks about overwriting a file).
class TypedFileDialog : public QFileDialog {
public:
    TypedFileDialog(const FileDialogRequest& request)
        : QFileDialog(request.parent, request.title, request.initialFolder), m_request(request) {}

    void accept() override {
        if (acceptMode() != QFileDialog::AcceptSave) {
            QFileDialog::accept();
            return;
        }
        // Brought up to date before selectedFiles() is read, since the names it returns may
        // already carry the default suffix.
        FollowType(selectedNameFilter());
        // If nothing was typed this may be empty or a folder; both go to the base class unchanged,
        // because a folder must not be given an extension.
        const QString typed = selectedFiles().value(0);
        const QString saved =
            typed.isEmpty() || QFileInfo(typed).isDir()
                ? typed
                : QFile::decodeName(
                      SavedNameOf(m_request, typed, int(m_request.nameFilters.indexOf(selectedNameFilter())))
                          .path.c_str());
        if (saved == typed) {
            QFileDialog::accept();
            return;
        }
        // The file is saved under another name than the one typed: whether
        // to replace a file is asked of that name, not of the one typed.
        if ((m_request.flags & OFN_OVERWRITEPROMPT) && QFileInfo::exists(saved) &&
            AppMessageBox(MB_YESNO | MB_ICONEXCLAMATION, "%s already exists.\nDo you want to replace it?",
                          QFileInfo(saved).fileName().toLocal8Bit().constData()) != IDYES)
            return;
        // The question was settled above for the name that will be written, so the base class must
        // not ask again about the typed one. The option is put back afterwards because the dialog
        // can stay open. Its selection is still the typed name; DoModal works out the saved one
        // again.
        const bool asks = !testOption(QFileDialog::DontConfirmOverwrite);
        setOption(QFileDialog::DontConfirmOverwrite, true);
        QFileDialog::accept();
        setOption(QFileDialog::DontConfirmOverwrite, !asks);
    }
    void FollowType(const QString& filter) {
        // An unknown filter gives index -1, and SuffixForFilter then falls back to the default
        // suffix.
        setDefaultSuffix(SuffixForFilter(m_request, int(m_request.nameFilters.indexOf(filter))));
    }

private:
    // A reference, not a copy: the request has to outlive the dialog, as it does in Run, where the
    // dialog is a local.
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
        // The flag asks for the prompt while the option turns it off, hence the negation.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (!request.nameFilters.isEmpty())
            dialog.setNameFilters(request.nameFilters);
        if (request.open) {
            if (!request.defaultSuffix.isEmpty())
                dialog.setDefaultSuffix(request.defaultSuffix);
        } else {
            // filterSelected reports only later choices, so the filter selected at the start is
            // applied by hand.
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
        // Counts from 0, and is -1 if the request has no name filters.
        answer.filterIndex = int(request.nameFilters.indexOf(dialog.selectedNameFilter()));
        return answer;
    }
};

// Null stands for the desktop's dialogs. Being a local static, the slot exists before its first
// use, even during static initialisation.
std::atomic<FileDialogRunner*>& RunnerSlot() {
    static std::atomic<FileDialogRunner*> slot{nullptr};
    return slot;
}

} // namespace

// Only the pointer is kept: the runner stays the caller's and must live until it is replaced. Null
// brings the desktop's dialogs back.
void SetFileDialogRunner(FileDialogRunner* runner) { RunnerSlot().store(runner); }

FileDialogRunner& CurrentFileDialogRunner() {
    static DesktopFileDialogs desktop;
    FileDialogRunner* runner = RunnerSlot().load();
    return runner ? *runner : desktop;
}

// Takes the slot and remembers who had it; the destructor puts that runner back. Nested objects
// must therefore be destroyed in reverse order.
ScriptedFileDialogs::ScriptedFileDialogs() : m_previous(RunnerSlot().exchange(this)) {}

ScriptedFileDialogs::~ScriptedFileDialogs() { RunnerSlot().store(m_previous); }

void ScriptedFileDialogs::QueueAccept(const QStringList& paths, int filterIndex) {
    m_answers.push_back(FileDialogAnswer{true, paths, filterIndex});
}

void ScriptedFileDialogs::QueueCancel() { m_answers.push_back(FileDialogAnswer{}); }

FileDialogAnswer ScriptedFileDialogs::Run(const FileDialogRequest& request) {
    // Recorded before the queue is looked at, so a request is kept even when no answer is waiting.
    m_requests.push_back(request);
    // An empty queue gives the same answer as QueueCancel.
    if (m_answers.empty())
        return {};
    FileDialogAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

// The type's own suffix wins over the default. With suffixes "txt" and "" and the default "dat",
// index 0 gives "txt", while 1 and -1 give "dat".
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
    // Accepts ".txt" and "txt" alike and stores "txt", as later code puts in the dot itself.
    m_request.defaultSuffix = defaultExt.startsWith(QLatin1Char('.')) ? defaultExt.mid(1) : defaultExt;
    m_request.fileName = fileName;
    m_request.flags = flags;
    m_request.parent = parent;
    m_request.types = support::ParseFileFilter(filter.toStdString());
    // types, nameFilters and filterSuffixes grow in step, so one filter index is valid for all
    // three.
    for (const support::FileFilterEntry& entry : m_request.types) {
        m_request.nameFilters << QString::fromStdString(support::NameFilterText(entry));
        m_request.filterSuffixes << QString::fromStdString(support::FilterSuffix(entry));
    }
}

int CFileDialogEx::DoModal() {
    if (!m_request.open)
        m_request.initialFolder = support::qt::ProposedSaveFolder(QString(), m_request.initialFolder);
    m_answer = support::qt::CurrentFileDialogRunner().Run(m_request);
    if (!m_answer.accepted || m_answer.paths.isEmpty()) {
        // Drops whatever a runner filled in, so after a cancel the Get methods return nothing from
        // it.
        m_answer = {};
        return IDCANCEL;
    }
    if (!m_request.open) {
        // Copied because the loop may change filterIndex, while each path has to be judged by the
        // type the user chose.
        const int chosen = m_answer.filterIndex;
        for (QString& path : m_answer.paths) {
            const support::SavedName saved = support::qt::SavedNameOf(m_request, path, chosen);
            {
                // The block limits the help page's lifetime to the message shown inside it.
                const support::qt::BoxHelpPage help(QString::fromLatin1(support::qt::kFileNamesHelpPage));
                support::qt::TellSavedName(m_request, path, chosen, saved);
            }
            path = QFile::decodeName(saved.path.c_str());
            // A negative type means the name decided nothing, and the user's choice stands.
            if (saved.type >= 0)
                m_answer.filterIndex = saved.type;
        }
    }
    return IDOK;
}

// The first path if several were chosen, and an empty string before a successful DoModal.
QString CFileDialogEx::GetPathName() const { return m_answer.paths.value(0); }

QString CFileDialogEx::GetFileName() const { return QFileInfo(GetPathName()).fileName(); }

QString CFileDialogEx::GetFileExt() const { return QFileInfo(GetPathName()).suffix(); }

// Cuts at the last dot, as GetFileExt does: "a.tar.gz" has the title "a.tar" and the extension
// "gz".
QString CFileDialogEx::GetFileTitle() const { return QFileInfo(GetPathName()).completeBaseName(); }

QString CFileDialogEx::GetFolderPath() const { return QFileInfo(GetPathName()).absolutePath(); }
