#pragma once

#include <QObject>

// An application-wide event filter that lets Enter press the push button or tool button that
// has the keyboard focus, as desktop users expect. Qt does this only for a dialog's default
// button; the windows here have none, so without it only Space would press a button. Enter
// elsewhere (a memo's line break, a number box's input) is left alone.
class EnterClicksButton : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override;
};
