/*
 * Carries numbered messages between objects as Qt events of one registered type. A message can be
 * posted to an object, sent to it with the result returned at once, or posted through a
 * MessageHandle. The pointer forms need a receiver that is alive during the call, while a handle
 * may outlive its receiver: PostToHandle looks it up in a locked table and answers false once it
 * is revoked or its object has gone. On arrival, AsPrivateMessage tells these events from others.
 */
#include "shell/qt/PrivateMessage.h"

#include "support/Diagnostics.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <unordered_map>

namespace {

// The receivers that other threads may post to, by handle. A post looks its
// receiver up and queues the event under the table's lock, and a revocation
// takes the same lock, so once a window has revoked its handle no post can
// still be on its way into it.
struct ReceiverTable {
    std::mutex lock;
    // A guard rather than a bare pointer, so a receiver destroyed without revoking its handle
    // reads as null.
    std::unordered_map<uintptr_t, QPointer<QObject>> receivers;
    // Raised before use, so the first handle is 1, and numbers are not reused: an old handle
    // cannot reach a newer receiver.
    uintptr_t lastId = 0;
};

ReceiverTable& Table() {
    static ReceiverTable table;
    return table;
}

} // namespace

PrivateMessageEvent::PrivateMessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam)
    : PrivateMessageEvent(PrivateMessage::Words(message, wParam, lParam)) {}

PrivateMessageEvent::PrivateMessageEvent(PrivateMessage message)
    : QEvent(EventType()), m_message(std::move(message)) {}

QEvent::Type PrivateMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

PrivateMessageEvent* AsPrivateMessage(QEvent* event) {
    if (event == nullptr || event->type() != PrivateMessageEvent::EventType())
        return nullptr;
    return static_cast<PrivateMessageEvent*>(event);
}

bool PostPrivateMessage(QObject* receiver, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (receiver == nullptr)
        return false;
    // The event must be on the heap, because Qt's queue takes it over and deletes it after
    // delivery.
    QCoreApplication::postEvent(receiver, new PrivateMessageEvent(message, wParam, lParam));
    return true;
}

bool PostPrivateMessage(const QPointer<QObject>& receiver, unsigned message, uintptr_t wParam,
                        intptr_t lParam) {
    return PostPrivateMessage(receiver.data(), message, wParam, lParam);
}

bool PostPrivateMessage(QObject* receiver, PrivateMessage message) {
    if (receiver == nullptr)
        return false;
    QCoreApplication::postEvent(receiver, new PrivateMessageEvent(std::move(message)));
    return true;
}

intptr_t SendPrivateMessage(QObject* receiver, unsigned message, uintptr_t wParam,
                            intptr_t lParam) {
    if (receiver == nullptr)
        return 0;
    // sendEvent would run the receiver's handler in the calling thread, so a call from another
    // thread is refused with 0, the same answer a null receiver gives.
    if (receiver->thread() != QThread::currentThread()) {
        support::DiagnosticLine() << "private message 0x" << std::hex << message
                                  << " sent from another thread than its receiver's; not delivered";
        return 0;
    }
    // On the stack, as sendEvent does not take the event over; the handler has finished when it
    // returns, so Result can be read.
    PrivateMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &event);
    return event.Result();
}

MessageHandle RegisterMessageReceiver(QObject* receiver) {
    if (receiver == nullptr)
        return {};
    ReceiverTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    const uintptr_t id = ++t.lastId;
    t.receivers.emplace(id, QPointer<QObject>(receiver));
    return MessageHandle(id);
}

void RevokeMessageReceiver(MessageHandle handle) {
    if (handle.IsNull())
        return;
    ReceiverTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.receivers.erase(handle.Context());
}

bool PostToHandle(MessageHandle handle, unsigned message, uintptr_t wParam, intptr_t lParam) {
    return PostToHandle(handle, PrivateMessage::Words(message, wParam, lParam));
}

bool PostToHandle(MessageHandle handle, PrivateMessage message) {
    if (handle.IsNull())
        return false;
    ReceiverTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.receivers.find(handle.Context());
    if (it == t.receivers.end() || it->second.isNull())
        return false;
    QCoreApplication::postEvent(it->second.data(), new PrivateMessageEvent(std::move(message)));
    return true;
}

int RegisteredMessageReceivers() {
    ReceiverTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    return static_cast<int>(t.receivers.size());
}
