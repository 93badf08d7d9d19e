/*
 * A read-only table filled by row and column numbers, where text for column 0 makes a new row and
 * the other columns fill rows that exist.
 */
#include "shell/qt/ListCtrlEx.h"

#include <QHeaderView>

#include <algorithm>

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
}

int CListCtrlEx::InsertColumn(int column, const QString& heading, int width) {
    // An index out of range is moved to the nearest end, so the returned one can differ from the
    // one asked for.
    column = std::clamp(column, 0, columnCount());
    insertColumn(column);
    setHorizontalHeaderItem(column, new QTableWidgetItem(heading));
    setColumnWidth(column, width);
    return column;
}

int CListCtrlEx::SetCellText(int item, int subItem, const QString& text, int image) {
    if (item < 0 || subItem < 0 || subItem >= columnCount())
        return -1;
    int row = item;
    // With 3 rows, item 7 becomes row 3; item 1 pushes the old row 1 down. Use the returned row
    // for the other columns.
    if (subItem == 0) {
        row = std::min(item, rowCount());
        insertRow(row);
    } else if (item >= rowCount()) {
        return -1;
    }
    auto* cell = new QTableWidgetItem(text);
    const QList<QIcon>& small = m_images[LVSIL_SMALL];
    if (image >= 0 && image < small.size())
        cell->setIcon(small[image]);
    setItem(row, subItem, cell);
    return row;
}

QList<QIcon> CListCtrlEx::SetImageList(const QList<QIcon>& images, int kind) {
    if (kind < 0 || kind > 2)
        return {};
    QList<QIcon> previous = m_images[kind];
    m_images[kind] = images;
    return previous;
}
