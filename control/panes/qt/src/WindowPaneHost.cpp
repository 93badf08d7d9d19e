/*
 * Gives a pane's model its way to the outside: messages to the view and to the pane itself, busy
 * state, cursor, timers and facts about the program. Each call looks up the view, frame or
 * application service afresh, and a missing one turns the call into a no-op or a neutral answer.
 */
#include "panes/qt/WindowPaneHost.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/FrameHost.h"
#include "support/Compliance.h"
#include "support/qt/AboutDlg.h"
#include "support/qt/UserFolders.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

#include <utility>

WindowPaneHost::WindowPaneHost(QWidget* window, MessageHandle self)
    : m_window(window), m_self(self) {}

QObject* WindowPaneHost::View() const {
    // A view set on this host wins, as the tests use it; otherwise the frame's main view is taken,
    // and without a frame the result is null.
    if (m_view) return m_view.data();
    FrameHost* frame = FrameHost::Find();
    return frame ? static_cast<QObject*>(frame->MainView()) : nullptr;
}

void WindowPaneHost::PostToView(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (QObject* view = View()) PostPrivateMessage(view, message, wParam, lParam);
}

intptr_t WindowPaneHost::SendToView(unsigned message, uintptr_t wParam, intptr_t lParam) {
    QObject* view = View();
    return view ? SendPrivateMessage(view, message, wParam, lParam) : 0;
}

intptr_t WindowPaneHost::SendToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return m_window ? SendPrivateMessage(m_window.data(), message, wParam, lParam) : 0;
}

void WindowPaneHost::PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // Posting goes through the handle and not the window pointer, unlike SendToSelf.
    PostToHandle(m_self, message, wParam, lParam);
}

void WindowPaneHost::PostMessageToSelf(PrivateMessage message) {
    PostToHandle(m_self, std::move(message));
}

void WindowPaneHost::BeginBusy() {
    if (AppServices* app = AppServices::Instance()) app->BeginBusy();
}

void WindowPaneHost::EndBusy() {
    if (AppServices* app = AppServices::Instance()) app->EndBusy();
}

void WindowPaneHost::SetWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        // Qt stacks override cursors. The count lets an unmatched "off" pass without removing a
        // cursor that someone else has set.
        ++m_cursors;
    } else if (m_cursors > 0) {
        QApplication::restoreOverrideCursor();
        --m_cursors;
    }
}

void WindowPaneHost::Beep() { QApplication::beep(); }

void WindowPaneHost::RunAfter(std::chrono::milliseconds delay, std::function<void()> step) {
    if (!m_window) return;
    // The window is the timer's context: if it is destroyed before the delay ends, Qt drops the
    // step, which may hold pointers into the pane.
    QTimer::singleShot(delay, m_window.data(), std::move(step));
}

std::string WindowPaneHost::UserDataFolder() const {
    return support::qt::UserDataFolder().toStdString();
}

bool WindowPaneHost::IsAdministrator() const {
    return GetComplianceFlags()->administrator.load() != 0;
}

int WindowPaneHost::ViewSequencingMode() const {
    ViewHost* view = FrameHost::AsView(View());
    // Without a view the answer is -1, which callers must tell apart from a real mode.
    return view ? view->SequencingMode() : -1;
}

bool WindowPaneHost::DeviceServiceOpen() const {
    FrameHost* frame = FrameHost::Find();
    return frame && frame->DeviceWindow() && frame->DeviceWindow()->IsRunning();
}

// One source for the address: the installation's, else the build's own.
std::string WindowPaneHost::SupportAddress() const { return CAboutDlg::SupportAddress().toStdString(); }
