/*
 * Opens each window in a named state, gathers every text a person can read in it together with the
 * font that draws it, and fails with a list of every text whose font lacks a glyph for one of its
 * characters. openWindows and openWindow build the states, some by typing and clicking through a
 * form, one by opening two windows at once. shownTexts walks a window's widgets, menus and list
 * items, and missingGlyphs checks each character with QFontMetrics. initTestCase requires the
 * Japanese fallback face without Latin letters and installs the program's fonts before any row;
 * substitutes checks platform::japaneseSubstitutes on installed-family lists directly.
 */
#include "calendar/frmCarender.h"
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fonts/frmFont.h"
#include "help/frmHelp.h"
#include "help/frmVersion.h"
#include "password/frmFirst.h"
#include "password/frmStart.h"
#include "platform/fonts.h"
#include "platform/richtextbox.h"
#include "windowtestcase.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// Every text a window shows is drawn with a font that has a glyph for each of its characters,
// whatever language the desktop runs in and whatever other Japanese fonts are installed: a
// face without Latin letters or digits draws boxes where the program's texts need them.
class tst_Glyphs : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void substitutes_data();
    void substitutes();
    void everyTextHasItsGlyphs_data();
    void everyTextHasItsGlyphs();

private:
    QList<QWidget *> openWindows(const QString &state);
    QWidget *openWindow(const QString &state);
};

namespace {

// "&&" is parked as \x01 so that removing '&' drops only mnemonic markers: "&Save && Close"
// becomes "Save & Close".
QString withoutMnemonics(QString text)
{
    text.replace(u"&&"_s, u"\x01"_s);
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The characters of `text` that `font`, as Qt resolves it for drawing, has no glyph for.
QString missingGlyphs(const QFont &font, const QString &text)
{
    const QFontMetrics metrics(font);
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        // Control, format and line or paragraph separator characters draw no glyph, so they are
        // skipped; the "\r\n" in a diary entry is one such case.
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            continue;
        if (!metrics.inFontUcs4(c))
            missing += QString::fromUcs4(&c, 1);
    }
    return missing;
}

// One readable text: where is "objectName (ClassName)" for the failure message, and font is the
// font the text is drawn in.
struct ShownText
{
    QString where;
    QString text;
    QFont font;
};

// What a person can read in the window: its controls' texts, its menus with their shortcuts
// and list items. Window titles are left out: the window manager draws them in its own font.
QList<ShownText> shownTexts(QWidget *window)
{
    QList<ShownText> texts;
    const auto add = [&](const QObject *where, const QString &text, const QFont &font) {
        // Empty texts are dropped, which also drops actions with no shortcut.
        if (!text.isEmpty())
            texts.append({where->objectName() + u" ("_s +
                              QString::fromLatin1(where->metaObject()->className()) + u')',
                          text, font});
    };
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // The window itself goes first so its own text, if it has any, is checked too.
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        // Hidden widgets are skipped, except menus: they stay hidden until opened, yet their
        // entries are read then.
        if (!widget->isVisibleTo(window) && !qobject_cast<QMenu *>(widget))
            continue;
        // Each widget is matched by the first cast that succeeds, so a widget gets only one of
        // these texts.
        if (const auto *label = qobject_cast<QLabel *>(widget))
            add(label, label->text(), label->font());
        else if (const auto *button = qobject_cast<QAbstractButton *>(widget))
            add(button, withoutMnemonics(button->text()), button->font());
        else if (const auto *line = qobject_cast<QLineEdit *>(widget))
            add(line, line->displayText(), line->font());
        else if (const auto *plain = qobject_cast<QPlainTextEdit *>(widget))
            add(plain, plain->toPlainText(), plain->document()->defaultFont());
        else if (const auto *group = qobject_cast<QGroupBox *>(widget))
            add(group, group->title(), group->font());
        else if (const auto *list = qobject_cast<QListWidget *>(widget)) {
            for (int row = 0; row < list->count(); ++row)
                add(list, list->item(row)->text(), list->item(row)->font());
        }
        // Menu bars and menus add their actions after that, each action's text and shortcut in the
        // menu's own font.
        const bool isMenu = qobject_cast<QMenuBar *>(widget) || qobject_cast<QMenu *>(widget);
        if (!isMenu)
            continue;
        for (const QAction *action : widget->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            add(widget, withoutMnemonics(action->text()), widget->font());
            add(widget, action->shortcut().toString(QKeySequence::NativeText), widget->font());
        }
    }
    return texts;
}

} // namespace

