/*
 * Offers the export formats that the exclusions leave, then asks for a file name and writes the
 * store there. The constructor fills the list and settles m_chosen, a later change of the list
 * updates it, and OnOK works from m_chosen rather than from the list. Once a path is picked, the
 * outcome of the write is recorded and a failure is also shown in a box. OnOK ends in accept() on
 * all its paths, so the dialog's result does not tell the caller whether a file was written.
 */
#include "viewer/launchpad/ExportDlg.h"

#include "viewer/launchpad/ExportFormats.h"

#include "datamodel/DataStore.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Help.h"
#include "support/qt/UserFolders.h"
#include "support/qt/Settings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kDefaultKey = QStringLiteral("Preferences/Export/Default");

} // namespace

// The store is held as a plain pointer and may be null: the dialog still opens, and OnOK then
// reports that there is nothing to save.
CExportDlg::CExportDlg(QWidget* parent, DataStore* store, std::vector<std::string> exclusions,
                       const QString& sourcePath, const QString& startFolder)
    : QDialog(parent), m_exclusions(std::move(exclusions)), m_store(store), m_sourcePath(sourcePath),
      m_startFolder(startFolder) {
    setWindowTitle(QStringLiteral("Export Data"));
    auto* layout = new QVBoxLayout(this);
    auto* warning = new QLabel(QString::fromLatin1(launchpad::kExportWarningText), this);
    warning->setObjectName(QStringLiteral("warningText"));
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto* group = new QGroupBox(QStringLiteral("Select Data Format"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_list = new QComboBox(group);
    m_list->setObjectName(QStringLiteral("formatList"));
    groupLayout->addWidget(m_list);
    layout->addWidget(group);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &CExportDlg::OnOK);

    const std::vector<int> offered = launchpad::OfferedExportFormats(m_exclusions);
    // The item data carries the format's index because rows and indices part once a format is
    // excluded: with 0, 2 and 3 offered, row 1 stands for format 2.
    for (int index : offered) {
        m_list->addItem(QString::fromLatin1(launchpad::ExportFormatAt(index).name), index);
    }
    const int stored = support::qt::UserSettings()->value(kDefaultKey, 0).toInt();
    m_chosen = launchpad::PreselectedExportFormat(stored, offered);
    // Set before the signal is connected, so filling the list and preselecting leave m_chosen as
    // it was just worked out. A format that findData does not find gives -1, which leaves no row
    // selected.
    m_list->setCurrentIndex(m_list->findData(m_chosen));
    connect(m_list, &QComboBox::currentIndexChanged, this,
            [this](int row) { m_chosen = row < 0 ? -1 : m_list->itemData(row).toInt(); });
    if (m_store) {
        m_list->setFocus();
    }
}

void CExportDlg::OnOK() {
    const support::qt::BoxHelpPage help(QStringLiteral("exporting.html#launch-pad"));
    // Saved before the file dialog opens, so the choice becomes the next default even if the user
    // cancels there.
    if (m_chosen >= 0) {
        support::qt::UserSettings()->setValue(kDefaultKey, m_chosen);
    }
    if (!m_store) {
        AppMessageBox(MB_ICONHAND | MB_TOPMOST, "Error! No data to save!!\n");
        accept();
        return;
    }
    if (m_chosen < 0) {
        accept();
        return;
    }
    const launchpad::ExportFormat format = launchpad::ExportFormatAt(m_chosen);
    const QString proposed = QString::fromStdString(
        launchpad::ProposedExportName(m_sourcePath.toStdString(), format.extension));
    CFileDialogEx dialog(false, QString::fromLatin1(format.extension), proposed,
                         OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, QString::fromLatin1(format.filter), this);
    dialog.SetHelpPage(QStringLiteral("exporting.html#launch-pad"));
    dialog.SetInitialFolder(support::qt::ProposedSaveFolder(m_sourcePath, m_startFolder));
    if (dialog.DoModal() == IDOK) {
        const QString path = dialog.GetPathName();
        // Kept in a named variable because constData() points into it and is used in the messages
        // below. It is the local 8-bit form for display, while WriteExport gets the path as UTF-8.
        const QByteArray shown = path.toLocal8Bit();
        const launchpad::ExportResult result = launchpad::WriteExport(*m_store, m_chosen, path.toStdString());
        // Every attempt is in the audit trail, as the dialog's text says:
        // written, or failed with the reason the user is shown.
        const auto record = [&](const std::string& reason) {
            launchpad::RecordExport(m_sourcePath.toStdString(), path.toStdString(),
                                    launchpad::ExportFormatName(m_chosen), reason);
        };
        switch (result.outcome) {
        case launchpad::ExportOutcome::Written:
            record({});
            break;
        case launchpad::ExportOutcome::NoWriter:
            record("unknown export format");
            AppMessageBox(MB_ICONHAND | MB_TOPMOST, "Error! Unknown export format!\n");
            break;
        case launchpad::ExportOutcome::Failed:
            // The text grows with what is known: with neither error nor reason it is the plain
            // "Can't open" line, a reason alone is added in brackets, and an error replaces that
            // wording and is recorded as it stands.
            if (result.error.empty() && result.reason.empty()) {
                record(support::Format("Can't open %s for writing.", shown.constData()));
                AppMessageBox(MB_ICONINFORMATION, "Can't open %s for writing.", shown.constData());
            } else if (result.error.empty()) {
                record(support::Format("Can't open %s for writing. (%s)", shown.constData(), result.reason.c_str()));
                AppMessageBox(MB_ICONINFORMATION, "Can't open %s for writing.\n(%s)", shown.constData(),
                              result.reason.c_str());
            } else {
                record(result.error);
                AppMessageBox(MB_ICONHAND, "Error!\n\nThe data could not be exported to %s.\n(%s)",
                              shown.constData(), result.error.c_str());
            }
            break;
        }
    }
    accept();
}
