#include "ui/TransparentPanel.h"

#include <QMouseEvent>

TransparentPanel::TransparentPanel(QWidget *parent)
    : QWidget(parent)
{
    // No background of its own: the banner shows through.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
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
