#include "ui/uProcessForm.h"

#include "editor/EditorText.h"
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "settings/uOptions.h"
#include "worker/ProcessJob.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

namespace {

// Progress arrives far more often than the screen refreshes; the widgets take every value at
// once but are repainted at most once per frame.
constexpr int FrameMilliseconds = 16;

// Sets a flag for the lifetime of a scope, also when the scope is left by an exception.
class FlagScope
{
public:
    explicit FlagScope(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
};

// A progress bar whose empty range (a maximum of 0) draws an empty bar: the job reports an
// empty pass that way, and Qt would draw its animated busy bar for it.
class ProgressBarEmptyAtZero : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (maximum() > minimum()) {
            QProgressBar::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        option.maximum = option.minimum + 1;
        option.progress = option.minimum;
        option.textVisible = false;
        option.text.clear();
        painter.drawControl(QStyle::CE_ProgressBar, option);
    }
};

} // namespace

TProcessForm::TProcessForm(QWidget *owner, KeywordEditor *editor, ProcessFlags operations)
    : TProcessForm(owner, editor, operations, ProcessJob)
{ }

TProcessForm::TProcessForm(QWidget *owner, KeywordEditor *editor, ProcessFlags operations, Job job)
    : QDialog(owner)
    , m_job(std::move(job))
    , m_worker([this](const StopRequest &stop, MessageBuffer &messages) {
        ProcessThreadExecute(stop, messages);
    })
{
    setWindowTitle(QStringLiteral("Process"));
    // A fixed dialog frame: a close box, no context help, minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(289, 112);

    StatusLabel = new QLabel(QStringLiteral("StatusLabel"), this);
    StatusLabel->setGeometry(8, 15, 273, 17);
    ProgressBar = new ProgressBarEmptyAtZero(this);
    ProgressBar->setGeometry(8, 38, 273, 17);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(true);
    ProgressBar->setAlignment(Qt::AlignCenter);
    StopButton = new QPushButton(QStringLiteral("Stop"), this);
    StopButton->setGeometry(111, 76, 62, 25);
    // Neither the default nor the cancel button: Enter and Esc do not stop the run.
    StopButton->setAutoDefault(false);
    connect(StopButton, &QPushButton::clicked, this, [this] { StopButtonClick(); });

    // A progress value held back from the widgets is shown one frame later at the latest.
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(FrameMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        showProgress();
        m_lastFrame.start();
    });

    Finished = false;
    StatusLabel->setText(QStringLiteral("Please wait..."));
    Operations = operations;
    Editor = editor;
    // The run reads the document's own buffer, which the modal dialog keeps unchanged.
    KeywordText = KeywordLines(Editor->document()->trimmedText());
    if (Options)
        m_options = *Options;

    m_worker.setOnMessage(
        [this](MessageBuffer::MessagePtr message) { ThreadToVCLCanRead(std::move(message)); });
    m_worker.setOnDelivered([this] { deliveryEnded(); });
    m_worker.start();
}

void TProcessForm::ProcessThreadExecute(const StopRequest &stop, MessageBuffer &messages)
{
    JobContext context;
    context.Operations = Operations;
    context.Lines = &KeywordText;
    context.Options = &m_options;
    context.Stop = &stop;
    context.ThreadToVCL = &messages;
    context.Notify = DefaultNotify;
    m_job(context);
}

bool TProcessForm::claimOutcome(Outcome outcome)
{
    if (m_outcome != Outcome::None)
        return false;
    m_outcome = outcome;
    return true;
}

void TProcessForm::closeWithResult(int result)
{
    m_closed = true;
    QDialog::done(result);
}

