/*
 * Builds the main window of a keyword list cleaner and carries out its commands: filling the list
 * from the clipboard or a file, cleaning, recasing, copying and saving it. The constructor sets
 * the limits for file-to-file runs, creates the controls and connects their signals, through which
 * the user's commands then arrive. Button and menu handlers pass through Command, which lets one
 * run at a time, and the list's document is the state the list commands share. Each change of the
 * list refreshes the keyword count. A file of LargeFileSize bytes or more bypasses the list and is
 * cleaned into another file.
 */
#include "ui/uMainForm.h"

#include "editor/ClipboardText.h"
#include "editor/ClipboardWait.h"
#include "editor/EditorText.h"
#include "editor/HourglassCursor.h"
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "engine/KeywordLines.h"
#include "filerun/MemoryBudget.h"
#include "files/PosixFile.h"
#include "files/TemporaryFileNames.h"
#include "text/Encoding.h"
#include "ui/BackgroundFileTask.h"
#include "ui/BannerAnimation.h"
#include "ui/CrashReporter.h"
#include "ui/LargeFileForm.h"
#include "ui/LargeFileRun.h"
#include "ui/PassingNote.h"
#include "ui/TransparentPanel.h"
#include "ui/uOptionsForm.h"
#include "ui/uProcessForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// The window's layout is drawn for this client size; anchored controls keep their distance
// to the right and bottom edges of it.
constexpr int DesignWidth = 522;
constexpr int DesignHeight = 302;

// The parent owns the button, so the plain pointers kept by the window need no delete. Captions
// are read as Latin-1.
QPushButton *AddButton(QWidget *parent, const char *caption, int left, int top, int width)
{
    auto *button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(left, top, width, 25);
    button->setAutoDefault(false);
    return button;
}

// The case buttons share one row and size, and only their left edge varies: 415, 440 and 465 with
// a width of 19 leave gaps of 6 pixels.
QToolButton *AddCaseButton(QWidget *parent, const char *caption, int left, const char *hint,
                           const char *name)
{
    auto *button = new QToolButton(parent);
    button->setText(QString::fromLatin1(caption));
    // A screen reader would otherwise say only the letter on the button.
    button->setAccessibleName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    button->setAutoRaise(true);
    button->setGeometry(left, 233, 19, 16);
    return button;
}

// Keeps the list from being edited in any way (keys, mouse, drops, the accessibility
// interface) while a job reads it in place or a paste waits to replace it.
class EditorLock
{
public:
    // The earlier state is remembered, not assumed to be editable: a lock taken inside another one
    // gives back a read-only list, and the outer lock restores the state from before both.
    explicit EditorLock(KeywordEditor *editor)
        : m_editor(editor)
        , m_wasReadOnly(editor->isReadOnly())
    {
        m_editor->setReadOnly(true);
    }
    ~EditorLock() { m_editor->setReadOnly(m_wasReadOnly); }
    // A copy would restore the state a second time, possibly while the first lock should still
    // hold.
    EditorLock(const EditorLock &) = delete;
    EditorLock &operator=(const EditorLock &) = delete;

private:
    // Not owned; the editor has to outlive the lock, whose destructor still uses it.
    KeywordEditor *m_editor;
    bool m_wasReadOnly;
};

// How long a note stays: long enough to read its two lines twice.
constexpr int NoteMilliseconds = 15000;

