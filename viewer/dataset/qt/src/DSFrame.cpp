#include "viewer/dataset/qt/DSFrame.h"

#include "datamodel/DataSet.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Help.h"
#include "support/qt/ScreenFit.h"
#include "support/qt/UserFolders.h"
#include "viewer/live/ClientInfo.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewSave.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/WindowPlacement.h"
#include "viewer/dataset/qt/DSDialogs.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/dataset/qt/DecomposeDlg.h"
#include "viewer/launchpad/LaunchPadPaths.h"
#include "viewer/launchpad/StoreChecks.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <exception>
#include <new>
#include <utility>

CDSFrame::CDSFrame(QWidget* launchPad) : QMainWindow(nullptr), m_launchPad(launchPad), m_mdi(new QMdiArea(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(m_mdi);
    CreateBars();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &CDSFrame::OnSubWindowActivated);
    auto* separate = new QAction(QStringLiteral("Save Data As Separate Graphs"), this);
    separate->setObjectName(QStringLiteral("saveSeparateGraphs"));
    separate->setShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S));
    separate->setShortcutContext(Qt::WindowShortcut);
    separate->setStatusTip(QStringLiteral("Save the Data as a group of individual 3D Graphs."));
    connect(separate, &QAction::triggered, this, &CDSFrame::SaveSeparateGraphsCommand);
    addAction(separate);
    CreateMenus();
}

QString CDSFrame::RunMark() const {
    if (m_holdsFile)
        return {};
    if (m_live)
        return QString::fromLatin1(kLiveMark);
    if (!m_runFinished)
        return {};
    return QString::fromLatin1(m_storedShort ? kStoredShortMark : kNotStoredMark);
}

void CDSFrame::SetTitle(const std::string& path) {
    const QString mark = RunMark();
    // A run no file holds is named as a run: the file of its name may hold
    // another run.
    m_title = mark.isEmpty() ? QString::fromStdString(path)
                             : QString::fromStdString(launchpad::StripShortExtension(FileNameFromPath(path))) + mark;
    setWindowTitle(m_title);
    for (const auto& record : m_windows)
        if (record->child != nullptr && record->child->widget() != nullptr)
            record->child->setWindowTitle(WindowTitleOf(record->child->widget()->windowTitle()));
}

QString CDSFrame::WindowTitleOf(const QString& caption) const {
    // The plot windows of a run no file holds carry the run's name, not a
    // file name the run never had.
    if (RunMark().isEmpty())
        return caption;
    return QString::fromStdString(launchpad::StripShortExtension(caption.toStdString()));
}

namespace {

// The question every way of closing data that is not saved asks.
int AskToSaveBeforeClosing() {
    const support::qt::BoxHelpPage help(QStringLiteral("dataset-window.html#windows"));
    return AppMessageBox(MB_YESNOCANCEL, "Data is not saved.  Would you like to save it now?\n");
}

// Whether stored has a value at every point the window received (those it
// did not are missing): a copy kept while the run went may end before the
// last points the window saw. A point measured again may differ. A file
// shaped otherwise than what the window received is the run's as it was
// stored, and tells nothing here.
bool HasEveryPointReceived(const DataStore& stored, const DataStore& received) {
    if (stored.values.GetCount() != received.values.GetCount())
        return true;
    const float* have = stored.values.GetData();
    const float* got = received.values.GetData();
    for (int64_t i = 0; i < received.values.GetCount(); ++i)
        if (!std::isnan(got[i]) && std::isnan(have[i]))
            return false;
    return true;
}

// Whether the view option a checkable item toggles is on.
bool IsViewOptionOn(const DSViewModel& model, const QString& command) {
    if (command == QLatin1String("toggleLegend"))
        return model.Legend();
    if (command == QLatin1String("toggleGrid"))
        return model.Grid();
    if (command == QLatin1String("toggleLogX"))
        return model.LogX() != 0 && model.CanToggleLogX();
    return false;
}

} // namespace

QAction* CDSFrame::AddViewItem(QMenu* menu, const char* text, const char* command) {
    // The text carries the key after a tab; the key itself belongs to the
    // plot window's own action, so the item has none.
    QAction* item = menu->addAction(QString::fromLatin1(text));
    const QString name = QString::fromLatin1(command);
    item->setProperty("viewCommand", name);
    item->setObjectName(QStringLiteral("menu.") + name);
    connect(item, &QAction::triggered, this, [this, name] {
        if (CDSView* view = GetActiveView())
            view->RunCommand(name);
    });
    return item;
}

void CDSFrame::UpdateMenu(QMenu* menu) {
    CDSView* view = GetActiveView();
    for (QAction* item : menu->actions()) {
        const QString name = item->property("viewCommand").toString();
        if (name.isEmpty())
            continue;
        item->setEnabled(view != nullptr && view->CanRunCommand(name));
        if (item->isCheckable())
            item->setChecked(view != nullptr && IsViewOptionOn(view->Model(), name));
    }
    if (m_auxItem != nullptr)
        m_auxItem->setChecked(m_rebar.IsBandVisible(m_slider));
    if (m_autoScaleItem != nullptr) {
        m_autoScaleItem->setEnabled(m_live);
        m_autoScaleItem->setChecked(m_liveAutoScale);
    }
    if (m_windowsItem != nullptr)
        m_windowsItem->setEnabled(!m_mdi->subWindowList().isEmpty());
}

