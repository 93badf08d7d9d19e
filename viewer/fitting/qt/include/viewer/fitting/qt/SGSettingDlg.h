#pragma once
// CSGSettingDlg: the modal dialog "Smoothing - Savitsky-Golay". It previews
// the selected traces of a data-set view with their Savitzky-Golay smoothed
// versions (upper plot) and the residuals (lower plot) for the half width in
// its box, and on "OK" gives the smoothed and the residual traces as two
// data sets. The rules are SGSettingModel's; this class binds them to the
// controls.

#include "viewer/fitting/SGSettingModel.h"

#include <QDialog>

class CDataSet;
class DSViewModel;
class CLinePlot;
class CSGFilter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class CSGSettingDlg : public QDialog {
    Q_OBJECT
public:
    // The view is also the parent; the filter stays the caller's.
    CSGSettingDlg(QWidget* parent, DSViewModel* view, CSGFilter* filter);
    ~CSGSettingDlg() override;

    void SetXValues(const std::vector<double>& x) { m_model.SetXValues(x); }
    void AddTrace(const fitting::TraceRecord& trace, int marker, int n) {
        m_model.AddTrace(trace, marker, n);
    }
    // The view's window shows live data: the originals may not be replaced.
    void SetLiveWindow(bool live) { m_model.SetLiveWindow(live); }

    // Builds the plots and the first preview; done once, by the first show.
    // False without a view.
    bool Initialise();

    bool ReplaceOriginal() const { return m_model.ReplaceOriginal(); }
    bool SaveResidual() const { return m_model.SaveResidual(); }
    int HalfWidth() const { return m_model.HalfWidth(); }
    // The view's data set with its first traces replaced (see the model).
    CDataSet GetSmoothedDataSet() const;
    CDataSet GetResidualDataSet() const;

    const fitting::SGSettingModel& Model() const { return m_model; }
    QLineEdit* HalfWidthBox() const { return m_halfWidth; }
    QSpinBox* Spin() const { return m_spin; }
    QCheckBox* ResidualBox() const { return m_saveResidual; }
    QCheckBox* ReplaceBox() const { return m_replace; }
    CLinePlot& UpperPlot() const { return *m_upper; }
    CLinePlot& LowerPlot() const { return *m_lower; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnWindowSizeChanged();
    void OnReplaceClicked(bool checked);
    void SetBoxText(const std::string& text);
    void DrawPreview(int style);

    DSViewModel* m_view;
    fitting::SGSettingModel m_model;
    bool m_initialised = false;
    QLineEdit* m_halfWidth = nullptr;
    QSpinBox* m_spin = nullptr;
    QCheckBox* m_saveResidual = nullptr;
    QCheckBox* m_replace = nullptr;
    CLinePlot* m_upper = nullptr;
    CLinePlot* m_lower = nullptr;
};
