// The viewer's own preferences: a preferences file that cannot be written is
// said once at start-up, not again at each write nor at the end; a normal
// start says nothing about keeping the computer awake.

#include "testmain/UserScopeIn.h"
#include "viewer/app/ViewerApp.h"
#include "viewer/launchpad/MainFrame.h"

#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include "../../../support/tests/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qmtest::UserScopeIn;

class ViewerPreferences : public ::testing::Test {
protected:
    void SetUp() override {
        support::qt::ResetUnsavedPreferencesReport();
        m_options.instanceFolder = QString::fromStdString(m_folder.PathOf("run"));
        m_options.documentsFolder = QString::fromStdString(m_folder.PathOf("Documents"));
        QDir().mkpath(m_options.instanceFolder);
        QDir().mkpath(m_options.documentsFolder);
        m_options.show = false;
    }
    void TearDown() override { support::qt::ResetUnsavedPreferencesReport(); }

    std::vector<std::string> PreferenceBoxes() const {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Boxes())
            if (box.text.find("Your preferences cannot be saved") != std::string::npos)
                texts.push_back(box.text);
        return texts;
    }
    std::string AllBoxes() const {
        std::string texts;
        for (const auto& box : m_boxes.Boxes())
            texts += "box: " + box.text + "\n";
        return texts;
    }

    testsupport::TempFolder m_folder{"qmviewerprefs"};
    CQMViewerApp::Options m_options;
    support::RecordingPresenter m_boxes;
    support::ScopedMessagePresenter m_installed{&m_boxes};
};

TEST_F(ViewerPreferences, AFileThatCannotBeWrittenIsSaidOnce) {
    // A file stands where the user's settings folder would be.
    UserScopeIn scope(m_folder.Put("config", "not a folder") + "/user");
    // Started as the control program starts it, and by hand: once for each
    // process, never again.
    for (const char* argument : {"/OnLine", ""}) {
        SCOPED_TRACE(argument);
        support::qt::ResetUnsavedPreferencesReport();
        m_boxes.Clear();
        CQMViewerApp viewer(m_options);
        int code = -1;
        ASSERT_TRUE(viewer.Start(*argument ? std::vector<std::string>{argument}
                                           : std::vector<std::string>{},
                                 &code));
        QCoreApplication::sendPostedEvents();
        // Started on line with no control program, the viewer may also say
        // that its link failed; only the preferences' boxes are counted.
        ASSERT_EQ(PreferenceBoxes().size(), 1u) << AllBoxes();
        const std::string text = PreferenceBoxes()[0];
        EXPECT_NE(text.find(m_folder.PathOf("config")), std::string::npos) << text;
        // The launch pad's choices and the working folder at the end.
        viewer.SaveWorkingDirectory();
        support::qt::UserSettings()->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
        EXPECT_EQ(viewer.Shutdown(), 0);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(PreferenceBoxes().size(), 1u) << AllBoxes();
    }
}

TEST_F(ViewerPreferences, ANormalStartSaysNothing) {
    UserScopeIn scope(m_folder.PathOf("config"));
    support::ScopedDiagnosticCapture diagnostics;
    CQMViewerApp viewer(m_options);
    int code = -1;
    ASSERT_TRUE(viewer.Start({}, &code));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(diagnostics.Text().find("not kept awake"), std::string::npos) << diagnostics.Text();
    EXPECT_EQ(viewer.Shutdown(), 0);
    QSettings written(QString::fromStdString(m_folder.PathOf("config/Orvane Ltd/Qel-Data Viewer.conf")),
                      QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("Preferences/Working Directory")).toString(),
              m_options.documentsFolder + QStringLiteral("/My Data"));
}

} // namespace
