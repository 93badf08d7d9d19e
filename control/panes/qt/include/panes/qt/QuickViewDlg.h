#pragma once
// The CD background quick view (CQuickViewDlg, "QuickView - CD
// Background(s)"): a thin view over QuickViewModel with the support
// library's line plot. The opener sets millidegrees and the store, runs it
// modally and on OK takes GetStore() (the raw form).

#include "panes/QuickViewModel.h"

#include <QDialog>

class CLinePlot;
class QLineEdit;
class QPushButton;

class CQuickViewDlg : public QDialog {
public:
    explicit CQuickViewDlg(QWidget* parent = nullptr);
    ~CQuickViewDlg() override;

    void SetStore(const DataStore& store) { m_model.SetStore(store); }
    const DataStore& GetStore() const { return m_model.GetStore(); }
    QuickViewModel& Model() { return m_model; }
    // The program's temporary folder ("Recall Last" reads its CDCal.dsx).
    void SetTempFolder(std::string folder) { m_tempFolder = std::move(folder); }
    // The user's data folder (the first "&Load..." starts in its baselines).
    void SetUserDataFolder(std::string folder) { m_userFolder = std::move(folder); }

    // The dialog initialisation: the plot over its placeholder and the
    // background shown when it is whole. Called by showEvent once.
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
    QPushButton* LoadButton() const { return m_load; }
    QPushButton* OkButton() const { return m_ok; }
    QLineEdit* CountEdit() const { return m_count; }
    QLineEdit* FromEdit() const { return m_from; }
    QLineEdit* ToEdit() const { return m_to; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void DrawPlot();
    void Show();

    QuickViewModel m_model;
    std::string m_tempFolder, m_userFolder;
    CLinePlot* m_plot = nullptr;
    int m_series = -1;
    bool m_initialised = false;
    QPushButton *m_load = nullptr, *m_save = nullptr, *m_print = nullptr, *m_smooth = nullptr,
                *m_recall = nullptr, *m_ok = nullptr, *m_cancel = nullptr;
    QLineEdit *m_count = nullptr, *m_from = nullptr, *m_to = nullptr;
};
