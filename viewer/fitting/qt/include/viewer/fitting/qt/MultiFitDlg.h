#pragma once
// CMultiFitDlg: the modal dialog "Curve Fitting". The user picks a model of
// the fit catalogue, types or estimates start values, locks parameters,
// narrows the fit range and runs a fit, watching the fitted curve and its
// residuals in two plots. The state and rules are MultiFitModel's; this
// class binds them to the controls.
//
// A fit runs one iteration per event-loop turn, a 10 ms single-shot timer
// between steps, so the dialog stays responsive; closing the dialog ends
// the run. The result is Accepted only when "&OK" is pressed after a fit was
// requested.

#include "viewer/fitting/MultiFitModel.h"

#include <QDialog>
#include <QString>

#include <array>

class CButtonST;
class DSViewModel;
class CLinePlot;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPrinter;
class QRect;
class QPushButton;

class CMultiFitDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kStepPauseMs = 10;

    explicit CMultiFitDlg(QWidget* parent = nullptr);
    ~CMultiFitDlg() override;

    // ---- Set by the caller before the dialog is shown ----------------------------
    // The view that supplies the axis titles (not owned).
    void SetView(DSViewModel* view) { m_view = view; }
    // Axis titles when there is no view.
    void SetAxisTitles(const QString& x, const QString& y);
    void SetXValues(const std::vector<double>& x) { m_model.SetXValues(x); }
    void SetYValues(const std::vector<double>& y) { m_model.SetYValues(y); }
    void PresetModel(int index, const std::vector<double>& parameters,
                     const std::vector<double>& errors, const std::vector<int>& locks) {
        m_model.PresetModel(index, parameters, errors, locks);
    }
    void SetParameterCount(int count) { m_model.SetParameterCount(count); }
    void SetFileName(const QString& name) { m_model.SetFileName(name.toStdString()); }
    // The profile to read and write (not owned); the user settings when none.
    void SetProfile(fitting::ProfileStore* profile) { m_profile = profile; }

    // ---- Read by the caller after "OK" ---------------------------------------------
    void GetFitRange(double& start, double& end) const;
    QString GetModelName() const { return QString::fromStdString(m_model.ModelName()); }
    QString GetModelFormula() const { return QString::fromStdString(m_model.ModelFormula()); }
    int GetModelIndex() const { return m_model.ModelIndex(); }
    // Null when no model is selected.
    const FitModel* GetModel() const { return m_model.Model(); }
    int GetParameterCount() const { return m_model.ParameterCount(); }
    std::vector<int> GetLocks() const { return m_model.Locks(); }
    std::vector<double> GetParameters() const { return m_model.Parameters(); }
    std::vector<double> GetParameterErrors() const { return m_model.ParameterErrors(); }
    double GetReducedVariance() const { return m_model.ReducedVariance(); }
    double GetChiSquare() const { return m_model.ChiSquare(); }
    double GetEstimatedNoise() const { return m_model.EstimatedNoise(); }
    bool IncludeResiduals() const;

    // ---- Operations (also the buttons') ----------------------------------------------
    // Builds the plots and restores the profile; done once, by the first show.
    void Initialise();
    void SelectModel(int index);
    void ApplyFitRange();
    void ResetFitRange();
    void Estimate();
    void PlotEvaluation();
    // "&Fit": validates the fields and posts the start of a run.
    void Fit();
    // Prints the plots and the report on the printer; false with "Cannot
    // Start Print Job." when it cannot start. In the regulated mode a PDF
    // file is an export: the export warning first (Cancel prints nothing),
    // and the audit trail records the file written or the failure.
    bool PrintReport(QPrinter& printer);
    // Lays the plots and the report out over the page: the text under the
    // plots on a portrait page, beside them on a landscape one.
    void PaintReport(QPainter& painter, const QRect& page);
    // "Print plot": asks for a printer, then PrintReport.
    void PrintFit();

    fitting::MultiFitModel& Model() { return m_model; }
    CLinePlot& MainPlot() const { return *m_mainPlot; }
    CLinePlot& ResidualPlot() const { return *m_residualPlot; }
    bool FitRunning() const { return m_model.Running(); }

    // Controls, for tests.
    QComboBox* ModelList() const { return m_modelList; }
    QLineEdit* FormulaBox() const { return m_formula; }
    QLineEdit* RangeStartBox() const { return m_rangeStart; }
    QLineEdit* RangeEndBox() const { return m_rangeEnd; }
    QLabel* RangeNoteLabel() const { return m_rangeNote; }
    QLineEdit* MaxIterationsBox() const { return m_maxIterations; }
    QLineEdit* NameBox(int row) const { return m_rows.at(std::size_t(row)).name; }
    QLineEdit* ValueBox(int row) const { return m_rows.at(std::size_t(row)).value; }
    QLineEdit* ErrorBox(int row) const { return m_rows.at(std::size_t(row)).error; }
    QCheckBox* LockBox(int row) const { return m_rows.at(std::size_t(row)).lock; }
    QPushButton* EstimateButton() const { return m_estimate; }
    QPushButton* FitButton() const { return m_fit; }
    QPushButton* EvaluationButton() const { return m_evaluate; }
    QPushButton* OkButton() const { return m_ok; }
    QLabel* IterationsLabel() const { return m_iterations; }
    QLabel* MarquardtLabel() const { return m_marquardt; }
    QLineEdit* VarianceBox() const { return m_variance; }
    CButtonST* PlotButton(int i) const { return m_plotButtons.at(std::size_t(i)); }