void tst_Glyphs::initTestCase()
{
    // The Japanese font without Latin letters that a desktop often has beside the IPA fonts;
    // without it a wrong choice of face can go unseen.
    QVERIFY2(QFontDatabase::families().contains(u"Droid Sans Fallback"_s),
             "fonts-droid-fallback is not installed (scripts/packages-test.txt)");
    // Installed once for the whole run, so every window draws with the program's fonts.
    platform::installApplicationFonts();
}

void tst_Glyphs::init()
{
    setUpWindows();
    // The font chooser lists what is installed, as on the user's desktop.
    m_env->fonts = QFontDatabase::families();
}

void tst_Glyphs::cleanup()
{
    tearDownWindows();
}

void tst_Glyphs::substitutes_data()
{
    using platform::InstalledFamily;
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QList<InstalledFamily>>("installed");
    QTest::addColumn<QStringList>("expected");

    // Each row expects families with both flags set first, in the preferred list's order where it
    // names them, then ones with only the first flag; a family with only the second flag never
    // appears.
    const InstalledFamily dejaVu{u"DejaVu Sans"_s, false, true};
    const InstalledFamily droid{u"Droid Sans Fallback"_s, true, false};
    QTest::newRow("nominal: English names")
        << platform::gothicCandidates()
        << QList<InstalledFamily>{dejaVu, droid, {u"IPAPGothic"_s, true, true}}
        << QStringList{u"IPAPGothic"_s, u"Droid Sans Fallback"_s};
    QTest::newRow("locale: Japanese names, preferred face first")
        << platform::minchoCandidates()
        << QList<InstalledFamily>{droid,
                                  {u"IPA Pゴシック"_s, true, true},
                                  {u"IPA P明朝"_s, true, true}}
        << QStringList{u"IPA P明朝"_s, u"IPA Pゴシック"_s, u"Droid Sans Fallback"_s};
    // Names are matched without regard to case, and the result keeps the case of the installed
    // name.
    QTest::newRow("locale: name case as installed")
        << platform::gothicCandidates() << QList<InstalledFamily>{{u"ipapgothic"_s, true, true}}
        << QStringList{u"ipapgothic"_s};
    QTest::newRow("fallback: unknown Japanese font with Latin before one without")
        << platform::gothicCandidates()
        << QList<InstalledFamily>{droid, dejaVu, {u"Some Gothic JP"_s, true, true}}
        << QStringList{u"Some Gothic JP"_s, u"Droid Sans Fallback"_s};
    QTest::newRow("fallback: only a font without Latin")
        << platform::gothicCandidates() << QList<InstalledFamily>{dejaVu, droid}
        << QStringList{u"Droid Sans Fallback"_s};
    // With no family carrying the first flag the result is empty.
    QTest::newRow("edge: no Japanese font")
        << platform::gothicCandidates() << QList<InstalledFamily>{dejaVu} << QStringList{};
}

void tst_Glyphs::substitutes()
{
    QFETCH(QStringList, preferred);
    QFETCH(QList<platform::InstalledFamily>, installed);
    QFETCH(QStringList, expected);
    QCOMPARE(platform::japaneseSubstitutes(preferred, installed), expected);
}

