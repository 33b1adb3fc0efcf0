#pragma once

#include <QAccessibleWidget>

class KeywordEditor;

// The keyword editor as screen readers see it: its text, caret and selection. Offsets past
// 2 GiB cannot be told through this interface and stop at INT32_MAX.
class KeywordEditorAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit KeywordEditorAccessible(KeywordEditor *editor);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int index, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int index) override;
    void setSelection(int index, int startOffset, int endOffset) override;

    int cursorPosition() const override;
    void setCursorPosition(int position) override;

    QString text(int startOffset, int endOffset) const override;
    // A line is found from the document's line index rather than by reading the whole text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    KeywordEditor *editor() const;
};

// The factory Qt asks for the accessible side of an object: a KeywordEditorAccessible for a
// keyword editor, none for anything else.
QAccessibleInterface *CreateKeywordEditorAccessible(const QString &className, QObject *object);
