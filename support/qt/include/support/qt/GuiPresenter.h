#pragma once
// The programs' message presenter: every box of the support library's
// presenter (support/MessageBox.h) becomes a QMessageBox on the GUI thread.
//
// Called on the GUI thread, Show opens the box at once. Called on any other
// thread, it queues the box to the GUI thread and blocks until the user has
// answered; such boxes come up one at a time, in the order they were asked
// for, each after the box that is up (never over it); the presenter holds no lock of its own while it waits, and the
// caller must hold none either (a worker releases its locks before it asks).
// When the box can no longer be shown - the application is quitting, the
// presenter is being destroyed, or the queued call is dropped - a waiting
// caller is released with the answer a box gives when nobody can press a
// button (support::DefaultAnswer).
//
// Install it for the life of the program:
//   support::qt::GuiMessagePresenter presenter;
//   support::ScopedMessagePresenter installed(&presenter);

#include "support/MessageBox.h"

#include <QPointer>
#include <QWindow>

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace support::qt {

// The object name of the boxes that this thread asks for while it lives
// (the innermost counts), so that the window that asked can find its box
// and close it once what the box asks about has gone by.
class BoxName {
public:
    explicit BoxName(QString name);
    ~BoxName();
    BoxName(const BoxName&) = delete;
    BoxName& operator=(const BoxName&) = delete;
    static QString Current();

private:
    QString m_previous;
};

// Closes the boxes that are up with that object name, unanswered (their
// callers get the answer of a box closed without a button); answers how
// many. GUI thread only.
int CloseBoxesNamed(const QString& name);

class GuiMessagePresenter : public QObject, public MessagePresenter {
    Q_OBJECT

public:
    // Shows one box on the GUI thread and answers the button pressed (IDOK...).
    using BoxRunner = std::function<int(unsigned style, const QString& title, const QString& text)>;

    // Created on the GUI thread, after the application object.
    explicit GuiMessagePresenter(QObject* parent = nullptr);
    ~GuiMessagePresenter() override;

    int Show(unsigned style, const std::string& title, const std::string& text) override;

    // A box titled with the common title (kMessageBoxTitle) or with none is
    // captioned with the name of the program that shows it
    // (support::MessageBoxTitle(), which the program sets); a box with a
    // caption of its own keeps that.

    // Replaces the QMessageBox (tests); an empty runner puts it back.
    void SetBoxRunner(BoxRunner runner);

    // The box of a style: its buttons (MB_TYPEMASK), icon (MB_ICONMASK),
    // default button (MB_DEFBUTTON2 the second) and, for MB_TOPMOST or
    // MB_SYSTEMMODAL, a window that stays on top. Not shown.
    static std::unique_ptr<QMessageBox> BuildBox(unsigned style, const QString& title,
                                                 const QString& text, QWidget* parent = nullptr);
    // IDOK ... IDNO for a standard button of such a box; the style's default
    // answer for none (the box was closed).
    static int AnswerFor(unsigned style, QMessageBox::StandardButton button);

    // Callers on other threads waiting for their answer (tests).
    int Waiting() const;

private:
    struct Pending;
    struct Queued;
    void ShowQueued(const std::shared_ptr<Queued>& queued);
    int ShowHere(unsigned style, const QString& title, const QString& text, const QString& helpPage,
                 const QString& name);
    // Releases every waiting caller with its default answer; later callers
    // get theirs at once.
    void ReleaseAll();

    BoxRunner m_runner;
    mutable std::mutex m_lock;
    std::set<std::shared_ptr<Pending>> m_pending;
    bool m_closing = false;
    // GUI thread only: boxes up, and the queued ones that wait for them.
    int m_open = 0;
    std::vector<std::shared_ptr<Queued>> m_deferred;
    // The window of this program that last had the keys (the window a
    // dialog that had them belongs to): a box asked for while none has them
    // (a dialog just closed, its window not yet given the keys back) belongs
    // to it.
    QPointer<QWindow> m_lastFocus;
};

} // namespace support::qt
