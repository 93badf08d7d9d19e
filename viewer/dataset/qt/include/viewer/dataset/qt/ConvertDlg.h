#pragma once
// CConvertDlg: the modal dialog "Convert CD Units". The caller sets the
// source unit; the user picks the target and enters the sample values that
// target needs; "OK" closes only when the values pass their checks. The
// rules are ConvertDlgModel's.

#include "viewer/dataset/Converter.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

class CConvertDlg : public QDialog {
    Q_OBJECT
public:
    explicit CConvertDlg(QWidget* parent = nullptr);

    // Before the dialog is shown: fills the target list.
    void SetSourceUnit(const std::string& key);
    void SelectTarget(int index);

    const ConvertDlgModel& Model() const { return m_model; }
    std::string GetConversionKey() const { return m_model.GetConversionKey(); }
    std::string GetTargetLabel() const { return m_model.GetTargetLabel(); }

    QComboBox* TargetList() const { return m_targets; }
    QLineEdit* MassBox() const { return m_mass; }
    QLineEdit* MolarBox() const { return m_molar; }
    QLineEdit* PathBox() const { return m_path; }
    QLineEdit* WeightBox() const { return m_weight; }
    QLineEdit* ResiduesBox() const { return m_residues; }
    QLabel* ConcentrationLabel() const { return m_concentrationLabel; }

public slots:
    void accept() override;

private:
    // False, after the range prompt, when a box holds no number in range.
    bool ReadFields();
    void ShowFields();

    ConvertDlgModel m_model;
    QLabel* m_from;
    QComboBox* m_targets;
    QLabel* m_concentrationLabel;
    QLineEdit* m_mass;
    QLineEdit* m_molar;
    QLineEdit* m_path;
    QLineEdit* m_weight;
    QLineEdit* m_residues;
    QLineEdit* m_key;
};