void TProcessForm::ThreadToVCLCanRead(MessageBuffer::MessagePtr message)
{
    // message is freed when this handler ends, however it ends.
    switch (message->Kind) {
    case umError:
        // An error that arrives after the outcome has been decided is not shown: the user
        // sees one outcome only.
        if (m_outcome != Outcome::None)
            return;
        showProgress();
        QMessageBox::critical(this, QStringLiteral("Error"), DecodeEditorText(message->Text));
        StopButtonClick();
        break;
    case umProgress:
        // Progress comes far faster than the screen refreshes: the values are kept here, the
        // later ones replacing the earlier, and the widgets get them at most once a frame,
        // when a round of deliveries ends or from the frame timer.
        m_progress.maxValue = message->MaxValue;
        m_progress.position = message->Position;
        m_progress.text.swap(message->Text);
        m_progress.pending = true;
        if (!m_worker.isDelivering())
            deliveryEnded();
        break;
    case umFinished: {
        // A stop that overlaps the end of the run: whichever of the stop and this message is
        // handled first decides the outcome. A stop begun before this delivery (it may be
        // delivered inside the stop's own waiting, or under its warning box) drops the result,
        // so the editor stays unchanged and only the warning is shown. Once this handler has
        // begun, a stop or close request finds the outcome decided and does nothing, so the
        // editor gets the complete result and only the information box is shown.
        if (!claimOutcome(Outcome::Succeeded))
            return;
        FlagScope deciding(m_deciding);
        showProgress();
        StopThreads();
        StatusLabel->setText(QStringLiteral("Finished"));
        ProgressBar->setMaximum(100);
        ProgressBar->setValue(100);
        // The result came with the message; the worker has been joined in StopThreads.
        KeepEditorKeywords(Editor, message->Kept);
        QMessageBox::information(this, QStringLiteral("Information"),
                                 QStringLiteral("The process has successfully been finished"));
        closeWithResult(QDialog::Accepted);
        break;
    }
    default:
        break;
    }
}

void TProcessForm::deliveryEnded()
{
    if (!m_progress.pending)
        return;
    // Setting the widgets costs more than handling many messages, and the screen shows no
    // more than a frame's worth anyway.
    if (m_lastFrame.isValid() && m_lastFrame.elapsed() < FrameMilliseconds) {
        if (!m_frameTimer.isActive())
            m_frameTimer.start();
        return;
    }
    m_frameTimer.stop();
    showProgress();
    m_lastFrame.start();
}

void TProcessForm::showProgress()
{
    if (!m_progress.pending)
        return;
    m_progress.pending = false;
    const int maxValue = std::max(0, m_progress.maxValue);
    ProgressBar->setMaximum(maxValue);
    ProgressBar->setValue(std::clamp(m_progress.position, 0, maxValue));
    StatusLabel->setText(DecodeEditorText(m_progress.text));
}

void TProcessForm::StopThreads()
{
    showProgress();
    StopButton->setText(QStringLiteral("Stopping..."));
    StopButton->setEnabled(false);
    QCoreApplication::processEvents();
    m_worker.stop();
    StopButton->setText(QStringLiteral("Stop"));
    StopButton->setEnabled(true);
    Finished = true;
    QCoreApplication::processEvents();
}

void TProcessForm::StopButtonClick()
{
    if (Finished)
        return;
    // See umFinished in ThreadToVCLCanRead: a stop after the result has begun to be applied
    // does nothing.
    if (!claimOutcome(Outcome::Canceled))
        return;
    FlagScope deciding(m_deciding);
    StopThreads();
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("The process was canceled"));
    closeWithResult(QDialog::Rejected);
}

void TProcessForm::FormCloseQuery()
{
    StopButtonClick();
}

void TProcessForm::done(int result)
{
    FormCloseQuery();
    // While the handler that decided the outcome runs, it closes the dialog itself; a close
    // request then waits for it. A handler that failed leaves the dialog open, so close here.
    if (!m_deciding && !m_closed)
        closeWithResult(result);
}

void TProcessForm::keyPressEvent(QKeyEvent *event)
{
    // The dialog has no cancel button, so Esc does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TProcessForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_centring.shown(this);
}
