// The export dialog through a scripted file dialog, and the launch pad's
// store commands (export, decomposition, temperature ramp) on files of a
// temporary folder.

#include "../model/tests/TestFolder.h"

#include "viewer/launchpad/ExportDlg.h"
#include "viewer/launchpad/ExportFormats.h"
#include "viewer/launchpad/QMFormView.h"

#include "datamodel/DataStore.h"
#include "support/AuditTrail.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Settings.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Drives export from the chosen format down to the bytes on disk, then runs the launch pad's
// commands on stores read back from files. A test builds a small store, queues the file dialog's
// answer, calls OnOK and then checks the written file, the recorded message boxes, the saved
// default format and the audit records. The answer has to be queued before OnOK, because the
// dialog asks for its file name within that call. The last test needs no export dialog: it puts
// recording callbacks in the form and checks which calls reach them and which end in a message
// box.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Builds a valid store in memory. The dimension names decide which formats are offered: with
// Wavelength and Time the spectra-kinetic format is in the list, with Wavelength alone it is not.
// The selection is reset last, when the properties and dimensions it is given are complete.
DataStore MakeStore(const std::vector<std::string>& dimensions, const std::vector<std::string>& properties) {
    DataStore store(true);
    store.title = "Export test";
    for (const std::string& p : properties) {
        store.AddProperty(p);
    }
    for (const std::string& d : dimensions) {
        Dimension dimension(d, 0.0, 2.0, 3);
        store.AddDimension(dimension);
    }
    store.selection.Reset(store);
    return store;
}

// Keeps the rows in list order, so a comparison with the result checks the order of the formats as
// well as their names.
QStringList Offered(const CExportDlg& dialog) {
    QStringList names;
    for (int i = 0; i < dialog.FormatList()->count(); ++i) {
        names.append(dialog.FormatList()->itemText(i));
    }
    return names;
}

// The presenter is declared before the object that installs it. Members are destroyed in reverse
// order, so the installed pointer is withdrawn before the boxes it points to are gone.
class ExportTest : public ::testing::Test {
protected:
    // OnOK stores the chosen format in the user's settings, even when the file dialog is
    // cancelled. Without this removal the choice of one test would be the preselected format of
    // the next.
    void SetUp() override { support::qt::UserSettings()->remove(QStringLiteral("Preferences/Export")); }

    TestFolder dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    support::qt::ScriptedFileDialogs dialogs;
    support::ScopedAuditCapture audit;
};

} // namespace

TEST_F(ExportTest, WritesEveryOfferedFormatAndRecordsEachExport) {
    DataStore store = MakeStore({"Wavelength", "Time"}, {"CircularDichroism -mdeg"});
    const std::string source = dir / "run.dsx";
    const std::vector<std::string> exclusions = launchpad::ExportExclusions(store);
    {
        CExportDlg dialog(nullptr, &store, exclusions, Q(source), Q(dir.Path()));
        EXPECT_EQ(Offered(dialog), (QStringList{"QelBinaryX", "QelBinary", "QelDataStore", "ORV-ASCII-SPECTRAKINETIC",
                                                "ORV-ASCII", "JCAMP-DX 5.0", "SimpleCSV", "QelDataCSV"}));
        EXPECT_NE(dialog.findChild<QLabel*>(QStringLiteral("warningText"))->text().indexOf(
                      QStringLiteral("This action will be logged")),
                  -1);
    }
    const std::vector<int> offered = launchpad::OfferedExportFormats(exclusions);
    // A row is a place in the list, a format is a fixed number. Excluded formats take no row, so
    // the two can differ and both are tracked here.
    for (size_t row = 0; row < offered.size(); ++row) {
        const int format = offered[row];
        const std::string extension = launchpad::ExportFormatAt(format).extension;
        CExportDlg dialog(nullptr, &store, exclusions, Q(source), Q(dir.Path()));
        dialog.FormatList()->setCurrentIndex(static_cast<int>(row));
        // Stops the test if list and offered formats are in different order, since the checks
        // below would then judge the wrong format.
        ASSERT_EQ(dialog.ChosenFormat(), format);
        // The format number keeps the targets apart even where two formats share an extension;
        // format 0 gives out0.dsx, the name looked for in the audit record below.
        const std::string target = dir / ("out" + std::to_string(format) + extension);
        dialogs.QueueAccept({Q(target)});
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_GT(fs::file_size(target), 0u) << target;

        const support::qt::FileDialogRequest& asked = dialogs.Requests().back();
        EXPECT_FALSE(asked.open);
        // The proposed name is the source's name with the format's extension in place of its own:
        // run.dsx exported with .jdx proposes run.jdx.
        EXPECT_EQ(asked.fileName, Q("run" + extension));
        // The default suffix carries no dot, so ".jdx" is expected as "jdx".
        EXPECT_EQ(asked.defaultSuffix, Q(extension.substr(1)));
        EXPECT_EQ(asked.initialFolder, Q(dir.Path()));
        EXPECT_TRUE(asked.flags & OFN_OVERWRITEPROMPT);
        ASSERT_EQ(asked.nameFilters.size(), 1);
        EXPECT_TRUE(asked.nameFilters[0].contains(Q("*" + extension)));
        // The choice is the next default.
        EXPECT_EQ(support::qt::UserSettings()->value(QStringLiteral("Preferences/Export/Default")).toInt(), format);
    }
    const auto records = audit.Records();
    // One record for each export: the dialog that was opened above only to read its list has left
    // none.
    ASSERT_EQ(records.size(), offered.size());
    EXPECT_EQ(records[0].ident, "Qel-Data Viewer");
    EXPECT_NE(records[0].text.find("user "), std::string::npos);
    EXPECT_NE(records[0].text.find("Data exported from " + source + " to " + (dir / "out0.dsx") + " as QelBinaryX."),
              std::string::npos);
}

