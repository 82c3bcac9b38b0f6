#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class QTextBlock;
class QTextCursor;
class QTextDocument;

namespace platform {

// The diary editor. Text goes in and out with every line break as CR LF, and caret positions
// count characters of that text (CR LF counts two), so the length of the text is its end.
// A lone LF inside a line stays one LF character, though it shows as a line break.
// Built on a QPlainTextEdit, which keeps per-character colours, a base font and a background
// while staying fast with month files of many megabytes. The edit is held inside, out of
// every caller's reach: how its document holds the text is this class's business alone.
//
// Inside the document a hard line break is a block separator and a lone LF is U+2028. A line
// longer than a few thousand characters (a damaged file, a file of NUL bytes) is cut into
// several blocks, the later ones marked as continuing the line: Qt lays a block out whole,
// and wrapping a long block that has no break opportunity takes time growing with the square
// of its length. These cuts are no characters of the text.
//
// Keys and input method events sent to the editor itself reach the edit inside, as if it had
// the focus (it has, whenever the editor has); so does the accessible name given before the
// editor is first shown.
class RichTextBox : public QWidget
{
    Q_OBJECT

public:
    explicit RichTextBox(QWidget *parent = nullptr);
    ~RichTextBox() override;

    // The whole text, each line break as CR LF, each lone LF as LF. Throws std::bad_alloc
    // when memory runs out: an empty text must never stand in for the real one.
    QString text() const;
    // The length of text(), without making it.
    qsizetype textLength() const;
    // Replaces contents and formatting at once; the caret goes to `caret` (clamped to the
    // text; the start when the text could not go in), nothing selected. A caller that wants
    // the caret elsewhere than the start says so here: a caret put at the start first would
    // have the top of a long text laid out for nothing.
    // CR LF, a lone CR and U+2028/U+2029 are line breaks; a lone LF is a character of its line.
    // A long text goes in piece by piece under a modal progress window, with the event loop
    // running, so that the window stays responsive and no command sees half a text. Returns
    // false when memory does not suffice: before loading, the editor is left as it was; if
    // memory runs out half-way, it is left empty.
    bool setText(const QString &text, int caret = 0);

    int caretPosition() const;
    // Puts the caret at `position` (clamped to the text); nothing is selected afterwards.
    void setCaretPosition(int position);

    bool hasSelection() const;
    // Selects from `anchor` to `position`, both counted as caret positions; the caret ends at
    // `position`.
    void select(int anchor, int position);
    void selectAll();
    // The selection as plain text with CR LF breaks; empty when nothing is selected.
    QString selectedPlainText() const;
    // Replaces the selection, or inserts at the caret; the inserted text takes the formatting
    // at that place, and the caret ends behind it with nothing selected.
    void replaceSelection(const QString &text);

    // Colours the selection, or the text typed next when nothing is selected.
    void setSelectionColor(const QColor &color);
    // The colour of the character at `position`, and the colour text typed at the caret gets.
    QColor textColorAt(int position) const;
    QColor typingColor() const;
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

Q_SIGNALS:
    // Any change of the characters, by the user or by a call.
    void textChanged();

protected:
    bool event(QEvent *event) override;

private:
    class Edit;
    friend class TextReader;

    void load(QStringView text);
    // Inserts text at the cursor with every line break a hard one, whatever block it is in.
    void insertLines(QTextCursor &cursor, QStringView text);
    // Enter and the delete keys where lines are cut; true when the key was handled.
    bool keyAtCut(QKeyEvent *event, bool enter);
    void keyPress(QKeyEvent *event);
    void inputMethod(QInputMethodEvent *event);
    QMimeData *mimeDataFromSelection() const;
    void insertFromMimeData(const QMimeData *source);
    // A composition made text here (or dropped) that the input method may still commit.
    void expectEcho(const QString &composition);

    // Whether the block goes on with the line of the block before it.
    bool continues(const QTextBlock &block) const;
    // The one way from the document to text: `raw` is the document's characters from a place
    // in `block` on, U+2029 between blocks. Each U+2029 becomes `lineBreak`, or nothing
    // before a block that continues the line; U+2028 becomes LF.
    QString fromDocument(QStringView raw, QTextBlock block, QStringView lineBreak) const;
    QTextDocument *document() const;
    // A text position as a position in the document, and back.
    int toDocument(int position) const;
    int fromDocumentPosition(int documentPosition) const;

    Edit *m_edit = nullptr;
    // What the input method is composing right now; it is not part of the document.
    QString m_preedit;
    int m_preeditPosition = 0; // where the composition is shown in the document
    QString m_echo;
    QElapsedTimer m_echoClock;
    // Whether the document may hold blocks that continue a line; false keeps the common
    // case as fast as counting blocks.
    bool m_cutLines = false;
    bool m_loading = false;
    bool m_committing = false; // commitComposition() is asking for the composition
    // A key or input method event that the edit left unhandled, on its way up to this widget.
    const QEvent *m_passedUp = nullptr;
};

// Reads the editor's whole text as text() gives it, a few milliseconds per event-loop turn,
// so that a copy of a long text never stops the window. An edit meanwhile abandons the read:
// the copy it was for is out of date anyway.
class TextReader : public QObject
{
    Q_OBJECT

public:
    TextReader(const RichTextBox *editor, std::function<void(QString)> done,
               QObject *parent = nullptr);

    // Starts afresh; a read in progress is dropped.
    void start();
    void cancel();
    bool running() const { return m_running; }

    // Told the message when a read fails (memory runs out); the read is then abandoned.
    void setFailed(std::function<void(const QString &)> failed) { m_failed = std::move(failed); }

private:
    void step();
    void stepGuarded();
    void nextStep();

    QPointer<const RichTextBox> m_editor;
    QPointer<QTextDocument> m_document;
    std::function<void(QString)> m_done;
    std::function<void(const QString &)> m_failed;
    QString m_text;
    int m_position = 0; // in the document
    int m_end = 0;
    bool m_running = false;
    quint64 m_generation = 0;
};

} // namespace platform
