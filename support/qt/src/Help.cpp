#include "support/qt/Help.h"

#include "support/qt/Desktop.h"
#include "support/qt/ScreenFit.h"
#include "support/qt/Settings.h"

#include "support/MessageBox.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>
#include <mutex>
#include <utility>

namespace support::qt {
namespace {

constexpr char kHelpPageProperty[] = "qmHelpPage";
constexpr char kHelpOwnerProperty[] = "qmHelpOwner";

// Each page the help window shows, and where it puts itself, for whoever
// checks F1 across the programs: QT_LOGGING_RULES="qm.help.info=true".
Q_LOGGING_CATEGORY(lcHelp, "qm.help", QtWarningMsg)

thread_local QString t_boxHelpPage;

// Where F1 goes on from a widget: its parent, else the window it belongs
// with.
QWidget* NextForHelp(QWidget* widget) {
    if (QWidget* parent = widget->parentWidget())
        return parent;
    return widget->property(kHelpOwnerProperty).value<QPointer<QWidget>>().data();
}

struct HelpSeam {
    std::mutex lock;
    HelpShower shower;
    QString programFolder;
};

HelpSeam& TheSeam() {
    static HelpSeam seam;
    return seam;
}

// The manual inside the program: contents, back and forward, and the same
// page in the user's web browser.
class HelpWindow : public QWidget {
public:
    HelpWindow() : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("HelpWindow"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(ProgramName() + QStringLiteral(" Help"));
        resize(640, 560);
        auto* layout = new QVBoxLayout(this);
        auto* buttons = new QHBoxLayout();
        auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
        auto* back = new QPushButton(QStringLiteral("&Back"), this);
        auto* forward = new QPushButton(QStringLiteral("&Forward"), this);
        auto* browser = new QPushButton(QStringLiteral("Open in Web &Browser"), this);
        browser->setObjectName(QStringLiteral("openInWebBrowser"));
        buttons->addWidget(contents);
        buttons->addWidget(back);
        buttons->addWidget(forward);
        buttons->addStretch(1);
        buttons->addWidget(browser);
        layout->addLayout(buttons);
        m_text = new QTextBrowser(this);
        m_text->setObjectName(QStringLiteral("helpText"));
        m_text->setOpenExternalLinks(true);
        layout->addWidget(m_text, 1);
        back->setEnabled(false);
        forward->setEnabled(false);
        connect(m_text, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
        connect(m_text, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
        connect(back, &QPushButton::clicked, m_text, &QTextBrowser::backward);
        connect(forward, &QPushButton::clicked, m_text, &QTextBrowser::forward);
        connect(contents, &QPushButton::clicked, this,
                [this] { Show(ManualPageUrl(QString::fromLatin1(kHelpIndexPage))); });
        connect(browser, &QPushButton::clicked, this, [this] {
            if (!OpenUrlWithDesktop(m_text->source()))
                AppMessageBox(MB_ICONINFORMATION, "%s",
                              "Sorry!  No web browser could be started; the manual stays in "
                              "this window.\n");
        });
    }

    void Show(const QUrl& url) {
        m_text->setSource(url);
        QWidget* dialog = DialogAskedFrom();
        const bool covered = dialog != nullptr && dialog->isVisible() &&
                             (!isVisible() || WindowFrameRect(this).intersects(WindowFrameRect(dialog)));
        ServeModalDialog();
        // Asked for in a dialog or a box (which may stay on top of other
        // windows), the manual comes up beside it, not under it; where the
        // user has put it clear of the box, it stays.
        if (covered)
            Place(dialog);
        show();
        raise();
        activateWindow();
        qCInfo(lcHelp).noquote() << "page" << url.fileName() + (url.hasFragment() ? "#" + url.fragment() : QString())
                                 << "asked from"
                                 << (dialog != nullptr ? QString::fromLatin1(dialog->metaObject()->className()) + "/" +
                                                             dialog->objectName()
                                                       : QStringLiteral("-"))
                                 << "placed" << (covered ? "yes" : "no");
    }

private:
    // A modal dialog blocks every window but its own: over one, the manual
    // becomes a window of that dialog, so that it can be read, used and
    // closed while the dialog waits. It keeps its place and stays open when
    // the dialog closes (it goes only with the dialog's object).
    void ServeModalDialog() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == this || parentWidget() == modal)
            return;
        const bool placed = isVisible();
        const QRect place = geometry();
        setParent(modal, Qt::Window);
        if (placed)
            setGeometry(place);
    }