// The export's save dialog offers the one format chosen: a name typed with
// another extension ("x.csv" with JCAMP-DX chosen, "y.csv" with QelBinaryX)
// gets the format's suffix, so that the file's suffix says what it holds,
// and a box tells which name; nothing is written under the name as typed.
TEST_F(ExportTest, ANameWithAnotherExtensionGetsTheChosenFormatsSuffix) {
    DataStore store = MakeStore({"Wavelength"}, {"CircularDichroism -mdeg"});
    const std::string source = dir / "run.dsx";
    const std::vector<std::string> exclusions = launchpad::ExportExclusions(store);
    const std::vector<int> offered = launchpad::OfferedExportFormats(exclusions);
    // The suffix is appended, not exchanged: x.csv becomes x.csv.jdx. Case does not count, so
    // q.CSV already fits .csv and stays as typed. A name with no extension, such as plain, is
    // completed without a box; only a name with a different extension brings one.
    const struct {
        int format;
        const char* typed;
        const char* written;
        const char* starts; // the written file's first bytes
        bool told;
    } cases[] = {
        {5, "x.csv", "x.csv.jdx", "##TITLE", true},
        {0, "y.csv", "y.csv.dsx", "QelBinaryX", true},
        {8, "z.jdx", "z.jdx.csv", "QelDataCSV", true},
        {8, "q.CSV", "q.CSV", "QelDataCSV", false},
        {5, "plain", "plain.jdx", "##TITLE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto row = std::find(offered.begin(), offered.end(), c.format);
        ASSERT_NE(row, offered.end());
        CExportDlg dialog(nullptr, &store, exclusions, Q(source), Q(dir.Path()));
        dialog.FormatList()->setCurrentIndex(static_cast<int>(row - offered.begin()));
        ASSERT_EQ(dialog.ChosenFormat(), c.format);
        // The presenter serves all cases, so it is emptied to make the count below that of this
        // case alone.
        boxes.Clear();
        dialogs.QueueAccept({Q(dir / c.typed)});
        dialog.OnOK();
        std::ifstream in(dir / c.written, std::ios::binary);
        std::string first;
        std::getline(in, first);
        // rfind with position 0 tests for a prefix. If the file was not written, the line read is
        // empty and the check fails too.
        EXPECT_EQ(first.rfind(c.starts, 0), 0u) << first;
        if (std::string(c.typed) != c.written) {
            EXPECT_FALSE(fs::exists(dir / c.typed));
        }
        ASSERT_EQ(boxes.Count(), c.told ? 1u : 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
        if (c.told) {
            EXPECT_EQ(boxes.Boxes()[0].text, std::string("The name \"") + c.typed +
                                                 "\" does not end in the extension of the type chosen, " +
                                                 dialogs.Requests().back().nameFilters[0].toStdString() +
                                                 ".\n\nThe file is saved as \"" + c.written + "\".");
        }
    }
}

TEST_F(ExportTest, DefaultNotOfferedSelectsTheFirstAndCancelKeepsTheChoice) {
    DataStore plain = MakeStore({"Wavelength"}, {"CircularDichroism -mdeg"});
    // Format 3 is not offered for this store, so the dialog has to fall back to its first row,
    // format 0.
    support::qt::UserSettings()->setValue(QStringLiteral("Preferences/Export/Default"), 3);
    CExportDlg dialog(nullptr, &plain, launchpad::ExportExclusions(plain), Q(dir / "noext"), Q(dir.Path()));
    EXPECT_FALSE(Offered(dialog).contains(QStringLiteral("ORV-ASCII-SPECTRAKINETIC")));
    EXPECT_FALSE(Offered(dialog).contains(QStringLiteral("QelDataTSV")));
    EXPECT_FALSE(Offered(dialog).contains(QStringLiteral("CDNN")));
    EXPECT_EQ(dialog.ChosenFormat(), 0);
    EXPECT_EQ(dialog.FormatList()->currentText(), QStringLiteral("QelBinaryX"));
    // Each row carries its format number as item data, which finds the row of format 7 whatever
    // the exclusions left out.
    dialog.FormatList()->setCurrentIndex(dialog.FormatList()->findData(7));
    dialogs.QueueCancel();
    dialog.OnOK();
    EXPECT_EQ(dialogs.Requests().back().fileName, QString()); // no extension: no proposal
    // The choice outlives the cancelled file dialog, while the audit trail and the folder stay
    // empty.
    EXPECT_EQ(support::qt::UserSettings()->value(QStringLiteral("Preferences/Export/Default")).toInt(), 7);
    EXPECT_TRUE(audit.Records().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);
}

TEST_F(ExportTest, AFailedWriteShowsItsTextAndLeavesNoFile) {
    DataStore invalid; // no dimensions: its native file could not be read back
    CExportDlg dialog(nullptr, &invalid, {".txt"}, Q(dir / "run.dsx"), Q(dir.Path()));
    // An accepted target that already holds data: the failed export must leave the old content in
    // place.
    const std::string kept = dir.File("kept.dsx", "old");
    dialogs.QueueAccept({Q(kept)});
    dialog.OnOK();
    EXPECT_EQ(ReadText(kept), "old");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(kDataStoreNotValidText), std::string::npos);
    // The parent folder does not exist, so this attempt fails on opening the target, not on the
    // store.
    dialogs.QueueAccept({Q(dir / "missing/out.dsx")});
    DataStore store = MakeStore({"Wavelength"}, {"CD"});
    CExportDlg again(nullptr, &store, {".txt"}, Q(dir / "run.dsx"), Q(dir.Path()));
    again.OnOK();
    ASSERT_EQ(boxes.Count(), 2u);
    // Only the start is compared, up to the bracket, as the rest of the text is not fixed here.
    EXPECT_EQ(boxes.Boxes()[1].text.rfind("Can't open " + (dir / "missing/out.dsx") + " for writing.\n(", 0), 0u);
    // Each failed attempt is in the audit trail, as failed, with its reason.
    const auto records = audit.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].text.find("Data export from " + (dir / "run.dsx") + " to " + kept + " as QelBinaryX failed: "),
              std::string::npos)
        << records[0].text;
    EXPECT_NE(records[0].text.find(kDataStoreNotValidText), std::string::npos) << records[0].text;
    EXPECT_NE(records[1].text.find("to " + (dir / "missing/out.dsx") + " as QelBinaryX failed: Can't open "),
              std::string::npos)
        << records[1].text;
    // The one entry is kept.dsx: neither attempt left a partial or temporary file, nor made the
    // missing folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // With no store OnOK ends in an error box; no file dialog answer is queued for it.
    CExportDlg none(nullptr, nullptr, {".txt"}, {}, {});
    none.OnOK();
    EXPECT_EQ(boxes.Boxes().back().text, "Error! No data to save!!\n");
}

