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