    // The dialog help was asked for in: the modal one, else the active
    // window when it is a dialog (a page of the device window is modeless).
    QWidget* DialogAskedFrom() const {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != this)
            return modal;
        QWidget* active = QApplication::activeWindow();
        if (active != nullptr && active != this && qobject_cast<QDialog*>(active) != nullptr)
            return active;
        return nullptr;
    }

    // Beside the dialog where a side has room for the window (its row of
    // buttons needs more than the smallest text); else over the dialog where
    // it covers none of the dialog's controls.
    void Place(QWidget* dialog) {
        const QMargins frame = WindowFrameMargins(this);
        const QSize hint = minimumSizeHint();
        const QSize least = QSize(std::max(320, hint.width()), std::max(240, hint.height())).grownBy(frame);
        const QSize wanted = QSize(640, 560).grownBy(frame).expandedTo(least);
        const QRect room = AvailableArea(dialog);
        if (PlaceBeside(WindowFrameRect(dialog), room, wanted, least))
            return;
        if (PlaceClearOfControls(dialog, room, wanted, least, false))
            return;
        // Controls all over the dialog (a file dialog's list): the dialog
        // moves aside, as little as makes room for help beside it.
        const QRect moved = MovedAside(WindowFrameRect(dialog), room, least);
        if (moved.isValid()) {
            dialog->move(dialog->pos() + (moved.topLeft() - WindowFrameRect(dialog).topLeft()));
            if (PlaceBeside(moved, room, wanted, least))
                return;
        }
        PlaceClearOfControls(dialog, room, wanted, least, true);
    }

    // Where covered would go, within room, for one of its sides to have
    // room for least: the smallest move that does it; invalid when none.
    static QRect MovedAside(const QRect& covered, const QRect& room, const QSize& least) {
        const QPoint moves[] = {
            QPoint(std::min(0, room.right() + 1 - least.width() - (covered.right() + 1)), 0), // room on the right
            QPoint(std::max(0, room.left() + least.width() - covered.left()), 0),             // on the left
            QPoint(0, std::min(0, room.bottom() + 1 - least.height() - (covered.bottom() + 1))), // below
            QPoint(0, std::max(0, room.top() + least.height() - covered.top())),                // above
        };
        QRect best;
        int bestDistance = -1;
        for (const QPoint& move : moves) {
            const QRect at = covered.translated(move);
            if (!room.contains(at))
                continue;
            const int distance = move.manhattanLength();
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = at;
            }
        }
        return best;
    }

