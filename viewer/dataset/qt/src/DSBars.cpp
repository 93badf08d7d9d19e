/*
 * Provides the bars around a data-set frame and the dialog that manages its plot windows. CDSRebar
 * stacks widgets as toolbar rows of the frame and finds them again by the widget it was given.
 * CSpecNameDialog lists the shown traces, translating between trace index and list position, and
 * reports the user's choice through TraceChosen. CStatusBarEx shows the online state. CWindowDlg
 * keeps no window list of its own: its rows hold pointers to the MDI area's children, so its
 * commands end by calling Fill again when they may have changed them.
 */
#include "viewer/dataset/qt/DSBars.h"

#include <cmath>

#include "viewer/dataset/qt/DSFrame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <stdexcept>

// ---- CDSRebar -------------------------------------------------------------------

bool CDSRebar::AddBar(QWidget* bar) {
    // A bar can be added once; null or a second call for the same widget changes nothing and
    // answers false.
    if (bar == nullptr || m_bands.count(bar) != 0)
        return false;
    // A widget that is already a toolbar becomes the row itself; anything else is wrapped in a new
    // toolbar owned by the frame.
    QToolBar* band = qobject_cast<QToolBar*>(bar);
    if (band == nullptr) {
        band = new QToolBar(&m_frame);
        band->addWidget(bar);
    }
    band->setMovable(false);
    // The break puts this bar on a row of its own. The first bar needs none.
    if (!m_bands.empty())
        m_frame.addToolBarBreak(Qt::TopToolBarArea);
    m_frame.addToolBar(Qt::TopToolBarArea, band);
    // The key is the widget the caller passed, not the wrapping toolbar, so callers never need to
    // know whether a wrapper was made.
    m_bands[bar] = band;
    return true;
}

QToolBar* CDSRebar::Band(QWidget* bar) const {
    const auto it = m_bands.find(bar);
    return it == m_bands.end() ? nullptr : it->second;
}

bool CDSRebar::ShowBand(QWidget* bar) {
    QToolBar* band = Band(bar);
    if (band != nullptr)
        band->setVisible(true);
    return band != nullptr;
}

bool CDSRebar::IsBandVisible(QWidget* bar) const {
    const QToolBar* band = Band(bar);
    // isHidden asks about the band itself, whereas isVisible would also be false as long as the
    // frame is not shown.
    return band != nullptr && !band->isHidden();
}

bool CDSRebar::HideBand(QWidget* bar) {
    QToolBar* band = Band(bar);
    if (band != nullptr)
        band->setVisible(false);
    return band != nullptr;
}

bool CDSRebar::MaximizeBand(QWidget* bar) {
    // A toolbar row of its own already spans the frame.
    return Band(bar) != nullptr;
}

bool CDSRebar::SetBandText(QWidget* bar, const QString& text) {
    QToolBar* band = Band(bar);
    if (band == nullptr)
        return false;
    band->setWindowTitle(text.left(100));
    // The label is found by its object name, so a later call changes its text instead of adding a
    // second one.
    if (auto* label = band->findChild<QLabel*>(QStringLiteral("bandText"))) {
        label->setText(text.left(100));
    } else {
        auto* newLabel = new QLabel(text.left(100), band);
        newLabel->setObjectName(QStringLiteral("bandText"));
        // The label goes before the first action. For an empty band value(0) is null, and
        // insertWidget then appends.
        band->insertWidget(band->actions().value(0), newLabel);
    }
    return true;
}

// ---- CSpecNameDialog ----------------------------------------------------------

CSpecNameDialog::CSpecNameDialog(QWidget* parent)
    : QToolBar(parent), m_combo(new QComboBox(this)), m_x(new QLineEdit(this)), m_y(new QLineEdit(this)) {
    setObjectName(QStringLiteral("traceNameBar"));
    setWindowTitle(QStringLiteral("Trace Names"));
    QFont font(QStringLiteral("Default"));
    font.setPointSize(9);
    m_combo->setFont(font);
    m_combo->setFixedWidth(300);
    m_combo->setObjectName(QStringLiteral("traceNames"));
    for (QLineEdit* box : {m_x, m_y}) {
        box->setFont(font);
        box->setFixedWidth(100);
        box->setReadOnly(true);
    }
    m_x->setObjectName(QStringLiteral("xCoordinate"));
    m_y->setObjectName(QStringLiteral("yCoordinate"));
    addWidget(m_combo);
    addSeparator();
    addWidget(m_x);
    addSeparator();
    addWidget(m_y);
    // The activated signal comes from a user's choice only, not from setCurrentIndex, so Select
    // does not echo back as TraceChosen. The signal carries the trace index, while m_current holds
    // the list position.
    connect(m_combo, &QComboBox::activated, this, [this](int position) {
        m_current = position;
        emit TraceChosen(CurrentTrace());
    });
}

