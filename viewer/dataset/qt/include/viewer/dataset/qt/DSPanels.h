#pragma once
// The side panels of a data-set window: the dimension and property popups
// (frameless tool windows at the mouse that close when they lose the focus)
// and the auxiliary-dimension slider with its value box.

#include "viewer/dataset/DSPanels.h"

#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <map>

class QListWidget;
class CDSView;

// Where a popup of the given size opens for a point on a screen: at the
// point, moved up by its height when its bottom would come closer than 50
// pixels to the screen's bottom, and (keepRight) moved left by its width
// when it would pass the screen's right edge.
QPoint PopupPosition(const QPoint& at, const QSize& size, const QRect& screen, bool keepRight);

// A small list at the mouse; double-click chooses, losing the focus closes.
class CPopupList : public QWidget {
    Q_OBJECT
public:
    explicit CPopupList(QWidget* owner);
    QListWidget* List() const { return m_list; }
    // Shows the popup at the screen point (see PopupPosition).
    void ShowAt(const QPoint& screenPoint, bool keepRight);

signals:
    void closing();

protected:
    bool event(QEvent* event) override;
    // The double-clicked (or Enter) entry.
    virtual void Choose(int row) = 0;

    QListWidget* m_list;
};

// The dimension panel: pairs of x and trace dimensions.
class CDimListDlg : public CPopupList {
    Q_OBJECT
public:
    explicit CDimListDlg(QWidget* owner) : CPopupList(owner) {}
    void BuildPairs(const DataStore& store) { m_pairs = BuildDimensionPairs(store); }
    void FillList();
    int Selection() const { return m_selection; }
    const std::map<int, DSAxisPair>& Pairs() const { return m_pairs; }

signals:
    void axesChosen(int x, int trace);

protected:
    void Choose(int row) override;

private:
    std::map<int, DSAxisPair> m_pairs;
    int m_selection = 0;
};

// The property panel: the store's properties and their units.
class CPropListDlg : public CPopupList {
    Q_OBJECT
public:
    explicit CPropListDlg(QWidget* owner) : CPopupList(owner) {}
    // Fills the list; answers the number of properties.
    int Fill(const DataStore& store);

signals:
    void propertyChosen(int itemData);

protected:
    void Choose(int row) override;
};

// The slider along the auxiliary dimension and its read-only value box.
class CAuxDimSlider : public QSlider {
    Q_OBJECT
public:
    explicit CAuxDimSlider(QWidget* parent = nullptr);
    // Chooses the window's auxiliary dimension and sets range, position and
    // value; answers it (-1: none).
    int Setup(const DataStore* store, DSWindowAxes* window);
    // The slice at the slider's position for the window.
    CDataSet SelectSlice(DataStore& store, const CDataSet& current, DSWindowAxes* window);
    void UpdateValueText(const std::string& text);
    // The box showing the value; ignored when null.
    void SetValueTextControl(QLineEdit* box) {
        if (box != nullptr)
            m_valueBox = box;
    }
    const DSAuxSlider& State() const { return m_state; }

private:
    DSAuxSlider m_state;
    QPointer<QLineEdit> m_valueBox;
};
