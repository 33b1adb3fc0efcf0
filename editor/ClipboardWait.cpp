#include "editor/ClipboardWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>

namespace {

// Input that would start a command, edit the list or move its caret: none of it may act in
// the middle of a paste, nor later, when what it aimed at has changed. A button's release is
// let through: alone it clicks nothing, and Qt must see it to end the press that started a
// middle-click paste, or the next click would go to the list.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

constexpr qint64 StatusIntervalMs = 100;

} // namespace

ClipboardWaitStatus *ClipboardWaitStatus::instance()
{
    static ClipboardWaitStatus status;
    return &status;
}

void ClipboardWaitStatus::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged(m_text);
}

ClipboardWait::ClipboardWait(std::function<void()> cancel)
    : m_cancel(std::move(cancel))
{
    QCoreApplication::instance()->installEventFilter(this);
    showStatus(0);
}

ClipboardWait::~ClipboardWait()
{
    QCoreApplication::instance()->removeEventFilter(this);
    ClipboardWaitStatus::instance()->setText(QString());
    // Closed only now, through the usual way, when the paste has left the list as it was.
    for (const QPointer<QWidget> &window : std::as_const(m_toClose)) {
        if (window)
            QTimer::singleShot(0, window, [window] { window->close(); });
    }
}

void ClipboardWait::received(qint64 bytes)
{
    if (m_sinceShown.elapsed() >= StatusIntervalMs)
        showStatus(bytes);
}

void ClipboardWait::showStatus(qint64 bytes)
{
    m_sinceShown.start();
    ClipboardWaitStatus::instance()->setText(
        QStringLiteral("Receiving: %1")
            .arg(QLocale(QLocale::English)
                     .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat)));
}

void ClipboardWait::cancel()
{
    if (m_cancel)
        m_cancel();
}

bool ClipboardWait::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Taken as the focused widget's own key, so that no shortcut (Ctrl+Z, say) acts; the
        // key press that follows is dropped below.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    if (type == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        // Refused for now: the window closes once the paste is over, without its text.
        event->ignore();
        const QPointer<QWidget> window(static_cast<QWidget *>(watched));
        if (!m_toClose.contains(window))
            m_toClose.append(window);
        cancel();
        return true;
    }
    return IsUserInput(type);
}