// Lists the traces whose flag in shown is non-zero; traces beyond the end of shown count as
// hidden. m_positions gets one entry per trace: the number of shown traces before it. With three
// names and flags 1, 0, 1 it becomes 0, 1, 1, and the list has two rows carrying trace indices 0
// and 2.
void CSpecNameDialog::SetNames(const std::vector<std::string>& names, const std::vector<int>& shown) {
    if (m_combo == nullptr)
        throw std::runtime_error("Combo box has not been created ");
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    m_current = -1;
    m_positions.assign(names.size(), 0);
    int position = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        m_positions[i] = position;
        if (i < shown.size() && shown[i] != 0) {
            m_combo->insertItem(position, QString::fromLatin1(names[i].c_str()), static_cast<int>(i));
            ++position;
        }
    }
}

// Takes a trace index, not a list position. A negative trace clears the selection and answers
// false; an index past the known names answers false and leaves the selection as it was.
bool CSpecNameDialog::Select(int trace) {
    if (m_combo == nullptr || trace >= static_cast<int>(m_positions.size()))
        return false;
    const QSignalBlocker block(m_combo);
    m_current = trace < 0 ? -1 : m_positions[static_cast<std::size_t>(trace)];
    m_combo->setCurrentIndex(m_current);
    return trace >= 0;
}

// Position and trace index differ as soon as a trace is hidden, so the index is read from the
// row's data. With flags 1, 0, 1, position 1 gives trace 2.
int CSpecNameDialog::CurrentTrace() const {
    const int position = m_combo->currentIndex();
    return position < 0 ? -1 : m_combo->itemData(position).toInt();
}

bool CSpecNameDialog::ShowCoordinatesText(double x, double y) {
    if (m_x == nullptr || m_y == nullptr)
        return false;
    // %g drops trailing zeros while %f keeps six decimals: x 250 reads "250" and y 0.5 reads
    // "0.500000".
    m_x->setText(QString::asprintf(" X : %g ", x));
    // A point never measured holds no number: it reads as missing.
    m_y->setText(std::isfinite(y) ? QString::asprintf(" Y : %f ", y) : QString(" Y : missing "));
    return true;
}

void CSpecNameDialog::ClearCoordinates() {
    if (m_x != nullptr)
        m_x->clear();
    if (m_y != nullptr)
        m_y->clear();
}

// ---- CStatusBarEx ----------------------------------------------------------------

CStatusBarEx::CStatusBarEx(QWidget* parent) : QStatusBar(parent), m_indicator(new QLabel(this)) {
    m_indicator->setObjectName(QStringLiteral("onlineIndicator"));
    // Room for "ACTIVE" is kept even while the label is empty, so the bar's layout does not jump
    // when the state changes.
    m_indicator->setMinimumWidth(m_indicator->fontMetrics().horizontalAdvance(QStringLiteral("ACTIVE")) + 8);
    addPermanentWidget(m_indicator);
}

void CStatusBarEx::SetOnline(bool online) {
    m_online = online;
    m_indicator->setText(IndicatorText());
}

QString CStatusBarEx::IndicatorText() const { return m_online ? QStringLiteral("ACTIVE") : QString(); }

// ---- CWindowDlg ------------------------------------------------------------------

