/*
 * Lets the user edit the range of each dimension and tick primary ones, then splits the store into
 * a folder tree. RunDecomposeCommand runs the range dialog first, then a file dialog and the
 * export confirmation, and only then decomposes. The dialog writes its edits into the caller's
 * CDSRangeDim, which the decomposition then reads. Where exports are controlled, success and
 * failure are both recorded once a target has been chosen.
 */
#include "viewer/dataset/qt/DecomposeDlg.h"

#include "datamodel/DataStore.h"
#include "datamodel/Ranges.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "viewer/launchpad/ExportFormats.h"
#include "support/qt/FileDialog.h"
#include "viewer/dataset/Decompose.h"
#include "viewer/dataset/qt/DSDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <new>
#include <stdexcept>

namespace {

// Writes six decimals, so 1.5 appears as "1.500000".
QString RangeText(float value) { return QString::fromStdString(support::Format("%f", static_cast<double>(value))); }

} // namespace

CSaveRangeDlg::CSaveRangeDlg(const QString& rootFolder, QWidget* parent)
    : QDialog(parent), m_root(rootFolder), m_grid(new QGridLayout) {
    setWindowTitle(QStringLiteral("Decompose Data"));
    auto* layout = new QVBoxLayout(this);
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(2);
    layout->addLayout(m_grid);
    QFont font(QStringLiteral("Arial"), 10);
    const char* headings[] = {"Name", "Range Min", "Range Max", "Primary"};
    for (int c = 0; c < 4; ++c) {
        auto* label = new QLabel(QLatin1String(headings[c]), this);
        label->setFont(font);
        m_grid->addWidget(label, 0, c);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Save As..."), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveAs"));
    save->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Connected to the button's click rather than to the box's accepted signal, so that OnSaveAs
    // decides whether the dialog closes.
    connect(save, &QPushButton::clicked, this, &CSaveRangeDlg::OnSaveAs);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CSaveRangeDlg::~CSaveRangeDlg() = default;

// Call this once, before the dialog is shown: rows are appended, not replaced. The dialog keeps
// the pointer and writes to it on accept, so the ranges must outlive the dialog. Throws if there
// are no ranges or they have no store.
void CSaveRangeDlg::SetRanges(CDSRangeDim* ranges) {
    if (ranges == nullptr || ranges->GetDataStore() == nullptr) {
        throw std::runtime_error("Data store not valid");
    }
    m_ranges = ranges;
    m_choice = std::make_unique<decompose::PrimaryChoice>(*ranges);
    DataStore& store = *ranges->GetDataStore();
    QFont font(QStringLiteral("Arial"), 10);
    // One index i serves the store's dimensions, the ranges, the primary choice and m_rows, so
    // their order must stay the same. The headings fill grid row 0, which puts dimension 0 in row
    // 1.
    for (int i = 0; i < store.GetDimensionCount(); ++i) {
        const CDatastoreRanges::Range range = ranges->GetRange(i);
        Row row;
        auto* name = new QLabel(QString::fromStdString(store.dimensions[static_cast<uint32_t>(i)].GetShortName()), this);
        name->setFont(font);
        row.min = new CRangeEdit(this);
        row.min->setText(RangeText(range.second));
        row.max = new CRangeEdit(this);
        row.max->setText(RangeText(range.first));
        row.primary = new QCheckBox(this);
        row.primary->setChecked(m_choice->Checked()[static_cast<size_t>(i)]);
        // Uses clicked, not toggled: OnPrimaryClicked calls setChecked on the boxes, which emits
        // toggled but not clicked, so the handler doesn't call itself.
        connect(row.primary, &QCheckBox::clicked, this, [this, i] { OnPrimaryClicked(i); });
        m_grid->addWidget(name, i + 1, 0);
        m_grid->addWidget(row.min, i + 1, 1);
        m_grid->addWidget(row.max, i + 1, 2);
        m_grid->addWidget(row.primary, i + 1, 3, Qt::AlignCenter);
        m_rows.push_back(row);
    }
}

