#pragma once

#include "ui/CentreOnFirstShow.h"

#include <QDialog>

class KeywordEditor;
class QPushButton;
class SpinEdit;

// The modal dialog that edits the exclusion list and the three limits of Options in memory.
class TOptionsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TOptionsForm(QWidget *owner);
    ~TOptionsForm() override;

    // The exclusion entries, one per line.
    KeywordEditor *ExcludeListMemo = nullptr;
    SpinEdit *MinWordSpinEdit = nullptr;
    SpinEdit *MaxWordSpinEdit = nullptr;
    SpinEdit *MaxCharsSpinEdit = nullptr;
    // Copies the controls into Options and closes; enabled by the first change.
    QPushButton *SaveButton = nullptr;
    // Closes without copying; Esc presses it.
    QPushButton *CloseButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Fills the controls from Options; their change handlers ignore this filling.
    void FormCreate();
    // The change handler of every edit control: the first change by the user enables saving.
    void ControlPropertiesChange();
    // Enables the save button; nothing disables it again.
    void SetModified();
    void SaveButtonClick();
    void CloseButtonClick();

    bool ControlsFilled = false;
    CentreOnFirstShow m_centring;
};