    // The rectangles (global) of what the user works with in dialog: its
    // buttons, fields, lists, their labels and the like, not the frames
    // that hold them.
    static QList<QRect> ControlsOf(QWidget* dialog) {
        QList<QWidget*> candidates;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (w->window() != dialog || !w->isVisible())
                continue;
            // A label says what a field is: it counts as the field does.
            const auto* label = qobject_cast<QLabel*>(w);
            const bool labelled = label != nullptr && (!label->text().isEmpty() || !label->pixmap().isNull());
            if (w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w) != nullptr || labelled)
                candidates.append(w);
        }
        QList<QRect> controls;
        for (QWidget* w : candidates) {
            const bool whole = qobject_cast<QAbstractSpinBox*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr;
            const bool holdsOthers = std::any_of(candidates.begin(), candidates.end(),
                                                 [w](QWidget* other) { return other != w && w->isAncestorOf(other); });
            if (holdsOthers && !whole)
                continue;
            controls.append(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
        }
        // A set of tabs shows one page's controls at a time; the others come
        // up in the same place when the user turns to them.
        for (QTabWidget* tabs : dialog->findChildren<QTabWidget*>())
            if (tabs->window() == dialog && tabs->isVisible() && tabs->count() > 1)
                controls.append(QRect(tabs->mapToGlobal(QPoint(0, 0)), tabs->size()));
        return controls;
    }

    // Over dialog (within room), as large as can be between least and
    // wanted, where no control lies under the window; of those places the
    // one that covers least of the dialog. Where every place covers one and
    // mayCover, the smallest window where it covers least of them.
    // Without mayCover, false where every place covers a control (nothing
    // placed).
    bool PlaceClearOfControls(QWidget* dialog, const QRect& room, const QSize& wanted, const QSize& least,
                              bool mayCover) {
        const QList<QRect> controls = ControlsOf(dialog);
        const QRect covered = WindowFrameRect(dialog);
        const auto overlap = [](const QRect& a, const QRect& b) {
            const QRect both = a.intersected(b);
            return both.isValid() ? static_cast<long long>(both.width()) * both.height() : 0LL;
        };
        const auto positions = [](int from, int to, int step) {
            QList<int> at;
            for (int v = from; v < to; v += step)
                at.append(v);
            at.append(to);
            return at;
        };
        constexpr int kStep = 8;
        QRect best;
        long long bestCost = -1;
        for (const double share : {1.0, 0.85, 0.7, 0.55, 0.4, 0.25, 0.0}) {
            const QSize size(least.width() + static_cast<int>((wanted.width() - least.width()) * share),
                             least.height() + static_cast<int>((wanted.height() - least.height()) * share));
            if (size.width() > room.width() || size.height() > room.height())
                continue;
            const bool last = mayCover && share == 0.0;
            for (int y : positions(room.top(), room.bottom() + 1 - size.height(), kStep)) {
                for (int x : positions(room.left(), room.right() + 1 - size.width(), kStep)) {
                    const QRect place(QPoint(x, y), size);
                    long long onControls = 0;
                    for (const QRect& control : controls)
                        onControls += overlap(place, control);
                    if (onControls > 0 && !last)
                        continue;
                    // A control covered counts far above any part of the dialog.
                    const long long cost = onControls * (1LL << 24) + overlap(place, covered);
                    if (bestCost < 0 || cost < bestCost) {
                        bestCost = cost;
                        best = place;
                    }
                }
            }
            if (best.isValid())
                break;
        }
        if (!best.isValid())
            return false;
        setGeometry(best.marginsRemoved(WindowFrameMargins(this)));
        return true;
    }

    // On the side of covered (within room) with the most room for the
    // window, made smaller where that side has less than its size, never
    // less than least. False when no side has room.
    bool PlaceBeside(const QRect& covered, const QRect& room, const QSize& wanted, const QSize& least) {
        const QMargins frame = WindowFrameMargins(this);
        const QRect sides[] = {
            QRect(QPoint(covered.right() + 1, room.top()), room.bottomRight()),
            QRect(room.topLeft(), QPoint(covered.left() - 1, room.bottom())),
            QRect(QPoint(room.left(), covered.bottom() + 1), room.bottomRight()),
            QRect(room.topLeft(), QPoint(room.right(), covered.top() - 1)),
        };
        QRect best;
        long long bestArea = -1;
        for (int i = 0; i < 4; ++i) {
            const QRect& side = sides[i];
            if (side.width() < least.width() || side.height() < least.height())
                continue;
            const QSize size = wanted.boundedTo(side.size());
            const long long area = static_cast<long long>(size.width()) * size.height();
            if (area <= bestArea)
                continue;
            bestArea = area;
            // Level with the box where the side allows.
            QPoint at = i < 2 ? QPoint(i == 0 ? side.left() : side.right() + 1 - size.width(), covered.top())
                              : QPoint(covered.left(), i == 2 ? side.top() : side.bottom() + 1 - size.height());
            at.setX(std::clamp(at.x(), side.left(), side.right() + 1 - size.width()));
            at.setY(std::clamp(at.y(), side.top(), side.bottom() + 1 - size.height()));
            best = QRect(at, size);
        }
        if (!best.isValid())
            return false;
        setGeometry(best.marginsRemoved(frame));
        return true;
    }

    QTextBrowser* m_text = nullptr;
};

// The help keys where no window's shortcut takes them: while a modal
// dialog is open it blocks the main window, and with it the shortcuts of
// the help commands there. This filter, installed once on the application,
// helps in two ways, each for the main window that owns the dialog (the
// one added last when none does):
// - a modal window carries the main window's F1 and Shift+F1 commands
//   while it is shown. A key pressed as soon as it comes up may still go to
//   the window it blocks (the window system has not handed it the keyboard
//   yet), where Qt drops every key but a shortcut's; the commands' shortcuts
//   (application-wide) hold in the modal window, so the key opens its page.
// - a help key that reaches a widget of a dialog triggers the command.
class HelpKeyFilter : public QObject {
public:
    explicit HelpKeyFilter(QObject* parent) : QObject(parent) {}

