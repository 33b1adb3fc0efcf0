#pragma once

#include <QLabel>
#include <QTimer>

class QMouseEvent;

// A note inside the window that goes away by itself: it never takes the keyboard and never
// stops anyone, so that it may come up in the middle of typing or over a finished run. A
// click on it, or its time running out, hides it; a screen reader hears it as an alert.
class PassingNote : public QLabel
{
    Q_OBJECT

public:
    explicit PassingNote(QWidget *parent = nullptr);

    // Shows the text for the given time, over whatever the window shows there.
    void showFor(const QString &text, int milliseconds);
    // Places the note along the bottom edge of the given rectangle of its parent.
    void placeAtBottomOf(const QRect &area);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QTimer m_timer;
    QRect m_area;
};
