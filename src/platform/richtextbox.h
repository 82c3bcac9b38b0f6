#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>

class QTextBlock;
class QTextCursor;

namespace platform {

// The diary editor. Text goes in and out with every line break as CR LF, and caret positions
// count characters of that text (CR LF counts two), so the length of the text is its end.
// A lone LF inside a line stays one LF character, though it shows as a line break.
// Built on QPlainTextEdit, which keeps per-character colours, a base font and a background
// while staying fast with month files of many megabytes.
//
// Inside the document a hard line break is a block separator and a lone LF is U+2028. A line
// longer than a few thousand characters (a damaged file, a file of NUL bytes) is cut into
// several blocks, the later ones marked as continuing the line: Qt lays a block out whole,
// and wrapping a long block that has no break opportunity takes time growing with the square
// of its length. These cuts are no characters of the text.
class RichTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit RichTextBox(QWidget *parent = nullptr);

    // The whole text, each line break as CR LF, each lone LF as LF. Throws std::bad_alloc
    // when memory runs out: an empty text must never stand in for the real one.
    QString text() const;
    // Replaces contents and formatting at once; the caret goes to the start, nothing selected.
    // CR LF, a lone CR and U+2028/U+2029 are line breaks; a lone LF is a character of its line.
    // A long text goes in piece by piece under a modal progress window, with the event loop
    // running, so that the window stays responsive and no command sees half a text. Returns
    // false when memory does not suffice: before loading, the editor is left as it was; if
    // memory runs out half-way, it is left empty.
    bool setText(const QString &text);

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

    // Makes text still being composed in the input method ordinary text where it is shown,
    // so that a command reading or replacing the text sees what the user sees. A selection
    // made while composing stays selected, the composed text with it where it lies inside.
    // Does nothing when no composition is pending.
    void commitComposition();

    // CR LF, lone CR and the Unicode line and paragraph separators as LF, in one pass.
    static QString withLf(QStringView text);

    // Whether the block goes on with the line of the block before it: a long line is held in
    // several blocks, which a reader of the document joins without a break.
    bool continues(const QTextBlock &block) const;

protected:
    // The editor's own copy and cut keys put plain text only on the clipboard, as the menu
    // commands do: colours never leave the editor.
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void load(QStringView text);
    // Inserts text at the cursor with every line break a hard one, whatever block it is in.
    void insertLines(QTextCursor &cursor, QStringView text);
    // Enter and the delete keys where lines are cut; true when the key was handled.
    bool keyAtCut(QKeyEvent *event, bool enter);
    // The document's characters from `from` (in `block`) as text: U+2029 as `lineBreak`, or
    // as nothing before a block that continues the line; U+2028 as LF.
    QString fromDocument(QStringView raw, QTextBlock block, QStringView lineBreak) const;

    // A composition made text here (or dropped) that the input method may still commit.
    void expectEcho(const QString &composition);

    // What the input method is composing right now; it is not part of the document.
    QString m_preedit;
    QString m_echo;
    QElapsedTimer m_echoClock;
    int m_preeditPosition = 0; // where the composition is shown in the text
    // Whether the document may hold blocks that continue a line; false keeps the common
    // case as fast as counting blocks.
    bool m_cutLines = false;
    bool m_loading = false;
};

} // namespace platform
