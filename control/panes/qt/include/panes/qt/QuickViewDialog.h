#pragma once
// What the CD and ORD background quick views share on screen: the line
// plot of the background, the point count and wavelength range, and the
// row of "&Load...", "&Save...", "&Print...", smoothing, "Recall Last", OK
// and Cancel over a BackgroundViewModel. The opener sets the store, runs
// the dialog modally and on OK takes GetStore() (the raw form).

#include "panes/BackgroundViewModel.h"

#include <QDialog>

#include <atomic>
#include <memory>

class CLinePlot;
class QLineEdit;
class QPushButton;

class QuickViewDialog : public QDialog {
public:
    ~QuickViewDialog() override;

    void SetStore(const DataStore& store) { m_model->SetStore(store); }
    const DataStore& GetStore() const { return m_model->GetStore(); }
    // The program's temporary folder ("Recall Last" reads its background).
    void SetTempFolder(std::string folder) { m_tempFolder = std::move(folder); }
    // The user's data folder (the first "&Load..." starts in its baselines).
    void SetUserDataFolder(std::string folder) { m_userFolder = std::move(folder); }

    // The dialog initialisation: the background shown when it is whole.
    // Called by showEvent once.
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
    struct Layout {
        const char* objectName;
        const char* title;
        const char* smoothText;
        const char* cancelText;
        bool unitAfterFrom; // "nm" after the first wavelength as well
        bool legend;
        // Below the user's data folder: where the first "&Load..." of the
        // process starts; loadedOnce marks that it has.
        const char* baselines;
        std::atomic<bool>* loadedOnce;
    };
    QuickViewDialog(const Layout& layout, std::unique_ptr<BackgroundViewModel> model,
                    QWidget* parent);

    BackgroundViewModel& BaseModel() { return *m_model; }
    void showEvent(QShowEvent* event) override;

private:
    void DrawPlot();
    void Show();

    Layout m_layout;
    std::unique_ptr<BackgroundViewModel> m_model;
    std::string m_tempFolder, m_userFolder;
    CLinePlot* m_plot = nullptr;
    int m_series = -1;
    bool m_initialised = false;
    QPushButton *m_load = nullptr, *m_save = nullptr, *m_print = nullptr, *m_smooth = nullptr,
                *m_recall = nullptr, *m_ok = nullptr, *m_cancel = nullptr;
    QLineEdit *m_count = nullptr, *m_from = nullptr, *m_to = nullptr;
};