void CDSFrame::CreateMenus() {
    auto* bar = new QMenuBar(this);
    setMenuBar(bar);
    const auto addMenu = [this, bar](const char* title) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(title));
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
        return menu;
    };

    QMenu* file = addMenu("&File");
    AddViewItem(file, "Save &All...\tCtrl+S", "saveAll");
    AddViewItem(file, "Save &Current Plot...\tShift+S", "saveCurrentPlot");
    AddViewItem(file, "Save Selected &Traces...\tCtrl+Shift+S", "saveSelectedTraces");
    AddViewItem(file, "&Copy to Clipboard\tCtrl+C", "copyToClipboard");
    if (QAction* separate = findChild<QAction*>(QStringLiteral("saveSeparateGraphs"), Qt::FindDirectChildrenOnly))
        file->addAction(separate);
    file->addSeparator();
    AddViewItem(file, "&Print...\tCtrl+P", "print");
    AddViewItem(file, "Print Pre&view", "printPreview");
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), this, &QWidget::close);

    QMenu* view = addMenu("&View");
    AddViewItem(view, "&Legend\tL", "toggleLegend")->setCheckable(true);
    AddViewItem(view, "&Grid\tG", "toggleGrid")->setCheckable(true);
    m_auxItem = view->addAction(QStringLiteral("Aux Dimension Ctrl"), this, [this] {
        if (m_rebar.IsBandVisible(m_slider)) {
            m_rebar.HideBand(m_slider);
            m_rebar.HideBand(m_valueBox);
        } else {
            m_rebar.ShowBand(m_slider);
            m_rebar.ShowBand(m_valueBox);
            m_rebar.MaximizeBand(m_slider);
        }
    });
    m_auxItem->setCheckable(true);
    view->addSeparator();
    AddViewItem(view, "Remarks...", "remarks");
    AddViewItem(view, "History...", "history");
    AddViewItem(view, "DataStore Info...", "dataStoreInfo");

    QMenu* scale = addMenu("&Scale");
    AddViewItem(scale, "&Reset Zoom\tShift+Ctrl+Z", "resetZoom");
    AddViewItem(scale, "Set &Plot Limits...\tShift+P", "setPlotLimits");
    AddViewItem(scale, "&X Logarithmic\tShift+X", "toggleLogX")->setCheckable(true);
    m_autoScaleItem = scale->addAction(QStringLiteral("On-line Auto-scale"), this,
                                       [this] { m_liveAutoScale = !m_liveAutoScale; });
    m_autoScaleItem->setCheckable(true);

    QMenu* trace = addMenu("&Trace");
    AddViewItem(trace, "Select &All\tCtrl+Spc", "selectAll");
    AddViewItem(trace, "&Deselect All\tAlt+Spc", "deselectAll");
    AddViewItem(trace, "&Selection Dialog...\tD", "selectionDialog");
    trace->addSeparator();
    AddViewItem(trace, "&Remove Selected\tDel ", "removeSelected");
    AddViewItem(trace, "Remove Unselected Traces\tShift+Del", "removeUnselectedTraces");
    trace->addSeparator();
    AddViewItem(trace, "Toggle Selected as &Baseline\tB", "toggleBaseline");
    AddViewItem(trace, "Add Base&line\t+", "addBaseline");
    AddViewItem(trace, "S&ubtract Baseline\t-", "subtractBaseline");
    trace->addSeparator();
    AddViewItem(trace, "Remove Overlaid Traces\tShift+R", "removeOverlays");
    AddViewItem(trace, "Recompute Trace Colours\tF10", "recomputeColours");
    trace->addSeparator();
    AddViewItem(trace, "Rese&t\tShift+Enter", "reset");

    QMenu* math = addMenu("&Math");
    AddViewItem(math, "&Average.\tA ", "average");
    AddViewItem(math, "Average All Traces.\tShift+A", "averageAll");
    AddViewItem(math, "S&mooth...\tS", "smooth");
    AddViewItem(math, "Simple &Math...\tM", "simpleMath");
    AddViewItem(math, "Convert...\tShift+C", "convert");
    AddViewItem(math, "&Fitting...\tF", "fitting");

    QMenu* window = addMenu("&Window");
    window->addAction(QStringLiteral("&New Window..."), this, &CDSFrame::NewWindowCommand);
    window->addSeparator();
    m_windowsItem = window->addAction(QStringLiteral("&Windows..."), this, &CDSFrame::WindowsDialog);
}

CDSFrame::~CDSFrame() {
    // The area outlives this body: a sub-window it still holds (a print
    // preview) activates another as the area closes, with this frame's
    // part already gone.
    m_mdi->disconnect(this);
    // The views (and with them their documents) go with the sub-windows.
    // Closing a sub-window forgets its record, so the list is taken first.
    const auto windows = std::move(m_windows);
    m_windows.clear();
    for (const auto& record : windows)
        delete record->child.data();
}

bool CDSFrame::Create(bool live, const QString& path) {
    try {
        m_path = path.toStdString();
        m_live = live;
        m_statusBar->SetOnline(live);
        // While live the store grows: the slider waits for the end.
        m_slider->setEnabled(!live);
        m_valueBox->setEnabled(!live);
        if (live)
            SetTitle(m_path);
        if (!live) {
            if (!path.isEmpty()) {
                if (!OpenFile(path))
                    return false;
                m_holdsFile = true;
            } else {
                m_path = kEmptyPath;
                m_workingStore = std::make_shared<DataStore>(true);
                m_resetStore = std::make_shared<DataStore>(true);
                m_workingStore->MakePlaceholder();
                m_resetStore->MakePlaceholder();
            }
            SetTitle(m_path);
            if (OpenPlotWindow(0, -1, 0))
                MaximizeFirstPlot();
        }
        if (m_launchPad != nullptr) {
            // A run's window leaves a minimized launch pad as it is: restored,
            // the window manager would make it the active window and take the
            // keyboard from the control program (whose run button answers Space).
            if (m_launchPad->isMinimized() && !live)
                m_launchPad->showNormal();
            // Right of the launch pad, as tall as it, set off from the
            // data-set window opened before, within the screen.
            PlaceBesideLaunchPad(QSize(795, std::max(m_launchPad->height(), 300)));
        } else {
            resize(795, 600);
        }
        return true;
    } catch (const std::bad_alloc&) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "An unknown error has occurred.");
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    } catch (...) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "An unknown error has occurred.");
    }
    return false;
}

