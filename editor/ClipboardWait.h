#pragma once

#include "editor/HourglassCursor.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Where the status of a paste that waits on another program is told: the text says how much
// has arrived, and is empty when no paste waits. One for the program; a window shows it.
class ClipboardWaitStatus : public QObject
{
    Q_OBJECT

public:
    static ClipboardWaitStatus *instance();

    QString text() const { return m_text; }
    void setText(const QString &text);

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString m_text;
};

// What the user sees and may do while a paste waits on the program holding the clipboard,
// for as long as this object lives: the hourglass pointer from the first moment, the status
// with how much has arrived, keys, clicks and drops dropped for good (not kept for later),
// Escape and a window's close request ending the wait. Painting, timers and the clipboard's
// own events go on.
class ClipboardWait : public QObject
{
public:
    // cancel is called when the user ends the wait, and must make the waiting code stop; the
    // windows whose close was asked for meanwhile are closed once this object is gone.
    explicit ClipboardWait(std::function<void()> cancel);
    ~ClipboardWait() override;

    ClipboardWait(const ClipboardWait &) = delete;
    ClipboardWait &operator=(const ClipboardWait &) = delete;

    // How many bytes have arrived so far; the status follows a few times a second.
    void received(qint64 bytes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStatus(qint64 bytes);
    void cancel();

    HourglassCursor m_hourglass;
    std::function<void()> m_cancel;
    QList<QPointer<QWidget>> m_toClose;
    QElapsedTimer m_sinceShown;
};
