/*
 * Checks the COM port selection dialogs without serial hardware, using pseudo-terminals as ports.
 * Each test installs its port map before its dialog looks for free ports, then clicks buttons and
 * reads back the result, the recorded boxes or the written file. The port lookup is shared, so the
 * map must outlive the dialog's use of it. Button indexes and selections count from 0, port
 * numbers from 1.
 */
#include "service/qt/ComPortDlg.h"

#include "devices/Config.h"
#include "devices/Serial.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Pseudo-terminals standing in for COM ports: "free" ones, one held open
// by another user of the port, everything else absent.
class PtyPorts {
public:
    // Ports in neither argument stay unmapped and resolve to an empty string; an inUse of 0 means
    // that no port is held.
    PtyPorts(std::initializer_list<int> free, int inUse) {
        for (int port : free)
            m_paths[port] = Open();
        if (inUse > 0) {
            m_paths[inUse] = Open();
            m_holder.Open(m_paths[inUse], 64, 64);
        }
        serial::SetPortResolver([this](const std::string& name) {
            // Skips the three letters of the name, so "COM12" gives 12.
            const int port = std::atoi(name.c_str() + 3);
            auto it = m_paths.find(port);
            return it == m_paths.end() ? std::string() : it->second;
        });
    }
    // The resolver captures this object, so it is cleared before the map goes away; the holder is
    // closed before the descriptors under it.
    ~PtyPorts() {
        m_holder.Close();
        serial::SetPortResolver({});
        for (int fd : m_fds)
            ::close(fd);
    }

private:
    std::string Open() {
        int master = -1, slave = -1;
        char name[256] = {};
        // EXPECT and not ASSERT, because gtest's fatal macros can't be used in a function that
        // returns a value.
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        // Both ends stay open until the destructor, since closing the master would hang up the
        // slave.
        m_fds.push_back(master);
        m_fds.push_back(slave);
        return name;
    }
    std::vector<int> m_fds;
    std::map<int, std::string> m_paths;
    CSerial m_holder;
};

std::vector<int> Enabled(const CComPortDlgBase& dlg) {
    std::vector<int> ports;
    for (int i = 0; i < service::kComPortCount; ++i)
        if (dlg.PortButton(i)->isEnabled())
            ports.push_back(i + 1);
    return ports;
}

} // namespace

TEST(ComPortDialogs, OfferExactlyTheFreePseudoTerminals) {
    PtyPorts ports({3, 12}, 5);
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);

    CDevComPortSelDlg select;
    EXPECT_EQ(select.windowTitle(), "COM Port Selection");
    ASSERT_TRUE(select.Initialise());
    EXPECT_EQ(Enabled(select), (std::vector<int>{3, 12}));
    EXPECT_EQ(select.PortButton(2)->text(), "COM &3");
    for (int i = 0; i < service::kComPortCount; ++i)
        EXPECT_FALSE(select.PortButton(i)->isChecked());
    // OK without a choice stays open.
    select.show();
    select.OkButton()->click();
    EXPECT_TRUE(select.isVisible());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Invalid COM Port!");
    select.PortButton(11)->setChecked(true);
    select.OkButton()->click();
    EXPECT_EQ(select.result(), QDialog::Accepted);
    EXPECT_EQ(select.Selection(), 11);
}

TEST(ComPortDialogs, NoFreePortEndsBothWithCancel) {
    PtyPorts ports({}, 4);
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CDevComPortSelDlg select;
    // Nothing clicks a button here: with no port to offer, exec() has to come back on its own.
    // Each dialog adds one box, hence the two below.
    EXPECT_EQ(select.exec(), QDialog::Rejected);
    DevTitratorComPortDlg titrator(QStringLiteral("ML500Titrator"));
    EXPECT_EQ(titrator.exec(), QDialog::Rejected);
    EXPECT_FALSE(titrator.OkButton()->isEnabled());
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "No COM Port is available!");
}

TEST(ComPortDialogs, SetAsDefaultWritesTheTitratorFile) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Config/Devices")));
    // Kept with the flag below so the environment can be put back, telling an empty variable from
    // an unset one.
    const QByteArray previous = qgetenv("QuellDir");
    const bool had = qEnvironmentVariableIsSet("QuellDir");
    qputenv("QuellDir", root.path().toLocal8Bit());
    PtyPorts ports({1, 12}, 0);
    DevTitratorComPortDlg dlg(QStringLiteral("ML500Titrator"));
    EXPECT_EQ(dlg.Group()->title(), "Select Communications Port");
    ASSERT_TRUE(dlg.Initialise());
    EXPECT_TRUE(dlg.PortButton(0)->isChecked()); // COM1 is free
    dlg.PortButton(11)->setChecked(true);
    dlg.SetAsDefaultButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Selection(), 11);
    std::ifstream in(Config("Devices/Titrator.conf").Path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The file counts ports from 1, so selection 11 is written as 12. The stream is binary so that
    // the CRLF endings are compared as written.
    EXPECT_EQ(text.str(),
              "# Titrator Configuration File.\r\n"
              "# The Titrator should be one of ML500Titrator, ML600Titrator  or EMUTitrator.\r\n"
              "Titrator:ML500Titrator\r\nport:12\r\n");
    if (had)
        qputenv("QuellDir", previous);
    else
        qunsetenv("QuellDir");
}
