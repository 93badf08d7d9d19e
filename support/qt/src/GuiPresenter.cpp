#include "support/qt/GuiPresenter.h"

#include "support/Diagnostics.h"
#include "support/qt/Help.h"

#include <QApplication>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QStringDecoder>
#include <QThread>
#include <QWindow>

#include <condition_variable>
#include <utility>
#include <vector>

namespace support::qt {

// One box asked for on another thread, until its caller has the answer.
struct GuiMessagePresenter::Pending {
    explicit Pending(unsigned s) : style(s) {}

    const unsigned style;
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    int answer = 0;

    // The first answer counts; later ones are ignored.
    void Complete(int a) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (done)
                return;
            done = true;
            answer = a;
        }
        answered.notify_all();
    }
};

// A box asked for on another thread, on its way to the GUI thread. Should it
// be dropped unshown (its receiver or the application gone), its caller is
// released all the same.
struct GuiMessagePresenter::Queued {
    struct Release {
        explicit Release(std::shared_ptr<Pending> c) : call(std::move(c)) {}
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        ~Release() { call->Complete(DefaultAnswer(call->style)); }
        std::shared_ptr<Pending> call;
    };

    Queued(std::shared_ptr<Pending> call, unsigned s, QString t, QString x, QString h, QString n)
        : release(std::move(call)), style(s), title(std::move(t)), text(std::move(x)), helpPage(std::move(h)),
          name(std::move(n)) {}

    Release release;
    const unsigned style;
    const QString title;
    const QString text;
    const QString helpPage;
    const QString name;
};

namespace {

thread_local QString t_boxName;

// Message texts are UTF-8 where they come from Qt or the file system, and
// Windows-1252 bytes where they come from stored files; a text that is not
// valid UTF-8 is shown byte for byte.
QString FromBytes(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

BoxName::BoxName(QString name) : m_previous(std::exchange(t_boxName, std::move(name))) {}

BoxName::~BoxName() { t_boxName = std::move(m_previous); }

QString BoxName::Current() { return t_boxName; }

int CloseBoxesNamed(const QString& name) {
    if (name.isEmpty())
        return 0;
    int closed = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->objectName() == name && box->isVisible()) {
            box->done(QDialog::Rejected);
            ++closed;
        }
    }
    return closed;
}

GuiMessagePresenter::GuiMessagePresenter(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { ReleaseAll(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The window itself may be a dialog that goes with its answer (a
        // file dialog's own question): the window it belongs to is kept.
        const auto keep = [this](QWindow* window) {
            while (window != nullptr && window->transientParent() != nullptr)
                window = window->transientParent();
            if (window != nullptr)
                m_lastFocus = window;
        };
        keep(QGuiApplication::focusWindow());
        connect(app, &QGuiApplication::focusWindowChanged, this, keep);
    }
}

GuiMessagePresenter::~GuiMessagePresenter() {
    ReleaseAll();
}

void GuiMessagePresenter::SetBoxRunner(BoxRunner runner) {
    m_runner = std::move(runner);
}

int GuiMessagePresenter::Show(unsigned style, const std::string& title, const std::string& text) {
    // The common title, or none, becomes the name of the program that shows
    // the box.
    const bool common = title.empty() || title == kMessageBoxTitle;
    const QString qtitle = common ? QString::fromLatin1(MessageBoxTitle()) : FromBytes(title);
    const QString qtext = FromBytes(text);
    // The manual's section the caller named for its boxes, taken on its own
    // thread.
    const QString helpPage = BoxHelpPage::Current();
    const QString name = BoxName::Current();
    if (QCoreApplication::instance() == nullptr) {
        ReportDiagnostic("[" + title + "] " + text);
        return DefaultAnswer(style);
    }
    if (QThread::currentThread() == thread())
        return ShowHere(style, qtitle, qtext, helpPage, name);

    auto call = std::make_shared<Pending>(style);
    {
        // Queued under the lock, so that the presenter's destruction, which
        // takes it too, comes either before (and answers here) or after.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closing) {
            ReportDiagnostic("[" + title + "] " + text);
            return DefaultAnswer(style);
        }
        m_pending.insert(call);
        auto queued = std::make_shared<Queued>(call, style, qtitle, qtext, helpPage, name);
        QMetaObject::invokeMethod(
            this, [this, queued = std::move(queued)] { ShowQueued(queued); }, Qt::QueuedConnection);
    }

    // Nothing of the presenter is touched once the answer is in: it may be
    // going away on the GUI thread.
    std::unique_lock<std::mutex> hold(call->lock);
    call->answered.wait(hold, [&] { return call->done; });
    return call->answer;
}

void GuiMessagePresenter::ShowQueued(const std::shared_ptr<Queued>& queued) {
    if (m_open > 0) {
        // After the box that is up (the queued call came in through its
        // modal loop): one box at a time, in the order they were asked for.
        m_deferred.push_back(queued);
        return;
    }
    const int answer = ShowHere(queued->style, queued->title, queued->text, queued->helpPage, queued->name);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending.erase(queued->release.call);
    }
    queued->release.call->Complete(answer);
}

