#pragma once

// Presses Cancel on every progress dialog that shows over a window while it lives, as a person
// would, and counts them, so that a test of a wait that never ends does not wait for a human.

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class ProgressDialogCanceller
{
public:
    explicit ProgressDialogCanceller(QWidget *window)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, window] {
            auto *dialog = window->findChild<QProgressDialog *>();
            if (dialog && dialog->isVisible() && !dialog->wasCanceled()) {
                ++cancelled;
                dialog->findChild<QPushButton *>()->click();
            }
        });
        m_timer.start(20);
    }

    int cancelled = 0;

private:
    QTimer m_timer;
};
