#pragma once

// Answers the modal boxes and file dialogs that a command opens, so that no test waits for
// a person. Each message box is recorded and closed with its Yes button when it has one
// (the file dialog's "replace?" question), otherwise with OK.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

class ModalBoxDriver : public QObject
{
public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString text;
    };

    // fileName answers a file dialog: selected and accepted, or rejected when empty.
    explicit ModalBoxDriver(QString fileName = QString())
        : m_fileName(std::move(fileName))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalBoxDriver::poll);
        m_timer.start(20);
    }

    QList<Box> boxes;
    int fileDialogs = 0;
    // What each file dialog offered when it opened: its folder and the file it had selected.
    QStringList offeredFiles;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes.append({box->icon(), box->text()});
            QAbstractButton *button = box->button(QMessageBox::Yes);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (!button)
                button = box->buttons().value(0);
            button->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (dialog == m_lastDialog)
                return;
            m_lastDialog = dialog;
            ++fileDialogs;
            offeredFiles.append(dialog->selectedFiles().value(0));
            // Queued, because accepting may open the "replace?" box, and this timer does not
            // fire again while its own handler is still running.
            if (m_fileName.isEmpty()) {
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            } else {
                // Typed as a person would: selectFile() on a name that does not exist yet is
                // not always taken up before the dialog is accepted.
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (edit)
                    edit->setText(m_fileName);
                else
                    dialog->selectFile(m_fileName);
                QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
            }
        } else {
            m_lastDialog = nullptr;
        }
    }

    QString m_fileName;
    QTimer m_timer;
    QWidget *m_lastDialog = nullptr;
};
