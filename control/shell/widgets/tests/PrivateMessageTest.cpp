// Private messages: posted and sent, and posted by a worker's callback to a
// window that may already have gone.

#include "shell/qt/PrivateMessage.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "support/Diagnostics.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Received {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Received&) const = default;
};

class Receiver : public MessageWindow<QWidget> {
public:
    std::vector<Received> received;
    std::vector<double> wavelengths;
    intptr_t answer = 0;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        received.push_back({message, wParam, lParam});
        return answer;
    }
    intptr_t OnMessageValue(const PrivateMessage& message) override {
        if (const msg::Nanometres* nm = message.Value<WM_MONO_WAVELENGTH>())
            wavelengths.push_back(nm->nm);
        return answer;
    }
};

TEST(PrivateMessageTest, APostIsQueuedAndASendIsACall) {
    Receiver window;
    window.answer = 5;
    EXPECT_TRUE(PostPrivateMessage(&window, WM_SHU_CHANGED, 0, -1));
    EXPECT_TRUE(window.received.empty()); // not before the loop runs
    QCoreApplication::processEvents();
    EXPECT_EQ(window.received, (std::vector<Received>{{WM_SHU_CHANGED, 0, -1}}));

    window.received.clear();
    EXPECT_EQ(SendPrivateMessage(&window, WM_APPLY_PREFERENCES, 1, 2), 5);
    EXPECT_EQ(window.received, (std::vector<Received>{{WM_APPLY_PREFERENCES, 1, 2}}));

    EXPECT_FALSE(PostPrivateMessage(static_cast<QObject*>(nullptr), WM_REFRESH));
    EXPECT_EQ(SendPrivateMessage(nullptr, WM_REFRESH), 0);
}

TEST(PrivateMessageTest, ASendFromAnotherThreadIsRefused) {
    Receiver window;
    window.answer = 9;
    support::ScopedDiagnosticCapture capture;
    intptr_t result = -1;
    std::thread other([&] { result = SendPrivateMessage(&window, WM_BUILD_TEMPLATE); });
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(window.received.empty());
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_NE(capture.Lines()[0].find("0x415"), std::string::npos) << capture.Text();
}

TEST(PrivateMessageTest, APostToAWindowDestroyedBeforeDeliveryIsDropped) {
    auto* window = new Receiver;
    const MessageHandle handle = window->Handle();
    EXPECT_TRUE(PostToHandle(handle, WM_REFRESH));
    EXPECT_TRUE(PostPrivateMessage(window, WM_REFRESH));
    delete window;
    QCoreApplication::processEvents(); // nothing to deliver, nothing to crash
    EXPECT_FALSE(PostToHandle(handle, WM_REFRESH));
    EXPECT_FALSE(PostToHandle(MessageHandle(), WM_REFRESH));
}

TEST(PrivateMessageTest, ATypedValueFromAnotherThreadArrivesWholeAtItsOwnHandler) {
    Receiver window;
    const MessageHandle handle = window.Handle();
    // A double no pair of 32-bit words would carry through a sign extension.
    const double nm = -1.0e-300;
    std::thread other([&] {
        PostValueToHandle<WM_MONO_WAVELENGTH>(handle, {nm});
        PostToHandle(handle, WM_MONO_NOTIFY_4C9, 1, 0);
    });
    other.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.wavelengths, std::vector<double>{nm});
    EXPECT_EQ(window.received, (std::vector<Received>{{WM_MONO_NOTIFY_4C9, 1, 0}}));

    // The same number without its value is a message of words, and the
    // value's reader sees nothing in it.
    window.received.clear();
    PostPrivateMessage(&window, WM_MONO_WAVELENGTH, 0, 0x3FF00000);
    PostMessageValue<WM_MONO_BANDWIDTH>(&window, {4.0});
    QCoreApplication::processEvents();
    EXPECT_EQ(window.wavelengths, std::vector<double>{nm});
    EXPECT_EQ(window.received, (std::vector<Received>{{WM_MONO_WAVELENGTH, 0, 0x3FF00000}}));
}

// A task that fires the "new point" event at every step, as a measurement
// client does, for as long as it is not stopped.
class FiringTask : public AcquireClient {
public:
    FiringTask() : AcquireClient(AcquireModeMeasurement) {}
    int Step() override {
        const int n = ++steps;
        FireClientEvent(ClientEventNewPoint, static_cast<uint32_t>(n), 0);
        std::this_thread::sleep_for(100us);
        return stop.load() ? 1 : 0;
    }
    void Abort() override {}
    void Pause() override {}
    void Resume() override {}
    int GetState() override { return 0; }
    ResultCode PrepareApd() override { return 0; }

    std::atomic<int> steps{0};
    std::atomic<bool> stop{false};
};

// The callback a window registers: it only knows the window's handle.
void PostNewPoint(uintptr_t context, uintptr_t first, uintptr_t second) {
    PostToHandle(MessageHandle::FromContext(context), WM_REMOTE_DATA_EVENT, first,
                 static_cast<intptr_t>(second));
}

TEST(PrivateMessageTest, AWorkersCallbackSkipsAWindowThatHasGone) {
    const int receiversBefore = RegisteredMessageReceivers();
    auto* window = new Receiver;
    const MessageHandle handle = window->Handle();
    RegisterClientEvent(ClientEventNewPoint, &PostNewPoint, handle.Context());

    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.WaitDone(0ms)); // set at creation
    FiringTask task;
    ASSERT_TRUE(worker.RunTask(&task));

    // Points arrive as messages on this thread while the worker runs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            return window->received.size() >= 5;
        },
        5000));
    EXPECT_EQ(window->received.front().message, WM_REMOTE_DATA_EVENT);
    EXPECT_EQ(window->received.front().wParam, 1u);

    // The window goes while the callback is still subscribed and firing.
    delete window;
    EXPECT_EQ(RegisteredMessageReceivers(), receiversBefore);
    const int stepsAtDelete = task.steps.load();
    EXPECT_TRUE(QTest::qWaitFor([&] { return task.steps.load() > stepsAtDelete + 20; }, 5000));
    QCoreApplication::processEvents();

    task.stop = true;
    EXPECT_TRUE(worker.WaitDone(5000ms));
    UnregisterClientEvent(ClientEventNewPoint, &PostNewPoint, handle.Context());
    EXPECT_TRUE(worker.Quit());
    QCoreApplication::processEvents();
}

} // namespace
