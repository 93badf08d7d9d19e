#pragma once
// The bars of the data-set frame: the rebar that puts each bar on a toolbar
// row of its own, the trace-name bar (the traces shown and the read-out of
// the cursor point), the status bar with its on-line indicator, and the
// dialog that lists the frame's plot windows.

#include "viewer/dataset/DSViewModel.h"

#include <QDialog>
#include <QStatusBar>
#include <QToolBar>

#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPushButton;
class CDSFrame;

// Each bar added becomes a toolbar row of the frame ("band"), found again
// by the bar.
class CDSRebar {
public:
    explicit CDSRebar(QMainWindow& frame) : m_frame(frame) {}
    // Puts the bar on a row of its own; false for a null bar or one added
    // before.
    bool AddBar(QWidget* bar);
    bool ShowBand(QWidget* bar);
    bool HideBand(QWidget* bar);
    // Whether the bar's band is shown (not hidden), whether or not the frame is.
    bool IsBandVisible(QWidget* bar) const;
    bool MaximizeBand(QWidget* bar);
    // The band's text, at most 100 characters.
    bool SetBandText(QWidget* bar, const QString& text);
    QToolBar* Band(QWidget* bar) const;

private:
    QMainWindow& m_frame;
    std::map<QWidget*, QToolBar*> m_bands;
};

// The trace-name bar: a drop-down list of the traces shown (300 pixels) and
// two read-only boxes (100 pixels each) with the cursor point's x and y.
class CSpecNameDialog : public QToolBar, public DSTraceBar {
    Q_OBJECT
public:
    explicit CSpecNameDialog(QWidget* parent = nullptr);

    // Refills the list with the names whose shown flag is set; throws when
    // the list does not exist.
    void SetNames(const std::vector<std::string>& names, const std::vector<int>& shown) override;
    // Selects the list entry of trace (none for -1); false when the trace
    // is beyond the traces set.
    bool Select(int trace);
    // The trace of the list's current entry, -1 when none.
    int CurrentTrace() const;
    // " X : %g " and " Y : %f ".
    bool ShowCoordinatesText(double x, double y);

    void SelectTrace(int trace) override { Select(trace); }
    void ShowCoordinates(double x, double y) override { ShowCoordinatesText(x, y); }
    void ClearCoordinates() override;

    QComboBox* Combo() const { return m_combo; }
    QLineEdit* XBox() const { return m_x; }
    QLineEdit* YBox() const { return m_y; }
    const std::vector<int>& PositionMap() const { return m_positions; }

signals:
    // The user chose a trace in the list.
    void TraceChosen(int trace);

private:
    int m_current = -1;
    QComboBox* m_combo;
    QLineEdit* m_x;
    QLineEdit* m_y;
    std::vector<int> m_positions;
};

// The status bar with the on-line indicator "ACTIVE".
class CStatusBarEx : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBarEx(QWidget* parent = nullptr);
    void SetOnline(bool online);
    bool IsOnline() const { return m_online; }
    QString IndicatorText() const;

private:
    bool m_online = false;
    QLabel* m_indicator;
};

// "Windows...": the frame's plot windows; activates, saves, closes or tiles
// the chosen ones.
class CWindowDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWindowDlg(CDSFrame& frame);

    void Fill();
    void UpdateButtons();
    void Activate();
    void CloseWindows();
    void Save();
    void TileHorizontally();
    void TileVertically();

    QListWidget* List() const { return m_list; }
    QPushButton* ActivateButton() const { return m_activate; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* TileHorizontalButton() const { return m_tileH; }
    QPushButton* TileVerticalButton() const { return m_tileV; }

private:
    CDSFrame& m_frame;
    QListWidget* m_list;
    QPushButton* m_activate;
    QPushButton* m_close;
    QPushButton* m_save;
    QPushButton* m_tileH;
    QPushButton* m_tileV;
};
