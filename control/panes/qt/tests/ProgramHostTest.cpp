// The panes reach the program only through the host interfaces: a stand-in
// frame and view here take the place of the shell's windows, and the panes'
// calls - messages, sequencing mode, view lock, device service window,
// temporary folder, run state - must arrive at them.

#include "panes/qt/DevicePageLink.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/SigCDWin.h"
#include "panes/qt/WindowPaneHost.h"
#include "panes/DimensionDefaults.h"
#include "support/qt/AboutDlg.h"

#include "shell/qt/FrameHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class StandInView : public MessageWindow<QWidget>, public ViewHost {
public:
    bool IsRunActive() const override { return runActive; }
    int SequencingMode() const override { return 3; }
    void LockControls() override { ++locks; }
    void UnlockControls() override { ++unlocks; }
    std::string TempFolder() const override { return temp; }

    bool runActive = false;
    int locks = 0, unlocks = 0;
    std::string temp = "/tmp/stand-in";
    std::vector<unsigned> messages;

protected:
    intptr_t OnPrivateMessage(unsigned m, uintptr_t, intptr_t) override {
        messages.push_back(m);
        return 0;
    }
};

class StandInDeviceWindow : public DeviceWindowHost {
public:
    void Open() override { open = true; }
    bool IsRunning() const override { return open; }
    void RequestClose() override { open = false; }
    void OpenDevicePage(const std::string&, int id) override { pages.push_back(id); }
    void PassWavelength(double nm, bool emission) override { passed.emplace_back(nm, emission); }

    bool open = false;
    std::vector<int> pages;
    std::vector<std::pair<double, bool>> passed;
};

class StandInFrame : public QWidget, public FrameHost {
public:
    QWidget* MainView() const override { return view.get(); }
    DeviceWindowHost* DeviceWindow() const override { return devices.get(); }

    std::unique_ptr<StandInView> view = std::make_unique<StandInView>();
    std::unique_ptr<StandInDeviceWindow> devices = std::make_unique<StandInDeviceWindow>();
};

} // namespace

TEST(ProgramHost, PanesReachTheFrameAndViewThroughTheInterfaces) {
    QWidget pane;
    WindowPaneHost host(&pane, MessageHandle{});
    // Without a frame the calls go nowhere.
    EXPECT_EQ(host.View(), nullptr);
    EXPECT_EQ(host.ViewSequencingMode(), -1);
    EXPECT_FALSE(host.DeviceServiceOpen());
    OpenDeviceServicePage(7);

    StandInFrame frame;
    StandInView& view = *frame.view;
    StandInDeviceWindow& devices = *frame.devices;
    EXPECT_EQ(host.View(), &view);
    host.PostToView(0x4321, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.messages.empty(); }, 5000));
    EXPECT_EQ(view.messages[0], 0x4321u);
    EXPECT_EQ(host.ViewSequencingMode(), 3);

    EXPECT_FALSE(host.DeviceServiceOpen());
    OpenDeviceServicePage(7);
    EXPECT_EQ(devices.pages, std::vector<int>{7});
    devices.open = true;
    EXPECT_TRUE(host.DeviceServiceOpen());

    // The monochromator pages lock the view and pass wavelengths to an open
    // service window only.
    CStackedPageEx page(0);
    MonoPageModel::Links links = MonoPageLinks(&page, host);
    links.lockView(true);
    links.lockView(false);
    EXPECT_EQ(std::make_pair(view.locks, view.unlocks), std::make_pair(1, 1));
    links.passWavelength(300.5, true);
    devices.open = false;
    links.passWavelength(280.0, false);
    EXPECT_EQ(devices.passed, (std::vector<std::pair<double, bool>>{{300.5, true}}));

    // The CD page's temporary folder and run state come from the view.
    SigCDModel::Environment env = CSigCDWin::CurrentEnvironment(host);
    EXPECT_EQ(env.tempFolder, "/tmp/stand-in");
    EXPECT_FALSE(env.runActive());
    view.runActive = true;
    EXPECT_TRUE(env.runActive());
    view.temp.clear(); // none of the view's own: the program's folder
    EXPECT_NE(CSigCDWin::CurrentEnvironment(host).tempFolder, "");
}

// "Save as default" writes where the About box says the user's defaults
// are, and reads them back from there.
TEST(ProgramHost, SavedDefaultsGoToTheFolderTheAboutBoxNames) {
    QWidget pane;
    WindowPaneHost host(&pane, MessageHandle{});
    CAboutDlg about;
    auto* folder = about.findChild<QLabel*>(QStringLiteral("DefaultsFolder"));
    ASSERT_NE(folder, nullptr);
    const QString named = folder->text();
    ASSERT_FALSE(named.isEmpty());
    Dimension saved("Temperature", 20.0, 30.0, 3);
    ASSERT_EQ(SaveDefaultDimension(host, "Temperature.conf", saved), "");
    const QString file = QDir::fromNativeSeparators(named) + QStringLiteral("/Temperature.conf");
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    Dimension read;
    const DimensionDefaultFile loaded = LoadDefaultDimension(host, "Temperature.conf", read);
    EXPECT_EQ(loaded.result, DefaultLoad::Loaded);
    EXPECT_EQ(QString::fromStdString(loaded.path), file);
    EXPECT_EQ(read.GetCount(), 3);
    QFile::remove(file);
}

// The panes' messages name the support address the About box names: the
// installation's, or the build's own where the installation names none.
TEST(ProgramHost, PanesNameTheSupportAddressTheAboutBoxNames) {
    QWidget pane;
    WindowPaneHost host(&pane, MessageHandle{});
    EXPECT_FALSE(host.SupportAddress().empty());
    EXPECT_EQ(host.SupportAddress(), CAboutDlg::SupportAddress().toStdString());
}
