/*
 * Widget for one document's traces: it turns window events into calls on a view model and draws
 * what the model prepares. Many input steps go through Guarded, which stops exceptions and then
 * asks for a repaint; PaintOn does the drawing for both the window and the off-screen picture.
 * Command actions are children of the widget and found by object name, so shortcuts, context menus
 * and RunCommand share them. Dropped files become overlay graphs owned here, whose Graph objects
 * are handed to the model, so both sides have to be cleared together. m_layout carries a resize
 * over to the next drawing.
 */
#include "viewer/dataset/qt/DSView.h"

#include "datamodel/DataSet.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSDialogs.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/launchpad/StoreChecks.h"
#include "viewer/dataset/qt/DSPanels.h"
#include "viewer/dataset/qt/DSPrint.h"
#include "viewer/dataset/qt/DSViewCommands.h"
#include "viewer/dataset/qt/DSViewSave.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QGuiApplication>
#include <QImage>
#include "viewer/plot/qt/TraceGraph.h"
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <exception>

// m_doc refers into m_ownedDoc, and the model is built on the document and the main graph. So doc
// must not be null, and the class has to declare these members in this order: C++ initialises them
// by declaration, not by this list.
CDSView::CDSView(std::unique_ptr<CDSDoc> doc, CDSFrame* frame, QWidget* parent)
    : QWidget(parent), m_ownedDoc(std::move(doc)), m_doc(*m_ownedDoc), m_frame(frame), m_graph(DSViewGraph::Make(false)),
      m_model(std::make_unique<DSViewModel>(m_doc, m_graph->Graph())) {
    // With this attribute Qt does not clear the widget before a paint, so paintEvent has to fill
    // the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    m_doc.AddView(this);
    m_model->OnInitialUpdate();
    setWindowTitle(QString::fromStdString(m_model->Caption()));
    auto* limits = new QAction(QStringLiteral("Set &Plot Limits..."), this);
    limits->setObjectName(QStringLiteral("setPlotLimits"));
    limits->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_P));
    limits->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(limits, &QAction::triggered, this, &CDSView::OpenPlotLimits);
    addAction(limits);
    new CDSViewSaveCommands(this);
    m_commands = new CDSViewCommands(this);
    new CDSViewPrinter(this);
    AddCommands();
}

// The document is a member and is destroyed after this body has run, so the call still reaches a
// live object.
CDSView::~CDSView() { m_doc.RemoveView(this); }

void CDSView::OnUpdate(int hint) {
    m_model->OnUpdate(hint);
    setWindowTitle(QString::fromStdString(m_model->Caption()));
    update();
}

void CDSView::OnPlotLimits(const double limits[4]) {
    m_model->SetPlotLimits(limits);
    // repaint() draws a visible window before it returns, where update() would wait for the event
    // loop.
    repaint();
}

void CDSView::OpenPlotLimits() {
    try {
        const auto x = m_model->MainGraph().GetXRange();
        const auto y = m_model->MainGraph().GetYRange();
        CSetRangesDlg dialog(this, x.first, x.second, y.first, y.second, m_model->LogX(), m_model->LogY());
        dialog.exec();
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    }
}

// Draws the graph and its overlays on the painter's device. The order matters: view options,
// PrepareDraw for the mode, the pictures, then DrawDone. An exception on the way skips DrawDone
// and leaves m_layout as it was, so a pending layout is asked for again at the next drawing.
void CDSView::PaintOn(QPainter& painter) {
    const bool online = m_frame != nullptr && m_frame->LiveAutoScale();
    // The view's display options (legend, grid, colours, log axes, zero
    // lines) hold for every graph at every drawing.
    m_model->ApplyViewOptions();
    int mode = m_model->PrepareDraw(online);
    // After a resize, or for Picture(), mode 2 replaces the one PrepareDraw returned.
    if (m_layout)
        mode = 2;
    if (m_overlayGraphs.empty()) {
        m_graph->Paint(painter, width(), height(), painter.device(), mode);
    } else {
        // The overlays' traces are ANDed onto the main graph's picture.
        QImage* picture = m_graph->Picture(width(), height(), nullptr, painter.device(), mode, false);
        // The overlays are combined into the main graph's image before a single Blit, so no
        // half-finished picture reaches the window. Without an image nothing is drawn.
        if (picture != nullptr) {
            for (const auto& overlay : m_overlayGraphs)
                overlay->Picture(width(), height(), picture, painter.device(), mode, true);
            m_graph->Blit(painter, picture);
        }
    }
    m_model->DrawDone();
    m_layout = false;
}

