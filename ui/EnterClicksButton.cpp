/*
 * Turns a plain, non-repeating Enter press on a focused, enabled push or tool button into a click
 * and swallows the key; other events pass through.
 */
#include "ui/EnterClicksButton.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

bool EnterClicksButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad's Enter carries KeypadModifier, so that flag is masked out.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat() ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled() ||
        !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
        return false;
    button->click();
    return true;
}