void CDSFrame::PlaceBesideLaunchPad(const QSize& size) {
    static QPointer<QWidget> lastPlaced;
    const auto toRect = [](const QRect& r) { return WindowRect{r.x(), r.y(), r.width(), r.height()}; };
    // The launch pad is framed: the new window gets a frame as large.
    support::qt::WindowFrameMargins(m_launchPad);
    const QMargins frame = support::qt::WindowFrameMargins(this);
    const QRect beside = support::qt::WindowFrameRect(m_launchPad);
    const QSize outer = size.grownBy(frame);
    WindowPlacementRequest request;
    request.room = toRect(support::qt::AvailableArea(m_launchPad));
    request.startLeft = beside.right() + 1;
    request.startTop = beside.top();
    request.width = outer.width();
    request.height = outer.height();
    if (QWidget* before = lastPlaced; before && before != this && before->isVisible())
        request.last = toRect(support::qt::WindowFrameRect(before));
    request.step = std::max(frame.top(), 20);
    if (m_keepClear)
        request.keepClear = toRect(*m_keepClear);
    // The places of the data-set windows open now are passed over.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible() && !window->isMinimized() && qobject_cast<CDSFrame*>(window))
            request.open.push_back(toRect(support::qt::WindowFrameRect(window)));
    const WindowRect placed = PlaceDataSetWindow(request);
    setGeometry(QRect(placed.left, placed.top, placed.width, placed.height).marginsRemoved(frame));
    lastPlaced = this;
}

bool CDSFrame::OpenFile(const QString& path) {
    const std::string full = path.toStdString();
    auto loaded = std::make_shared<DataStore>(true);
    // Every way a file reaches a window (File > Open, the tree, the command
    // line, a hand-over) says which file could not be read, and why.
    if (const std::optional<std::string> problem = launchpad::LoadStoreFile(*loaded, full, m_allowCaryFiles)) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", problem->c_str());
        return false;
    }
    // What was read is what the file holds: nothing to save yet.
    loaded->SetSaved(true);
    // The two stores share the values read until processing changes the
    // working store's: a file is held in memory once.
    loaded->values.Share();
    m_resetStore = std::make_shared<DataStore>(*loaded);
    m_workingStore = std::move(loaded);
    return true;
}

std::string CDSFrame::FileName() const { return FileNameFromPath(m_path); }

bool CDSFrame::OpenPlotWindow(int x, int trace, int property) {
    if (!m_workingStore)
        return false;
    const DSAxes axes = ChooseAxes(*m_workingStore, x);
    if (!axes.valid)
        return false;
    (void)trace;
    CDataSet dataSet;
    dataSet.SetTitle(FileName());
    if (!dataSet.ExtractTraces(*m_workingStore, axes.x, axes.trace, property, -1))
        return false;
    m_liveAutoScale = dataSet.IsAutoscale();
    return OpenWindowFor(std::move(dataSet), axes.x, axes.trace, property);
}

void CDSFrame::NewWindowCommand() {
    if (!m_workingStore)
        return;
    try {
        CSelectDlg dialog(this);
        dialog.SetStore(m_workingStore.get());
        if (dialog.exec() != QDialog::Accepted)
            return;
        if (OpenPlotWindow(0, -1, dialog.Selection()))
            m_mdi->tileSubWindows();
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    }
}

CDataSet CDSFrame::CreateDataSet(const DataStore& store) {
    WindowRecord* record = RecordOf(GetActiveView());
    if (record == nullptr || record->doc == nullptr)
        return CDataSet();
    auto copy = std::make_shared<DataStore>(store);
    const DSAxes axes = ChooseAxes(*copy, 0);
    if (!axes.valid)
        return CDataSet();
    CDataSet dataSet;
    dataSet.SetTitle(FileName());
    if (!dataSet.ExtractTraces(*copy, axes.x, axes.trace, 0, -1))
        return CDataSet();
    // Only a store that could be shown replaces the working store.
    m_workingStore = std::move(copy);
    record->axes = DSWindowAxes{axes.x, axes.trace, 0, -1, 0};
    SetupSlider();
    record->doc->SetDataSet(dataSet, CDSDoc::kHintNewDataSet);
    SetTitle(m_path);
    return dataSet;
}

void CDSFrame::ShowDataSet(const CDataSet& dataSet) {
    const WindowRecord* active = RecordOf(GetActiveView());
    for (const auto& record : m_windows) {
        if (record->doc == nullptr)
            continue;
        // The window's axes say what it shows: they follow the data set.
        if (active != nullptr)
            record->axes = active->axes;
        record->doc->SetDataSet(dataSet, CDSDoc::kHintNewDataSet);
    }
    RefreshTraceNames();
}

bool CDSFrame::ResetStore() {
    if (m_live || !m_resetStore)
        return false;
    CDataSet dataSet = CreateDataSet(*m_resetStore);
    if (!dataSet.IsValid())
        return false;
    dataSet.SetTitle(FileName());
    ShowDataSet(dataSet);
    return true;
}

