// How panes find the program's frame and view through the host interfaces
// alone: the first top-level window that is a frame, its view as a view host.

#include "shell/qt/FrameHost.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class View : public QWidget, public ViewHost {
public:
    bool IsRunActive() const override { return true; }
    int SequencingMode() const override { return 2; }
    void LockControls() override { locked = true; }
    void UnlockControls() override { locked = false; }
    std::string TempFolder() const override { return "/tmp/view"; }
    bool locked = false;
};

class Frame : public QWidget, public FrameHost {
public:
    QWidget* MainView() const override { return view.get(); }
    DeviceWindowHost* DeviceWindow() const override { return nullptr; }
    std::unique_ptr<View> view = std::make_unique<View>();
};

} // namespace

TEST(FrameHost, FindsTheFrameAmongTheTopLevelWindowsAndItsView) {
    EXPECT_EQ(FrameHost::Find(), nullptr);
    QWidget other; // a top-level window that is no frame
    EXPECT_EQ(FrameHost::Find(), nullptr);
    {
        Frame frame;
        ASSERT_EQ(FrameHost::Find(), &frame);
        ViewHost* view = FrameHost::AsView(FrameHost::Find()->MainView());
        ASSERT_EQ(view, frame.view.get());
        EXPECT_EQ(view->SequencingMode(), 2);
        view->LockControls();
        EXPECT_TRUE(frame.view->locked);
    }
    EXPECT_EQ(FrameHost::Find(), nullptr);
    EXPECT_EQ(FrameHost::AsView(&other), nullptr);
    EXPECT_EQ(FrameHost::AsView(nullptr), nullptr);
}
