#pragma once

#include "engine/Operations.h"
#include "ui/CentreOnFirstShow.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

// Offers to clean a file too large for the window into another file: the user ticks the
// commands (named as the window's buttons), may open the settings, and goes on to pick where
// the cleaned list goes.
class TLargeFileForm : public QDialog
{
    Q_OBJECT

public:
    TLargeFileForm(QWidget *owner, const QString &fileName, uint64_t size);
    ~TLargeFileForm() override;

    QLabel *ExplanationLabel = nullptr;
    QCheckBox *ExcludesCheck = nullptr;
    QCheckBox *DuplicatesCheck = nullptr;
    QCheckBox *MinMaxWordsCheck = nullptr;
    QCheckBox *MaxCharactersCheck = nullptr;
    QCheckBox *ShuffleCheck = nullptr;
    QPushButton *SettingsButton = nullptr;
    // Goes on to the result's file; enabled while a command is ticked.
    QPushButton *CleanButton = nullptr;
    QPushButton *CancelButton = nullptr;

    // Opens the window's settings; set by the window.
    std::function<void()> OpenSettings;

    // The ticked commands.
    ProcessFlags operations() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateCleanButton();

    CentreOnFirstShow m_centring;
};
