#include "platform/richtextbox.h"

#include "platform/geometry.h"
#include "platform/guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// Marks a block that continues the line of the block before it.
constexpr int kContinuesLine = QTextFormat::UserProperty + 1;
// Wrapping a block of this many characters without a break opportunity takes a few
// milliseconds; longer lines are cut into blocks of this size.
constexpr qsizetype kLongestBlock = 10000;
// Characters that go into the document in one step while a long text loads.
constexpr qsizetype kLoadStep = qsizetype(1) << 20;
// From this many characters on, loading shows its progress and keeps the event loop running.
constexpr qsizetype kLoadWithProgress = qsizetype(16) << 20;
// How long after a composition was made text a commit of the same word is taken for the input
// method's late commit of it; its own commits come within milliseconds.
constexpr qint64 kEchoMs = 3000;

// The end of the line that starts at `from`, and where the next line starts.
std::pair<qsizetype, qsizetype> lineAt(QStringView text, qsizetype from)
{
    const qsizetype size = text.size();
    for (qsizetype i = from; i < size; ++i) {
        const QChar c = text[i];
        if (c == u'\r')
            return {i, (i + 1 < size && text[i + 1] == u'\n') ? i + 2 : i + 1};
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return {i, i + 1};
    }
    return {size, size};
}

// Whether memory is likely to hold a document of `characters`: its text, its blocks, the copy
// its buffer makes while growing, and room to spare, eight bytes a character. Qt does not
// survive running out of memory half-way through a document (it may crash in its own code),
// so the room is asked for, and given back at once, before the old text is touched.
bool roomFor(qsizetype characters)
{
    constexpr qsizetype kBytesPerCharacter = 8;
    // Above malloc's largest mapping threshold, so that the probe leaves its tuning alone.
    constexpr qsizetype kSlack = qsizetype(64) << 20;
    // A short text is no risk, and the probe no cost to it.
    if (characters < kLoadStep)
        return true;
    if (characters > (std::numeric_limits<qsizetype>::max() - kSlack) / kBytesPerCharacter)
        return false;
    void *const probe = std::malloc(size_t(characters * kBytesPerCharacter + kSlack));
    std::free(probe);
    return probe != nullptr;
}

// Appends a piece of one line in the document's form: a lone LF becomes U+2028.
void appendLinePiece(QString &out, QStringView piece)
{
    const qsizetype at = out.size();
    out.append(piece);
    auto *const begin = reinterpret_cast<char16_t *>(out.data()) + at;
    std::replace(begin, begin + piece.size(), u'\n', char16_t(QChar::LineSeparator));
}

} // namespace

// The QPlainTextEdit inside: what the editor itself does with keys, input methods and the
// clipboard.
class RichTextBox::Edit : public QPlainTextEdit
{
public:
    explicit Edit(RichTextBox *owner) : QPlainTextEdit(owner), m_owner(owner) {}

    void keyPressedHere(QKeyEvent *event) { QPlainTextEdit::keyPressEvent(event); }
    void inputMethodHere(QInputMethodEvent *event) { QPlainTextEdit::inputMethodEvent(event); }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QPlainTextEdit::event(event);
        if (passedOn(event->type()) && !event->isAccepted())
            m_owner->m_passedUp = event;
        return handled;
    }
    void keyPressEvent(QKeyEvent *event) override { m_owner->keyPress(event); }
    void inputMethodEvent(QInputMethodEvent *event) override { m_owner->inputMethod(event); }
    // The editor's own copy and cut keys put plain text only on the clipboard, as the menu
    // commands do: colours never leave the editor.
    QMimeData *createMimeDataFromSelection() const override
    {
        return m_owner->mimeDataFromSelection();
    }
    void insertFromMimeData(const QMimeData *source) override
    {
        m_owner->insertFromMimeData(source);
    }

public:
    static bool passedOn(QEvent::Type type)
    {
        return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
               type == QEvent::ShortcutOverride || type == QEvent::InputMethod;
    }

