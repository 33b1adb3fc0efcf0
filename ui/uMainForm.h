#pragma once

#include "engine/Operations.h"
#include "filerun/FileToFileRun.h"
#include "text/CaseMapping.h"
#include "ui/CentreOnFirstShow.h"
#include "worker/ProcessJob.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class BannerAnimation;
class PassingNote;
class TransparentPanel;
class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class KeywordEditor;
class QPushButton;
class QToolButton;
class QUrl;

// The program's main window: the keyword editor and every command on it.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // saveDialog is the long-lived dialog of Save As; without one the window makes its own.
    explicit TMainForm(QFileDialog *saveDialog = nullptr, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The page the banner opens.
    static QUrl PromoUrl();

    QPushButton *PasteFromCPButton = nullptr;
    QPushButton *CopyToCPButton = nullptr;
    QPushButton *SaveAsButton = nullptr;
    QPushButton *SettingsButton = nullptr;
    QLabel *cxLabel1 = nullptr;
    QLabel *KeywordsCountLabel = nullptr;
    // How much a paste has received while it waits on the clipboard's holder; hidden otherwise.
    QLabel *PasteStatusLabel = nullptr;
    // Notes that must not stop the typing, over the bottom of the list; hidden otherwise.
    PassingNote *NoteLabel = nullptr;
    BannerAnimation *BannerGIFAnimator = nullptr;
    TransparentPanel *BannerPanel = nullptr;
    KeywordEditor *RichViewEdit = nullptr;
    QPushButton *RemoveExcludesButton = nullptr;
    QPushButton *RemoveDuplicatesButton = nullptr;
    QPushButton *RemoveMinMaxButton = nullptr;
    QPushButton *RemoveMaxCharactersButton = nullptr;
    QPushButton *ShuffleButton = nullptr;
    QPushButton *DoAllButton = nullptr;
    QToolButton *TitleCaseButton = nullptr;
    QToolButton *UppercaseButton = nullptr;
    QToolButton *LowercaseButton = nullptr;
    QPushButton *ClearButton = nullptr;

    QMenu *ResultPopupMenu = nullptr;
    QAction *ResultCopyAction = nullptr;
    QAction *ResultDeleteAction = nullptr;
    QAction *ResultSelectAllAction = nullptr;

    QFileDialog *SaveDialog = nullptr;

    // How the banner opens its page: first a direct open, then, only when that reports
    // failure, the system's opener program. Replaceable so that tests open nothing.
    std::function<bool(const QUrl &url)> OpenUrlDirectly;
    std::function<bool(const QString &program, const QStringList &arguments)> StartDetached;
    // The longest list, as exported, that the cleaning commands take; loading a longer one
    // warns. Smaller in tests, so that they need no 2 GiB file.
    std::size_t CleanableTextSize = MaxRunTextSize;
    // A file of this many bytes or more is not loaded but offered to be cleaned file to file:
    // 2 GiB, or half the memory available at start when that is less. Smaller in tests.
    uint64_t LargeFileSize = MaxRunTextSize;
    // How a file-to-file run may use the machine: what lorvandine-clean takes by default.
    RunBudget LargeFileBudget;
    // Writes the options to the configuration file; called when the options dialog saves, so
    // that a crash or a kill later loses nothing. Set by the start-up code.
    std::function<void()> SaveOptions;
    // The file the list was loaded from, which Save As offers; empty after Paste and Clear.
    QString SourceFileName;

    // The handlers of the window's commands; each also runs when its control is used.
    void PasteFromCPButtonClick();
    void CopyToCPButtonClick();
    void ResultCopyActionExecute();
    void ResultDeleteActionExecute();
    void ResultSelectAllActionExecute();
    void ClearButtonClick();
    void SaveAsButtonClick();
    void SettingsButtonClick();
    void RemoveExcludesButtonClick();
    void RemoveDuplicatesButtonClick();
    void RemoveMinMaxButtonClick();
    void RemoveMaxCharactersButtonClick();
    void DoAllButtonClick();
    void ShuffleButtonClick();
    void TitleCaseButtonClick();
    void UppercaseButtonClick();
    void LowercaseButtonClick();
    void RichViewEditChange();
    void JvPanel1MouseEnter();
    void BannerPanelMouseLeave();
    void BannerPanelClick();

    // Replaces the list by the keywords of a file, as Paste replaces it by the clipboard's:
    // read in the encoding its bytes show (byte-order mark, UTF-16, UTF-8, else
    // Windows-1251), with a warning for characters that became "?", a warning when the list is
    // too large for the cleaning commands, and an error box naming the file when it cannot be
    // read. A file of LargeFileSize bytes or more is offered to be cleaned file to file
    // instead (CleanLargeFile).
    void LoadKeywordFile(const QString &fileName);
    // Cleans a file too large for the window into another file: the user ticks the commands
    // and picks the result's file, and the run shows its passes with Stop. The list stays.
    void CleanLargeFile(const QString &fileName, uint64_t size);

    // Puts the text on the clipboard; leaves the clipboard alone when the text is empty.
    // Writes the text to the file, replacing it only once all of it is written.
    static void SaveTextToFile(const QString &fileName, const std::string &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateControls();
    void PlaceControls();
    void RunProcessDialog(ProcessFlags operations);
    void ApplyCaseCommand(CaseChange kind);
    // Takes the keyboard focus back after a dialog or box that a command opened has closed.
    void RegainFocus();

    // Says once, in the note over the list, that undo can no longer bring back lists the
    // history bound dropped.
    void NoteDroppedUndoSteps();
    // Wraps a command's handler: its failure is reported, the focus comes back after a box it
    // opened, and while one command runs (a dialog or a paste waits) no other starts.
    std::function<void()> Command(void (TMainForm::*handler)());
    // Opens the popup menu of the list at its caret, as the Menu key does.
    void ShowListMenuAtCaret();
    // Whether the list can be cleaned here; if not, says why and how it can be cleaned.
    bool CheckCleanableSize();

    CentreOnFirstShow m_centring;
    bool m_droppedStepsNoted = false;
    // A command's handler is running: it may wait in a dialog or on the clipboard, and
    // presses that reach the window meanwhile (through a screen reader, say) are refused.
    bool m_commandRunning = false;
};

// Sets up the Save As dialog: save mode, confirmation before replacing a file, no filter and
// no default extension, resizable.
void ConfigureSaveDialog(QFileDialog *dialog);

// The warning for a list too large for a cleaning run: its text (the document's trimmedText())
// is longer than limit as exported, each line break as CR LF. Empty when a run takes it.
QString TooLargeToCleanWarning(std::string_view trimmedText, std::size_t limit = MaxRunTextSize);