bool CDSFrame::OpenWindowFor(CDataSet dataSet, int x, int trace, int property) {
    auto doc = std::make_unique<CDSDoc>();
    dataSet.SetTitle(FileName());
    doc->SetStore(&m_workingStore);
    doc->SetDataSet(std::move(dataSet), 0);
    doc->SetPath(&m_path);
    doc->SetFrame(this);
    CDSDoc* rawDoc = doc.get();
    auto* child = new QMdiSubWindow;
    child->setAttribute(Qt::WA_DeleteOnClose);
    auto* view = new CDSView(std::move(doc), this, child);
    child->setWidget(view);
    child->setWindowTitle(WindowTitleOf(view->windowTitle()));
    connect(view, &QWidget::windowTitleChanged, child,
            [this, child](const QString& caption) { child->setWindowTitle(WindowTitleOf(caption)); });
    m_mdi->addSubWindow(child);
    child->installEventFilter(this);
    connect(child, &QObject::destroyed, this, [this, child] { ForgetWindow(child); });

    auto record = std::make_unique<WindowRecord>();
    record->axes.x = x;
    record->axes.property = property;
    record->axes.trace = trace;
    record->child = child;
    record->key = child;
    record->doc = rawDoc;
    m_windows.push_back(std::move(record));
    child->show();
    // The newest window drives the bars until another one is activated.
    view->Model().SetTraceBar(m_nameBar);
    RefreshTraceNames();
    SetupSlider();
    return true;
}

void CDSFrame::ForgetWindow(QMdiSubWindow* child) {
    // Called while the sub-window is being destroyed: compared by address only.
    const QObject* key = child;
    std::erase_if(m_windows, [key](const std::unique_ptr<WindowRecord>& r) { return r->key == key; });
}

CDSView* CDSFrame::GetActiveView() const {
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    if (active == nullptr && !m_windows.empty())
        active = m_windows.back()->child.data();
    return active != nullptr ? qobject_cast<CDSView*>(active->widget()) : nullptr;
}

int CDSFrame::CountDataSets() const {
    int count = 0;
    for (const auto& record : m_windows) {
        if (record->child.isNull())
            continue;
        if (auto* view = qobject_cast<CDSView*>(record->child->widget()))
            count += static_cast<int>(view->Model().OverlayCount()) + 1;
    }
    return count;
}

// ---- Bars ---------------------------------------------------------------------------

void CDSFrame::CreateBars() {
    m_nameBar = new CSpecNameDialog(this);
    m_rebar.AddBar(m_nameBar);
    connect(m_nameBar, &CSpecNameDialog::TraceChosen, this, &CDSFrame::OnTraceChosen);
    m_statusBar = new CStatusBarEx(this);
    setStatusBar(m_statusBar);
    m_slider = new CAuxDimSlider(this);
    m_valueBox = new QLineEdit(this);
    m_valueBox->setReadOnly(true);
    m_valueBox->setFixedWidth(120);
    m_valueBox->setObjectName(QStringLiteral("auxValue"));
    m_slider->SetValueTextControl(m_valueBox);
    m_rebar.AddBar(m_slider);
    m_rebar.AddBar(m_valueBox);
    m_rebar.HideBand(m_slider);
    m_rebar.HideBand(m_valueBox);
    connect(m_slider, &QSlider::valueChanged, this, &CDSFrame::OnSliderMoved);
}

CDSFrame::WindowRecord* CDSFrame::RecordOf(const CDSView* view) const {
    if (view == nullptr)
        return nullptr;
    for (const auto& record : m_windows)
        if (record->child && record->child->widget() == view)
            return record.get();
    return nullptr;
}

const DSWindowAxes* CDSFrame::WindowAxes(const CDSView* view) const {
    const WindowRecord* record = RecordOf(view);
    return record != nullptr ? &record->axes : nullptr;
}

void CDSFrame::SetupSlider() {
    WindowRecord* record = RecordOf(GetActiveView());
    const int aux = m_slider->Setup(m_workingStore.get(), record != nullptr ? &record->axes : nullptr);
    if (aux >= 0) {
        m_rebar.ShowBand(m_slider);
        m_rebar.ShowBand(m_valueBox);
        m_rebar.SetBandText(m_slider, QString::fromStdString(m_slider->State().name));
    } else {
        m_rebar.HideBand(m_slider);
        m_rebar.HideBand(m_valueBox);
    }
}

void CDSFrame::OnSliderMoved() {
    CDSView* view = GetActiveView();
    WindowRecord* record = RecordOf(view);
    if (record == nullptr || record->doc == nullptr || !m_workingStore || record->doc->GetDataSet() == nullptr)
        return;
    try {
        const CDataSet slice = m_slider->SelectSlice(*m_workingStore, *record->doc->GetDataSet(), &record->axes);
        record->doc->SetDataSet(slice, CDSDoc::kHintNewDataSet);
        RefreshTraceNames();
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
    }
}

bool CDSFrame::Rebuild(WindowRecord& record, int type) {
    if (!m_workingStore || record.doc == nullptr)
        return false;
    try {
        if (record.axes.auxDim >= 0 && record.axes.auxDim < m_workingStore->GetDimensionCount())
            m_workingStore->SetDimensionPosition(record.axes.auxDim, record.axes.auxPosition);
        CDataSet dataSet;
        if (!dataSet.ExtractTraces(*m_workingStore, record.axes.x, record.axes.trace, record.axes.property, type))
            return false;
        dataSet.SetTitle(FileName());
        record.doc->SetDataSet(dataSet, CDSDoc::kHintNewDataSet);
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
        return false;
    }
    SetupSlider();
    RefreshTraceNames();
    return true;
}

