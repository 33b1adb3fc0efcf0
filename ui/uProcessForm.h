#pragma once

#include "engine/KeywordLines.h"
#include "engine/Operations.h"
#include "ui/CentreOnFirstShow.h"
#include "worker/JobContext.h"
#include "worker/WorkerJob.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class KeywordEditor;
class QProgressBar;
class QPushButton;

// The modal dialog that runs one cleaning job on a worker and puts its result into the editor.
class TProcessForm : public QDialog
{
    Q_OBJECT

public:
    // The work run on the worker: ProcessJob normally, another job in tests.
    using Job = std::function<void(const JobContext &context)>;

    // Captures the editor's whole text and starts the job with the given operations.
    TProcessForm(QWidget *owner, KeywordEditor *editor, ProcessFlags operations);
    // The same with another job in place of ProcessJob.
    TProcessForm(QWidget *owner, KeywordEditor *editor, ProcessFlags operations, Job job);
    // Detaches message delivery, then stops the worker, then frees unread messages.
    ~TProcessForm() override = default;

    // The status text of the run.
    QLabel *StatusLabel = nullptr;
    // The run's progress, with its percentage inside.
    QProgressBar *ProgressBar = nullptr;
    // Stops the run; reads "Stopping..." and is disabled while the worker ends.
    QPushButton *StopButton = nullptr;

    // Handles one message from the worker, which it owns and frees.
    void ThreadToVCLCanRead(MessageBuffer::MessagePtr message);
    // Asks the worker to stop and waits for its end, delivering its messages meanwhile.
    void StopThreads();
    // Stops the run, tells the user it was canceled and closes the dialog with Cancel.
    void StopButtonClick();
    // Asked before the dialog closes: a close during the run stops the run first.
    void FormCloseQuery();
    // Every close request (close box, Alt+F4, reject) passes the close query.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // How the run ended for the user; the first handler to decide it wins.
    enum class Outcome { None, Canceled, Succeeded };

    // The worker's entry: runs the job on this dialog's text and message buffer.
    void ProcessThreadExecute(const StopRequest &stop, MessageBuffer &messages);
    // Decides the outcome unless another one has been decided already.
    bool claimOutcome(Outcome outcome);
    // Gives the widgets the last progress handled at the end of a round of deliveries, at
    // most once a frame; the frame timer gives them what is held back.
    void deliveryEnded();
    // Puts the last progress handled into the status text and the bar.
    void showProgress();
    void closeWithResult(int result);

    // Written before the worker starts and read by it; see the constructor.
    ProcessFlags Operations = 0;
    // The document's own text, read in place by the worker from Run until its end; the modal
    // dialog keeps the document unchanged meanwhile.
    KeywordLines KeywordText;
    KeywordEditor *Editor = nullptr;
    bool Finished = false;

    // The last progress message handled and not yet shown.
    struct Progress
    {
        int32_t maxValue = 0;
        int32_t position = 0;
        std::string text;
        bool pending = false;
    } m_progress;

    Job m_job;
    // A copy of the options the job reads; the modal run keeps them from changing anyway.
    COptions m_options;
    Outcome m_outcome = Outcome::None;
    // True while the handler that decided the outcome runs: it closes the dialog itself.
    bool m_deciding = false;
    bool m_closed = false;
    CentreOnFirstShow m_centring;
    // When the progress widgets were last given a value, and the timer that gives them the
    // one held back once the frame is over.
    QElapsedTimer m_lastFrame;
    QTimer m_frameTimer;

    // Last, so that it is destroyed first: delivery ends before anything above goes.
    WorkerJob m_worker;
};