    void Add(QWidget* owner, QAction* windowHelp, QAction* whatsThis) {
        m_sets.push_back(Set{owner, windowHelp, whatsThis});
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            CarryCommands(static_cast<QWidget*>(watched), event->type() == QEvent::Show);
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1)
            return false;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier)
            return false;
        const Set* set = SetFor(static_cast<QWidget*>(watched));
        if (set == nullptr) {
            // No window has the help commands yet (the boxes of a start):
            // F1 in a window that names its page opens that page.
            if (modifiers != Qt::NoModifier)
                return false;
            const QString page = HelpPageFor(static_cast<QWidget*>(watched), {}, QString());
            if (page.isEmpty())
                return false;
            ShowHelpPage(page);
            return true;
        }
        QAction* action = modifiers == Qt::NoModifier ? set->windowHelp.data() : set->whatsThis.data();
        if (action == nullptr || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

private:
    struct Set {
        QPointer<QWidget> owner;
        QPointer<QAction> windowHelp;
        QPointer<QAction> whatsThis;
    };

    // A modal window takes the commands as it is shown and gives them
    // back as it is hidden; the main windows keep theirs.
    void CarryCommands(QWidget* window, bool shown) {
        if (!window->isWindow() || !window->isModal())
            return;
        for (const Set& s : m_sets)
            if (s.owner == window)
                return;
        if (!shown) {
            for (const Set& s : m_sets)
                for (QAction* action : {s.windowHelp.data(), s.whatsThis.data()})
                    if (action != nullptr)
                        window->removeAction(action);
            return;
        }
        const Set* set = SetFor(window);
        if (set == nullptr)
            return;
        for (QAction* action : {set->windowHelp.data(), set->whatsThis.data()})
            if (action != nullptr)
                window->addAction(action);
    }

    const Set* SetFor(QWidget* widget) {
        m_sets.removeIf([](const Set& s) { return s.owner.isNull(); });
        for (QWidget* w = widget; w; w = w->parentWidget())
            for (const Set& s : m_sets)
                if (s.owner == w)
                    return &s;
        return m_sets.isEmpty() ? nullptr : &m_sets.back();
    }

    QList<Set> m_sets;
};

HelpKeyFilter* TheHelpKeyFilter() {
    static QPointer<HelpKeyFilter> filter;
    if (QCoreApplication::instance() == nullptr)
        return nullptr;
    if (filter.isNull()) {
        filter = new HelpKeyFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    return filter;
}

void HandHelpKeysFromEveryWindow(QWidget* owner, QAction* windowHelp, QAction* whatsThis) {
    if (HelpKeyFilter* filter = TheHelpKeyFilter())
        filter->Add(owner, windowHelp, whatsThis);
}

void ShowInHelpWindow(const QString& page) {
    const QUrl url = ManualPageUrl(page);
    if (!url.isValid()) {
        const QString folder = ManualFolder();
        if (folder.isEmpty()) {
            const QString where = InstalledFolderCandidates(QString::fromLatin1(kManualFolderName),
                                                            ProgramFolder())
                                      .join(QLatin1Char('\n'));
            AppMessageBox(MB_ICONINFORMATION,
                          "Sorry!  The manual is not installed.\nIt was looked for in:\n%s\n",
                          where.toLocal8Bit().constData());
        } else {
            AppMessageBox(MB_ICONINFORMATION,
                          "Sorry!  The manual has no page \"%s\".\nIts folder is %s\n",
                          page.toLocal8Bit().constData(), folder.toLocal8Bit().constData());
        }
        return;
    }
    static QPointer<HelpWindow> window;
    if (!window)
        window = new HelpWindow();
    window->Show(url);
}

} // namespace

QList<QString> InstalledFolderCandidates(const QString& name, const QString& programFolder) {
    const QDir program(programFolder);
    return {QDir::cleanPath(program.filePath(name)),
            QDir::cleanPath(program.filePath(QStringLiteral("../share/quellmark/") + name))};
}

QString ProgramFolder() {
    {
        std::lock_guard<std::mutex> hold(TheSeam().lock);
        if (!TheSeam().programFolder.isEmpty())
            return TheSeam().programFolder;
    }
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder) {
    std::lock_guard<std::mutex> hold(TheSeam().lock);
    TheSeam().programFolder = folder;
}

