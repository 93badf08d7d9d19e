#pragma once
// The trace selection dialogs of a data-set window: CTraceSelectDlg ("Trace
// Manipulation") lists the visible and the removed traces, moves traces
// between them and starts the view's trace and math commands on the
// selection; CTraceSelectRange ("Visible Trace Range") keeps one trace in
// every n within a range.

#include "support/qt/ResizingDialog.h"
#include "viewer/dataset/TraceDialogs.h"

#include <QDialog>

#include <memory>

class CDataSet;
class CDSViewCommands;
class QListWidget;
class QPushButton;
class QSpinBox;

class CTraceSelectDlg : public CResizingDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplate = 122;
    explicit CTraceSelectDlg(CDSViewCommands* commands);
    ~CTraceSelectDlg() override;

    // Refills both lists from the view's data set and selection.
    void FillLists();
    QListWidget* VisibleList() const { return m_visible; }
    QListWidget* RemovedList() const { return m_removed; }
    QPushButton* Button(const char* objectName) const;
    // The action buttons that the focus on "Removed Traces" disables.
    const std::vector<QPushButton*>& ActionButtons() const { return m_actions; }

public slots:
    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* AddButton(const char* name, const QString& text, int x, int y, unsigned anchor);
    // Copies the selection of "Visible Traces" to the view.
    void CopySelection();
    void RemoveSelected(bool unselected);
    void Restore(bool all);
    void Finish();
    template <typename F> void Act(F&& step);

    CDSViewCommands* m_commands;
    std::unique_ptr<CDataSet> m_opening;
    QListWidget* m_visible;
    QListWidget* m_removed;
    std::vector<QPushButton*> m_actions;
    bool m_filling = false;
};

class CTraceSelectRange : public QDialog {
    Q_OBJECT
public:
    // dataSet: the view's data set, thinned on "OK".
    CTraceSelectRange(QWidget* parent, CDataSet& dataSet);

    const TraceSelectRangeModel& Model() const { return m_model; }
    QSpinBox* StartBox() const { return m_start; }
    QSpinBox* StepBox() const { return m_step; }
    QSpinBox* EndBox() const { return m_end; }

public slots:
    void accept() override;

private:
    void ShowValues();

    CDataSet& m_dataSet;
    TraceSelectRangeModel m_model;
    QSpinBox* m_start;
    QSpinBox* m_step;
    QSpinBox* m_end;
};