private:
    RichTextBox *const m_owner;
};

RichTextBox::RichTextBox(QWidget *parent) : QWidget(parent), m_edit(new Edit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());
    setAttribute(Qt::WA_InputMethodEnabled);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setUndoRedoEnabled(true);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &RichTextBox::textChanged);
}

RichTextBox::~RichTextBox() = default;

bool RichTextBox::event(QEvent *event)
{
    if (Edit::passedOn(event->type())) {
        if (event == m_passedUp) {
            // Left unhandled by the edit: on up, as from any other widget.
            m_passedUp = nullptr;
            return QWidget::event(event);
        }
        return QCoreApplication::sendEvent(m_edit, event);
    }
    if (event->type() == QEvent::Polish) {
        // A screen reader speaks the edit, which has the focus: it goes by the editor's name.
        m_edit->setAccessibleName(accessibleName());
        m_edit->setAccessibleDescription(accessibleDescription());
    }
    return QWidget::event(event);
}

QTextDocument *RichTextBox::document() const
{
    return m_edit->document();
}

QString RichTextBox::text() const
{
    // The document's raw text is the blocks' own characters with U+2029 between blocks; making
    // those CR LF in one pass is several times faster than collecting the blocks one by one.
    // toPlainText() would also turn no-break spaces into spaces.
    return fromDocument(document()->toRawText(), document()->begin(), u"\r\n");
}

bool RichTextBox::continues(const QTextBlock &block) const
{
    return m_cutLines && block.isValid() && block.blockFormat().boolProperty(kContinuesLine);
}

QString RichTextBox::fromDocument(QStringView raw, QTextBlock block, QStringView lineBreak) const
{
    const auto *const src = reinterpret_cast<const char16_t *>(raw.data());
    const qsizetype size = raw.size();
    qsizetype breaks = std::count(src, src + size, char16_t(QChar::ParagraphSeparator));
    QString result(size + breaks * (lineBreak.size() - 1), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(result.data());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = src[i];
        if (c == QChar::ParagraphSeparator) {
            if (m_cutLines) {
                block = block.next();
                if (continues(block))
                    continue;
            }
            for (const QChar b : lineBreak)
                *dst++ = b.unicode();
        } else if (c == QChar::LineSeparator) {
            *dst++ = u'\n';
        } else {
            *dst++ = c;
        }
    }
    result.truncate(dst - reinterpret_cast<const char16_t *>(result.constData()));
    return result;
}

bool RichTextBox::setText(const QString &text, int caret)
{
    // Called again from the event loop that a long load runs: one text at a time.
    if (m_loading || !roomFor(text.size()))
        return false;
    // A composition belongs to the text it was begun in.
    if (!m_preedit.isEmpty()) {
        // Dropped with its text; a commit the input method sends after the reset belongs to
        // the old text, not the new one.
        expectEcho(m_preedit);
        m_preedit.clear();
        QGuiApplication::inputMethod()->reset();
    }
    // Loading would insert at the old caret with its format: a colour chosen for the old
    // text would colour the whole new one.
    m_edit->setCurrentCharFormat(QTextCharFormat());
    bool loaded = true;
    m_loading = true;
    try {
        load(text);
    } catch (const std::bad_alloc &) {
        m_cutLines = false;
        loaded = false;
    }
    m_loading = false;
    if (!loaded) {
        // Whatever went in is incomplete: no command may work on half a text.
        try {
            m_edit->setPlainText(QString());
            document()->setUndoRedoEnabled(true);
        } catch (const std::bad_alloc &) {
        }
    }
    setCaretPosition(loaded ? caret : 0);
    return loaded;
}