public slots:
    void accept() override;
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QLineEdit* name = nullptr;
        QLineEdit* value = nullptr;
        QLineEdit* error = nullptr;
        QCheckBox* lock = nullptr;
    };

    void BuildControls();
    // Reads the range and maximum-iterations boxes; false, with the
    // standard prompt, when one does not hold a valid value.
    bool ReadFields();
    void ShowFields();
    void ShowRowNames();
    void WriteRows();
    void ReadRows();
    void ShowResults();
    void ClearResults();
    void PlotData(int style);
    // Removes a series of the main plot and renumbers those after it.
    void RemoveMainSeries(int index);
    void PlotCurve();
    void SetRunButtons(bool enabled);
    void StartFitRun();
    void FitStep();
    void FinishRun();
    void SetSeriesStyle(int style);
    fitting::ProfileStore& Profile();

    fitting::MultiFitModel m_model;
    DSViewModel* m_view = nullptr;
    QString m_xTitle = QStringLiteral("X Axis");
    QString m_yTitle = QStringLiteral("Y Axis");
    fitting::ProfileStore* m_profile = nullptr;
    std::unique_ptr<fitting::ProfileStore> m_ownProfile;
    bool m_initialised = false;
    bool m_waitCursor = false;
    std::vector<int> m_dataSeries; // the data's measured stretches in the main plot
    int m_fitSeries = -1;
    int m_residualSeries = -1;

    QComboBox* m_modelList = nullptr;
    QLineEdit* m_formula = nullptr;
    QLineEdit* m_rangeStart = nullptr;
    QLineEdit* m_rangeEnd = nullptr;
    QLabel* m_rangeNote = nullptr;
    QLineEdit* m_maxIterations = nullptr;
    std::array<Row, fitting::MultiFitModel::kRowCount> m_rows;
    QPushButton* m_estimate = nullptr;
    QPushButton* m_fit = nullptr;
    QPushButton* m_evaluate = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_iterations = nullptr;
    QLabel* m_marquardt = nullptr;
    QLineEdit* m_variance = nullptr;
    QCheckBox* m_includeResiduals = nullptr;
    std::array<CButtonST*, 8> m_plotButtons{};
    CLinePlot* m_mainPlot = nullptr;
    CLinePlot* m_residualPlot = nullptr;
};
