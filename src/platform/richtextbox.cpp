#include "platform/richtextbox.h"

#include "platform/geometry.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>

namespace platform {

RichTextBox::RichTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(true);
}

QString RichTextBox::text() const
{
    // The document's raw text is the blocks' own characters with U+2029 between blocks; making
    // those CR LF in one pass is several times faster than collecting the blocks one by one.
    // toPlainText() would also turn no-break spaces into spaces.
    const QString raw = document()->toRawText();
    const auto *const src = reinterpret_cast<const char16_t *>(raw.constData());
    const qsizetype size = raw.size();
    const qsizetype breaks = std::count(src, src + size, char16_t(QChar::ParagraphSeparator));
    QString result(size + breaks, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(result.data());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = src[i];
        if (c == QChar::ParagraphSeparator) {
            *dst++ = u'\r';
            *dst++ = u'\n';
        } else {
            *dst++ = c;
        }
    }
    return result;
}

void RichTextBox::setText(const QString &text)
{
    // setPlainText() gives the new text the format at the caret: a colour chosen for the old
    // text would colour the whole new one.
    setCurrentCharFormat(QTextCharFormat());
    setPlainText(withLf(text));
    setCaretPosition(0);
}

QString RichTextBox::withCrLf(QStringView text)
{
    qsizetype breaks = 0;
    for (QChar c : text)
        breaks += (c == u'\n');
    QString out(text.size() + breaks, Qt::Uninitialized);
    QChar *dst = out.data();
    for (QChar c : text) {
        if (c == u'\n')
            *dst++ = u'\r';
        *dst++ = c;
    }
    return out;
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
    const QTextCursor cursor = textCursor();
    // Each block before the caret's one contributes its line break as two characters.
    return cursor.position() + cursor.blockNumber();
}

void RichTextBox::setCaretPosition(int position)
{
    const QTextDocument *doc = document();
    QTextCursor cursor(document());
    int remaining = qMax(0, position);
    int docPosition = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const int length = block.length() - 1; // without the block separator
        if (remaining <= length || !block.next().isValid()) {
            docPosition = block.position() + qMin(remaining, length);
            break;
        }
        remaining -= length + 2;
        if (remaining < 0) {
            // Inside a CR LF pair: the break itself, so the end of this line.
            docPosition = block.position() + length;
            break;
        }
    }
    cursor.setPosition(docPosition);
    setTextCursor(cursor);
}

QString RichTextBox::selectedPlainText() const
{
    QString selected = textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return selected;
}

void RichTextBox::replaceSelection(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.insertText(withLf(text));
    setTextCursor(cursor);
}

void RichTextBox::keyPressEvent(QKeyEvent *event)
{
    // Shift+Enter would put a line separator (U+2028) into the text: it looks like a line
    // break but is no character of the code page, so the entry could not be saved. Every
    // Enter makes an ordinary line break.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void RichTextBox::inputMethodEvent(QInputMethodEvent *event)
{
    QPlainTextEdit::inputMethodEvent(event);
    m_preedit = event->preeditString();
}

void RichTextBox::commitComposition()
{
    if (m_preedit.isEmpty())
        return;
    // Ask the input method first: it knows the composition best and ends it properly.
    QInputMethod *const method = QGuiApplication::inputMethod();
    if (hasFocus())
        method->commit();
    // No input method answered (none running, or the editor lost focus to a menu): the
    // composition the user sees goes in as typed, and the input method forgets it.
    if (!m_preedit.isEmpty()) {
        QInputMethodEvent commit;
        commit.setCommitString(m_preedit);
        inputMethodEvent(&commit);
        method->reset();
    }
}

void RichTextBox::insertFromMimeData(const QMimeData *source)
{
    // Plain text only, with every kind of line break made an ordinary one.
    if (source && source->hasText())
        replaceSelection(source->text());
}

QMimeData *RichTextBox::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(textCursor().selection().toPlainText());
    return data;
}

void RichTextBox::setSelectionColor(const QColor &color)
{
    QTextCharFormat format;
    format.setForeground(color);
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    else
        mergeCurrentCharFormat(format);
}

QColor RichTextBox::backgroundColor() const
{
    return palette().color(QPalette::Base);
}

void RichTextBox::setBackgroundColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::Base, color);
    p.setColor(QPalette::Inactive, QPalette::Base, color);
    p.setColor(QPalette::Disabled, QPalette::Base, color);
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

} // namespace platform