void RichTextBox::load(QStringView text)
{
    m_edit->setPlainText(QString());
    m_cutLines = false;
    QTextDocument *const doc = document();
    doc->setUndoRedoEnabled(false);

    std::unique_ptr<QProgressDialog> progress;
    if (text.size() >= kLoadWithProgress) {
        progress = std::make_unique<QProgressDialog>(this);
        progress->setWindowTitle(u"日記"_s);
        progress->setLabelText(u"日記を読み込んでいます…"_s);
        progress->setCancelButton(nullptr);
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setRange(0, 1000);
        progress->setValue(0);
    }

    QTextCursor cursor(doc);
    QTextBlockFormat continued;
    continued.setProperty(kContinuesLine, true);
    QString pending;
    pending.reserve(std::min(text.size(), kLoadStep + kLongestBlock));
    bool inContinuedBlock = false;
    qsizetype loadedUpTo = 0;
    const auto flush = [&](qsizetype upTo) {
        if (!pending.isEmpty()) {
            cursor.insertText(pending);
            pending.clear();
        }
        if (progress && upTo - loadedUpTo >= kLoadStep) {
            loadedUpTo = upTo;
            cursor.endEditBlock();
            // A modal progress window runs the event loop here: paints and timers go on,
            // while input to every other window waits.
            progress->setValue(int(upTo * 1000 / text.size()));
            cursor.beginEditBlock();
        }
    };
    // One change for many blocks lets the layout wait until a block shows; a change within
    // one block would lay it out at once, for every piece of a cut line.
    cursor.beginEditBlock();
    struct EndEdit
    {
        QTextCursor &cursor;
        ~EndEdit() { cursor.endEditBlock(); }
    } endEdit{cursor}; // also when memory runs out half-way

    const qsizetype size = text.size();
    qsizetype from = 0;
    bool first = true;
    while (from < size || first) {
        const auto [lineEnd, next] = lineAt(text, from);
        if (!first) {
            // A hard break; a block continuing a line must not lend it its mark.
            if (inContinuedBlock) {
                flush(from);
                cursor.insertBlock(QTextBlockFormat());
                inContinuedBlock = false;
            } else {
                pending.append(u'\n');
            }
        }
        first = false;
        QStringView line = text.sliced(from, lineEnd - from);
        bool firstPiece = true;
        do {
            qsizetype cut = std::min(line.size(), kLongestBlock);
            if (cut < line.size() && line[cut - 1].isHighSurrogate())
                --cut;
            if (!firstPiece) {
                flush(from);
                cursor.insertBlock(continued);
                inContinuedBlock = true;
                m_cutLines = true;
            }
            appendLinePiece(pending, line.first(cut));
            from += cut;
            line = line.sliced(cut);
            firstPiece = false;
            if (pending.size() >= kLoadStep)
                flush(from);
        } while (!line.isEmpty());
        if (next == size && lineEnd < size) {
            // The text ends with a break: one more, empty line.
            if (inContinuedBlock) {
                flush(next);
                cursor.insertBlock(QTextBlockFormat());
            } else {
                pending.append(u'\n');
            }
        }
        from = next;
    }
    flush(size);
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
}

QString RichTextBox::withLf(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    const QChar *src = text.data();
    const QChar *end = src + text.size();
    while (src != end) {
        const QChar c = *src++;
        if (c == u'\r') {
            if (src != end && *src == u'\n')
                ++src;
            *dst++ = u'\n';
        } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            *dst++ = u'\n';
        } else {
            *dst++ = c;
        }
    }
    out.truncate(dst - out.constData());
    return out;
}

int RichTextBox::caretPosition() const
{
    return fromDocumentPosition(m_edit->textCursor().position());
}

int RichTextBox::fromDocumentPosition(int documentPosition) const
{
    const QTextBlock block = document()->findBlock(documentPosition);
    // Each line break before the block counts two characters, a cut none.
    int position = documentPosition + block.blockNumber();
    if (m_cutLines) {
        for (QTextBlock b = block; b.isValid() && b.blockNumber() > 0; b = b.previous())
            position -= continues(b) ? 2 : 0;
    }
    return position;
}

