/*
 * Lets the user edit titration, stirring and sample settings in modal-style dialogs that share one
 * cycle: Init prepares the controls, Show fills them from the model, Take reads them back, and
 * accept is overridden to end the edit. Each dialog holds its model by value, so the settings can
 * still be read through Model() after it closes, as long as the object exists. The titration and
 * stirrer dialogs also depend on a device that may be slow to answer, which is why both have a
 * status label and a way to show themselves again.
 */
#pragma once
// The dialogs of the E-SHU page: titration (CTitrationDlg), stirrer
// (CShuStirrerDlg) and the sample descriptions (CESSSample, CESMSample):
// thin views over their models.

#include "panes/SampleModels.h"
#include "panes/StirrerModel.h"
#include "panes/TitrationModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// Borrows the caller's host and has no message override of its own, unlike the stirrer dialog;
// host and titrator must outlive it.
class CTitrationDlg : public QDialog {
public:
    CTitrationDlg(PaneHost& host, Titrator* titrator, QWidget* parent = nullptr);
    TitrationModel& Model() { return m_model; }
    // Opening: the lists from the dimension, then the controls.
    void Init();
    void accept() override;
    // The model learns of an edit only when this runs, so it comes before any step that computes
    // from the model, with Show after it, in the way CSSHUSetup::Run does.
    void Take();
    // Setting a spin box or text edit from code emits the same change signals as typing. A handler
    // that called Take in the middle of this would read half-filled controls.
    void Show();

    QCheckBox* EnableBox() const { return m_enable; }
    // mode indexes m_modes directly, so it must be 0, 1 or 2.
    QRadioButton* ModeButton(int mode) const { return m_modes[mode]; }
    QPlainTextEdit* VolumesEdit() const { return m_volumes; }
    QPlainTextEdit* ConcentrationsEdit() const { return m_concentrations; }
    QPushButton* GenerateButton() const { return m_generate; }
    QPushButton* ToConcentrationsButton() const { return m_toConc; }
    QPushButton* ToVolumesButton() const { return m_toVol; }
    QLabel* TotalLabel() const { return m_total; }
    QCheckBox* AutoCorrectBox() const { return m_autoCorrect; }

    // Whether the titrator is being asked: empty otherwise.
    QLabel* TitratorStatusLabel() const { return m_titratorStatus; }

private:
    // Shows the dialog again once the titrator has taken longer than the
    // no-answer bound to say whether it comes up.
    void ShowAgainWhenOverdue();

    TitrationModel m_model;
    QCheckBox* m_enable = nullptr;
    QLabel* m_titratorStatus = nullptr;
    QRadioButton* m_modes[3] = {};
    QComboBox* m_unit = nullptr;
    QLabel* m_unitText = nullptr;
    QDoubleSpinBox* m_initialVolume = nullptr;
    QDoubleSpinBox* m_initialConc = nullptr;
    // A list must hold its entries before a value can be selected: a combo box that is not
    // editable ignores setCurrentText when no entry matches.
    QComboBox* m_capacity = nullptr;
    QComboBox* m_pathlength = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_syringeVolume = nullptr;
    QDoubleSpinBox* m_syringeConc = nullptr;
    QCheckBox* m_autoCorrect = nullptr;
    QDoubleSpinBox* m_from = nullptr;
    QDoubleSpinBox* m_to = nullptr;
    QDoubleSpinBox* m_step = nullptr;
    // Free text, unlike the spin boxes, which hold their numbers within a range: these two accept
    // whatever is typed, blank lines included, so there are no numbers until the text is parsed.
    QPlainTextEdit* m_volumes = nullptr;
    QPlainTextEdit* m_concentrations = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_lines = nullptr;
    QPushButton* m_toConc = nullptr;
    QPushButton* m_toVol = nullptr;
    QPushButton* m_generate = nullptr;
    QWidget* m_body = nullptr;
    bool m_showing = false;
};

// Built on MessageWindow and given its own host, so private messages can reach the dialog itself
// while it is open.
class CShuStirrerDlg : public MessageWindow<QDialog> {
public:
    CShuStirrerDlg(Stirrer* stirrer, QWidget* parent = nullptr);
    StirrerModel& Model() { return m_model; }
    void Init();
    void accept() override;
    void Take();
    void Show();

    QSlider* SpeedSlider() const { return m_slider; }
    QSpinBox* SpeedEdit() const { return m_speed; }
    QSpinBox* StirTimeEdit() const { return m_stirTime; }
    QSpinBox* StopTimeEdit() const { return m_stopTime; }
    QCheckBox* AutoBox() const { return m_auto; }
    // Whether the stirrer answers: empty once it has.
    QLabel* StatusLabel() const { return m_status; }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    // Shows the dialog again once an exchange out has taken longer than the
    // no-answer bound.
    void ShowAgainWhenOverdue();

    // Declared ahead of the model so that it is constructed first and destroyed last.
    WindowPaneHost m_host;
    StirrerModel m_model;
    // Slider and spin box both hold whole numbers, so a speed passes between them without
    // rounding. Linked both ways they settle at once: 40 on the slider sets 40 in the box, and
    // setting 40 on the slider again emits no valueChanged.
    QSlider* m_slider = nullptr;
    QSpinBox* m_speed = nullptr;
    QSpinBox* m_stirTime = nullptr;
    QSpinBox* m_stopTime = nullptr;
    QCheckBox* m_auto = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_stirrerControls = nullptr;
};

// Takes neither host nor device, so it works on its model alone and has no answer to wait for.
class CESSSample : public QDialog {
public:
    explicit CESSSample(QWidget* parent = nullptr);
    SingleSampleModel& Model() { return m_model; }
    void Init();
    void accept() override;
    void Take();
    void Show();
    QDoubleSpinBox* PathlengthEdit() const { return m_pathlength; }
    QDoubleSpinBox* ConcentrationEdit() const { return m_concentration; }
    QPushButton* ApplyButton() const { return m_apply; }

private:
    SingleSampleModel m_model;
    QLineEdit* m_description = nullptr;
    QDoubleSpinBox* m_concentration = nullptr;
    QComboBox* m_unit = nullptr;
    QDoubleSpinBox* m_pathlength = nullptr;
    QLineEdit* m_cellType = nullptr;
    QPushButton* m_apply = nullptr;
};

class CESMSample : public QDialog {
public:
    explicit CESMSample(QWidget* parent = nullptr);
    MultiSampleModel& Model() { return m_model; }
    void Init();
    void accept() override;
    void Take();
    void Show();
    QCheckBox* EnableBox() const { return m_enable; }
    // i runs from 0 to MultiSampleModel::kPositions - 1 and is not checked.
    QCheckBox* PositionBox(int i) const { return m_position[i]; }

private:
    MultiSampleModel m_model;
    QCheckBox* m_enable = nullptr;
    QCheckBox* m_multiplex = nullptr;
    // These four arrays are parallel: index i in each belongs to the same position. Their size
    // comes from the model, so a change of kPositions resizes them together.
    QCheckBox* m_position[MultiSampleModel::kPositions] = {};
    QLineEdit* m_description[MultiSampleModel::kPositions] = {};
    QLineEdit* m_cellType[MultiSampleModel::kPositions] = {};
    QDoubleSpinBox* m_pathlength[MultiSampleModel::kPositions] = {};
};
