#pragma once
// One viewer per user: a lock file decides which start runs. The running
// viewer listens beside its lock; a second start that finds the lock taken
// sends it one WM_OPEN_WINDOW message for each file to open, with its path
// (shorter than PATH_MAX), or, with no file, "activate" to bring its window
// forward - and ends. A start that is to follow a control program's runs ("/OnLine")
// first sends kFollowLink with the link that program named (the link
// switches of the command line, one a line; empty: the user's usual link),
// so that a viewer left open follows a control program started again. The
// socket lies in the user's private link folder, and the running
// viewer takes messages only from processes of the same user. A lock left by
// a viewer that has died is taken over.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLockFile;

class ViewerInstance : public QObject {
    Q_OBJECT

public:
    static constexpr char kActivate[] = "activate";
    static constexpr char kFollowLink[] = "follow-link";
    static constexpr int kAnswerMs = 1000;

    enum class Outcome {
        First,     // this start holds the lock
        HandedOver, // another viewer runs and has been told
        Running,   // another viewer holds the lock but did not answer
        Failed,    // the lock could not be made
    };

    // folder holds "Qel-Data.lock" and the socket; empty: the user's private
    // link folder (or $QM_VIEWER_INSTANCE_DIR, for tests).
    explicit ViewerInstance(const QString& folder = {}, QObject* parent = nullptr);
    ~ViewerInstance() override;

    // Takes the lock, or hands paths (each in a message of its own, in
    // order; none: "activate", unless a link is handed, which leaves the
    // running viewer where it is) to the viewer that has it, after the link
    // to follow when there is one.
    Outcome Acquire(const std::vector<std::string>& paths,
                    const std::optional<std::string>& link = std::nullopt);
    bool IsHeld() const;

    // Run on the GUI thread for each message while held: an empty path
    // only asks the viewer to come forward.
    void SetHandler(std::function<void(const QString& path)> handler) {
        m_handler = std::move(handler);
    }

    // Run on the GUI thread for each kFollowLink message while held.
    void SetLinkHandler(std::function<void(const std::string& link)> handler) {
        m_linkHandler = std::move(handler);
    }

    QString Folder() const { return m_folder; }
    // Why there is no folder (Folder() empty).
    const std::string& FolderProblem() const { return m_folderProblem; }
    QString LockPath() const { return m_folder + QStringLiteral("/Qel-Data.lock"); }
    QString SocketPath() const { return m_folder + QStringLiteral("/Qel-Data.instance"); }

    // Sends one message to the socket at socketPath; false when nobody took it.
    static bool Send(const QString& socketPath, const std::string& path);
    // Sends one message of the given name and text.
    static bool SendMessage(const QString& socketPath, const char* name, const std::string& text);

private:
    void OnConnection();

    std::string m_folderProblem; // before m_folder, which may set it
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    std::function<void(const QString&)> m_handler;
    std::function<void(const std::string&)> m_linkHandler;
};
