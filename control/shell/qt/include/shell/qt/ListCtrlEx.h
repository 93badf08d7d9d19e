#pragma once
// A list of rows and columns with a cell writer: sub-item 0 inserts a new
// row, any other sub-item writes a cell of an existing row. Read-only for
// the user; whole rows are selected.

#include <QIcon>
#include <QList>
#include <QTableWidget>

class CListCtrlEx : public QTableWidget {
    Q_OBJECT

public:
    // The image lists rows and cells may take their pictures from.
    enum ImageListKind : int { LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2 };

    explicit CListCtrlEx(QWidget* parent = nullptr);

    // Appends a column with its heading and width in pixels; answers its index.
    int InsertColumn(int column, const QString& heading, int width = 100);

    // Sub-item 0: inserts a row at item (at the end when item is beyond it)
    // holding the text, and answers the new row's index. Any other sub-item:
    // writes the text into that cell of row item and answers item. -1 (and
    // nothing written) when the row or the column does not exist. image >= 0 also sets the cell's
    // picture from the small image list.
    int SetCellText(int item, int subItem, const QString& text, int image = -1);

    // Sets an image list, answering the one it replaces.
    QList<QIcon> SetImageList(const QList<QIcon>& images, int kind);

private:
    QList<QIcon> m_images[3];
};
