#pragma once

#include <QSpinBox>

// A whole-number box from 0 to 2147483647: Up and Down step by 1, Page Up and Page Down by
// 10; typed input, once accepted, maps an empty box and negative numbers to 0, numbers above
// the highest value to that value, and anything else that is not a number back to the
// previous value.
class SpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

signals:
    // Raised on every change of the box's text: typing, deleting, pasting and stepping.
    void contentChanged();
};