int GuiMessagePresenter::ShowHere(unsigned style, const QString& title, const QString& text,
                                  const QString& helpPage, const QString& name) {
    // A box asked for on this thread while another is up comes from inside
    // that box's loop: its caller waits for the answer on this very thread,
    // so it is shown at once, over the open box.
    struct Open {
        explicit Open(GuiMessagePresenter& p) : presenter(p) { ++presenter.m_open; }
        ~Open() {
            if (--presenter.m_open > 0)
                return;
            // The boxes that waited for this one, each in its turn.
            std::vector<std::shared_ptr<Queued>> waiting;
            waiting.swap(presenter.m_deferred);
            for (auto& queued : waiting)
                QMetaObject::invokeMethod(
                    &presenter, [p = &presenter, queued] { p->ShowQueued(queued); },
                    Qt::QueuedConnection);
        }
        GuiMessagePresenter& presenter;
    } open(*this);
    if (m_runner)
        return m_runner(style, title, text);
    std::unique_ptr<QMessageBox> box = BuildBox(style, title, text);
    box->setObjectName(name);
    // F1 in the box: the section its caller named, else that of the window
    // it came up over.
    QWidget* over = QApplication::activeModalWidget();
    if (over == nullptr)
        over = QApplication::activeWindow();
    SetHelpOwner(box.get(), over);
    // The box belongs to that window, as its own dialogs do: answered, it
    // hands the keys back to it, not to whatever window the window manager
    // picks (another program's among them). With no window active (a dialog
    // just closed), it belongs to the window that last had the keys (the one
    // that window belongs to). Only the native windows are tied: the box
    // stays the presenter's to delete.
    QWindow* owner = over != nullptr ? over->window()->windowHandle() : m_lastFocus.data();
    if (owner != nullptr && owner->isVisible()) {
        box->winId();
        if (QWindow* window = box->windowHandle())
            window->setTransientParent(owner);
    }
    if (!helpPage.isEmpty()) {
        SetHelpPage(box.get(), helpPage);
        EnableHelpKey();
    }
    box->exec();
    return AnswerFor(style, box->standardButton(box->clickedButton()));
}

int GuiMessagePresenter::Waiting() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_pending.size());
}

void GuiMessagePresenter::ReleaseAll() {
    std::vector<std::shared_ptr<Pending>> waiting;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closing = true;
        waiting.assign(m_pending.begin(), m_pending.end());
        m_pending.clear();
    }
    for (const auto& call : waiting)
        call->Complete(DefaultAnswer(call->style));
}

std::unique_ptr<QMessageBox> GuiMessagePresenter::BuildBox(unsigned style, const QString& title,
                                                           const QString& text, QWidget* parent) {
    using SB = QMessageBox::StandardButton;
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(title);
    box->setText(text);

    // The buttons in their order on the box, and the one Escape presses.
    std::vector<SB> buttons;
    SB escape = QMessageBox::NoButton;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {QMessageBox::Ok, QMessageBox::Cancel};
        escape = QMessageBox::Cancel;
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
        break;
    case MB_YESNOCANCEL:
        buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        escape = QMessageBox::Cancel;
        break;
    case MB_YESNO:
        buttons = {QMessageBox::Yes, QMessageBox::No};
        break;
    case MB_RETRYCANCEL:
        buttons = {QMessageBox::Retry, QMessageBox::Cancel};
        escape = QMessageBox::Cancel;
        break;
    default:
        buttons = {QMessageBox::Ok};
        escape = QMessageBox::Ok;
        break;
    }
    QMessageBox::StandardButtons set;
    for (SB b : buttons)
        set |= b;
    box->setStandardButtons(set);
    const size_t defaultIndex = (style & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box->setDefaultButton(buttons[defaultIndex]);
    if (escape != QMessageBox::NoButton)
        box->setEscapeButton(escape);

    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        box->setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box->setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box->setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        box->setIcon(QMessageBox::NoIcon);
        break;
    }
    // Modality first: setting it resets the box's window flags.
    box->setWindowModality(Qt::ApplicationModal);
    if (style & (MB_TOPMOST | MB_SYSTEMMODAL))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

int GuiMessagePresenter::AnswerFor(unsigned style, QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return DefaultAnswer(style);
    }
}

} // namespace support::qt
