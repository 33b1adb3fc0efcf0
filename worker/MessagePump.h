#pragma once

#include "worker/MessageBuffer.h"

#include <QObject>

#include <functional>
#include <memory>

// The user-interface side of a message buffer: hands each message written by a worker to
// one handler on the UI thread, once, in the order written, and only while the UI thread
// services events (its event loop, the loops of modal boxes, processEvents) or calls deliver.
// While a writer holds a MessageBuffer::Writing scope, a delivery waits for its messages for
// about a frame before it lets the event loop run again, and comes back after it.
// A handler may process events or show modal boxes: no second message is delivered before it
// has returned. Destruction detaches the handler, stops delivery and frees unread messages.
class MessagePump : public QObject
{
    Q_OBJECT

public:
    // Receives one message and owns it from then on.
    using Handler = std::function<void(MessageBuffer::MessagePtr message)>;

    explicit MessagePump(QObject *parent = nullptr);
    ~MessagePump() override;

    // The buffer the worker writes to; it lives as long as the pump.
    MessageBuffer &buffer() { return m_buffer; }
    // Sets the handler that messages are delivered to (the OnCanRead notification).
    void setOnCanRead(Handler handler);
    // Sets what runs after each round of deliveries, once the messages that waited as the
    // round began have been handled: a handler can leave what only the screen needs (the
    // last values of a batch) to it.
    void setOnDelivered(std::function<void()> onDelivered);
    // Removes the handlers: nothing more is delivered; messages stay in the buffer.
    void detach();
    // Delivers every waiting message, unless a delivery is already in progress further up
    // the stack, in which case that delivery goes on with them once its handler returns.
    // While a writer writes, goes on taking its messages as they come for about a frame.
    void deliver();
    // True while a handler runs.
    bool isDelivering() const { return m_delivering; }

private:
    struct Link;

    // The posted form of deliver.
    Q_INVOKABLE void deliverPosted();

    void scheduleDelivery();

    MessageBuffer m_buffer;
    std::shared_ptr<Link> m_link;
    Handler m_handler;
    std::function<void()> m_onDelivered;
    bool m_delivering = false;
};
