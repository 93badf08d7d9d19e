// The server's address and port as the installation's machine-wide settings
// give them.

#include "shell/livedata/qt/LiveDataSettings.h"

#include "support/qt/Settings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LiveDataSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_root.path());
    }
    QTemporaryDir m_root;
};

TEST_F(LiveDataSettingsTest, LoopbackAndTheDefaultPortUnlessSet) {
    const LiveServerSettings settings = ReadLiveServerSettings();
    EXPECT_EQ(settings.address, "127.0.0.1");
    EXPECT_EQ(settings.port, 50151);
}

TEST_F(LiveDataSettingsTest, TakesTheMachineWideValues) {
    {
        auto machine = support::qt::MachineSettings();
        machine->setValue("LiveDataAddress", "0.0.0.0");
        machine->setValue("LiveDataPort", 50200);
        machine->sync();
    }
    const LiveServerSettings settings = ReadLiveServerSettings();
    EXPECT_EQ(settings.address, "0.0.0.0");
    EXPECT_EQ(settings.port, 50200);
}

} // namespace
