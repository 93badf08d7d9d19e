#pragma once
// What the offscreen tests of the service pages share: an instrument without
// comms, acquisition or channels for the form, the waits on the service
// worker and the event loop, and an answer to the service password prompt.

#include "service/ServiceSequences.h"
#include "service/qt/DeviceThread.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace service::test {

struct NoServiceDevices : service::ServiceDevices {
    bool HasComms() override { return false; }
    bool CommsBusy() override { return false; }
    ResultCode SystemReset() override { return 0; }
    bool HasAcquire() override { return false; }
    bool InitialiseAcquire() override { return false; }
    ResultCode CalibrateZeroOffsets() override { return 0; }
    bool AcquireBusy() override { return false; }
    bool HasChannel(int) override { return false; }
    ResultCode GetHV(int, double*) override { return 1; }
    ResultCode SetHV(int, double) override { return 0; }
    bool GetOperatingState(int) override { return false; }
};

// Runs the worker and the event loop until done answers true (at most
// boundMs).
inline bool Until(CDeviceThread& thread, const std::function<bool()>& done,
                  int boundMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < boundMs) {
        thread.Worker().WaitIdle(std::chrono::milliseconds(50));
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
    }
    return false;
}

// Lets the worker finish what is queued and the posts it made arrive.
inline void Settle(CDeviceThread& thread, int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        thread.Worker().WaitIdle(std::chrono::seconds(60));
        QApplication::processEvents();
    }
}

// Answers the next modal dialog (the service password) with text, then OK.
inline void AnswerPassword(const QString& text) {
    QTimer::singleShot(0, [text] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        const QList<QLineEdit*> edits = modal->findChildren<QLineEdit*>();
        ASSERT_FALSE(edits.isEmpty());
        edits[0]->setText(text);
        static_cast<QDialog*>(modal)->accept();
    });
}

} // namespace service::test
