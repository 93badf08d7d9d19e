#pragma once
// The programs' help: the short manual (HTML pages) and the example runs
// installed with the programs, the Help menu's commands and the keys that
// reach them.
//
// What is installed is looked for beside the program first (the build and
// the run folder put it there), then in the installation's shared data
// folder (<prefix>/share/quellmark/<name> for a program in <prefix>/bin).
//
// F1 opens the manual's page of the window in front, a modal dialog
// included: from the widget with the keyboard focus outwards through its
// parents (into the window that owns a window), the first widget that names
// a page says which. A widget names its page with SetHelpPage, or through
// the program's rules (an object name or a class name, as QObject::inherits
// reads it). Nothing named: the program's own page. Shift+F1 enters
// "What's This?" mode. Opened over a modal dialog, the help window is a
// window of that dialog, so that the dialog does not block it.
//
// Pages are shown through one seam (tests record them); the default shows
// them in the help window, a small browser of the manual inside the
// program that also offers the user's own web browser.

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace support::qt {

inline constexpr char kManualFolderName[] = "manual";
inline constexpr char kExamplesFolderName[] = "Examples";
inline constexpr char kHelpIndexPage[] = "index.html";

// The folders a program in programFolder looks in for what is installed
// under name, in order.
QList<QString> InstalledFolderCandidates(const QString& name, const QString& programFolder);
// The first of them that exists; empty when none does. programFolder empty:
// the program's folder (ProgramFolder).
QString InstalledFolder(const QString& name, const QString& programFolder = {});
// The folder the program runs from: the running program's, unless a test
// names another (SetProgramFolder; empty puts the real one back).
QString ProgramFolder();
void SetProgramFolder(const QString& folder);
// The manual's folder and the example runs' folder (empty: not installed).
QString ManualFolder();
QString ExamplesFolder();

// Names the manual page of a widget (a window, a pane).
void SetHelpPage(QWidget* widget, const QString& page);

// A window without a parent that belongs with another (a message box and
// the window it was asked over): F1 in it goes on from owner when neither
// it nor its children name a page.
void SetHelpOwner(QWidget* widget, QWidget* owner);

// The page F1 opens in the message boxes that this thread asks for while it
// lives (boxes come from the presenter, which knows no window); the
// innermost one counts. A box asked for without one opens the page of the
// window it was asked over.
class BoxHelpPage {
public:
    explicit BoxHelpPage(QString page);
    ~BoxHelpPage();
    BoxHelpPage(const BoxHelpPage&) = delete;
    BoxHelpPage& operator=(const BoxHelpPage&) = delete;
    static QString Current();

private:
    QString m_previous;
};

// F1 in a window that names its page opens it also before any window has
// the help commands (AddHelpCommands): the boxes a program shows while it
// starts. The message presenter calls it for every box with a page.
void EnableHelpKey();

// A program's rule: a widget whose object name is name, or whose class
// inherits name, has the manual page page.
struct HelpPageRule {
    QString name;
    QString page;
};

// The page of start: from start outwards (through parents, and from a
// window without one to its help owner), the first widget that names a
// page (SetHelpPage first, then the rules in their order); fallback when
// none does.
QString HelpPageFor(QWidget* start, const QList<HelpPageRule>& rules, const QString& fallback);

// The widget F1 starts from: the focus widget of the active window, else
// the active window, else fallback.
QWidget* WidgetInFront(QWidget* fallback);

// Shows one page of the manual (a file name of its folder, with an anchor
// after "#" if wanted). Installs a shower for the life of the process
// (tests); an empty one puts the help window back.
using HelpShower = std::function<void(const QString& page)>;
void SetHelpShower(HelpShower shower);
void ShowHelpPage(const QString& page);

// The page's address in the manual's folder (empty: the installed
// manual's); invalid when the manual or the page is not there, or when page
// names a file outside the folder.
QUrl ManualPageUrl(const QString& page, const QString& manualFolder = {});

// The help commands of a program's main window.
struct HelpCommands {
    QAction* topics = nullptr;     // "Help Topics...": the manual's contents
    QAction* windowHelp = nullptr; // F1: the page of the window in front
    QAction* whatsThis = nullptr;  // Shift+F1: "What's This?" mode
};
// Makes the help commands, adds them to menu (before what it holds) and to
// window, and makes their keys work in every window of the program, modal
// dialogs included (which block the window's own shortcuts). The rules and
// fallback decide F1's page (HelpPageFor).
HelpCommands AddHelpCommands(QWidget* window, QMenu* menu, QList<HelpPageRule> rules,
                             QString fallback);

} // namespace support::qt
