#pragma once
// The trace and math commands of a data-set view: selection, removing and
// restoring traces, the baseline, average, smoothing, simple arithmetic, CD
// unit conversion, curve fitting, trace ranges, reset and the remarks,
// history and information dialogs. The commands live beside the view as a
// child object and add their actions to it; their rules are
// DSViewCommands'.

#include "viewer/dataset/DSViewCommands.h"

#include <QObject>

#include <functional>
#include <memory>

class CDSView;
class CSGFilter;
class QAction;
class QDialog;

class CDSViewCommands : public QObject {
    Q_OBJECT
public:
    explicit CDSViewCommands(CDSView* view);
    ~CDSViewCommands() override;

    // Runs a modal dialog and answers its result (tests replace it).
    using DialogRunner = std::function<int(QDialog& dialog)>;
    void SetDialogRunner(DialogRunner runner) { m_runner = std::move(runner); }

    // Whether the command of the action with this object name may run now.
    bool IsEnabled(const QString& name) const;

    void OnSelectAll();
    void OnDeselectAll();
    void OnSelectionDialog();
    void ShowTraceDialog();
    void OnSelectRange();
    void OnRemoveSelected();
    void OnRemoveUnselected();
    void OnToggleBaseline();
    void OnSetAsBaseline();
    void OnUnsetBaseline();
    void OnAddBaseline();
    void OnSubtractBaseline();
    void OnAverage();
    void OnAverageAll();
    void OnSmooth();
    void OnSimpleMath();
    void OnConvertCDUnits();
    void OnFitting();
    void OnResetView();
    void OnRemarks();
    void OnHistory();
    void OnDataStoreInfo();
    void ShowDataStoreInfo();
    void OnRecomputeColours();

    DSViewCommands& Commands() { return m_cmds; }
    CDSView* View() const { return m_view; }
    // Redraws the view after a change of traces or selection.
    void Redraw();

private:
    int Run(QDialog& dialog);
    QAction* AddAction(const char* name, const char* text, const QKeySequence& key, void (CDSViewCommands::*run)());

    CDSView* m_view;
    DSViewCommands m_cmds;
    std::unique_ptr<CSGFilter> m_filter;
    DialogRunner m_runner;
};
