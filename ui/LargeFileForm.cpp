/*
 * Builds a dialog whose check boxes are read back as one set of process flags. Each box reports a
 * toggle to updateCleanButton, which asks operations() for the flags and enables the accepting
 * button while they are not zero. Accepting or rejecting only ends the dialog: no file is opened
 * or written here, and the ticks stay readable through operations() afterwards.
 */
#include "ui/LargeFileForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TLargeFileForm::TLargeFileForm(QWidget *owner, const QString &fileName, uint64_t size)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("LargeFileForm"));
    setWindowTitle(QStringLiteral("Clean a Large File"));
    auto *layout = new QVBoxLayout(this);
    // Both values go into one arg call, so a "%2" inside the file name is not taken for the size's
    // place. The English locale groups the digits: 3000000000 reads 3,000,000,000.
    ExplanationLabel = new QLabel(
        QStringLiteral("\"%1\" holds %2 bytes, more than the window can hold. It can be cleaned "
                       "file to file instead: tick the commands, then choose where the cleaned "
                       "list goes. The list in the window stays as it is.")
            .arg(QDir::toNativeSeparators(fileName),
                 QLocale(QLocale::English).toString(qulonglong(size))),
        this);
    ExplanationLabel->setWordWrap(true);
    layout->addWidget(ExplanationLabel);
    const auto addCheck = [this, layout](const char *caption) {
        auto *check = new QCheckBox(QString::fromLatin1(caption), this);
        layout->addWidget(check);
        // The slot uses CleanButton, which is made further down, so no box may be ticked before
        // then.
        connect(check, &QCheckBox::toggled, this, &TLargeFileForm::updateCleanButton);
        return check;
    };
    ExcludesCheck = addCheck("Excludes");
    DuplicatesCheck = addCheck("Duplicates");
    MinMaxWordsCheck = addCheck("Min Max Words");
    MaxCharactersCheck = addCheck("Max Characters");
    ShuffleCheck = addCheck("Shuffle");

    auto *buttons = new QDialogButtonBox(this);
    // A button of ResetRole emits neither accepted nor rejected, so the dialog stays open.
    SettingsButton = buttons->addButton(QStringLiteral("Settings"), QDialogButtonBox::ResetRole);
    CleanButton =
        buttons->addButton(QStringLiteral("Clean To File..."), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // OpenSettings is looked up at each click, so it may be set after construction; while empty,
    // the click does nothing.
    connect(SettingsButton, &QPushButton::clicked, this, [this] {
        if (OpenSettings)
            OpenSettings();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(420);
    // No box has been toggled yet, so this call gives the button its disabled start.
    updateCleanButton();
}

TLargeFileForm::~TLargeFileForm() = default;

ProcessFlags TLargeFileForm::operations() const
{
    ProcessFlags flags = 0;
    if (ExcludesCheck->isChecked())
        flags |= pfExcludes;
    if (DuplicatesCheck->isChecked())
        flags |= pfDuplicates;
    if (MinMaxWordsCheck->isChecked())
        flags |= pfMinMaxWords;
    if (MaxCharactersCheck->isChecked())
        flags |= pfMaxChars;
    if (ShuffleCheck->isChecked())
        flags |= pfShuffle;
    return flags;
}

void TLargeFileForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_centring.shown(this);
}

void TLargeFileForm::updateCleanButton()
{
    CleanButton->setEnabled(operations() != 0);
    CleanButton->setDefault(true);
}
