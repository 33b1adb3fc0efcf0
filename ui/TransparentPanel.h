#pragma once

#include <QWidget>

class QEnterEvent;
class QEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

// The transparent panel over the banner that takes all mouse input over it. Tab reaches it,
// a focus frame shows it has the keyboard, and Space or Enter then click it.
class TransparentPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TransparentPanel(QWidget *parent = nullptr);

Q_SIGNALS:
    // The pointer entered the panel.
    void mouseEntered();
    // The pointer left the panel.
    void mouseLeft();
    // The left button was pressed and released over the panel, or Space or Enter pressed on it.
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
};
