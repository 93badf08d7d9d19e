/*
 * Asks for an output format and a destination, then has tempramp::WriteTemperatureRamp write the
 * store's data as separate files. The radio buttons' ids are the format numbers that the rest of
 * the class works with. OnSaveAs drives the whole run: file dialog, export confirmation, writing,
 * export record, result message. The chosen base name and folder are kept in members, so another
 * attempt in the same dialog starts from them.
 */
#include "viewer/dataset/qt/TempRampDlg.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "viewer/dataset/TempRamp.h"
#include "viewer/launchpad/ExportFormats.h"
#include "viewer/launchpad/LaunchPadPaths.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CTempDataOptionsDlg::CTempDataOptionsDlg(DataStore* store, QWidget* parent)
    : QDialog(parent), m_store(store), m_formats(new QButtonGroup(this)) {
    setWindowTitle(QStringLiteral("Extract temperature ramp data"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("This dialogue allows you to save Temperature ramp data in separate files "
                                           "for each temperature and/or wavelength in the DataStore file."),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    const char* labels[] = {"Output data in CSV format.", "Output data in Qel-Data QelDataStore ASCII (.dsa) format.",
                            "Output data in Qel-Data QelBinaryX (.dsx) format."};
    // The ids 0 to 2 are what OutputFormat returns, and they index kFormatNames in OnSaveAs, so
    // the labels and that table have to keep the same order.
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QLatin1String(labels[i]), this);
        m_formats->addButton(radio, i);
        layout->addWidget(radio);
    }
    m_formats->button(0)->setChecked(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Save As..."), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveAs"));
    save->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(save, &QPushButton::clicked, this, &CTempDataOptionsDlg::OnSaveAs);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CTempDataOptionsDlg::OutputFormat() const { return m_formats->checkedId(); }

// A number without a button changes nothing; the earlier choice stays checked.
void CTempDataOptionsDlg::SetOutputFormat(int format) {
    if (auto* button = m_formats->button(format)) {
        button->setChecked(true);
    }
}

// Uses the format checked at the moment of the call. The three parts are joined directly, so any
// separator has to come with them.
QString CTempDataOptionsDlg::MakeFileName(const QString& suffix) const {
    return m_baseName + suffix + QLatin1String(tempramp::ExtensionOf(OutputFormat()));
}

// Backing out of the file dialog or the export confirmation returns to the open dialog with
// nothing written; a null store closes it as rejected.
void CTempDataOptionsDlg::OnSaveAs() {
    if (m_store == nullptr) {
        reject();
        return;
    }
    CFileDialogEx files(false, QString(), m_baseName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        QStringLiteral("Datastore Directory Tree Structure||"), this);
    files.SetHelpPage(QStringLiteral("processing.html#launch-pad"));
    files.SetInitialFolder(m_folder);
    if (files.DoModal() != IDOK) {
        return;
    }
    if (!launchpad::ConfirmExport()) {
        return;
    }
    const std::string path = files.GetPathName().toStdString();
    const std::string base = launchpad::StripShortExtension(launchpad::FileNameFromPath(path));
    // The picked name becomes a folder of its own: /data/melt gives the base name melt and the
    // folder /data/melt. Nothing is inserted before base, so FolderOfPath's result has to end in a
    // separator.
    const std::string folder = launchpad::FolderOfPath(path) + base;
    m_baseName = QString::fromStdString(base);
    m_folder = QString::fromStdString(folder);
    // The write can stop to ask about overwriting. Disabling the dialog meanwhile keeps the format
    // as it was, because OutputFormat is read again below for the export record.
    setEnabled(false);
    const tempramp::RampResult result = tempramp::WriteTemperatureRamp(
        *m_store, OutputFormat(), folder, base, [](const std::string& baseName, const std::string& fileName) {
            switch (AppMessageBox(MB_YESNOCANCEL | MB_ICONQUESTION, tempramp::kOverwriteFormat, baseName.c_str(),
                                  fileName.c_str(), fileName.c_str())) {
            case IDYES:
                return tempramp::Overwrite::Yes;
            case IDNO:
                return tempramp::Overwrite::No;
            // Any answer other than Yes or No counts as Cancel.
            default:
                return tempramp::Overwrite::Cancel;
            }
        },
        m_sourcePath.toStdString());
    setEnabled(true);
    // Failed runs are recorded too: an empty last argument stands for success, otherwise it
    // carries the message.
    if (launchpad::ExportsAreControlled()) {
        static const char* const kFormatNames[] = {"CSV", "QelDataStore", "QelBinaryX"};
        const int format = OutputFormat();
        const std::string formatName = std::string(format >= 0 && format < 3 ? kFormatNames[format] : "QelBinaryX") +
                                       " (" + std::to_string(result.written.size()) + " files)";
        const std::string source = m_sourcePath.isEmpty() ? m_store->title : m_sourcePath.toStdString();
        launchpad::RecordExport(source, folder, formatName, result.success ? std::string() : result.message);
    }
    // A folder failure leaves the dialog open for another choice. Other failures show their
    // message and close it, just as success does.
    if (result.folderFailed) {
        AppMessageBox(MB_ICONWARNING, "%s", result.message.c_str());
        return;
    }
    AppMessageBox(result.success ? MB_OK : MB_ICONEXCLAMATION, "%s", result.message.c_str());
    accept();
}