TEST_F(ExportTest, StoreCommandsReadCheckAndHandOn) {
    DataStore ramp = MakeStore({"Wavelength", "Temperature"}, {"CD", "Temperature -C"});
    DataStore noSetpoint = MakeStore({"Wavelength", "Temperature"}, {"CD"});
    DataStore kinetic = MakeStore({"Wavelength", "Time"}, {"CD", "Temperature -C"});
    // The commands work on the selected path and read the store from disk, so each store is
    // written out first.
    ASSERT_TRUE(ramp.WriteQelBinaryXFile(dir / "ramp.dsx"));
    ASSERT_TRUE(noSetpoint.WriteQelBinaryXFile(dir / "nosetpoint.dsx"));
    ASSERT_TRUE(kinetic.WriteQelBinaryXFile(dir / "kinetic.dsx"));
    // The first line is the one a real file of this format starts with, so the file looks right
    // until its content is read.
    dir.File("broken.dsx", "QelBinaryX\nnot really");

    CQMFormView form;
    form.SetRootFolder(Q(dir.Path()));
    std::vector<std::string> exported, decomposed, ramps;
    CQMFormView::StoreCommands commands;
    commands.exportData = [&](DataStore& store, const QString& path) {
        // The mark is added from the store handed over, which shows that the file's own data
        // arrived and not just its path.
        exported.push_back(path.toStdString() + (store.IsSpectraKinetic() ? " kinetic" : ""));
    };
    commands.decompose = [&](DataStore&, const QString& folder, const QString& name) {
        decomposed.push_back(folder.toStdString() + "|" + name.toStdString());
    };
    commands.temperatureRamp = [&](DataStore&, const QString& folder, const QString& base) {
        ramps.push_back(folder.toStdString() + "|" + base.toStdString());
    };
    form.SetStoreCommands(commands);

    // This store has Time but no Temperature dimension. Export and decomposition go through
    // without a box, and the ramp command is stopped before its callback.
    ASSERT_TRUE(form.SelectPath(Q(dir / "kinetic.dsx")));
    form.ExportData();
    form.DecomposeData();
    form.TemperatureRampData();
    EXPECT_EQ(exported, std::vector<std::string>{dir / "kinetic.dsx kinetic"});
    // Decomposition gets the folder with a closing slash and the bare name without extension; the
    // ramp command below gets the same folder but a base that is the full path without extension.
    EXPECT_EQ(decomposed, std::vector<std::string>{dir.Path() + "/|kinetic"});
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "File " + (dir / "kinetic.dsx") + " is missing the Temperature dimension");
    EXPECT_FALSE(form.CanTemperatureRamp());

    form.SelectPath(Q(dir / "nosetpoint.dsx"));
    form.TemperatureRampData();
    EXPECT_EQ(boxes.Boxes().back().text,
              "File " + (dir / "nosetpoint.dsx") + " does not contain the setpoint temperature property.");
    // The ramp command stays available here although running it is refused: the missing setpoint
    // property is reported only when the command runs.
    EXPECT_TRUE(form.CanTemperatureRamp());

    form.SelectPath(Q(dir / "ramp.dsx"));
    form.TemperatureRampData();
    // A single entry also proves that the two refused calls above never reached the callback.
    EXPECT_EQ(ramps, std::vector<std::string>{dir.Path() + "/|" + (dir / "ramp")});

    // A reader's failure ends the command with its text, not the viewer.
    boxes.Clear();
    form.SelectPath(Q(dir / "broken.dsx"));
    form.DecomposeData();
    form.TemperatureRampData();
    form.ExportData();
    // One box for each of the three commands, each starting with the same text.
    ASSERT_EQ(boxes.Count(), 3u);
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.text.rfind("Sorry!\n\nThe file\n\n" + (dir / "broken.dsx") +
                                     "\n\nis not a data file the viewer can read",
                                 0),
                  0u)
            << box.text;
    }
    // Still the one entry from kinetic.dsx, so the unreadable file was not handed on.
    EXPECT_EQ(decomposed.size(), 1u);
    // A folder is no file to export.
    form.SelectPath(Q(dir.Path()));
    form.ExportData();
    // The count is unchanged: exporting a folder is passed over without a message.
    EXPECT_EQ(boxes.Count(), 3u);
}
