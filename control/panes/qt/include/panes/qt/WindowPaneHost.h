#pragma once
// The host of a pane's model on the GUI: messages to the main form view and
// to the pane's own window (through its revocable handle, so engine and
// device callbacks may post from any thread), the application's busy
// counter, the wait cursor, timed steps on the window's own timers (a step
// whose window has gone is skipped), the folders and the installation's
// values.

#include "panes/PaneHost.h"
#include "shell/qt/PrivateMessage.h"

#include <QPointer>
#include <QWidget>

class WindowPaneHost : public PaneHost {
public:
    WindowPaneHost(QWidget* window, MessageHandle self);

    // The main form view the pane talks to; by default the main window's
    // central widget when the host is asked.
    void SetView(QObject* view) { m_view = view; }
    QObject* View() const;

    void PostToView(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t SendToView(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t SendToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void PostMessageToSelf(PrivateMessage message) override;
    void BeginBusy() override;
    void EndBusy() override;
    void SetWaitCursor(bool on) override;
    void Beep() override;
    bool HasDeviceWorker() const override { return true; }
    void RunAfter(std::chrono::milliseconds delay, std::function<void()> step) override;
    std::string UserDataFolder() const override;
    bool IsAdministrator() const override;
    int ViewSequencingMode() const override;
    bool DeviceServiceOpen() const override;
    std::string SupportAddress() const override;

private:
    QPointer<QWidget> m_window;
    MessageHandle m_self;
    QPointer<QObject> m_view;
    int m_cursors = 0;
};