bool CDSFrame::LoadIntoPlaceholder(const std::string& path, const DataStore& loaded) {
    if (loaded.GetDimensionCount() < 1 || loaded.GetPropertyCount() < 1)
        return false;
    auto store = std::make_shared<DataStore>(loaded);
    store->SetSaved(true);
    std::vector<std::pair<WindowRecord*, CDataSet>> rebuilt;
    for (const auto& record : m_windows) {
        if (record->doc == nullptr)
            continue;
        const DSAxes axes = ChooseAxes(*store, 0);
        CDataSet dataSet;
        if (!axes.valid || !dataSet.ExtractTraces(*store, axes.x, axes.trace, 0, -1))
            return false;
        record->axes = DSWindowAxes{axes.x, axes.trace, 0, -1, 0};
        rebuilt.emplace_back(record.get(), std::move(dataSet));
    }
    // Only once every window could be rebuilt does the frame take the store.
    m_workingStore = store;
    m_resetStore = std::make_shared<DataStore>(*store);
    m_path = path;
    m_holdsFile = true;
    SetTitle(m_path);
    for (auto& [record, dataSet] : rebuilt) {
        dataSet.SetTitle(FileName());
        record->doc->SetDataSet(dataSet, CDSDoc::kHintNewDataSet);
        record->doc->SetPath(&m_path);
    }
    SetupSlider();
    RefreshTraceNames();
    if (m_savedHandler)
        m_savedHandler(*this);
    return true;
}

bool CDSFrame::SetWindowProperty(CDSView* view, int itemData) {
    WindowRecord* record = RecordOf(view);
    if (record == nullptr || !m_workingStore)
        return false;
    const int property = PropertyOfItem(itemData);
    if (property < 0 || property >= m_workingStore->GetPropertyCount())
        return false;
    const DSWindowAxes before = record->axes;
    record->axes.property = property;
    if (!Rebuild(*record, TypeOfItem(itemData))) {
        record->axes = before;
        return false;
    }
    return true;
}

bool CDSFrame::SetWindowAxes(CDSView* view, int x, int trace) {
    WindowRecord* record = RecordOf(view);
    if (record == nullptr || !m_workingStore)
        return false;
    const int dims = m_workingStore->GetDimensionCount();
    if (x < 0 || x >= dims || trace >= dims || trace == x)
        return false;
    const DSWindowAxes before = record->axes;
    record->axes.x = x;
    record->axes.trace = trace;
    if (!Rebuild(*record, -1)) {
        record->axes = before;
        return false;
    }
    return true;
}

void CDSFrame::RefreshTraceNames() {
    CDSView* view = GetActiveView();
    const CDataSet* dataSet = view != nullptr ? view->Model().DataSet() : nullptr;
    if (dataSet == nullptr)
        return;
    try {
        m_nameBar->SetNames(dataSet->GetTraceLabels(), dataSet->GetTraceStates());
    } catch (const std::exception&) {
    }
}

void CDSFrame::OnSubWindowActivated(QMdiSubWindow* child) {
    if (child == m_activeChild)
        return;
    if (!m_activeChild.isNull())
        if (auto* previous = qobject_cast<CDSView*>(m_activeChild->widget())) {
            previous->OnActivated(false);
            previous->Model().SetTraceBar(nullptr);
        }
    m_activeChild = child;
    if (child == nullptr)
        return;
    if (auto* view = qobject_cast<CDSView*>(child->widget())) {
        view->Model().SetTraceBar(m_nameBar);
        RefreshTraceNames();
        SetupSlider();
        view->OnActivated(true);
    }
}

void CDSFrame::OnTraceChosen(int trace) {
    if (CDSView* view = GetActiveView())
        view->ChooseTrace(trace);
}

void CDSFrame::WindowsDialog() {
    CWindowDlg dialog(*this);
    dialog.exec();
}

// ---- Saving and closing ---------------------------------------------------------------

void CDSFrame::SaveSeparateGraphsCommand() {
    if (!m_workingStore)
        return;
    try {
        // The dialogs are modal and the decomposition reads the whole store:
        // a live store (written by the client thread) is copied under its
        // lock first, so the client is never held up by the dialogs.
        std::shared_ptr<DataStore> store = m_workingStore;
        if (m_liveClient != nullptr) {
            std::lock_guard<std::mutex> hold(m_liveClient->StoreLock());
            store = std::make_shared<DataStore>(*m_workingStore);
        }
        const QString name = QFileInfo(QString::fromStdString(FileName())).completeBaseName();
        RunDecomposeCommand(this, *store, QString::fromStdString(m_workingFolder), name,
                            QString::fromStdString(Path().empty() ? FileName() : Path()));
    } catch (const std::bad_alloc&) {
        AppMessageBox(MB_ICONHAND, "%s", "Too low on memory. Please close some applications and try again.\n");
    } catch (const std::exception& e) {
        AppMessageBox(MB_ICONHAND, "%s", e.what());
    } catch (...) {
        AppMessageBox(MB_ICONHAND, "%s", "Unknown Error please close down viewer and try again");
    }
}

bool CDSFrame::WriteWorkingStore(const std::string& path, bool replace, std::string* why) {
    // A live store's values are written by the client thread under its lock.
    std::unique_lock<std::mutex> hold;
    if (m_liveClient != nullptr)
        hold = std::unique_lock<std::mutex>(m_liveClient->StoreLock());
    // Written to a temporary name and renamed into place: a failed write
    // leaves the file that was there whole (and the store as it was).
    const FileAttributes before = dssave::StampOwnFile(*m_workingStore);
    bool written = false;
    try {
        written = m_workingStore->WriteQelBinaryXFile(path, false, why, replace);
    } catch (...) {
        m_workingStore->attributes = before;
        throw;
    }
    if (!written)
        m_workingStore->attributes = before;
    return written;
}

bool CDSFrame::SaveDataStore(const std::string& path) {
    if (!m_workingStore) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "Sorry!\n\nThere is no data to save.\n");
        return true;
    }
    try {
        std::string why;
        if (!WriteWorkingStore(path, true, &why)) {
            if (why.empty())
                AppMessageBox(MB_OK | MB_ICONINFORMATION,
                              "Sorry!\n\nCan't open the file\n\n%s\n\nfor writing.  Please check file permissions.",
                              path.c_str());
            else
                AppMessageBox(MB_OK | MB_ICONINFORMATION,
                              "Sorry!\n\nCan't open the file\n\n%s\n\nfor writing.  Please check file permissions.\n\n(%s)",
                              path.c_str(), why.c_str());
            return false;
        }
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", e.what());
        return false;
    }
    if (m_savedHandler)
        m_savedHandler(*this);
    return true;
}

