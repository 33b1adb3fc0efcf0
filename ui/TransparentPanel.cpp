#include "ui/TransparentPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

TransparentPanel::TransparentPanel(QWidget *parent)
    : QWidget(parent)
{
    // No background of its own: the banner shows through.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    // Reached by Tab only: a click opens the page and has no use for the focus.
    setFocusPolicy(Qt::TabFocus);
}

void TransparentPanel::enterEvent(QEnterEvent *)
{
    Q_EMIT mouseEntered();
}

void TransparentPanel::leaveEvent(QEvent *)
{
    Q_EMIT mouseLeft();
}

void TransparentPanel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void TransparentPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

void TransparentPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            Q_EMIT clicked();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TransparentPanel::paintEvent(QPaintEvent *)
{
    // Only the frame: the banner underneath is the panel's face.
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}
