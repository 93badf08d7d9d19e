/*
 * Popup lists and a slider for picking axes, a property or a slice of a data set. A popup is
 * placed beside a screen point and closes on a choice or when its window loses activation. The
 * choice goes out as a signal before the close, because closing deletes the popup. The slider
 * keeps its own state, which Setup resets and SelectSlice updates.
 */
#include "viewer/dataset/qt/DSPanels.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

// Flips the popup to the other side of the point rather than sliding it along the edge. With a
// screen bottom of 1079 the limit is 1029: a popup 140 high at y 900 would reach 1040, so it moves
// up to y 760.
QPoint PopupPosition(const QPoint& at, const QSize& size, const QRect& screen, bool keepRight) {
    QPoint p = at;
    if (p.y() + size.height() > screen.bottom() - 50)
        p.ry() -= size.height();
    if (keepRight && p.x() + size.width() > screen.right())
        p.rx() -= size.width();
    return p;
}

CPopupList::CPopupList(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_list(new QListWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_list);
    resize(200, 140);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Choose(m_list->row(item)); });
}

void CPopupList::ShowAt(const QPoint& screenPoint, bool keepRight) {
    QScreen* screen = QGuiApplication::screenAt(screenPoint);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, the huge rectangle keeps ordinary points from being flipped.
    const QRect desktop = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    move(PopupPosition(screenPoint, size(), desktop, keepRight));
    show();
    // The popup has to become active first, since event() closes it on the later deactivation.
    activateWindow();
    m_list->setFocus();
}

bool CPopupList::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        // Losing the focus closes the popup.
        emit closing();
        close();
        return true;
    }
    return QWidget::event(event);
}

void CDimListDlg::FillList() {
    m_list->clear();
    for (const auto& [k, pair] : m_pairs)
        m_list->addItem(QString::fromLatin1(pair.text.c_str()));
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_selection = row;
    }, Qt::UniqueConnection);
    if (m_selection < m_list->count())
        m_list->setCurrentRow(m_selection);
}

// The row number is used as the key into m_pairs, so the keys must run from 0 in the order
// FillList adds them. A list with a single entry closes without reporting axes.
void CDimListDlg::Choose(int row) {
    m_selection = row;
    const auto it = m_pairs.find(row);
    if (it != m_pairs.end() && m_list->count() >= 2)
        emit axesChosen(it->second.x, it->second.trace);
    emit closing();
    close();
}

int CPropListDlg::Fill(const DataStore& store) {
    m_list->clear();
    for (const DSPropertyItem& item : BuildPropertyItems(store)) {
        auto* row = new QListWidgetItem(QString::fromLatin1(item.text.c_str()), m_list);
        // Choose emits this value, not the row number.
        row->setData(Qt::UserRole, item.data);
    }
    return store.GetPropertyCount();
}

void CPropListDlg::Choose(int row) {
    if (QListWidgetItem* item = m_list->item(row))
        emit propertyChosen(item->data(Qt::UserRole).toInt());
    emit closing();
    close();
}

CAuxDimSlider::CAuxDimSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("auxDimSlider"));
    setTickPosition(QSlider::TicksBelow);
    setMinimumWidth(200);
}

int CAuxDimSlider::Setup(const DataStore* store, DSWindowAxes* window) {
    m_state = DSAuxSlider{};
    if (store == nullptr || window == nullptr)
        return -1;
    m_state = SetupAuxSlider(*store, *window);
    if (m_state.auxDim >= 0) {
        // Setting the range and value here must not look like a move by the user. A count of 5
        // gives positions 0 to 4.
        const QSignalBlocker block(this);
        setRange(0, m_state.count - 1);
        setTickInterval(1);
        setPageStep(1);
        setValue(m_state.position);
        UpdateValueText(m_state.valueText);
    }
    return m_state.auxDim;
}

CDataSet CAuxDimSlider::SelectSlice(DataStore& store, const CDataSet& current, DSWindowAxes* window) {
    if (window == nullptr)
        return current;
    std::string text;
    CDataSet slice = SelectAuxSlice(store, current, *window, value(), &text);
    // An empty text leaves the stored position and the value box as they were; the slice is
    // returned either way.
    if (!text.empty()) {
        m_state.position = value();
        UpdateValueText(text);
    }
    return slice;
}

void CAuxDimSlider::UpdateValueText(const std::string& text) {
    if (m_valueBox)
        m_valueBox->setText(QString::fromStdString(text));
}