qsizetype RichTextBox::textLength() const
{
    const QTextDocument *doc = document();
    // The blocks' characters, and two for each break between blocks that is no cut.
    qsizetype length = qsizetype(doc->characterCount()) + doc->blockCount() - 2;
    if (m_cutLines) {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            length -= continues(b) ? 2 : 0;
    }
    return length;
}

void RichTextBox::setCaretPosition(int position)
{
    QTextCursor cursor(document());
    cursor.setPosition(toDocument(position));
    m_edit->setTextCursor(cursor);
}

bool RichTextBox::hasSelection() const
{
    return m_edit->textCursor().hasSelection();
}

void RichTextBox::select(int anchor, int position)
{
    QTextCursor cursor(document());
    cursor.setPosition(toDocument(anchor));
    cursor.setPosition(toDocument(position), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(cursor);
}

void RichTextBox::selectAll()
{
    m_edit->selectAll();
}

int RichTextBox::toDocument(int position) const
{
    const QTextDocument *doc = document();
    qint64 remaining = qMax(0, position);
    int docPosition = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const int length = block.length() - 1; // without the block separator
        const QTextBlock next = block.next();
        if (remaining <= length || !next.isValid()) {
            docPosition = block.position() + int(qMin<qint64>(remaining, length));
            break;
        }
        remaining -= length + (continues(next) ? 0 : 2);
        if (remaining < 0) {
            // Inside a CR LF pair: the break itself, so the end of this line.
            docPosition = block.position() + length;
            break;
        }
    }
    return docPosition;
}

QString RichTextBox::selectedPlainText() const
{
    const QTextCursor cursor = m_edit->textCursor();
    return fromDocument(cursor.selectedText(), document()->findBlock(cursor.selectionStart()),
                        u"\r\n");
}

void RichTextBox::replaceSelection(const QString &text)
{
    QTextCursor cursor = m_edit->textCursor();
    cursor.beginEditBlock();
    insertLines(cursor, withLf(text));
    cursor.endEditBlock();
    m_edit->setTextCursor(cursor);
}

void RichTextBox::insertLines(QTextCursor &cursor, QStringView text)
{
    if (!m_cutLines) {
        cursor.insertText(text.toString());
        return;
    }
    // insertText() gives new blocks the format of the caret's block, which may be the mark of
    // a cut line.
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            if (from > 0)
                cursor.insertBlock(QTextBlockFormat());
            cursor.insertText(text.sliced(from, i - from).toString());
            from = i + 1;
        }
    }
}

bool RichTextBox::keyAtCut(QKeyEvent *event, bool enter)
{
    QTextCursor cursor = m_edit->textCursor();
    if (enter) {
        // A break typed inside a cut line is a real one, not a continuation.
        cursor.insertBlock(QTextBlockFormat());
        m_edit->setTextCursor(cursor);
        m_edit->ensureCursorVisible();
        return true;
    }
    // A cut is no character: a key that deletes backwards behind it, or forwards before it,
    // joins the two blocks and then deletes as the editor does anywhere else in a line (its
    // word keys stop at a block's edge), all in one undo step.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool word = modifiers == Qt::ControlModifier;
    const bool back = event->key() == Qt::Key_Backspace &&
                      (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier || word) &&
                      cursor.atBlockStart() && continues(cursor.block());
    // Shift+Delete is the cut key, not a deleting one.
    const bool forward = event->key() == Qt::Key_Delete && (modifiers == Qt::NoModifier || word) &&
                         cursor.atBlockEnd() && continues(cursor.block().next());
    if (cursor.hasSelection() || (!back && !forward))
        return false;
    cursor.beginEditBlock();
    if (back) {
        cursor.deletePreviousChar(); // the cut
        if (word) {
            cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.deletePreviousChar();
        }
    } else {
        cursor.deleteChar(); // the cut
        if (word) {
            cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.deleteChar();
        }
    }
    cursor.endEditBlock();
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
    return true;
}