void CSaveRangeDlg::OnPrimaryClicked(int i) {
    if (!m_choice) {
        return;
    }
    // One click may change the state of other dimensions, so every box is set again from the
    // choice afterwards.
    m_choice->Click(i);
    // The box shows the judged state, not the click's toggle.
    for (size_t k = 0; k < m_rows.size(); ++k) {
        m_rows[k].primary->setChecked(m_choice->Checked()[k]);
    }
}

void CSaveRangeDlg::OnSaveAs() {
    if (m_ranges == nullptr) {
        reject();
        return;
    }
    // Reads all rows before storing any. If the third of three rows holds "abc", the message names
    // that dimension, the dialog stays open and the first two ranges are still unchanged.
    std::vector<CDatastoreRanges::Range> edited;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        bool minOk = false;
        bool maxOk = false;
        // The C locale takes a point as the decimal sign whatever the user's locale, matching the
        // text the rows were filled with. Spaces around the number are ignored, but an empty field
        // fails.
        const float low = QLocale::c().toFloat(m_rows[i].min->text().trimmed(), &minOk);
        const float high = QLocale::c().toFloat(m_rows[i].max->text().trimmed(), &maxOk);
        if (!minOk || !maxOk) {
            AppMessageBox(MB_ICONEXCLAMATION, "Please enter a number for each range of %s.",
                          m_ranges->GetDataStore()->GetDimensionName(static_cast<int>(i), true).c_str());
            return;
        }
        edited.emplace_back(low, high);
    }
    for (size_t i = 0; i < edited.size(); ++i) {
        m_ranges->SetRange(static_cast<int>(i), edited[i]);
    }
    accept();
}

// Returns the top folder that was made, or an empty string after a cancel or a failure. Failures
// are shown here, so the caller needs no message of its own.
QString RunDecomposeCommand(QWidget* parent, DataStore& store, const QString& folder, const QString& name,
                            const QString& source) {
    const bool recorded = launchpad::ExportsAreControlled();
    std::string target;
    // Stands outside the try block so that the handlers can use it too. It reads target by
    // reference and so records the value at the time of the call; an empty reason means success.
    const auto record = [&](const std::string& reason) {
        if (recorded && !target.empty()) { // an attempt once the target was chosen
            launchpad::RecordExport(source.isEmpty() ? store.title : source.toStdString(), target,
                                    "QelBinaryX (a folder tree)", reason);
        }
    };
    try {
        // Declared before the dialog, which holds a pointer to it, and so destroyed after it.
        CDSRangeDim ranges(&store);
        CSaveRangeDlg dialog(folder, parent);
        dialog.SetRanges(&ranges);
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        CFileDialogEx files(false, QString(), name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                            QStringLiteral("Datastore Directory Tree Structure||"), parent);
        files.SetHelpPage(QStringLiteral("processing.html#launch-pad"));
        files.SetInitialFolder(folder);
        if (files.DoModal() != IDOK) {
            return {};
        }
        const QFileInfo chosen(files.GetPathName());
        // Set before the decomposition starts, so that a failure in it is recorded with the chosen
        // path.
        target = chosen.absoluteFilePath().toStdString();
        if (!launchpad::ConfirmExport()) {
            return {};
        }
        // Drops only the last extension: "scan.1.dat" becomes "scan.1.dsx". A name such as ".data"
        // has an empty base, so the whole name is kept and gives ".data.dsx".
        const std::string fileName = (chosen.completeBaseName().isEmpty() ? chosen.fileName() : chosen.completeBaseName())
                                         .toStdString() + ".dsx";
        const std::string top =
            decompose::DecomposeToFolder(fileName, chosen.absolutePath().toStdString(), ranges);
        // From here on the record names the folder really made instead of the path typed in the
        // dialog.
        target = top;
        record({});
        AppMessageBox(MB_OK, "%s", "Datastore Successfully decomposed and saved.");
        return QString::fromStdString(top);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler must stay ahead of the
        // general one to be reached.
        record("too low on memory");
        AppMessageBox(MB_ICONHAND, "%s", "Too low on memory. Please close some applications and try again.\n");
    } catch (const std::exception& e) {
        record(e.what());
        AppMessageBox(MB_ICONHAND, "%s", e.what());
    }
    return {};
}