QLabel *AddLabel(QWidget *parent, const char *caption, int left, int top)
{
    auto *label = new QLabel(QString::fromLatin1(caption), parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

// Returns an empty string when the list fits, so callers use the text both as the answer and as
// the message to show.
QString TooLargeToCleanWarning(std::string_view trimmedText, std::size_t limit)
{
    // A line break grows by one byte on export, so a text of half the limit fits uncounted.
    if (trimmedText.size() <= limit / 2)
        return {};
    // Only a text over half the limit is counted exactly. With a limit of 100, a text of 60 bytes
    // with 10 line breaks exports as 70 and passes, while one with 45 breaks exports as 105 and
    // gets the warning.
    const std::size_t size = KeywordLines(trimmedText).exportedSize();
    if (size <= limit)
        return {};
    // The English locale fixes the digit grouping whatever the user's locale is: 2147483648 reads
    // 2,147,483,648.
    return QStringLiteral("The list holds %1 bytes. The window cleans lists under 2 GiB, so "
                          "its cleaning commands cannot take this one.\n\n"
                          "The command-line cleaner lorvandine-clean cleans lists of any "
                          "size, for example:\n"
                          "lorvandine-clean --duplicates FILE -o CLEANED")
        .arg(QLocale(QLocale::English).toString(qulonglong(size)));
}

void ConfigureSaveDialog(QFileDialog *dialog)
{
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The question before replacing a file is the dialog's job: neither SaveAsButtonClick nor
    // CleanLargeFile asks it again before passing the chosen file on.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setOption(QFileDialog::ReadOnly, false);
    // With no default suffix, a name typed without an extension is kept as typed.
    dialog->setDefaultSuffix(QString());
    dialog->setSizeGripEnabled(true);
}

// A dialog passed in is used as the caller set it up and stays the caller's; only a dialog made
// here is configured here and owned by the window.
TMainForm::TMainForm(QFileDialog *saveDialog, QWidget *parent)
    : QWidget(parent)
    , SaveDialog(saveDialog)
    , OpenUrlDirectly([](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , StartDetached([](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    })
{
    LargeFileBudget.memory = DefaultMemoryCap();
    LargeFileBudget.temporaryFolder = ChosenTemporaryFolder();
    // hardware_concurrency may return 0 when the count is unknown, and the clamp turns that into
    // 1; a machine reporting 16 gets 4.
    LargeFileBudget.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // The smaller bound wins: with a memory cap of 1 GiB, a file of 1 GiB is already cleaned file
    // to file, although MaxRunTextSize would allow more.
    LargeFileSize = std::min<uint64_t>(MaxRunTextSize, LargeFileBudget.memory);
    if (!SaveDialog) {
        SaveDialog = new QFileDialog(this);
        ConfigureSaveDialog(SaveDialog);
    }
    // Set before the controls exist, because AddLabel sizes each label at once by the font it
    // inherits from the window.
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(DesignWidth, DesignHeight);
    CreateControls();
    // Smaller than designed, the fixed columns would squeeze the keyword list to a sliver.
    setMinimumSize(DesignWidth, DesignHeight);
    // Qt holds back the resize event of a window that is not yet shown, so the first placing is
    // done by hand. It needs the controls, hence its place after CreateControls.
    PlaceControls();
}

TMainForm::~TMainForm() = default;

QUrl TMainForm::PromoUrl()
{
    // The host macro is joined to its neighbours at compile time, so it has to be a string
    // literal.
    return QUrl(QStringLiteral("http://" LORVANDINE_PROMO_HOST "/premiere.php"));
}

// Runs once, from the constructor. The order matters: the name table, the tab order and the
// connections all use the pointers filled in first, and a control missing at that point would be
// passed on as null.
void TMainForm::CreateControls()
{
    PasteFromCPButton = AddButton(this, "Paste From Clipboard", 8, 8, 131);
    CopyToCPButton = AddButton(this, "Copy To Clipboard", 8, 39, 131);
    SaveAsButton = AddButton(this, "Save As", 64, 70, 75);
    SettingsButton = AddButton(this, "Settings", 64, 101, 75);
    cxLabel1 = AddLabel(this, "Keywords:", 14, 139);
    KeywordsCountLabel = AddLabel(this, "0", 75, 139);
    PasteStatusLabel = AddLabel(this, "", 14, 154);
    PasteStatusLabel->hide();

    BannerGIFAnimator = new BannerAnimation(this);
    BannerGIFAnimator->move(14, 169);
    BannerPanel = new TransparentPanel(this);
    BannerPanel->setGeometry(14, 169, 125, 125);
    // The panel has to lie above the banner, which covers the same place; below it, the panel
    // would get neither the hover nor the clicks.
    BannerPanel->raise();
    // Screen readers find the banner by what it shows and what a click on it does.
    BannerGIFAnimator->setAccessibleName(QStringLiteral("Lorvandine banner"));
    BannerPanel->setAccessibleName(QStringLiteral("Lorvandine web page"));
    BannerPanel->setAccessibleDescription(QStringLiteral("Opens ") + PromoUrl().toString());

    RichViewEdit = new KeywordEditor(this);
    RichViewEdit->setFont(QFont(QStringLiteral("Arial"), 10));
    // Makes the editor emit customContextMenuRequested instead of opening a menu of its own; the
    // connection below answers with ResultPopupMenu.
    RichViewEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    RichViewEdit->setAccessibleName(QStringLiteral("Keywords"));
    NoteLabel = new PassingNote(this);

    RemoveExcludesButton = AddButton(this, "Excludes", 415, 8, 66);
    RemoveDuplicatesButton = AddButton(this, "Duplicates", 415, 39, 66);
    RemoveMinMaxButton = AddButton(this, "Min Max Words", 415, 70, 86);
    RemoveMaxCharactersButton = AddButton(this, "Max Characters", 415, 101, 99);
    ShuffleButton = AddButton(this, "Shuffle", 415, 132, 66);
    DoAllButton = AddButton(this, "Do All", 415, 194, 66);
    TitleCaseButton =
        AddCaseButton(this, "T", 415, "Change all worlds to Title-Case", "Title case");
    UppercaseButton = AddCaseButton(this, "U", 440, "Change all worlds to Uppercase", "Uppercase");
    LowercaseButton = AddCaseButton(this, "L", 465, "Change all worlds to Lowercase", "Lowercase");
    ClearButton = AddButton(this, "Clear", 415, 269, 66);

    ResultCopyAction = new QAction(QStringLiteral("Copy"), this);
    ResultDeleteAction = new QAction(QStringLiteral("Delete"), this);
    ResultSelectAllAction = new QAction(QStringLiteral("Select All"), this);
    ResultPopupMenu = new QMenu(this);
    ResultPopupMenu->addAction(ResultCopyAction);
    ResultPopupMenu->addAction(ResultDeleteAction);
    ResultPopupMenu->addSeparator();
    ResultPopupMenu->addAction(ResultSelectAllAction);

    // Object names equal to the member names let a control be found with findChild. The table is
    // kept by hand, so a new control needs its own row.
    const std::pair<QObject *, const char *> names[] = {
        {PasteFromCPButton, "PasteFromCPButton"},
        {CopyToCPButton, "CopyToCPButton"},
        {SaveAsButton, "SaveAsButton"},
        {SettingsButton, "SettingsButton"},
        {cxLabel1, "cxLabel1"},
        {KeywordsCountLabel, "KeywordsCountLabel"},
        {PasteStatusLabel, "PasteStatusLabel"},
        {NoteLabel, "NoteLabel"},
        {BannerGIFAnimator, "BannerGIFAnimator"},
        {BannerPanel, "BannerPanel"},
        {RichViewEdit, "RichViewEdit"},
        {RemoveExcludesButton, "RemoveExcludesButton"},
        {RemoveDuplicatesButton, "RemoveDuplicatesButton"},
        {RemoveMinMaxButton, "RemoveMinMaxButton"},
        {RemoveMaxCharactersButton, "RemoveMaxCharactersButton"},
        {ShuffleButton, "ShuffleButton"},
        {DoAllButton, "DoAllButton"},
        {TitleCaseButton, "TitleCaseButton"},
        {UppercaseButton, "UppercaseButton"},
        {LowercaseButton, "LowercaseButton"},
        {ClearButton, "ClearButton"},
        {ResultPopupMenu, "ResultPopupMenu"},
        {ResultCopyAction, "ResultCopyAction"},
        {ResultDeleteAction, "ResultDeleteAction"},
        {ResultSelectAllAction, "ResultSelectAllAction"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));

    const QList<QWidget *> tabOrder = {PasteFromCPButton,
                                       RemoveExcludesButton,
                                       RemoveDuplicatesButton,
                                       RemoveMinMaxButton,
                                       RemoveMaxCharactersButton,
                                       ShuffleButton,
                                       DoAllButton,
                                       CopyToCPButton,
                                       SaveAsButton,
                                       SettingsButton,
                                       RichViewEdit,
                                       TitleCaseButton,
                                       UppercaseButton,
                                       LowercaseButton,
                                       ClearButton,
                                       BannerPanel};
    // Each call places the second widget right after the first, so the pairs have to be set from
    // front to back: first to second, then second to third.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Every handler's failure ends its command and is reported; the program goes on.
    const auto reported = [this](void (TMainForm::*handler)()) {
        // Unlike Command, this wrapper does not refuse while a command runs: a command may change
        // the list itself, and the keyword count has to follow that change.
        return [this, handler] {
            RunReported([this, handler] { (this->*handler)(); });
        };
    };
    // QAbstractButton covers both the push buttons and the tool buttons. The checked flag that
    // clicked carries is dropped, since the wrapped handler takes no argument.
    const auto onClick = [this](QAbstractButton *button, void (TMainForm::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, Command(handler));
    };
    onClick(PasteFromCPButton, &TMainForm::PasteFromCPButtonClick);
    onClick(CopyToCPButton, &TMainForm::CopyToCPButtonClick);
    onClick(SaveAsButton, &TMainForm::SaveAsButtonClick);
    onClick(SettingsButton, &TMainForm::SettingsButtonClick);
    onClick(RemoveExcludesButton, &TMainForm::RemoveExcludesButtonClick);
    onClick(RemoveDuplicatesButton, &TMainForm::RemoveDuplicatesButtonClick);
    onClick(RemoveMinMaxButton, &TMainForm::RemoveMinMaxButtonClick);
    onClick(RemoveMaxCharactersButton, &TMainForm::RemoveMaxCharactersButtonClick);
    onClick(ShuffleButton, &TMainForm::ShuffleButtonClick);
    onClick(DoAllButton, &TMainForm::DoAllButtonClick);
    onClick(TitleCaseButton, &TMainForm::TitleCaseButtonClick);
    onClick(UppercaseButton, &TMainForm::UppercaseButtonClick);
    onClick(LowercaseButton, &TMainForm::LowercaseButtonClick);
    onClick(ClearButton, &TMainForm::ClearButtonClick);

    connect(ResultCopyAction, &QAction::triggered, this,
            Command(&TMainForm::ResultCopyActionExecute));
    connect(ResultDeleteAction, &QAction::triggered, this,
            Command(&TMainForm::ResultDeleteActionExecute));
    connect(ResultSelectAllAction, &QAction::triggered, this,
            Command(&TMainForm::ResultSelectAllActionExecute));
    connect(RichViewEdit, &KeywordEditor::customContextMenuRequested, this,
            [this](const QPoint &position) {
                // popup needs screen coordinates and returns at once, so an open menu does not
                // count as a running command; the action picked from it starts one of its own.
                ResultPopupMenu->popup(RichViewEdit->viewport()->mapToGlobal(position));
            });
    // Shift+F10 is the other key for a context menu, beside the Menu key.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), RichViewEdit);
    // Limits the key to the moments when the list itself has the focus; elsewhere in the window
    // Shift+F10 does not open the list's menu.
    menuKey->setContext(Qt::WidgetShortcut);
    connect(menuKey, &QShortcut::activated, this, &TMainForm::ShowListMenuAtCaret);
    connect(RichViewEdit, &KeywordEditor::textChanged, this,
            reported(&TMainForm::RichViewEditChange));
    // Queued, so that the dragging program hears the drop was taken before any box the
    // loading may open.
    connect(
        RichViewEdit, &KeywordEditor::fileDropped, this,
        [this](const QString &fileName) {
            // The delivery is queued, so a command may have started since the drop. The file is
            // then ignored, not kept for later.
            if (m_commandRunning)
                return;
            const QScopedValueRollback running(m_commandRunning, true);
            RunReported([this, &fileName] { LoadKeywordFile(fileName); });
        },
        Qt::QueuedConnection);

    // Undo and redo reach the list from anywhere in the window, so that Ctrl+Z right after
    // Paste, Clear or a run (the focus still on its button) takes it back; while the list has
    // the focus its own keys come first.
    auto *undoAction = new QAction(this);
    undoAction->setShortcuts(QKeySequence::Undo);
    auto *redoAction = new QAction(this);
    // The platform's own redo keys come first, and the two common ones are added only where
    // missing: if the platform binds just Ctrl+Shift+Z, only Ctrl+Y is appended.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence &key :
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)})
        if (!redoKeys.contains(key))
            redoKeys.append(key);
    redoAction->setShortcuts(redoKeys);
    // A shortcut works only while its action belongs to a widget. These two are in no menu, so the
    // window itself has to hold them.
    addAction(undoAction);
    addAction(redoAction);
    connect(undoAction, &QAction::triggered, this, [this] {
        // Undo would change the list under a job that is reading it in place, so it is refused
        // while a command runs, as redo is below.
        if (!m_commandRunning)
            RunReported([this] { RichViewEdit->undo(); });
    });
    connect(redoAction, &QAction::triggered, this, [this] {
        if (!m_commandRunning)
            RunReported([this] { RichViewEdit->redo(); });
    });

    // The status object is shared and not owned by the window, so the connection is tied to the
    // label and ends when the label is destroyed.
    connect(ClipboardWaitStatus::instance(), &ClipboardWaitStatus::textChanged, PasteStatusLabel,
            [this](const QString &text) {
                PasteStatusLabel->setText(text);
                PasteStatusLabel->adjustSize();
                // An empty text is the sign that the wait is over, and hides the label again.
                PasteStatusLabel->setVisible(!text.isEmpty());
            });

    // Hovering uses the plain wrapper, so the pointer's shape is handled even during a command;
    // the click is a command and waits its turn.
    connect(BannerPanel, &TransparentPanel::mouseEntered, this,
            reported(&TMainForm::JvPanel1MouseEnter));
    connect(BannerPanel, &TransparentPanel::mouseLeft, this,
            reported(&TMainForm::BannerPanelMouseLeave));
    connect(BannerPanel, &TransparentPanel::clicked, this, Command(&TMainForm::BannerPanelClick));
}

// The checks run each time the signal comes, not when the connection is made. A handler called
// directly, as the public ones can be, goes round them.
std::function<void()> TMainForm::Command(void (TMainForm::*handler)())
{
    return [this, handler] {
        // A read-only list is held by a paste in the list itself, which waits on the clipboard.
        if (m_commandRunning || RichViewEdit->isReadOnly())
            return;
        // The rollback clears the flag on every way out, including an exception; a flag left set
        // would refuse each later command for good.
        const QScopedValueRollback running(m_commandRunning, true);
        // Noted before the handler runs, because a dialog it opens takes the focus away. A command
        // started while another window has the keyboard must not pull the focus over here.
        const bool focused = QGuiApplication::focusWindow() == windowHandle();
        RunReported([this, handler] { (this->*handler)(); });
        // A dialog or box the command opened gives the keyboard back to the window.
        if (focused)
            RegainFocus();
    };
}

void TMainForm::ShowListMenuAtCaret()
{
    // The menu opens at the lower left corner of the caret, so it does not cover the caret's own
    // line.
    const QRect caret = RichViewEdit->caretRect(RichViewEdit->cursorPosition());
    ResultPopupMenu->popup(RichViewEdit->viewport()->mapToGlobal(caret.bottomLeft()));
}

// The list grows with the window in both directions, the right column only moves sideways, and the
// left column stays. At 622 by 402, dx and dy are both 100: the list becomes 364 by 386 and the
// Excludes button moves from 415 to 515. The qMax calls keep a small window from giving the list a
// negative size.
void TMainForm::PlaceControls()
{
    const int dx = width() - DesignWidth;
    const int dy = height() - DesignHeight;
    RichViewEdit->setGeometry(145, 8, qMax(0, 264 + dx), qMax(0, 286 + dy));
    // These positions repeat the ones in CreateControls and win over them, since they are applied
    // at construction and on every resize; a button moved in the design has to be changed here
    // too.
    const struct
    {
        QWidget *control;
        int left;
        int top;
    } rightAnchored[] = {
        {RemoveExcludesButton, 415, 8}, {RemoveDuplicatesButton, 415, 39},
        {RemoveMinMaxButton, 415, 70},  {RemoveMaxCharactersButton, 415, 101},
        {ShuffleButton, 415, 132},      {DoAllButton, 415, 194},
        {TitleCaseButton, 415, 233},    {UppercaseButton, 440, 233},
        {LowercaseButton, 465, 233},    {ClearButton, 415, 269},
    };
    for (const auto &anchored : rightAnchored)
        anchored.control->move(anchored.left + dx, anchored.top);
    // Comes after the list has its new geometry, because the note is placed from it.
    NoteLabel->placeAtBottomOf(RichViewEdit->geometry());
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceControls();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_centring.shown(this);
}

// The list is replaced only if text arrives. A cancelled read, a failed one and a clipboard
// without text all return early and keep both the list and SourceFileName.
void TMainForm::PasteFromCPButtonClick()
{
    std::optional<std::string> text;
    std::size_t replaced = 0;
    try {
        // Held through the wait and the replacement, and released at the end of the try block,
        // before a message box opens.
        const EditorLock lock(RichViewEdit);
        text = ReadClipboardText(QClipboard::Clipboard, replaced);
        if (text)
            SetEditorText(RichViewEdit, std::move(*text));
    } catch (const SelectionReadCancelled &) {
        return; // Escape or the close box: the list stays as it was
    } catch (const std::exception &e) {
        QMessageBox::critical(this, QStringLiteral("Error"), ExceptionText(e));
        return;
    }
    // Moving the string out emptied it but left the optional set, so this still tells whether the
    // clipboard gave any text.
    if (!text) {
        QMessageBox::information(this, QStringLiteral("Information"),
                                 QStringLiteral("There is no text on the Clipboard"));
        return;
    }
    // The list no longer comes from a file, so Save As must not offer the old file's name for it.
    SourceFileName.clear();
    // Characters without a Windows-1251 byte would otherwise vanish silently, and for good
    // once the text is saved.
    if (replaced > 0)
        WarnLostCharacters(this, replaced);
    // The list stays: it can still be edited, copied and saved, and the cleaner can clean it.
    if (const QString tooLarge =
            TooLargeToCleanWarning(RichViewEdit->document()->trimmedText(), CleanableTextSize);
        !tooLarge.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Warning"), tooLarge);
}

void TMainForm::LoadKeywordFile(const QString &fileName)
{
    // Only a regular file is measured. If stat fails, the normal path goes on and tries to read
    // the file, and the error comes up there.
    if (struct stat info {}; ::stat(QFile::encodeName(fileName).constData(), &info) == 0 &&
        S_ISREG(info.st_mode) && uint64_t(info.st_size) >= LargeFileSize) {
        CleanLargeFile(fileName, uint64_t(info.st_size));
        return;
    }
    std::size_t replaced = 0;
    // Filled inside the try block but shown after it, when the lock and the hourglass are gone.
    QString tooLarge;
    try {
        const EditorLock lock(RichViewEdit);
        // No bytes without an exception means there is nothing to load: the list and its file name
        // stay as they were.
        std::optional<std::string> bytes = ReadFileInBackground(this, fileName);
        if (!bytes)
            return;
        // Starts only after the background read, and covers the decoding and loading done in this
        // thread.
        const HourglassCursor hourglass;
        std::string text = DecodeKeywordFile(std::move(*bytes), replaced);
        // The list cannot hold a NUL: each becomes "?" as it is loaded.
        replaced += std::size_t(std::count(text.begin(), text.end(), '\0'));
        // The text is moved away here, so its NULs had to be counted before.
        SetEditorText(RichViewEdit, std::move(text));
        tooLarge =
            TooLargeToCleanWarning(RichViewEdit->document()->trimmedText(), CleanableTextSize);
    } catch (const std::exception &e) {
        QMessageBox::critical(this, QStringLiteral("Error"), ExceptionText(e));
        return;
    }
    // Set only after the list was replaced, and as an absolute path, so that Save As still points
    // to the same file if the working directory changes.
    SourceFileName = QFileInfo(fileName).absoluteFilePath();
    if (replaced > 0)
        WarnLostCharacters(
            this, replaced,
            QStringLiteral("the file \"%1\"").arg(QDir::toNativeSeparators(SourceFileName)));
    // The list stays loaded: it can still be edited and saved, and the cleaner can clean it.
    if (!tooLarge.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Warning"), tooLarge);
}

// Asks for the operations first and the result's file second; turning down either dialog ends the
// command before the run starts.
void TMainForm::CleanLargeFile(const QString &fileName, uint64_t size)
{
    TLargeFileForm form(this, QFileInfo(fileName).absoluteFilePath(), size);
    // The reference to form is good for as long as the callback can be used here, since form
    // itself holds it and outlives each call.
    form.OpenSettings = [this, &form] {
        TOptionsForm options(&form);
        if (options.exec() == QDialog::Accepted && SaveOptions)
            SaveOptions();
    };
    if (form.exec() != QDialog::Accepted)
        return;
    // Offered beside the file, under its name with "-cleaned" added.
    const QFileInfo source(fileName);
    // completeBaseName keeps the inner dots and suffix is only the last part: words.big.txt
    // becomes words.big-cleaned.txt, and a file named words becomes words-cleaned.
    SaveDialog->selectFile(source.absolutePath() + u'/' + source.completeBaseName() +
                           QStringLiteral("-cleaned") +
                           (source.suffix().isEmpty() ? QString() : u'.' + source.suffix()));
    if (SaveDialog->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = SaveDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    // Options is read after both dialogs and not on entry, so the run takes the options as they
    // stand once the user has finished with them.
    const LargeFileRun run {source.absoluteFilePath(), chosen.first(), form.operations(), *Options,
                            LargeFileBudget};
    LargeFileOutcome outcome;
    try {
        outcome = CleanLargeFileInBackground(this, run);
    } catch (const std::exception &e) {
        QMessageBox::critical(this, QStringLiteral("Error"), ExceptionText(e));
        return;
    }
    const QString result = QDir::toNativeSeparators(QFileInfo(run.result).absoluteFilePath());
    const QLocale english(QLocale::English);
    // All three values go into a single arg call: a path that itself contains %2 is then not
    // mistaken for a place marker. A stopped run is a normal outcome with its own note, not an
    // error.
    NoteLabel->showFor(outcome.stopped
                           ? QStringLiteral("Stopped: \"%1\" was not written.").arg(result)
                           : QStringLiteral("Cleaned into \"%1\": %2 of %3 keywords kept.")
                                 .arg(result, english.toString(qulonglong(outcome.kept)),
                                      english.toString(qulonglong(outcome.keywords))),
                       NoteMilliseconds);
}

void TMainForm::CopyToCPButtonClick()
{
    const KeywordDocument *document = RichViewEdit->document();
    // The same call as the menu's Copy, with the whole document as the range instead of the
    // selection.
    CopyToClipboard(*document, 0, document->size());
}

void TMainForm::ResultCopyActionExecute()
{
    CopyToClipboard(*RichViewEdit->document(), RichViewEdit->selectionStart(),
                    RichViewEdit->selectionEnd());
}

void TMainForm::ResultDeleteActionExecute()
{
    DeleteSelection(RichViewEdit);
}

void TMainForm::ResultSelectAllActionExecute()
{
    RichViewEdit->selectAll();
    RichViewEdit->viewport()->update();
}

void TMainForm::ClearButtonClick()
{
    // Otherwise Save As would offer to replace the loaded file with whatever is put in the emptied
    // list next.
    SourceFileName.clear();
    // The change is announced last, so that those who react to it find the document already empty
    // and laid out.
    ClearDocument(RichViewEdit);
    Reformat(RichViewEdit);
    NotifyChange(RichViewEdit);
}

void TMainForm::SaveAsButtonClick()
{
    // Offered where the list came from, under its name; otherwise the folder last used.
    if (!SourceFileName.isEmpty())
        SaveDialog->selectFile(SourceFileName);
    if (SaveDialog->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = SaveDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    // On a false result SourceFileName keeps its value, so the next Save As offers the earlier
    // file again.
    if (!WriteFileInBackground(this, chosen.first(), GetEditorText(RichViewEdit, false)))
        return;
    SourceFileName = QFileInfo(chosen.first()).absoluteFilePath();
}

// Forwards to the free function of the same name. Without the leading :: the call would find this
// member and recurse without end.
void TMainForm::SaveTextToFile(const QString &fileName, const std::string &text)
{
    ::SaveTextToFile(fileName, text);
}

void TMainForm::SettingsButtonClick()
{
    TOptionsForm form(this);
    // SaveOptions may be unset, and calling an empty std::function throws, so it is tested first.
    if (form.exec() == QDialog::Accepted && SaveOptions)
        SaveOptions();
}

bool TMainForm::CheckCleanableSize()
{
    // Uses the same function and limit as pasting and loading do, so a list that brought the
    // warning then is refused here until it has been made short enough.
    const QString tooLarge =
        TooLargeToCleanWarning(RichViewEdit->document()->trimmedText(), CleanableTextSize);
    if (tooLarge.isEmpty())
        return true;
    QMessageBox::warning(this, QStringLiteral("Warning"), tooLarge);
    return false;
}

void TMainForm::RunProcessDialog(ProcessFlags operations)
{
    // The run itself refuses such a list, and would say only that an error happened.
    if (!CheckCleanableSize())
        return;
    // Declared before the form, so it is released after the form is destroyed: the list stays
    // closed to editing for the form's whole life.
    const EditorLock lock(RichViewEdit);
    TProcessForm form(this, RichViewEdit, operations);
    form.exec();
}

void TMainForm::RemoveExcludesButtonClick()
{
    RunProcessDialog(pfExcludes);
}

void TMainForm::RemoveDuplicatesButtonClick()
{
    RunProcessDialog(pfDuplicates);
}

void TMainForm::RemoveMinMaxButtonClick()
{
    RunProcessDialog(pfMinMaxWords);
}

void TMainForm::RemoveMaxCharactersButtonClick()
{
    RunProcessDialog(pfMaxChars);
}

void TMainForm::DoAllButtonClick()
{
    RunProcessDialog(pfDoAll);
}

void TMainForm::ShuffleButtonClick()
{
    RunProcessDialog(pfShuffle);
}

// Works on the list directly, without the process dialog, and the size limit of the cleaning
// commands is not checked here.
void TMainForm::ApplyCaseCommand(CaseChange kind)
{
    // The document changes its own buffer: no export of the list and no reading it back.
    ChangeEditorCase(RichViewEdit, kind);
}

void TMainForm::TitleCaseButtonClick()
{
    ApplyCaseCommand(CaseChange::Title);
}

void TMainForm::UppercaseButtonClick()
{
    ApplyCaseCommand(CaseChange::Upper);
}

void TMainForm::LowercaseButtonClick()
{
    ApplyCaseCommand(CaseChange::Lower);
}

void TMainForm::RichViewEditChange()
{
    // Kept by the document as it changes: equal to CountWords of the whole editor text with
    // CR and LF as delimiters, without exporting the document at every keystroke.
    const int64_t count = RichViewEdit->document()->keywordCount();
    KeywordsCountLabel->setText(QString::number(count));
    // The label is in no layout, so it has to be resized by hand; left at the width of "0", it
    // would cut off a longer count.
    KeywordsCountLabel->adjustSize();
    // The flag is tested first, so once the note has been shown the dropped steps are not asked
    // for again.
    if (!m_droppedStepsNoted && RichViewEdit->document()->droppedListSteps() > 0)
        NoteDroppedUndoSteps();
}

void TMainForm::NoteDroppedUndoSteps()
{
    // Not cleared again here, so the note comes at most once in the window's life, however many
    // more lists are dropped.
    m_droppedStepsNoted = true;
    NoteLabel->showFor(QStringLiteral("Undo can no longer bring back the oldest lists of this "
                                      "session: they were dropped to keep memory in bounds. The "
                                      "list before the latest paste, cleaning, case change or "
                                      "Clear can always be brought back."),
                       NoteMilliseconds);
}

void TMainForm::RegainFocus()
{
    // When a modal dialog closes, X11 window managers (and a display without one) do not
    // always hand the focus back to the window that opened it; Tab and Space would then do
    // nothing until a click. Nothing to do when it is back already.
    if (!isVisible() || QApplication::activeModalWidget() ||
        QGuiApplication::focusWindow() == windowHandle())
        return;
    activateWindow();
    // focusWidget still names the child that last had the focus while the window is inactive; it
    // is null if no child ever had it, and then activating the window is all that is done.
    if (QWidget *last = focusWidget())
        last->setFocus(Qt::ActiveWindowFocusReason);
}

void TMainForm::JvPanel1MouseEnter()
{
    SetApplicationCursor(Qt::PointingHandCursor);
}

void TMainForm::BannerPanelMouseLeave()
{
    SetApplicationCursor(Qt::ArrowCursor);
}

void TMainForm::BannerPanelClick()
{
    // Stays up through both attempts and goes when the function returns.
    HourglassCursor hourglass;
    // The opener gets the address as an argument of its own, with no shell in between, so
    // characters such as & in it need no quoting.
    const QUrl url = PromoUrl();
    // The system's opener program is only the fallback; its outcome is not reported.
    if (!OpenUrlDirectly(url))
        StartDetached(QStringLiteral("xdg-open"), {url.toString()});
}
