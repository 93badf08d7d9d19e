#pragma once
// The optical rotation page's dialogs: CORDCalibDlg ("ORD Calibration")
// over OrdCalibModel, asking the page (through its message handle) to start
// or stop a calibration run and to store an applied value; CQVOrdDlg
// ("QuickView - ORD Baseline(s)") over OrdQuickViewModel with the support
// library's line plot, handing back the raw form on OK.

#include "panes/OrdDialogModels.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class CLinePlot;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

class CORDCalibDlg : public MessageWindow<QDialog> {
public:
    explicit CORDCalibDlg(MessageHandle page, QWidget* parent = nullptr);
    ~CORDCalibDlg() override;

    OrdCalibModel& Model() { return m_model; }
    QLineEdit* ValueEdit() const { return m_value; }
    QDoubleSpinBox* DesiredEdit() const { return m_desired; }
    QPushButton* MeasureButton() const { return m_measure; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;
    void reject() override;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Take();
    void Show();

    WindowPaneHost m_host;
    OrdCalibModel m_model;
    QLineEdit* m_value = nullptr;
    QDoubleSpinBox* m_desired = nullptr;
    QPushButton *m_measure = nullptr, *m_apply = nullptr, *m_help = nullptr, *m_ok = nullptr,
                *m_cancel = nullptr;
};

class CQVOrdDlg : public QDialog {
public:
    explicit CQVOrdDlg(QWidget* parent = nullptr);
    ~CQVOrdDlg() override;

    void SetStore(const DataStore& store) { m_model.SetStore(store); }
    const DataStore& GetStore() const { return m_model.GetStore(); }
    OrdQuickViewModel& Model() { return m_model; }
    void SetTempFolder(std::string folder) { m_tempFolder = std::move(folder); }
    void SetUserDataFolder(std::string folder) { m_userFolder = std::move(folder); }

    void Init();
    void OnLoad();
    void OnSave();
    void OnSmooth();
    void OnRecallLast();
    void OnAccept();

    CLinePlot* Plot() const { return m_plot; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* SmoothButton() const { return m_smooth; }
    QPushButton* RecallButton() const { return m_recall; }
    QPushButton* OkButton() const { return m_ok; }
    QLineEdit* CountEdit() const { return m_count; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void DrawPlot();
    void Show();

    OrdQuickViewModel m_model;
    std::string m_tempFolder, m_userFolder;
    CLinePlot* m_plot = nullptr;
    int m_series = -1;
    bool m_initialised = false;
    QPushButton *m_load = nullptr, *m_save = nullptr, *m_print = nullptr, *m_smooth = nullptr,
                *m_recall = nullptr, *m_ok = nullptr, *m_cancel = nullptr;
    QLineEdit *m_count = nullptr, *m_from = nullptr, *m_to = nullptr;
};
