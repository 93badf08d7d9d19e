#pragma once
// Private window messages as Qt events (the numbers and the typed values
// are in shell/PrivateMessages.h).
//
// - Posting is a queued event to a receiver on the GUI thread
//   (PostPrivateMessage); a receiver destroyed before the event is delivered
//   never sees it.
// - Sending is a direct call on the GUI thread that answers the receiver's
//   result (SendPrivateMessage).
// - A callback that fires on another thread (a worker's event register)
//   never holds a window pointer: it holds a MessageHandle, a number that
//   names the window in a process-wide table, and posts through it
//   (PostToHandle). The window revokes its handle before it is destroyed, so
//   a post through a handle whose window has gone is skipped - safely, from
//   any thread, at any time.
//
// A window that receives private messages derives from MessageWindow<Base>
// (Base a QWidget class) and overrides OnPrivateMessage for messages of
// words and OnMessageValue for messages with a typed value.

#include "shell/PrivateMessages.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <utility>

// One private message: its number, its two words and its typed value.
class PrivateMessageEvent : public QEvent {
public:
    PrivateMessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam);
    explicit PrivateMessageEvent(PrivateMessage message);

    // The event type of every private message (registered once).
    static QEvent::Type EventType();

    unsigned Message() const { return m_message.message; }
    uintptr_t WParam() const { return m_message.wParam; }
    intptr_t LParam() const { return m_message.lParam; }
    const PrivateMessage& Whole() const { return m_message; }

    // What the receiver answered (sent messages only).
    intptr_t Result() const { return m_result; }
    void SetResult(intptr_t result) { m_result = result; }

private:
    PrivateMessage m_message;
    intptr_t m_result = 0;
};

// The event as a private message, or null for any other event.
PrivateMessageEvent* AsPrivateMessage(QEvent* event);

// Hands a message to value(message) when it carries a typed value, else to
// words(number, wParam, lParam); answers what that answers.
template <class Words, class Value>
auto DispatchPrivateMessage(const PrivateMessage& message, Words&& words, Value&& value) {
    return message.HasValue() ? value(message) : words(message.message, message.wParam, message.lParam);
}

// Queues the message to the receiver (thread-safe, but the caller must know
// the receiver is alive: on another thread use a MessageHandle). False for a
// null receiver.
bool PostPrivateMessage(QObject* receiver, unsigned message, uintptr_t wParam = 0,
                        intptr_t lParam = 0);
bool PostPrivateMessage(const QPointer<QObject>& receiver, unsigned message, uintptr_t wParam = 0,
                        intptr_t lParam = 0);
bool PostPrivateMessage(QObject* receiver, PrivateMessage message);
// Queues message M with its value.
template <unsigned M> bool PostMessageValue(QObject* receiver, MessageValueT<M> value) {
    return PostPrivateMessage(receiver, PrivateMessage::Make<M>(std::move(value)));
}

// Delivers the message at once and answers the receiver's result. Only on
// the receiver's own thread; anywhere else (or to a null receiver) nothing is
// delivered, a diagnostic is reported and 0 answered.
intptr_t SendPrivateMessage(QObject* receiver, unsigned message, uintptr_t wParam = 0,
                            intptr_t lParam = 0);

// ---- Handles --------------------------------------------------------------------
// A revocable name of a receiver, small enough to be a callback's context.
// Handles are never reused; 0 is no receiver.
class MessageHandle {
public:
    MessageHandle() = default;
    explicit MessageHandle(uintptr_t id) : m_id(id) {}

    // The handle as a callback register's context word, and back.
    uintptr_t Context() const { return m_id; }
    static MessageHandle FromContext(uintptr_t context) { return MessageHandle(context); }

    bool IsNull() const { return m_id == 0; }
    bool operator==(const MessageHandle&) const = default;

private:
    uintptr_t m_id = 0;
};

// Enters the receiver in the table (GUI thread).
MessageHandle RegisterMessageReceiver(QObject* receiver);
// Takes it out: no post through the handle reaches anything once this has
// returned. Any thread; a second revocation does nothing.
void RevokeMessageReceiver(MessageHandle handle);
// Queues the message to the handle's receiver; false (and nothing done) when
// the handle has been revoked or its receiver is gone. Any thread.
bool PostToHandle(MessageHandle handle, unsigned message, uintptr_t wParam = 0,
                  intptr_t lParam = 0);
bool PostToHandle(MessageHandle handle, PrivateMessage message);
// Queues message M with its value to the handle's receiver. Any thread.
template <unsigned M> bool PostValueToHandle(MessageHandle handle, MessageValueT<M> value) {
    return PostToHandle(handle, PrivateMessage::Make<M>(std::move(value)));
}
// Receivers in the table (tests).
int RegisteredMessageReceivers();

// ---- Windows ----------------------------------------------------------------------
// A widget that receives private messages. It has a handle for the life of
// the object and revokes it on destruction; a window that subscribed
// callbacks unsubscribes them in its own destructor, before this one runs.
template <class Base> class MessageWindow : public Base {
public:
    template <class... Args>
    explicit MessageWindow(Args&&... args) : Base(std::forward<Args>(args)...) {
        m_handle = RegisterMessageReceiver(this);
    }
    ~MessageWindow() override { RevokeMessageReceiver(m_handle); }

    // The name other threads post through.
    MessageHandle Handle() const { return m_handle; }

protected:
    // One private message of words, posted or sent; answers the sender's
    // result.
    virtual intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
        (void)message;
        (void)wParam;
        (void)lParam;
        return 0;
    }
    // One private message with a typed value (read with message.Value<M>()).
    virtual intptr_t OnMessageValue(const PrivateMessage& message) {
        (void)message;
        return 0;
    }

    bool event(QEvent* event) override {
        if (PrivateMessageEvent* m = AsPrivateMessage(event)) {
            m->SetResult(DispatchPrivateMessage(
                m->Whole(), [this](unsigned n, uintptr_t w, intptr_t l) { return OnPrivateMessage(n, w, l); },
                [this](const PrivateMessage& v) { return OnMessageValue(v); }));
            return true;
        }
        return Base::event(event);
    }

private:
    MessageHandle m_handle;
};