CWindowDlg::CWindowDlg(CDSFrame& frame)
    : QDialog(&frame), m_frame(frame), m_list(new QListWidget(this)),
      m_activate(new QPushButton(QStringLiteral("&Activate"), this)),
      m_close(new QPushButton(QStringLiteral("&Close Window(s)"), this)),
      m_save(new QPushButton(QStringLiteral("&Save"), this)),
      m_tileH(new QPushButton(QStringLiteral("Tile &Horizontally"), this)),
      m_tileV(new QPushButton(QStringLiteral("Tile &Vertically"), this)) {
    setWindowTitle(QStringLiteral("Windows..."));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_activate, m_close, m_save, m_tileH, m_tileV, ok}) {
        // Buttons in a dialog are auto-default in Qt, so Enter in the list would press one of
        // them. Switching this off stops that.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CWindowDlg::UpdateButtons);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        Activate();
        accept();
    });
    connect(m_activate, &QPushButton::clicked, this, &CWindowDlg::Activate);
    connect(m_close, &QPushButton::clicked, this, &CWindowDlg::CloseWindows);
    connect(m_save, &QPushButton::clicked, this, &CWindowDlg::Save);
    connect(m_tileH, &QPushButton::clicked, this, &CWindowDlg::TileHorizontally);
    connect(m_tileV, &QPushButton::clicked, this, &CWindowDlg::TileVertically);
    // OK also activates the window when exactly one row is selected; with none or several it just
    // closes the dialog.
    connect(ok, &QPushButton::clicked, this, [this] {
        Activate();
        accept();
    });
    Fill();
}

// Rebuilds the rows from the MDI area and selects the active window alone, so an earlier multiple
// selection is lost. Signals are blocked because clearing and selecting would run UpdateButtons on
// half-filled rows; it is called once at the end.
void CWindowDlg::Fill() {
    const QSignalBlocker block(m_list);
    m_list->clear();
    QMdiArea* mdi = m_frame.MdiArea();
    for (QMdiSubWindow* child : mdi->subWindowList()) {
        auto* item = new QListWidgetItem(child->windowTitle(), m_list);
        // The row keeps a plain pointer that does not own the window and is not cleared when the
        // window dies.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(child)));
        item->setSelected(child == mdi->activeSubWindow());
    }
    UpdateButtons();
}

void CWindowDlg::UpdateButtons() {
    const int n = static_cast<int>(m_list->selectedItems().size());
    m_close->setEnabled(n >= 1);
    m_save->setEnabled(n >= 1);
    m_activate->setEnabled(n == 1);
    m_tileH->setEnabled(n > 1);
    m_tileV->setEnabled(n > 1);
}

namespace {

// Turns the selected rows back into windows. The stored pointers must still be alive, so Fill has
// to run after windows are deleted and before this is called again.
QList<QMdiSubWindow*> Chosen(const QListWidget& list) {
    QList<QMdiSubWindow*> windows;
    for (QListWidgetItem* item : list.selectedItems())
        if (auto* child = qobject_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>()))
            windows.push_back(child);
    return windows;
}

// Tiles the enabled windows side by side (horizontally: in a row) or one
// above the other.
void Tile(QMdiArea& mdi, bool horizontally) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* child : mdi.subWindowList())
        if (child->isEnabled() && !child->isMinimized())
            windows.push_back(child);
    // Also keeps n from being zero in the divisions below.
    if (windows.isEmpty())
        return;
    const QRect area = mdi.viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        // A maximised window has to return to its normal state before it can take the geometry of
        // its tile.
        windows[i]->showNormal();
        if (horizontally) {
            // Integer division: an area 1000 wide with three windows gives tiles of 333 at 0, 333
            // and 666, and the last pixel column stays free.
            const int w = area.width() / n;
            windows[i]->setGeometry(i * w, 0, w, area.height());
        } else {
            const int h = area.height() / n;
            windows[i]->setGeometry(0, i * h, area.width(), h);
        }
    }
}

} // namespace

void CWindowDlg::Activate() {
    const QList<QMdiSubWindow*> windows = Chosen(*m_list);
    if (windows.size() == 1) {
        m_frame.MdiArea()->setActiveSubWindow(windows.front());
        Fill();
    }
}

// Deletes the windows directly, without a close event that could refuse. The rows point to dead
// windows until Fill rebuilds the list; when no window is left the dialog closes too.
void CWindowDlg::CloseWindows() {
    for (QMdiSubWindow* child : Chosen(*m_list))
        delete child;
    Fill();
    if (m_list->count() == 0)
        accept();
}

void CWindowDlg::Save() {
    // The windows share the frame's store: one save serves them all.
    if (!Chosen(*m_list).isEmpty())
        m_frame.SaveCommand();
    Fill();
}

// The selection only enables the two tile buttons; the windows tiled are taken from the MDI area,
// not from the selected rows.
void CWindowDlg::TileHorizontally() { Tile(*m_frame.MdiArea(), true); }
void CWindowDlg::TileVertically() { Tile(*m_frame.MdiArea(), false); }