QString InstalledFolder(const QString& name, const QString& programFolder) {
    const QString from = programFolder.isEmpty() ? ProgramFolder() : programFolder;
    for (const QString& folder : InstalledFolderCandidates(name, from)) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

QString ManualFolder() { return InstalledFolder(QString::fromLatin1(kManualFolderName)); }

QString ExamplesFolder() { return InstalledFolder(QString::fromLatin1(kExamplesFolderName)); }

void SetHelpPage(QWidget* widget, const QString& page) {
    if (widget)
        widget->setProperty(kHelpPageProperty, page);
}

void SetHelpOwner(QWidget* widget, QWidget* owner) {
    if (widget && owner != widget)
        widget->setProperty(kHelpOwnerProperty, QVariant::fromValue(QPointer<QWidget>(owner)));
}

BoxHelpPage::BoxHelpPage(QString page) : m_previous(std::exchange(t_boxHelpPage, std::move(page))) {}

BoxHelpPage::~BoxHelpPage() { t_boxHelpPage = std::move(m_previous); }

QString BoxHelpPage::Current() { return t_boxHelpPage; }

void EnableHelpKey() { TheHelpKeyFilter(); }

QString HelpPageFor(QWidget* start, const QList<HelpPageRule>& rules, const QString& fallback) {
    // Owners are set by the program, one window over another; the bound
    // only keeps a mistaken ring of them from holding F1.
    int steps = 0;
    for (QWidget* w = start; w && steps < 256; w = NextForHelp(w), ++steps) {
        const QString own = w->property(kHelpPageProperty).toString();
        if (!own.isEmpty())
            return own;
        for (const HelpPageRule& rule : rules) {
            if (rule.name.isEmpty())
                continue;
            if (w->objectName() == rule.name || w->inherits(rule.name.toLatin1().constData()))
                return rule.page;
        }
    }
    return fallback;
}

QWidget* WidgetInFront(QWidget* fallback) {
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        window = QApplication::activeWindow();
    if (!window)
        return fallback;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == window)
        return focus;
    return window;
}

void SetHelpShower(HelpShower shower) {
    std::lock_guard<std::mutex> hold(TheSeam().lock);
    TheSeam().shower = std::move(shower);
}

void ShowHelpPage(const QString& page) {
    HelpShower shower;
    {
        std::lock_guard<std::mutex> hold(TheSeam().lock);
        shower = TheSeam().shower;
    }
    if (shower)
        shower(page);
    else
        ShowInHelpWindow(page);
}

QUrl ManualPageUrl(const QString& page, const QString& manualFolder) {
    const QString folder = manualFolder.isEmpty() ? ManualFolder() : manualFolder;
    if (folder.isEmpty())
        return {};
    const qsizetype hash = page.indexOf(QLatin1Char('#'));
    const QString file = hash < 0 ? page : page.left(hash);
    // Only a page of the manual's own folder.
    if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) ||
        file.startsWith(QLatin1Char('.')))
        return {};
    const QString path = QDir(folder).filePath(file);
    if (!QFileInfo(path).isFile())
        return {};
    QUrl url = QUrl::fromLocalFile(path);
    if (hash >= 0)
        url.setFragment(page.mid(hash + 1));
    return url;
}

HelpCommands AddHelpCommands(QWidget* window, QMenu* menu, QList<HelpPageRule> rules,
                             QString fallback) {
    HelpCommands commands;
    commands.topics = new QAction(QStringLiteral("Help Topics..."), window);
    commands.topics->setObjectName(QStringLiteral("helpTopics"));
    QObject::connect(commands.topics, &QAction::triggered, window,
                     [] { ShowHelpPage(QString::fromLatin1(kHelpIndexPage)); });

    commands.windowHelp = new QAction(QStringLiteral("Help on This Window"), window);
    commands.windowHelp->setObjectName(QStringLiteral("windowHelp"));
    commands.windowHelp->setShortcut(QKeySequence(Qt::Key_F1));
    QPointer<QWidget> owner(window);
    QObject::connect(commands.windowHelp, &QAction::triggered, window,
                     [owner, rules = std::move(rules), fallback = std::move(fallback)] {
                         ShowHelpPage(HelpPageFor(WidgetInFront(owner.data()), rules, fallback));
                     });

    commands.whatsThis = QWhatsThis::createAction(window);
    commands.whatsThis->setObjectName(QStringLiteral("whatsThis"));
    commands.whatsThis->setText(QStringLiteral("What's &This?"));
    commands.whatsThis->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));

    for (QAction* action : {commands.topics, commands.windowHelp, commands.whatsThis}) {
        // The keys work in the program's other windows too (data-set
        // windows, the device window), not only in this one.
        action->setShortcutContext(Qt::ApplicationShortcut);
        window->addAction(action);
    }
    // Also in a modal dialog, which blocks the window's shortcuts.
    HandHelpKeysFromEveryWindow(window, commands.windowHelp, commands.whatsThis);
    if (menu) {
        QAction* first = menu->actions().value(0);
        menu->insertAction(first, commands.topics);
        menu->insertAction(first, commands.windowHelp);
        menu->insertAction(first, commands.whatsThis);
        if (first)
            menu->insertSeparator(first);
    }
    return commands;
}

} // namespace support::qt