void CDSView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FillOpaque(painter, rect(), Qt::white);
    try {
        PaintOn(painter);
    } catch (const std::exception&) {
        // A picture that cannot be drawn leaves the window white; the next
        // change of data or size tries again.
    }
}

void CDSView::resizeEvent(QResizeEvent* event) {
    // The flag waits for the next PaintOn, which uses and clears it, so several resizes before one
    // paint cost a single layout.
    m_layout = true;
    QWidget::resizeEvent(event);
}

void CDSView::mouseDoubleClickEvent(QMouseEvent* event) {
    try {
        m_model->DoubleClick((event->modifiers() & Qt::ShiftModifier) != 0);
    } catch (const std::exception&) {
    }
    update();
}

// Draws the view into an image of the widget's size, with a fresh layout. Unlike paintEvent it
// lets exceptions through to the caller.
QImage CDSView::Picture() {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    m_layout = true;
    PaintOn(painter);
    return image;
}

// ---- Mouse, keyboard and selection -------------------------------------------------

namespace {

// Packs Qt's modifier flags into the model's bit mask: Shift with Ctrl gives kShift | kCtrl.
// Others, such as the keypad flag, are dropped, so 0 means that none of these three is held;
// keyPressEvent relies on that for the plain space bar.
unsigned ModelModifiers(Qt::KeyboardModifiers modifiers) {
    unsigned m = 0;
    if (modifiers & Qt::ShiftModifier)
        m |= DSViewModel::kShift;
    if (modifiers & Qt::ControlModifier)
        m |= DSViewModel::kCtrl;
    if (modifiers & Qt::AltModifier)
        m |= DSViewModel::kAlt;
    return m;
}

} // namespace

// The step runs before Guarded returns, so callers may capture their locals by reference. The
// repaint is requested after a failure too, since the step may have got part of the way.
template <typename F> void CDSView::Guarded(F&& step) {
    // Input handlers never let an exception out: a step that cannot be
    // completed (for example a read-out of a trace without values) leaves
    // the window as it is.
    try {
        step();
    } catch (const std::exception&) {
    } catch (...) {
    }
    update();
}

void CDSView::AddCommands() {
    struct Command {
        const char* name;
        const char* text;
        QKeySequence key;
        std::function<void()> run;
    };
    // The names are the keys by which IsCommandEnabled, RunCommand and the context menu find these
    // actions, so a name changed here has to change there as well.
    const Command commands[] = {
        {"toggleLegend", "&Legend", QKeySequence(Qt::Key_L), [this] { m_model->ToggleLegend(); }},
        {"toggleGrid", "&Grid", QKeySequence(Qt::Key_G), [this] { m_model->ToggleGrid(); }},
        {"removeOverlays", "Remove Overlaid Traces", QKeySequence(Qt::SHIFT | Qt::Key_R), [this] { RemoveOverlays(); }},
        {"resetZoom", "Reset &Zoom", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { m_model->ResetZoom(); }},
        {"toggleLogX", "&X Logarithmic", QKeySequence(Qt::SHIFT | Qt::Key_X), [this] { m_model->ToggleLogX(); }},
    };
    for (const Command& c : commands) {
        auto* action = new QAction(QString::fromLatin1(c.text), this);
        action->setObjectName(QString::fromLatin1(c.name));
        action->setShortcut(c.key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The table goes away when this function returns, so the connection holds its own copy of
        // the callable.
        std::function<void()> run = c.run;
        connect(action, &QAction::triggered, this, [this, run] { Guarded(run); });
        addAction(action);
    }
}

void CDSView::OnActivated(bool active) {
    Guarded([&] { m_model->Activate(active, m_frame != nullptr); });
}

// Selects a trace by index and keeps it selected if it already was. For a selected trace the first
// toggle takes its flag to 0; the check sees that and toggles once more. The range test comes
// before the indexing, so a negative or too large number reads nothing outside the flags.
void CDSView::ChooseTrace(int trace) {
    Guarded([&] {
        m_model->ToggleTraceSelection(trace, false, 0);
        if (!m_model->SelectionFlags().empty() && trace >= 0 &&
            static_cast<std::size_t>(trace) < m_model->SelectionFlags().size() &&
            m_model->SelectionFlags()[static_cast<std::size_t>(trace)] == 0)
            m_model->ToggleTraceSelection(trace, false, 0); // chosen again: stays selected
        m_model->UpdateSelection(m_model->SelectedCount());
    });
}

void CDSView::SelectTraceCommand() {
    // A command brings no input event with it, so the modifiers are read from the keyboard at this
    // moment.
    Guarded([&] { m_model->SelectTraceCommand(ModelModifiers(QGuiApplication::queryKeyboardModifiers())); });
}

void CDSView::OnSelectionCommand(void (DSViewModel::*command)()) {
    Guarded([&] { (m_model.get()->*command)(); });
}

void CDSView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        m_pressPoint = p;
        // The model's answer arms a drag; mouseMoveEvent starts it once the pointer has moved far
        // enough from m_pressPoint.
        Guarded([&] { m_dragArmed = m_model->LeftButtonDown(p.x(), p.y(), ModelModifiers(event->modifiers())); });
    } else if (event->button() == Qt::RightButton) {
        ContextMenu(p);
    }
}