void CDSFrame::MaximizeFirstPlot() {
    if (m_windows.empty() || !m_windows.front()->child)
        return;
    QWidget* child = m_windows.front()->child;
    // The first plot fills the window. Shown maximized as the active plot,
    // it would activate this window too: a run's window that the user has
    // not brought forward (the user works in the control program, whose run
    // button answers Space) keeps out of the keyboard's way.
    Qt::WindowStates state = (child->windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) |
                             Qt::WindowMaximized;
    if (!isActiveWindow())
        state &= ~Qt::WindowActive;
    child->ensurePolished();
    child->setWindowState(state);
    child->setVisible(true);
}

bool CDSFrame::AskSavePath(std::string& path) {
    const bool exists = !path.empty() && QFileInfo::exists(QString::fromStdString(path));
    if (!path.empty() && path != kEmptyPath && !exists)
        return true;
    return AskForSavePath(path, QString(),
                          support::qt::ProposedSaveFolder(m_holdsFile ? QString::fromStdString(m_path) : QString(),
                                                          QString::fromStdString(m_workingFolder)));
}

bool CDSFrame::AskForSavePath(std::string& path, const QString& proposedName, const QString& folder) {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // The live client goes on while the dialog is open: the frame holds its
    // own reference to the store it saves.
    // The frame writes its data file (QelBinaryX) only, so that is the one
    // type offered: a name typed without an extension ends with ".dsx".
    CFileDialogEx dialog(false, QStringLiteral(".dsx"), proposedName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         QLatin1String(dssave::kSaveAllFilter), this);
    dialog.SetHelpPage(QStringLiteral("exporting.html#saving"));
    dialog.SetInitialFolder(folder);
    if (dialog.DoModal() != IDOK)
        return false;
    path = dialog.GetPathName().toStdString();
    return !path.empty();
}

bool CDSFrame::SaveCommand() {
    std::string path = m_path;
    const bool runNoFileHolds = m_runFinished && !m_holdsFile && m_workingStore;
    if (runNoFileHolds) {
        // Stored under the run's own name only while no file has it: a
        // file of that name holds another run.
        if (!QFileInfo::exists(QString::fromStdString(path))) {
            std::string why;
            bool written = false;
            try {
                written = WriteWorkingStore(path, false, &why);
            } catch (const std::exception& e) {
                why = e.what();
            }
            if (written) {
                TakeSavedPath(path);
                return true;
            }
            // Anything but a name taken meanwhile is said as a failed save.
            if (!QFileInfo::exists(QString::fromStdString(path))) {
                AppMessageBox(MB_OK | MB_ICONINFORMATION,
                              "Sorry!\n\nCan't open the file\n\n%s\n\nfor writing.\n\n(%s)", path.c_str(),
                              why.c_str());
                return false;
            }
        }
        // The name is taken: the dialog proposes a free one beside it.
        const QString run = QString::fromStdString(path);
        if (!AskForSavePath(path, QString::fromStdString(FreeNameBeside(path)),
                            support::qt::ProposedSaveFolder(run, QFileInfo(run).absolutePath())))
            return false;
    } else if (!AskSavePath(path)) {
        return false;
    }
    // A measured run's file takes nothing but that run unless the user,
    // told so, says Yes.
    if (m_workingStore && dssave::ReplacesMeasuredRun(*m_workingStore, path)) {
        const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
        if (AppMessageBox(MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, dssave::kReplaceRunText, name.c_str()) !=
            IDYES)
            return false;
    }
    if (!SaveDataStore(path))
        return false;
    if (m_workingStore)
        TakeSavedPath(path);
    return true;
}

void CDSFrame::TakeSavedPath(const std::string& path) {
    m_path = path;
    m_holdsFile = true;
    SetTitle(m_path);
    for (const auto& record : m_windows)
        if (record->doc != nullptr)
            record->doc->SetPath(&m_path);
    if (m_savedHandler)
        m_savedHandler(*this);
}

bool CDSFrame::QueryClose() {
    if (!m_workingStore)
        return true;
    if (m_live) {
        const support::qt::BoxHelpPage help(QStringLiteral("running.html#following"));
        AppMessageBox(MB_OK | MB_ICONWARNING | MB_TASKMODAL | MB_TOPMOST,
                      "Acquistion in progress.  Please wait for the data acquisition to finish.\n");
        return false;
    }
    // A run the control program has stored by now is never asked about.
    if (m_runFinished && !m_holdsStoredRun)
        SettleFinishedRun(INT_MAX / kStoredPollMs);
    // Traces the user made in a window (smoothing, fitting, ...) live in
    // that window's data set, not in the store: they count as unsaved too.
    std::vector<QPointer<CDSView>> worked;
    for (const auto& record : m_windows)
        if (record->doc != nullptr && record->doc->IsModified() && record->child)
            if (auto* view = qobject_cast<CDSView*>(record->child->widget()))
                worked.emplace_back(view);
    const bool storeUnsaved = !m_workingStore->IsSaved() && !m_workingStore->IsPlaceholder();
    if (!storeUnsaved && worked.empty())
        return true;
    // Cancel keeps the window and its data, as a cancelled save does.
    const int answer = AskToSaveBeforeClosing();
    if (answer == IDCANCEL)
        return false;
    if (answer != IDYES)
        return true;
    // A cancelled or failed save keeps the window and its data.
    if (storeUnsaved && !SaveCommand())
        return false;
    for (const QPointer<CDSView>& view : worked) {
        if (view.isNull())
            return false;
        view->RunCommand(QStringLiteral("saveCurrentPlot"));
        if (view.isNull() || view->GetDocument().IsModified())
            return false;
    }
    return true;
}

