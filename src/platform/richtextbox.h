#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>

namespace platform {

// The diary editor. Text goes in and out with every line break as CR LF, and caret positions
// count characters of that text (CR LF counts two), so the length of the text is its end.
// Built on QPlainTextEdit, which keeps per-character colours, a base font and a background
// while staying fast with month files of many megabytes.
class RichTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit RichTextBox(QWidget *parent = nullptr);

    // The whole text, each line break as CR LF.
    QString text() const;
    // Replaces contents and formatting at once; the caret goes to the start, nothing selected.
    void setText(const QString &text);

    int caretPosition() const;
    // Puts the caret at `position` (clamped to the text); nothing is selected afterwards.
    void setCaretPosition(int position);

    // The selection as plain text with CR LF breaks; empty when nothing is selected.
    QString selectedPlainText() const;
    // Replaces the selection, or inserts at the caret; the inserted text takes the formatting
    // at that place, and the caret ends behind it with nothing selected.
    void replaceSelection(const QString &text);

    // Colours the selection, or the text typed next when nothing is selected.
    void setSelectionColor(const QColor &color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);

    // The base font governs the whole text.
    void setFontFace(const QString &family);
    void setFontSize(qreal points);

    // Left, top, width and height in twips, in one operation.
    void moveTwips(int left, int top, int width, int height);

    // Makes text still being composed in the input method ordinary text at the caret, so
    // that a command reading or replacing the text sees what the user sees. Does nothing
    // when no composition is pending.
    void commitComposition();

    // LF breaks as CR LF, in one pass.
    static QString withCrLf(QStringView text);
    // CR LF, lone CR and the Unicode line and paragraph separators as LF, in one pass.
    static QString withLf(QStringView text);

protected:
    // The editor's own copy and cut keys put plain text only on the clipboard, as the menu
    // commands do: colours never leave the editor.
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // What the input method is composing right now; it is not part of the document.
    QString m_preedit;
};

} // namespace platform