void CDSView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    const QPoint p = event->position().toPoint();
    const bool leftDown = (event->buttons() & Qt::LeftButton) != 0;
    // Manhattan length is |dx| + |dy|: with a start distance of 10, a move of 6 right and 5 down
    // makes 11 and starts the drag, while 4 and 5 make 9 and do not.
    if (leftDown && m_dragArmed) {
        // Selected traces were clicked: the move drags them, no rubber band.
        if ((p - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // Disarmed before StartDrag, whose exec() lasts until the drop, so a move arriving
            // meanwhile cannot start a second drag.
            m_dragArmed = false;
            StartDrag();
        }
        return;
    }
    Guarded([&] { m_model->MouseMove(p.x(), p.y(), leftDown); });
}

void CDSView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A press that never moved far enough ends here: the drag is disarmed and the model still gets
    // its button-up.
    m_dragArmed = false;
    const QPoint p = event->position().toPoint();
    Guarded([&] { m_model->LeftButtonUp(p.x(), p.y()); });
}

// The vertical angle goes to the model unscaled, in eighths of a degree, so one notch of a common
// wheel arrives as 120 or -120. Accepting the event keeps parent widgets from scrolling too.
void CDSView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    const unsigned modifiers = ModelModifiers(event->modifiers());
    Guarded([&] { m_model->Wheel(modifiers, delta); });
    event->accept();
}

