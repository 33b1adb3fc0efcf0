#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Records every modal message box that opens while it lives and presses its OK button, so
// that a test never waits for a human.
class MessageBoxRecorder
{
public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString text;
    };

    MessageBoxRecorder()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { dismiss(); });
        m_timer.start();
    }

    // Called with each box just before it is dismissed.
    void setOnBox(std::function<void(const Box &)> onBox) { m_onBox = std::move(onBox); }

    QList<Box> boxes;

private:
    void dismiss()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("recorded").toBool())
            return;
        box->setProperty("recorded", true);
        boxes.append({box->icon(), box->text()});
        if (m_onBox)
            m_onBox(boxes.last());
        box->button(QMessageBox::Ok)->click();
    }

    QTimer m_timer;
    std::function<void(const Box &)> m_onBox;
};
