/*
 * Holds the dialog that picks a target unit for a CD conversion and collects the numbers that
 * conversion needs. Values live in the model m_model and the controls mirror them: SetSourceUnit
 * fills both, ReadFields copies typed text back, and SelectTarget enables just the fields the
 * chosen conversion uses. SetSourceUnit has to run before the dialog is shown, since the target
 * list is filled there. A change of target reads the fields before it switches, and OK closes the
 * dialog when the fields can be read and the model's own check reports nothing.
 */
#include "viewer/dataset/qt/ConvertDlg.h"

#include "support/CText.h"
#include "support/MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString Number(double value) { return QString::fromStdString(support::NumberText(value)); }

} // namespace

CConvertDlg::CConvertDlg(QWidget* parent)
    : QDialog(parent), m_from(new QLabel(this)), m_targets(new QComboBox(this)),
      m_concentrationLabel(new QLabel(QStringLiteral("Concentration (mg/ml)"), this)), m_mass(new QLineEdit(this)),
      m_molar(new QLineEdit(this)), m_path(new QLineEdit(this)), m_weight(new QLineEdit(this)),
      m_residues(new QLineEdit(this)), m_key(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("Convert CD Units"));
    m_key->setReadOnly(true);
    m_key->hide();
    auto* concentration = new QHBoxLayout;
    concentration->addWidget(m_mass);
    concentration->addWidget(m_molar);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Convert From:"), m_from);
    form->addRow(QStringLiteral("Convert To:"), m_targets);
    form->addRow(m_concentrationLabel, concentration);
    form->addRow(QStringLiteral("Path Length (cm):"), m_path);
    form->addRow(QStringLiteral("Residue (MW):"), m_weight);
    form->addRow(QStringLiteral("Number of amino acid residues:"), m_residues);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CConvertDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_key);
    layout->addWidget(buttons);
    // What was typed goes into the model before the target changes. The result of ReadFields is
    // not used, so the new target is taken even after a message about a bad entry.
    connect(m_targets, &QComboBox::currentIndexChanged, this, [this](int index) {
        ReadFields();
        SelectTarget(index);
    });
}

void CConvertDlg::SetSourceUnit(const std::string& key) {
    m_model.Initialise(key);
    m_from->setText(QString::fromStdString(m_model.SourceDisplayName()));
    // Clearing and refilling the box would emit currentIndexChanged, and the handler would read
    // the old field texts into the freshly initialised model. With the signals blocked,
    // SelectTarget(0) has to be called by hand below.
    const QSignalBlocker block(m_targets);
    m_targets->clear();
    for (const std::string& name : m_model.TargetList())
        m_targets->addItem(QString::fromStdString(name));
    m_targets->setCurrentIndex(0);
    ShowFields();
    SelectTarget(0);
}

void CConvertDlg::SelectTarget(int index) {
    m_model.SelectTarget(index);
    // When the call comes from code rather than from the user, the box still shows the old row. It
    // is moved with its signals blocked, or the handler would call back into this method.
    if (m_targets->currentIndex() != index) {
        const QSignalBlocker block(m_targets);
        m_targets->setCurrentIndex(index);
    }
    m_key->setText(QString::fromStdString(m_model.GetConversionKey()));
    // The parameter set of the conversion key drives all the fields. For kMolarResidues, molar is
    // true: the label reads "Concentration (M)", the molar box replaces the mass box, path and
    // residues are enabled and the residue weight is greyed. For kNone every field is greyed.
    const auto set = ConvertDlgModel::ParametersOf(m_model.GetConversionKey());
    const bool molar = set == ConvertDlgModel::kMolar || set == ConvertDlgModel::kMolarResidues;
    m_concentrationLabel->setText(molar ? QStringLiteral("Concentration (M)") : QStringLiteral("Concentration (mg/ml)"));
    m_concentrationLabel->setEnabled(set != ConvertDlgModel::kNone);
    m_mass->setVisible(!molar);
    m_molar->setVisible(molar);
    m_mass->setEnabled(set == ConvertDlgModel::kMassResidueWeight);
    m_molar->setEnabled(molar);
    m_path->setEnabled(set != ConvertDlgModel::kNone);
    m_weight->setEnabled(set == ConvertDlgModel::kMassResidueWeight);
    m_residues->setEnabled(set == ConvertDlgModel::kMolarResidues);
}

void CConvertDlg::ShowFields() {
    m_mass->setText(Number(m_model.concentration));
    m_molar->setText(Number(m_model.molarConcentration));
    m_path->setText(Number(m_model.pathLength));
    m_weight->setText(Number(m_model.residueWeight));
    m_residues->setText(QString::number(m_model.residueCount));
}

// Reads all five fields, the greyed and hidden ones too, and stops at the first that fails. Fields
// read before the failure have already changed the model; the rest keep their former values.
bool CConvertDlg::ReadFields() {
    const auto readFloat = [](QLineEdit* box, float& value) {
        const QByteArray text = box->text().trimmed().toLatin1();
        float v = 0.0f;
        // The number must use up the whole trimmed text, so trailing characters are refused. The
        // test is written !(v >= 0) rather than v < 0 because NaN fails every comparison and is
        // refused this way as well.
        const auto result = support::ReadNumber(text.constData(), text.constData() + text.size(), v);
        if (result.ec != std::errc() || result.ptr != text.constData() + text.size() || !(v >= 0.0f) ||
            v > ConvertDlgModel::kFieldMax) {
            AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", "Please enter a number between 0 and 1e+10.");
            box->setFocus();
            return false;
        }
        value = v;
        return true;
    };
    const QByteArray residues = m_residues->text().trimmed().toLatin1();
    int count = 0;
    const auto r = support::ReadNumber(residues.constData(), residues.constData() + residues.size(), count);
    if (r.ec != std::errc() || r.ptr != residues.constData() + residues.size()) {
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", "Please enter an integer.");
        m_residues->setFocus();
        return false;
    }
    m_model.residueCount = count;
    return readFloat(m_mass, m_model.concentration) && readFloat(m_molar, m_model.molarConcentration) &&
           readFloat(m_path, m_model.pathLength) && readFloat(m_weight, m_model.residueWeight);
}

void CConvertDlg::accept() {
    if (!ReadFields())
        return;
    const std::vector<std::string> failed = m_model.Check();
    // Each complaint gets its own box, and the dialog stays open if there was one. The text is
    // passed as an argument to "%s", so a percent sign in it is not taken as a format.
    for (const std::string& text : failed)
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", text.c_str());
    if (failed.empty())
        QDialog::accept();
}
