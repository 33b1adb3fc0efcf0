#include "ui/SpinEdit.h"

#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// The text as a whole number: optional sign, then decimal digits, spaces around allowed.
// Numbers beyond 64 bits saturate, which keeps their sign for the clamping that follows.
bool parseWholeNumber(const QString &text, qint64 &number)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'-' || trimmed[i] == u'+')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    if (i == trimmed.size())
        return false;
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 magnitude = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t ch = trimmed[i].unicode();
        if (ch < u'0' || ch > u'9')
            return false;
        const int digit = ch - u'0';
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    number = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

SpinEdit::SpinEdit(QWidget *parent)
    : QSpinBox(parent)
{
    // Plain digits whatever the user's locale: no group separators, no native digits.
    setLocale(QLocale::c());
    setRange(0, std::numeric_limits<int>::max());
    setSingleStep(1);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // The value changes only when input is accepted, so that "12ab" goes back to the value
    // from before the typing, not to the 12 that was briefly there.
    setKeyboardTracking(false);
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::contentChanged);
}

QValidator::State SpinEdit::validate(QString &input, int &) const
{
    // Anything may be typed; only plain digits within the range count as a value at once.
    // The rest is settled by fixup when the input is accepted.
    if (input.isEmpty())
        return QValidator::Intermediate;
    for (const QChar ch : input) {
        if (ch < u'0' || ch > u'9')
            return QValidator::Intermediate;
    }
    qint64 number = 0;
    if (!parseWholeNumber(input, number) || number > maximum())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void SpinEdit::fixup(QString &input) const
{
    if (input.trimmed().isEmpty()) {
        input = QStringLiteral("0");
        return;
    }
    qint64 number = 0;
    if (!parseWholeNumber(input, number))
        return; // Left invalid: the box goes back to its previous value.
    input = QString::number(std::clamp<qint64>(number, minimum(), maximum()));
}