void RichTextBox::keyPress(QKeyEvent *event)
{
    // Shift+Enter would put a line separator (U+2028) into the text: it looks like a line
    // break but is no character of the code page, so the entry could not be saved. Every
    // Enter makes an ordinary line break.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plainEnter =
        enter && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (m_cutLines && !m_edit->isReadOnly() && keyAtCut(event, plainEnter))
        return;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        m_edit->keyPressedHere(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    m_edit->keyPressedHere(event);
}

void RichTextBox::inputMethod(QInputMethodEvent *event)
{
    QString committed = event->commitString();
    const QString preedit = event->preeditString();
    if (!m_echo.isEmpty() && (!committed.isEmpty() || !preedit.isEmpty())) {
        // The first event that carries text after a composition was made text here: when it
        // commits that composition again, it is the input method's own late commit of it.
        const bool echo = committed == m_echo && event->replacementLength() == 0 &&
                          m_echoClock.elapsed() < kEchoMs;
        m_echo.clear();
        if (echo)
            committed.clear();
    }
    // Fcitx 5 commits the word once more while a command still asks for it.
    if (m_committing && !committed.isEmpty())
        expectEcho(committed);
    const bool breaks = std::any_of(committed.begin(), committed.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
    if (breaks || committed.size() != event->commitString().size()) {
        // Breaks in a committed text are ordinary ones, like those of a paste.
        QInputMethodEvent rest(preedit, event->attributes());
        rest.setCommitString(QString(), event->replacementStart(), event->replacementLength());
        m_edit->inputMethodHere(&rest);
        if (!committed.isEmpty()) {
            QTextCursor cursor = m_edit->textCursor();
            insertLines(cursor, withLf(committed));
            m_edit->setTextCursor(cursor);
        }
    } else {
        m_edit->inputMethodHere(event);
    }
    m_preedit = preedit;
    if (!m_preedit.isEmpty())
        m_preeditPosition = m_edit->textCursor().position();
}

void RichTextBox::expectEcho(const QString &composition)
{
    m_echo = composition;
    m_echoClock.start();
}

void RichTextBox::commitComposition()
{
    if (m_preedit.isEmpty())
        return;
    const QString composition = m_preedit;
    // A selection made while composing (Shift with an arrow key) is not what the composition
    // replaces: committed over it, it would be lost.
    const QTextCursor before = m_edit->textCursor();
    const bool keepSelection = before.hasSelection();
    const int length = document()->characterCount();
    if (keepSelection) {
        QTextCursor at = before;
        at.setPosition(qMin(m_preeditPosition, length - 1));
        m_edit->setTextCursor(at);
    }
    // Ask the input method first: it knows the composition best and ends it properly.
    QInputMethod *const method = QGuiApplication::inputMethod();
    m_committing = true;
    if (m_edit->hasFocus())
        method->commit();
    // No input method answered (none running, or the editor lost focus to a menu): the
    // composition the user sees goes in as typed, and the input method forgets it.
    if (!m_preedit.isEmpty()) {
        QInputMethodEvent commit;
        commit.setCommitString(m_preedit);
        inputMethod(&commit);
        method->reset();
    }
    m_committing = false;
    // Either way the input method may still send its own commit of the word, at once (Fcitx 5)
    // or a moment later (IBus with Mozc, after the reset or once the editor has the focus
    // back): the word is text already, where it was typed, and must not come twice or into
    // the next text.
    expectEcho(composition);
    if (keepSelection) {
        const int added = document()->characterCount() - length;
        const int start = qMin(before.anchor(), before.position());
        const int end = qMax(before.anchor(), before.position());
        const int newStart = start > m_preeditPosition ? start + added : start;
        const int newEnd = end >= m_preeditPosition ? end + added : end;
        const bool forward = before.anchor() <= before.position();
        QTextCursor selection = m_edit->textCursor();
        selection.setPosition(forward ? newStart : newEnd);
        selection.setPosition(forward ? newEnd : newStart, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(selection);
    }
}

void RichTextBox::insertFromMimeData(const QMimeData *source)
{
    // Plain text only, with every kind of line break made an ordinary one.
    if (source && source->hasText())
        replaceSelection(source->text());
}

QMimeData *RichTextBox::mimeDataFromSelection() const
{
    auto *data = new QMimeData;
    const QTextCursor cursor = m_edit->textCursor();
    try {
        data->setText(fromDocument(cursor.selectedText(),
                                   document()->findBlock(cursor.selectionStart()), u"\n"));
    } catch (const std::bad_alloc &) {
        // Too large to copy: the clipboard gets no text, and the editor stays as it was.
    }
    return data;
}

void RichTextBox::setSelectionColor(const QColor &color)
{
    QTextCharFormat format;
    format.setForeground(color);
    QTextCursor cursor = m_edit->textCursor();
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    else
        m_edit->mergeCurrentCharFormat(format);
}

QColor RichTextBox::textColorAt(int position) const
{
    // A cursor's format is that of the character before it.
    QTextCursor probe(document());
    probe.setPosition(qMin(toDocument(position) + 1, document()->characterCount() - 1));
    return probe.charFormat().foreground().color();
}

QColor RichTextBox::typingColor() const
{
    return m_edit->currentCharFormat().foreground().color();
}

QColor RichTextBox::backgroundColor() const
{
    return palette().color(QPalette::Base);
}

void RichTextBox::setBackgroundColor(const QColor &color)
{
    // A fixed background gets the black text it was chosen for: a dark theme's white text
    // would vanish on white or yellow. The initial background leaves both to the theme.
    QPalette p = palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, color);
        p.setColor(group, QPalette::Text, Qt::black);
    }
    setPalette(p);
}

void RichTextBox::setFontFace(const QString &family)
{
    QFont f = font();
    f.setFamily(family);
    setFont(f);
}

void RichTextBox::setFontSize(qreal points)
{
    QFont f = font();
    f.setPointSizeF(points);
    setFont(f);
}

void RichTextBox::moveTwips(int left, int top, int width, int height)
{
    setGeometry(twipsRect(left, top, qMax(0, width), qMax(0, height), this));
}

namespace {

// How long one turn may read before the event loop runs again, and how much it reads between
// looks at the clock.
constexpr qint64 kReadSliceNs = 4'000'000;
constexpr int kReadPiece = 1 << 16;

} // namespace

TextReader::TextReader(const RichTextBox *editor, std::function<void(QString)> done,
                       QObject *parent)
    : QObject(parent), m_editor(editor), m_document(editor->document()), m_done(std::move(done))
{
    connect(m_document, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed != 0 || added != 0)
            cancel();
    });
}

