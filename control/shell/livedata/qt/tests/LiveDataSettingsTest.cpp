// The server's address and port as the installation's machine-wide settings
// give them, and the user's own link folder.

#include "shell/livedata/qt/LiveDataSettings.h"

#include "support/qt/Settings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test an empty machine-wide settings folder and a runtime folder of its own, so that
// neither the installation's values nor the user's real link folder affect the results.
class LiveDataSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        // Must come before a test opens its settings: the path applies only to QSettings objects
        // created afterwards.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_root.path());
        // Kept apart from the old value because qgetenv answers an empty array for an unset
        // variable and for an empty one alike.
        m_hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override {
        if (m_hadRuntime) {
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    std::string LinkFolder() const { return (m_runtime.path() + QStringLiteral("/quellmark")).toStdString(); }

    QTemporaryDir m_root;
    QTemporaryDir m_runtime;
    bool m_hadRuntime = false;
    QByteArray m_oldRuntime;
};

// By default: the socket in the user's own link folder.
TEST_F(LiveDataSettingsTest, LoopbackAndTheDefaultPortUnlessSet) {
    const LiveServerSettings settings = ReadLiveServerSettings();
    EXPECT_EQ(settings.mode, LiveServerSettings::Mode::LocalSocket);
    EXPECT_EQ(settings.linkFolder, LinkFolder());
    EXPECT_TRUE(settings.allowedUsers.empty());
    // Address and port carry their defaults even though the LocalSocket mode is chosen.
    EXPECT_EQ(settings.address, "127.0.0.1");
    EXPECT_EQ(settings.port, 50151);
}

TEST_F(LiveDataSettingsTest, TakesTheMachineWideValues) {
    {
        auto machine = support::qt::MachineSettings();
        machine->setValue("LiveDataAddress", "0.0.0.0");
        // Stored as a number; the reader converts it to the text "50200" before it is parsed.
        machine->setValue("LiveDataPort", 50200);
        machine->setValue("LiveDataUsers", "root");
        // Writes the values out, so that the settings object ReadLiveServerSettings opens for
        // itself finds them.
        machine->sync();
    }
    const LiveServerSettings settings = ReadLiveServerSettings();
    EXPECT_EQ(settings.mode, LiveServerSettings::Mode::Tcp);
    EXPECT_EQ(settings.address, "0.0.0.0");
    EXPECT_EQ(settings.port, 50200);
    // The credential still goes to the user's own folder.
    EXPECT_EQ(settings.linkFolder, LinkFolder());
    // The user name root set above comes back as user id 0.
    EXPECT_EQ(settings.allowedUsers, std::vector<uid_t>{0});
}

} // namespace
