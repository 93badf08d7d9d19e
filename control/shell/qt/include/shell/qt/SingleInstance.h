#pragma once
// One control program per user: a lock file decides which start runs. The
// running program listens beside its lock; a second start that finds the
// lock taken sends it "activate" (the running program brings its main
// window to the front, restored when minimised) and ends. A lock left by a
// program that has died is taken over.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        First,     // this start holds the lock
        Activated, // another start runs and has been told to come forward
        Running,   // another start holds the lock but did not answer
        Failed,    // the lock could not be made
    };

    // folder holds "Quellmark.lock" and the activation socket.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome Acquire();
    bool IsHeld() const;
    // Runs on the GUI thread for every "activate" received while held.
    void SetActivateHandler(std::function<void()> handler) { m_activate = std::move(handler); }

    QString LockPath() const;
    QString SocketPath() const;

private:
    void OnConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_activate;
};

// Brings a window to the front: restored when minimised, raised, activated.
class QWidget;
void BringToFront(QWidget* window);