void CDSView::keyPressEvent(QKeyEvent* event) {
    const unsigned modifiers = ModelModifiers(event->modifiers());
    const auto key = [&](DSViewModel::Key k) { Guarded([&] { m_model->KeyDown(k, modifiers); }); };
    switch (event->key()) {
    case Qt::Key_Backspace:
        key(DSViewModel::kKeyDelete);
        break;
    case Qt::Key_Delete:
        // Shift+Delete is the Remove Unselected Traces command's key.
        key(DSViewModel::kKeyDelete);
        break;
    case Qt::Key_Left:
        key(DSViewModel::kKeyLeft);
        break;
    case Qt::Key_Right:
        key(DSViewModel::kKeyRight);
        break;
    case Qt::Key_Up:
        key(DSViewModel::kKeyUp);
        break;
    case Qt::Key_Down:
        key(DSViewModel::kKeyDown);
        break;
    case Qt::Key_Space:
        // Ctrl+Space and Alt+Space are the Select All and Deselect All
        // commands' keys.
        if (modifiers == DSViewModel::kShift)
            Guarded([&] { m_model->SelectTraceCommand(modifiers); });
        else if (modifiers == 0)
            OnSelectionCommand(&DSViewModel::ToggleCrosshair);
        else {
            QWidget::keyPressEvent(event);
            return;
        }
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Tells whether a command could run now. The view's own two rules are asked first; other names go
// to m_commands, which answers true where it has no rule, so toggleLegend and resetZoom come out
// enabled.
bool CDSView::IsCommandEnabled(const QAction& action) const {
    if (!action.isEnabled())
        return false;
    if (action.objectName() == QLatin1String("removeOverlays"))
        return !m_overlayGraphs.empty();
    if (action.objectName() == QLatin1String("toggleLogX"))
        return m_model->CanToggleLogX();
    return m_commands == nullptr || m_commands->IsEnabled(action.objectName());
}

bool CDSView::CanRunCommand(const QString& name) const {
    const QAction* action = findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    return action != nullptr && IsCommandEnabled(*action);
}

// The result says that the action exists, not that it did anything: trigger() has no effect on a
// disabled action, and CDSViewCommands checks its own rules once more.
bool CDSView::RunCommand(const QString& name) {
    QAction* action = findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    if (action == nullptr)
        return false;
    action->trigger();
    return true;
}

// Fills the menu for the model's choice and returns true if it is to be shown. The two popup
// choices open their own list at the clicked point, converted to screen coordinates, and return
// false, as does a choice not listed.
bool CDSView::BuildContextMenu(QMenu& menu, int choice, const QPoint& point) {
    // Adds an entry with its own callback, or a greyed one if there is none. The menu is the
    // connection's context, so the callback goes when the menu does. Text after a tab appears in
    // the shortcut column.
    const auto item = [&menu](QMenu& into, const char* text, std::function<void()> run = {}) {
        QAction* action = into.addAction(QString::fromLatin1(text));
        if (run)
            QObject::connect(action, &QAction::triggered, &menu, run);
        else
            action->setEnabled(false);
        return action;
    };
    // An item that runs one of the view's command actions, enabled as the
    // command is now; the command checks its preconditions again when run.
    const auto command = [&](QMenu& into, const char* text, const char* name) {
        QAction* target = findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        QAction* action = into.addAction(QString::fromLatin1(text));
        if (target == nullptr) {
            action->setEnabled(false);
            return action;
        }
        action->setEnabled(IsCommandEnabled(*target));
        // QPointer turns null if the action is destroyed while the menu is open; the entry then
        // does nothing.
        QPointer<QAction> guard(target);
        QObject::connect(action, &QAction::triggered, &menu, [guard] {
            if (guard)
                guard->trigger();
        });
        return action;
    };
    // The method pointer is captured by value because the callback outlives this call.
    const auto guarded = [this](void (DSViewModel::*run)()) { return [this, run] { OnSelectionCommand(run); }; };
    switch (choice) {
    case DSViewModel::kTraceMenu:
        command(menu, "Set as Baseline\tB", "setAsBaseline");
        item(menu, "Select Trace\t", [this] { Guarded([&] { m_model->SelectTraceCommand(0); }); });
        command(menu, "&Reset View\tShift+Enter", "reset");
        return true;
    case DSViewModel::kSelectionMenu: {
        command(menu, "Save Selected", "saveSelectedTraces");
        command(menu, "Save Current Plot", "saveCurrentPlot");
        item(menu, "Select All Traces", guarded(&DSViewModel::SelectAll));
        item(menu, "Deselect All", guarded(&DSViewModel::DeselectAll));
        item(menu, "Remove Selected Trace(s)", [this] { Guarded([&] { m_model->RemoveTraces(false); }); });
        item(menu, "Remove Unselected Trace(s)", [this] { Guarded([&] { m_model->RemoveTraces(true); }); });
        command(menu, "Set Selected as Baseline", "toggleBaseline");
        command(menu, "Unset Baseline", "unsetBaseline");
        command(menu, "Add Baseline", "addBaseline");
        command(menu, "Subtract Baseline", "subtractBaseline");
        QMenu* math = menu.addMenu(QStringLiteral("Math"));
        command(*math, "Fitting", "fitting");
        command(*math, "Average", "average");
        command(*math, "Average All Traces", "averageAll");
        command(*math, "Simple Math", "simpleMath");
        command(*math, "Smooth", "smooth");
        command(*math, "Convert", "convert");
        command(menu, "Convert CD units", "convert");
        command(menu, "Reset View", "reset");
        return true;
    }
    case DSViewModel::kGeneralMenu:
        item(menu, "Select All Traces", guarded(&DSViewModel::SelectAll));
        command(menu, "Select Specific Traces", "selectionDialog");
        command(menu, "Select Range", "selectRange");
        command(menu, "Unset Baseline", "unsetBaseline");
        command(menu, "Average All Traces", "averageAll");
        command(menu, "Remove Overlaid Traces", "removeOverlays");
        command(menu, "Recompute Colours", "recomputeColours");
        command(menu, "Reset View", "reset");
        return true;
    case DSViewModel::kLegendMenu:
        item(menu, m_model->Legend() ? "Hide &Legend\tL" : "Show &Legend\tL",
             [this] { Guarded([&] { m_model->ToggleLegend(); }); });
        return true;
    case DSViewModel::kPropertyPopup:
        OpenPropertyPopup(mapToGlobal(point));
        return false;
    case DSViewModel::kDimensionPopup:
        OpenDimensionPopup(mapToGlobal(point));
        return false;
    default:
        return false;
    }
}

void CDSView::ContextMenu(const QPoint& point) {
    if (m_frame == nullptr)
        return;
    // If the model throws, the choice stays kNoMenu, for which no menu is built.
    DSViewModel::ContextChoice choice = DSViewModel::kNoMenu;
    Guarded([&] { choice = m_model->RightButtonDown(point.x(), point.y()); });
    QMenu menu(this);
    if (!BuildContextMenu(menu, choice, point))
        return;
    const QPoint screen = mapToGlobal(point);
    // m_menuRunner, when set, stands in for the modal exec(). A null result means that the menu
    // was dismissed.
    QAction* chosen = m_menuRunner ? m_menuRunner(menu, screen) : menu.exec(screen);
    // The legend menu leaves the model's flag as it was; after the others it is set if an entry
    // was chosen and cleared if not.
    if (choice != DSViewModel::kLegendMenu)
        m_model->SetSwallowClick(chosen != nullptr);
    update();
}

void CDSView::StartDrag() {
    std::unique_ptr<CDataSetMimeData> data = PrepareDragData();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    // exec() returns when the drag is over. Until then the flag makes dragEnterEvent and
    // dragMoveEvent refuse it, so the view does not take its own traces. release() above hands the
    // data to QDrag, which owns it from there.
    m_ownDrag = true;
    drag->exec(Qt::CopyAction);
    m_ownDrag = false;
}

// Returns null when the model supplies no copy. Otherwise the copy is shared between the MIME data
// and m_dragPayload, which keeps it alive after the drag until another replaces it.
std::unique_ptr<CDataSetMimeData> CDSView::PrepareDragData() {
    std::shared_ptr<const CDataSet> copy = m_model->SelectedTracesCopy();
    if (!copy)
        return nullptr;
    m_dragPayload = copy;
    return std::make_unique<CDataSetMimeData>(std::move(copy));
}

// Keeps local files whose names have at most 260 characters, in their given order, and drops
// repeats regardless of case: C:/a.x, C:/A.x and a web link give the single name C:/a.x.
QStringList CDSView::DroppedFileNames(const QMimeData& data) {
    QStringList names;
    if (!data.hasUrls())
        return names;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString name = url.toLocalFile();
        if (name.isEmpty() || name.size() > 260)
            continue;
        if (!names.contains(name, Qt::CaseInsensitive))
            names.push_back(name);
    }
    return names;
}

void CDSView::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_ownDrag && event->mimeData() != nullptr && !DroppedFileNames(*event->mimeData()).isEmpty()) {
        // Setting the copy action before accepting tells the source to keep its files, even if it
        // proposed a move.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CDSView::dragMoveEvent(QDragMoveEvent* event) {
    if (!m_ownDrag && event->mimeData() != nullptr && !DroppedFileNames(*event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CDSView::dropEvent(QDropEvent* event) {
    const QStringList names = event->mimeData() != nullptr ? DroppedFileNames(*event->mimeData()) : QStringList();
    if (names.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    DropFiles(names);
}

// The notices are reset once per drop and shared by its files, so what is recorded for one carries
// over to the next. A file that fails does not stop the rest.
void CDSView::DropFiles(const QStringList& paths) {
    m_dropNotices = DSViewModel::DropNotices{};
    setFocus(Qt::OtherFocusReason);
    for (const QString& path : paths)
        OverlayFile(path);
}

// The model goes first because it was handed pointers to Graph objects that m_overlayGraphs owns;
// clearing the graphs first could leave it with dangling ones.
void CDSView::RemoveOverlays() {
    m_model->RemoveOverlays();
    m_overlayGraphs.clear();
    update();
}

// Reads a file and adds it as the main data if the frame holds a placeholder, else as an overlay.
// Returns true when the data was taken; read failures and exceptions are shown in a box and give
// false.
bool CDSView::OverlayFile(const QString& path) {
    if (path.isEmpty() || m_frame == nullptr)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so each set needs one restore; the destructor does it on every way
    // out, early returns included.
    struct RestoreCursor {
        ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    bool taken = false;
    try {
        const std::string name = path.toStdString();
        DataStore loaded(true);
        // A file that cannot be read is named, with the reason, in a box
        // of its own.
        if (const std::optional<std::string> problem = launchpad::LoadStoreFile(loaded, name, m_frame->AllowCaryFiles())) {
            AppMessageBox(MB_OK | MB_ICONWARNING, "%s", problem->c_str());
            return false;
        }
        // With a placeholder there is no real data to overlay, so the frame takes the file as its
        // own and the overlay step below is skipped.
        if (m_frame->WorkingStore() != nullptr && m_frame->WorkingStore()->IsPlaceholder()) {
            taken = m_frame->LoadIntoPlaceholder(name, loaded);
            if (!taken)
                return false;
        }
        if (!taken) {
            // The callback makes a graph when the model asks for one. m_overlayGraphs holds
            // pointers, so an address handed out earlier stays valid as more overlays are added.
            taken = m_model->OverlayStore(loaded, name, m_dropNotices, m_frame->PlottedCount(), [this] {
                m_overlayGraphs.push_back(DSViewGraph::Make(true));
                return &m_overlayGraphs.back()->Graph();
            });
            if (!taken)
                return false;
        }
        setFocus(Qt::OtherFocusReason);
        if (const CDataSet* dataSet = m_model->DataSet())
            if (DSTraceBar* bar = m_model->TraceBar())
                bar->SetNames(dataSet->GetTraceLabels(), dataSet->GetTraceStates());
        m_model->UpdateSelection(m_model->SelectedCount());
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", e.what());
        // An exception can come after the data was taken, so the result is put back to false.
        taken = false;
    }
    update();
    return taken;
}

// ---- Axis popups ---------------------------------------------------------------------

void CDSView::OpenPropertyPopup(const QPoint& screenPoint) {
    DataStore* store = m_frame != nullptr ? m_frame->WorkingStore() : nullptr;
    if (store == nullptr)
        return;
    // Made on first use and kept as a child of the view. Connecting inside this branch keeps later
    // openings from adding a second connection, which would handle one choice twice.
    if (m_propertyPopup.isNull()) {
        m_propertyPopup = new CPropListDlg(this);
        connect(m_propertyPopup, &CPropListDlg::propertyChosen, this, [this](int data) {
            // A new property: the overlays no longer match the window.
            RemoveOverlays();
            Guarded([&] {
                if (m_frame != nullptr)
                    m_frame->SetWindowProperty(this, data);
            });
        });
    }
    // Filled at each opening, since the working store may have changed in between.
    m_propertyPopup->Fill(*store);
    m_propertyPopup->ShowAt(screenPoint, false);
}

// Works like OpenPropertyPopup, but for a pair of axes: a choice drops the overlays, which belong
// to the old axes, and then has the frame set the new ones.
void CDSView::OpenDimensionPopup(const QPoint& screenPoint) {
    DataStore* store = m_frame != nullptr ? m_frame->WorkingStore() : nullptr;
    if (store == nullptr)
        return;
    if (m_dimensionPopup.isNull()) {
        m_dimensionPopup = new CDimListDlg(this);
        connect(m_dimensionPopup, &CDimListDlg::axesChosen, this, [this](int x, int trace) {
            RemoveOverlays();
            Guarded([&] {
                if (m_frame != nullptr)
                    m_frame->SetWindowAxes(this, x, trace);
            });
        });
    }
    // The pairs come from the store and have to be built before the list is filled.
    m_dimensionPopup->BuildPairs(*store);
    m_dimensionPopup->FillList();
    m_dimensionPopup->ShowAt(screenPoint, true);
}
