#pragma once

#include <QTimer>
#include <QWidget>

class QImage;

// The promotional banner: four frames drawn here, each shown for two seconds, repeating
// from the moment the widget exists.
class BannerAnimation : public QWidget
{
    Q_OBJECT

public:
    static constexpr int FrameCount = 4;
    static constexpr int FrameInterval = 2000;
    static constexpr int Side = 125;

    explicit BannerAnimation(QWidget *parent = nullptr);

    // The frame now shown, 0 to FrameCount - 1.
    int currentFrame() const { return m_frame; }
    // Draws one frame at the banner's size.
    static QImage frameImage(int frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void nextFrame();

    QTimer m_timer;
    int m_frame = 0;
};

// The transparent panel over the banner that takes all mouse input over it.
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
    // The left button was pressed and released over the panel.
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
