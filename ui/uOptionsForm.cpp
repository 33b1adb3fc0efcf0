#include "ui/uOptionsForm.h"

#include "editor/KeywordEditor.h"
#include "settings/uOptions.h"
#include "text/EntryList.h"
#include "ui/SpinEdit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace {

QLabel *addLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TOptionsForm::TOptionsForm(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Options"));
    // A fixed dialog frame: a close box, no context help, minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(409, 270);

    addLabel(this, QStringLiteral("Exclude List:"), 8, 9);
    ExcludeListMemo = new KeywordEditor(this);
    ExcludeListMemo->setGeometry(8, 32, 393, 137);
    ExcludeListMemo->setTabChangesFocus(true);
    ExcludeListMemo->setAccessibleName(QStringLiteral("Exclude List"));
    // A long entry wraps at the box's width; the box shows no scroll bars.
    ExcludeListMemo->setWrapsLines(true);
    ExcludeListMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const auto addSpinEdit = [this](const QString &caption, int labelLeft, int left) {
        addLabel(this, caption, labelLeft, 186);
        auto *spinEdit = new SpinEdit(this);
        spinEdit->move(left, 185);
        spinEdit->resize(54, spinEdit->sizeHint().height());
        return spinEdit;
    };
    MinWordSpinEdit = addSpinEdit(QStringLiteral("Min Word:"), 8, 67);
    MaxWordSpinEdit = addSpinEdit(QStringLiteral("Max Word:"), 144, 207);
    MaxCharsSpinEdit = addSpinEdit(QStringLiteral("Max Chars:"), 282, 347);

    SaveButton = new QPushButton(QStringLiteral("Save && Close"), this);
    SaveButton->setGeometry(215, 231, 84, 23);
    SaveButton->setEnabled(false);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setGeometry(316, 231, 85, 23);
    // No default button: Enter presses nothing. Esc reaches reject(), which is "Close".
    SaveButton->setAutoDefault(false);
    CloseButton->setAutoDefault(false);

    setTabOrder(CloseButton, SaveButton);
    setTabOrder(SaveButton, ExcludeListMemo);
    setTabOrder(ExcludeListMemo, MinWordSpinEdit);
    setTabOrder(MinWordSpinEdit, MaxWordSpinEdit);
    setTabOrder(MaxWordSpinEdit, MaxCharsSpinEdit);
    CloseButton->setFocus();

    connect(ExcludeListMemo, &KeywordEditor::textChanged, this,
            &TOptionsForm::ControlPropertiesChange);
    for (SpinEdit *spinEdit : {MinWordSpinEdit, MaxWordSpinEdit, MaxCharsSpinEdit})
        connect(spinEdit, &SpinEdit::contentChanged, this, &TOptionsForm::ControlPropertiesChange);
    connect(SaveButton, &QPushButton::clicked, this, &TOptionsForm::SaveButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TOptionsForm::CloseButtonClick);

    FormCreate();
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_centring.shown(this);
}

void TOptionsForm::FormCreate()
{
    ControlsFilled = false;
    ExcludeListMemo->document()->setText(JoinEntries(Options->ExcludeList));
    // A value below 0 (only a damaged file holds one) shows as 0, the box's lowest value.
    MinWordSpinEdit->setValue(Options->MinWord);
    MaxWordSpinEdit->setValue(Options->MaxWord);
    MaxCharsSpinEdit->setValue(Options->MaxChars);
    ControlsFilled = true;
}

void TOptionsForm::ControlPropertiesChange()
{
    if (ControlsFilled)
        SetModified();
}

void TOptionsForm::SetModified()
{
    SaveButton->setEnabled(true);
}

void TOptionsForm::SaveButtonClick()
{
    // A number still being typed counts as accepted input, as when the box loses the focus.
    for (SpinEdit *spinEdit : {MinWordSpinEdit, MaxWordSpinEdit, MaxCharsSpinEdit})
        spinEdit->interpretText();

    // The memo holds the entries' bytes already: what it shows is what is saved.
    const KeywordDocument *document = ExcludeListMemo->document();
    Options->ExcludeList = SplitEntries(document->text(0, document->size()));
    Options->MinWord = MinWordSpinEdit->value();
    Options->MaxWord = MaxWordSpinEdit->value();
    Options->MaxChars = MaxCharsSpinEdit->value();
    accept();
}

void TOptionsForm::CloseButtonClick()
{
    reject();
}