void TextReader::start()
{
    cancel();
    if (!m_document || !m_editor)
        return;
    m_running = true;
    m_position = 0;
    m_end = m_document->characterCount() - 1; // without the document's closing separator
    m_text.reserve(m_editor->textLength());
    nextStep();
}

void TextReader::nextStep()
{
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            stepGuarded();
    });
}

// Runs from the event loop, which an exception must not reach.
void TextReader::stepGuarded()
{
    if (const std::optional<QString> message = runGuarded([this] { step(); })) {
        cancel();
        if (m_failed)
            m_failed(*message);
    }
}

void TextReader::cancel()
{
    ++m_generation;
    m_running = false;
    m_text = QString();
}

void TextReader::step()
{
    if (!m_running || !m_document || !m_editor)
        return;
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(m_document);
    while (m_position < m_end && clock.nsecsElapsed() < kReadSliceNs) {
        // A piece may end inside a surrogate pair; the next one begins with its other half.
        const int to = qMin(m_end, m_position + kReadPiece);
        cursor.setPosition(m_position);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        m_text += m_editor->fromDocument(cursor.selectedText(), m_document->findBlock(m_position),
                                         u"\r\n");
        m_position = to;
    }
    if (m_position < m_end) {
        nextStep();
        return;
    }
    m_running = false;
    QString text = std::move(m_text);
    m_text = QString();
    m_done(std::move(text));
}

} // namespace platform
