/*
 * Turns a RichTextBox's document into plain text, either all at once (readAll) or in 4 ms slices
 * between event-loop turns (start and step), handing the result to the done callback. Any
 * insertion or removal in the document cancels a running read. Each queued turn carries the
 * generation it was queued under and does nothing once cancel has advanced it. Exceptions thrown
 * by a step are caught and reported through m_failed instead of reaching the event loop.
 */
#include "diary/documentreader.h"

#include "platform/guard.h"
#include "platform/richtextbox.h"

#include <QTextDocument>
#include <QTimer>

namespace diary {

namespace {

// How long one turn may read before the event loop runs again.
constexpr qint64 kSliceNs = 4'000'000;

// Appends one block and the break that follows it, if any.
void appendBlock(QString &text, const platform::RichTextBox &editor, const QTextBlock &block)
{
    // A line separator inside a block becomes "\n"; blocks are joined by "\r\n" unless the editor
    // says the next block continues this one, and nothing follows the last block.
    QString line = block.text();
    line.replace(QChar::LineSeparator, u'\n');
    text += line;
    const QTextBlock next = block.next();
    if (next.isValid() && !editor.continues(next))
        text += u"\r\n";
}

} // namespace

DocumentReader::DocumentReader(const platform::RichTextBox *editor,
                               std::function<void(QString)> done, QObject *parent)
    : QObject(parent), m_editor(editor), m_document(editor->document()), m_done(std::move(done))
{
    // Format-only changes, with nothing removed or added, leave a running read alone.
    connect(m_document, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed != 0 || added != 0)
            cancel();
    });
}

QString DocumentReader::readAll(const platform::RichTextBox *editor)
{
    const QTextDocument *document = editor->document();
    QString text;
    // One extra character per block leaves room for the second character of each "\r\n".
    text.reserve(document->characterCount() + document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        appendBlock(text, *editor, block);
    return text;
}

void DocumentReader::start()
{
    // A restart first drops any text and turns left from an earlier read.
    cancel();
    if (!m_document)
        return;
    m_running = true;
    m_text.reserve(m_document->characterCount() + m_document->blockCount());
    m_block = m_document->begin();
    // The turn queued here runs only if no cancel or restart happens before it.
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            stepGuarded();
    });
}

void DocumentReader::cancel()
{
    ++m_generation;
    m_running = false;
    m_text = QString();
    m_block = QTextBlock();
}

// Runs from the event loop, which an exception must not reach.
void DocumentReader::stepGuarded()
{
    if (const std::optional<QString> message = platform::runGuarded([this] { step(); })) {
        cancel();
        if (m_failed)
            m_failed(*message);
    }
}

void DocumentReader::step()
{
    if (!m_running || !m_document || !m_editor)
        return;
    QElapsedTimer clock;
    clock.start();
    int sinceCheck = 0;
    while (m_block.isValid()) {
        appendBlock(m_text, *m_editor, m_block);
        m_block = m_block.next();
        // The clock is read only every 64 blocks, so a slice can run past 4 ms by up to 63 blocks.
        if (++sinceCheck == 64) {
            sinceCheck = 0;
            if (clock.nsecsElapsed() > kSliceNs)
                break;
        }
    }
    if (m_block.isValid()) {
        const quint64 generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                stepGuarded();
        });
        return;
    }
    // The reader is marked idle and its buffer emptied before the callback runs, so the callback
    // can start a new read.
    m_running = false;
    QString text = std::move(m_text);
    m_text = QString();
    m_done(std::move(text));
}

} // namespace diary
