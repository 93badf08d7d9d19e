#pragma once
// The advanced wavelength set-up dialog (CAdvMonoSetupDlg): a single
// wavelength, an evenly stepped range or a free list, with the bandwidths
// and the no-fly-back option; a thin view over AdvMonoSetupModel. The list
// is a model-backed table (one model over the dialog's values, no item per
// row), so ten thousand wavelengths show at once.

#include "panes/AdvMonoSetupModel.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <string>

class CSmartEdit;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableView;

// The list's rows: "Index" and "Wavelength" of each value.
class WavelengthListModel : public QAbstractTableModel {
public:
    explicit WavelengthListModel(const std::vector<double>& values, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_values(values) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The values changed: the view reads them afresh.
    void Refill();

private:
    const std::vector<double>& m_values;
};

class CAdvMonoSetupDlg : public QDialog {
public:
    static constexpr char kTitle[] = "Monochromator Scan Setup - Advanced";

    explicit CAdvMonoSetupDlg(QWidget* parent = nullptr);

    // The callers fill the model before OpenDialog (or exec) and read it
    // after OK.
    AdvMonoSetupModel& Model() { return m_model; }
    void SetAxis(const Dimension& axis, int mode) { m_model.SetAxis(axis, mode); }
    Dimension GetAxis() const { return m_model.GetAxis(); }
    // Opening: the controls from the model, the list generated or filled.
    void OpenDialog();
    int exec() override;
    void accept() override;

    // The user's data folder for "Save As Default" (empty: the user's
    // standard data folder).
    void SetUserFolder(const std::string& folder) { m_userFolder = folder; }

    // Controls, for the tests.
    QRadioButton* ModeButton(int mode) const { return m_modes[mode]; }
    CSmartEdit* SingleEdit() const { return m_single; }
    CSmartEdit* StartEdit() const { return m_start; }
    CSmartEdit* StopEdit() const { return m_stop; }
    CSmartEdit* StepEdit() const { return m_step; }
    CSmartEdit* BandwidthEdit() const { return m_entrance; }
    QPushButton* GenerateButton() const { return m_generate; }
    QCheckBox* AppendBox() const { return m_append; }
    QCheckBox* NoFlybackBox() const { return m_noFlyback; }
    QTableView* List() const { return m_list; }
    WavelengthListModel* ListModel() const { return m_listModel; }
    QLineEdit* CountEdit() const { return m_count; }
    QPushButton* ClearButton() const { return m_clear; }
    QPushButton* LoadButton() const { return m_load; }
    QPushButton* SaveAsButton() const { return m_saveAs; }
    QPushButton* SaveDefaultButton() const { return m_saveDefault; }
    // The list's context menu as it is shown (built afresh each time).
    QMenu* MakeContextMenu();

    // Commands.
    void OnGenerate();
    void OnClearList();
    void OnLoad();
    void OnSaveAs();
    void OnSaveDefault();
    void OnDeleteSelected();
    void OnRefreshList();

private:
    void Take();
    void Show();
    void FillList();
    void EnableGenerate();

    AdvMonoSetupModel m_model;
    std::string m_userFolder;
    QRadioButton* m_modes[3] = {};
    CSmartEdit* m_single = nullptr;
    CSmartEdit* m_start = nullptr;
    CSmartEdit* m_stop = nullptr;
    CSmartEdit* m_step = nullptr;
    CSmartEdit* m_entrance = nullptr;
    CSmartEdit* m_exit = nullptr;
    QCheckBox* m_exitEqual = nullptr;
    QCheckBox* m_dual = nullptr;
    QPushButton* m_generate = nullptr;
    QCheckBox* m_append = nullptr;
    QCheckBox* m_noFlyback = nullptr;
    QTableView* m_list = nullptr;
    WavelengthListModel* m_listModel = nullptr;
    QLineEdit* m_count = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_saveAs = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_saveDefault = nullptr;
};
