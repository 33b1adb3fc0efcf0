/*
 * Cycles through a table of colours and texts, painting each entry as a square picture. The timer
 * started in the constructor advances the frame number and asks for a repaint, and the paint event
 * then draws that frame afresh. The drawing depends on the frame number alone, so an image can be
 * had without a widget.
 */
#include "ui/BannerAnimation.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace {

struct FrameDesign
{
    QColor top;
    QColor bottom;
    const char *headline;
    const char *caption;
};

const std::array<FrameDesign, BannerAnimation::FrameCount> Frames = {{
    {QColor(0x1e, 0x4f, 0x9c), QColor(0x0b, 0x23, 0x4a), "Lorvandine", "keyword cleaner"},
    {QColor(0x2e, 0x8b, 0x57), QColor(0x12, 0x44, 0x28), "Clean", "your keyword lists"},
    {QColor(0xc0, 0x62, 0x1b), QColor(0x5c, 0x2a, 0x08), "Fast", "duplicates gone"},
    {QColor(0x7a, 0x2e, 0x8e), QColor(0x36, 0x12, 0x40), "Premiere", "click to see more"},
}};

} // namespace

BannerAnimation::BannerAnimation(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(Side, Side);
    // Qt then skips erasing the background, which works because the gradient covers the whole
    // square.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_timer, &QTimer::timeout, this, &BannerAnimation::nextFrame);
    m_timer.start(FrameInterval);
}

QImage BannerAnimation::frameImage(int frame)
{
    // A frame outside the table makes at() throw std::out_of_range; a negative one becomes a huge
    // index.
    const FrameDesign &design = Frames.at(std::size_t(frame));
    QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient background(0, 0, 0, Side);
    background.setColorAt(0, design.top);
    background.setColorAt(1, design.bottom);
    painter.fillRect(image.rect(), background);

    // A ring of keyword "dots" that turns a quarter with every frame.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        // Frame 0 lights dots 0 and 1, frame 1 dots 6 and 7, so the lit pair moves back two of
        // eight places, counterclockwise.
        const bool lit = (i + frame * 2) % 8 < 2;
        painter.setBrush(lit ? QColor(255, 255, 255, 230) : QColor(255, 255, 255, 70));
        painter.save();
        // Each dot sits 26 pixels from the ring's centre; save and restore keep one dot's rotation
        // from adding to the next.
        painter.translate(Side / 2.0, 44);
        painter.rotate(45.0 * i);
        painter.drawEllipse(QPointF(0, -26), 5, 5);
        painter.restore();
    }

    painter.setPen(Qt::white);
    QFont headline(QStringLiteral("Sans Serif"));
    headline.setPixelSize(frame == 0 ? 19 : 22);
    headline.setBold(true);
    painter.setFont(headline);
    painter.drawText(QRect(0, 78, Side, 26), Qt::AlignCenter, QString::fromLatin1(design.headline));

    QFont caption(QStringLiteral("Sans Serif"));
    caption.setPixelSize(11);
    painter.setFont(caption);
    painter.drawText(QRect(0, 102, Side, 16), Qt::AlignCenter, QString::fromLatin1(design.caption));

    painter.setPen(QPen(QColor(255, 255, 255, 120), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel offset centres the one-pixel pen on the outermost pixels, so antialiasing
    // does not smear the border over two rows.
    painter.drawRect(QRectF(0.5, 0.5, Side - 1, Side - 1));
    return image;
}

void BannerAnimation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, frameImage(m_frame));
}

void BannerAnimation::nextFrame()
{
    m_frame = (m_frame + 1) % FrameCount;
    update();
}
