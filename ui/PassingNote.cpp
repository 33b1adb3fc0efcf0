/*
 * Keeps a label hidden until showFor gives it a text, then hides it when a single-shot timer ends
 * or a click comes. placeAtBottomOf remembers its area, so that showFor can fit the note to each
 * new text.
 */
#include "ui/PassingNote.h"

#include <QAccessible>
#include <QMouseEvent>

PassingNote::PassingNote(QWidget *parent)
    : QLabel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
    setFrameShape(QFrame::Box);
    setMargin(4);
    setAutoFillBackground(true);
    // The colours of a tooltip: it reads as a passing remark, not as part of the list.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    setPalette(colours);
    setAccessibleName(QStringLiteral("Note"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void PassingNote::showFor(const QString &text, int milliseconds)
{
    setText(text);
    placeAtBottomOf(m_area);
    raise();
    show();
    // Starting a running timer restarts it, so a later text gets its full time.
    m_timer.start(milliseconds);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void PassingNote::placeAtBottomOf(const QRect &area)
{
    m_area = area;
    if (area.isEmpty())
        return;
    const int margin = 6;
    // In a 400 by 300 area at 0,0 the width is 388, and a note 40 high starts at 299 - 6 - 40 =
    // 253.
    const int width = qMax(0, area.width() - 2 * margin);
    const int height = qMin(heightForWidth(width), area.height());
    setGeometry(area.left() + margin, area.bottom() - margin - height, width, height);
}

void PassingNote::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    m_timer.stop();
    hide();
}