QList<QWidget *> tst_Glyphs::openWindows(const QString &state)
{
    // Picks the first listed face with no Japanese writing system, selects it and the last row of
    // List2, and returns the chooser before the diary.
    if (state == u"font chooser, a Latin face chosen") {
        // The sample and the editor take a face without Japanese glyphs; their Japanese
        // text must still come out.
        auto *diary = m_runtime->showModeless<frmNikki>();
        auto *chooser = m_runtime->showModeless<frmFont>();
        for (int row = 0; row < chooser->List1->count(); ++row) {
            const QString face = chooser->List1->item(row)->text();
            if (!QFontDatabase::writingSystems(face).contains(QFontDatabase::Japanese)) {
                chooser->List1->setCurrentRow(row);
                chooser->List2->setCurrentRow(chooser->List2->count() - 1);
                return {chooser, diary};
            }
        }
        // An empty list fails the row's first check in everyTextHasItsGlyphs.
        return {}; // fontconfig always brings a Latin font (DejaVu)
    }
    return {openWindow(state)};
}

QWidget *tst_Glyphs::openWindow(const QString &state)
{
    if (state == u"diary")
        return m_runtime->showModeless<frmNikki>();
    if (state == u"diary with an entry") {
        auto *w = m_runtime->showModeless<frmNikki>();
        w->RichTextBox1->setText(
            u"2001年3月4日\r\nToday 12:30 晴れ。ＡＢＣ ｱｲｳ にっき、カタカナ「」…"_s);
        return w;
    }
    if (state == u"first run" || state == u"first run, confirming" ||
        state == u"first run, mismatch") {
        // The three first-run states share one path: "confirming" enters and submits a password,
        // and "mismatch" also submits a different confirmation, so the texts each step brings up
        // are on screen.
        auto *w = m_runtime->load<frmFirst>();
        w->show();
        if (state != u"first run") {
            w->Text1->setText(u"abc123"_s);
            w->cmdOk1->click();
        }
        if (state == u"first run, mismatch") {
            w->Text2->setText(u"abc124"_s);
            w->cmdOk2->click();
        }
        return w;
    }
    if (state == u"password entry") {
        // The password file is written into the environment folder before frmStart loads.
        QFile file(m_env->folder + u"/Psword.psw"_s);
        if (file.open(QIODevice::WriteOnly))
            file.write("474\r\n");
        auto *w = m_runtime->load<frmStart>();
        w->show();
        w->Text1->setText(u"abc"_s);
        return w;
    }
    if (state == u"calendar")
        return m_runtime->showModeless<frmCarender>();
    if (state == u"font chooser") {
        // The font chooser is opened over an open diary.
        m_runtime->showModeless<frmNikki>();
        return m_runtime->showModeless<frmFont>();
    }
    if (state == u"help") {
        // The help text is copied from the source tree into the environment folder before frmHelp
        // opens.
        QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/resources/Help.txt"),
                    m_env->folder + u"/Help.txt"_s);
        return m_runtime->showModeless<frmHelp>();
    }
    if (state == u"version")
        return m_runtime->showModeless<frmVersion>();
    return nullptr;
}

void tst_Glyphs::everyTextHasItsGlyphs_data()
{
    QTest::addColumn<QString>("state");
    for (const char *state : {"diary", "diary with an entry", "first run", "first run, confirming",
                              "first run, mismatch", "password entry", "calendar", "font chooser",
                              "font chooser, a Latin face chosen", "help", "version"})
        QTest::newRow(state) << QString::fromLatin1(state);
}

void tst_Glyphs::everyTextHasItsGlyphs()
{
    QFETCH(QString, state);
    const QList<QWidget *> windows = openWindows(state);
    QVERIFY(!windows.isEmpty());
    QList<ShownText> texts;
    for (QWidget *window : windows) {
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        texts += shownTexts(window);
    }
    // A state that shows no text at all fails rather than passing with nothing checked.
    QVERIFY(!texts.isEmpty());
    QStringList faults;
    for (const ShownText &shown : std::as_const(texts)) {
        const QString missing = missingGlyphs(shown.font, shown.text);
        if (!missing.isEmpty())
            faults << shown.where + u": \""_s + shown.text.left(40) + u"\" in "_s +
                          QFontInfo(shown.font).family() + u" lacks \""_s + missing + u'"';
    }
    // All faults are joined into one message, so every text missing glyphs is reported in a single
    // run.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(tst_Glyphs)
#include "tst_glyphs.moc"