bool CDSFrame::HoldsUnsavedWork() const {
    if (!m_workingStore)
        return false;
    for (const auto& record : m_windows)
        if (record->doc != nullptr && record->doc->IsModified())
            return true;
    if (m_workingStore->IsSaved() || m_workingStore->IsPlaceholder())
        return false;
    // A run's window that stopped looking for the run's file: the control
    // program may have stored the run since (its next start stores the copy
    // of a run it did not live to store). Its file holds what the window
    // received, and closing takes it.
    return !(m_runFinished && !m_holdsStoredRun && LoadStoredRun(m_path) != nullptr);
}

bool CDSFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && !m_closeAnswered) {
        for (const auto& record : m_windows) {
            if (record->key != watched)
                continue;
            if (!QueryPlotClose(*record)) {
                event->ignore();
                return true;
            }
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CDSFrame::QueryPlotClose(const WindowRecord& record) {
    int open = 0;
    for (const auto& other : m_windows)
        open += other->child.isNull() ? 0 : 1;
    if (open <= 1) {
        if (!QueryClose())
            return false;
        // Answered for the frame: it closes with its last plot window.
        m_closeAnswered = true;
        QTimer::singleShot(0, this, [this] {
            close();
            m_closeAnswered = false;
        });
        return true;
    }
    if (record.doc == nullptr || !record.doc->IsModified())
        return true;
    const int answer = AskToSaveBeforeClosing();
    if (answer == IDCANCEL)
        return false;
    if (answer != IDYES)
        return true;
    QPointer<CDSView> view = record.child ? qobject_cast<CDSView*>(record.child->widget()) : nullptr;
    if (view.isNull())
        return false;
    view->RunCommand(QStringLiteral("saveCurrentPlot"));
    return !view.isNull() && !view->GetDocument().IsModified();
}

void CDSFrame::closeEvent(QCloseEvent* event) {
    if (!m_closeAnswered && !QueryClose()) {
        event->ignore();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
}

// ---- Live mode ------------------------------------------------------------------------

void CDSFrame::OnLiveHeader(CClientInfo& client) {
    std::shared_ptr<DataStore> store = client.Store();
    if (!store)
        return;
    m_liveClient = &client;
    m_workingStore = std::move(store);
    SetTitle(m_path);
    if (m_workingStore->GetDimensionCount() < 1)
        return;
    if (OpenPlotWindow(0, -1, 0))
        MaximizeFirstPlot();
    m_firstDataPending = true;
    if (m_liveTick == nullptr) {
        m_liveTick = new QTimer(this);
        connect(m_liveTick, &QTimer::timeout, this, [this] {
            if (m_live && m_liveClient != nullptr && m_liveClient->IsDataReady())
                OnLiveNewData(CDSDoc::kHintLivePoints);
        });
    }
    m_liveTick->start(kLiveTickMs);
}

void CDSFrame::OnLiveNewData(int hint) {
    if (m_firstDataPending) {
        // The first points after a header are taken a little later, without
        // holding up the window meanwhile.
        m_firstDataPending = false;
        QPointer<CDSFrame> self(this);
        QTimer::singleShot(kFirstDataDelayMs, this, [self, hint] {
            if (self)
                self->OnLiveNewData(hint);
        });
        return;
    }
    // The client thread writes the live store's values under its lock.
    std::unique_lock<std::mutex> hold;
    if (m_liveClient != nullptr)
        hold = std::unique_lock<std::mutex>(m_liveClient->StoreLock());
    for (const auto& record : m_windows) {
        if (record->doc == nullptr || !m_workingStore)
            break;
        if (hint == CDSDoc::kHintLiveFinal) {
            CDataSet dataSet;
            dataSet.SetTitle(FileName());
            if (dataSet.ExtractTraces(*m_workingStore, record->axes.x, record->axes.trace, record->axes.property, -1))
                record->doc->SetDataSet(dataSet, CDSDoc::kHintLiveFinal);
        } else {
            record->doc->UpdateLive(*m_workingStore, record->axes.x, record->axes.trace, record->axes.property, hint);
        }
        if (m_liveClient != nullptr)
            m_liveClient->SetDataReady(false);
    }
}

void CDSFrame::OnLiveComplete() {
    if (m_liveClient != nullptr)
        if (std::shared_ptr<DataStore> store = m_liveClient->Store())
            m_workingStore = std::move(store);
}

std::unique_ptr<DataStore> CDSFrame::LoadStoredRun(const std::string& path, bool* shorter) const {
    if (shorter)
        *shorter = false;
    if (!m_workingStore || path.empty() || !QFileInfo::exists(QString::fromStdString(path)))
        return nullptr;
    try {
        auto onDisk = std::make_unique<DataStore>(true);
        if (!onDisk->Load(path))
            return nullptr;
        // The live store is a copy the server stamped anew, with the
        // control program's store as its parent.
        const std::string& id = onDisk->attributes.GetFileID();
        if (id.empty() || (id != m_workingStore->parentAttributes.GetFileID() &&
                           id != m_workingStore->attributes.GetFileID()))
            return nullptr;
        // Not a copy that holds less than the window: the window keeps
        // what it received, and closing asks.
        if (!HasEveryPointReceived(*onDisk, *m_workingStore)) {
            if (shorter)
                *shorter = true;
            return nullptr;
        }
        return onDisk;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool CDSFrame::TakeStoredRun(std::unique_ptr<DataStore> stored) {
    std::shared_ptr<DataStore> store(std::move(stored));
    const int dims = store->GetDimensionCount();
    const int properties = store->GetPropertyCount();
    std::vector<std::pair<WindowRecord*, CDataSet>> rebuilt;
    try {
        for (const auto& record : m_windows) {
            if (record->doc == nullptr)
                continue;
            const DSWindowAxes& axes = record->axes;
            if (axes.x < 0 || axes.x >= dims || axes.trace >= dims || axes.property < 0 || axes.property >= properties)
                return false;
            if (axes.auxDim >= 0 && axes.auxDim < dims)
                store->SetDimensionPosition(axes.auxDim, axes.auxPosition);
            CDataSet dataSet;
            // Titled first: a single trace is named after the data set's source.
            dataSet.SetTitle(FileName());
            if (!dataSet.ExtractTraces(*store, axes.x, axes.trace, axes.property, -1))
                return false;
            rebuilt.emplace_back(record.get(), std::move(dataSet));
        }
    } catch (const std::exception&) {
        return false;
    }
    // Only once every window could be rebuilt does the frame take the file.
    store->SetSaved(true);
    m_workingStore = store;
    m_resetStore = std::make_shared<DataStore>(*store);
    for (auto& [record, dataSet] : rebuilt) {
        // As the final rebuild of live mode: the window keeps its selection.
        record->doc->SetDataSet(dataSet, CDSDoc::kHintLiveFinal);
    }
    SetupSlider();
    RefreshTraceNames();
    return true;
}

void CDSFrame::EndLive(bool finished) {
    if (m_liveTick != nullptr)
        m_liveTick->stop();
    m_firstDataPending = false;
    OnLiveNewData(CDSDoc::kHintLiveFinal);
    m_live = false;
    if (m_workingStore)
        m_resetStore = std::make_shared<DataStore>(*m_workingStore);
    m_statusBar->SetOnline(false);
    m_slider->setEnabled(true);
    m_valueBox->setEnabled(true);
    SetupSlider();
    for (const auto& record : m_windows)
        if (record->child)
            if (auto* view = qobject_cast<CDSView*>(record->child->widget()))
                view->OnUpdate(CDSDoc::kHintNone);
    m_liveClient = nullptr;
    // What the window received is nowhere on disk until the control
    // program's file is found.
    if (m_workingStore)
        m_workingStore->SetSaved(false);
    // A link lost as the control program closes still ends a run it has
    // stored first: the file, found by the run's ID, tells either way.
    (void)finished;
    m_runFinished = true;
    // The file first: a run stored by now is never called not stored.
    if (m_workingStore)
        SettleFinishedRun(0);
    SetTitle(m_path);
}

void CDSFrame::NameStoredRun(const std::string& leaf) {
    if (!m_live || leaf.empty() || leaf.find('/') != std::string::npos)
        return;
    const size_t slash = m_path.rfind('/');
    const std::string path = (slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1)) + leaf;
    if (path == m_path)
        return;
    m_path = path;
    SetTitle(m_path);
}

bool CDSFrame::LookForStoredRun() {
    if (m_holdsStoredRun)
        return true;
    if (!m_runFinished || !m_workingStore)
        return false;
    // Traces the user made meanwhile (smoothing, fitting, ...) would go
    // with the rebuild from the file: the window keeps them, and what it
    // received, unsaved; closing it asks.
    for (const auto& record : m_windows)
        if (record->doc != nullptr && record->doc->IsModified())
            return false;
    bool shorter = false;
    std::unique_ptr<DataStore> stored = LoadStoredRun(m_path, &shorter);
    if (shorter != m_storedShort) {
        // The run is stored there, but the window holds more: it keeps what
        // it received, and says where the run is.
        m_storedShort = shorter;
        SetTitle(m_path);
        RefreshLaunchPadList();
    }
    if (stored) {
        // The control program stored the run under this name: the window
        // shows that file, values and all, and never writes over it.
        if (TakeStoredRun(std::move(stored))) {
            m_holdsStoredRun = true;
            m_holdsFile = true;
            const bool waiting = std::exchange(m_awaitingStoredRun, false);
            SetTitle(m_path);
            if (m_savedHandler)
                m_savedHandler(*this);
            if (waiting)
                emit storedRunSettled(true);
            return true;
        }
    }
    return false;
}

void CDSFrame::SettleFinishedRun(int waited) {
    if (!m_workingStore || m_holdsStoredRun) {
        m_awaitingStoredRun = false;
        return;
    }
    if (LookForStoredRun())
        return;
    if (waited < m_storedWaitMs / kStoredPollMs) {
        m_awaitingStoredRun = true;
        QPointer<CDSFrame> self(this);
        QTimer::singleShot(kStoredPollMs, this, [self, waited] {
            if (self && self->m_awaitingStoredRun)
                self->SettleFinishedRun(waited + 1);
        });
        return;
    }
    // Not stored within the wait: the window keeps what it received,
    // unsaved; nothing is written here, and closing the window asks.
    WatchForStoredRun();
    if (std::exchange(m_awaitingStoredRun, false))
        emit storedRunSettled(false);
}

void CDSFrame::WatchForStoredRun() {
    if (m_storedRunWatch != nullptr || m_holdsStoredRun || m_holdsFile)
        return;
    const QString folder = QFileInfo(QString::fromStdString(m_path)).absolutePath();
    m_storedRunWatch = new QFileSystemWatcher(this);
    if (!m_storedRunWatch->addPath(folder)) {
        delete std::exchange(m_storedRunWatch, nullptr);
        return;
    }
    connect(m_storedRunWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Another file may come and go; only this run's file ends the watch.
        if (m_storedRunWatch != nullptr && (m_holdsFile || LookForStoredRun())) {
            m_storedRunWatch->deleteLater();
            m_storedRunWatch = nullptr;
        }
    });
}
