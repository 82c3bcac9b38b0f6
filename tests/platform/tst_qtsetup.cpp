#include "platform/fonts.h"
#include "platform/qtsetup.h"
#include "platform/richtextbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

// What Qt itself brings to the program at start-up: its own texts in Japanese, and no
// settings file written by its dialogs.
class tst_QtSetup : public QObject
{
    Q_OBJECT

public:
    // Run before the test's application object exists: the child processes of
    // dialogsWriteNoSettings and fontsLoadedEarly do their work and exit here.
    static void initMain();

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void qtTexts_data();
    void qtTexts();
    void startUpLoadsQtTexts();
    void dialogsWriteNoSettings();
    void fontsLoadedEarly_data();
    void fontsLoadedEarly();

private:
    QTemporaryDir m_home;
};

namespace {

QStringList texts(const QList<QAction *> &actions)
{
    QStringList result;
    for (const QAction *action : actions)
        if (!action->isSeparator())
            result << action->text().section(u'\t', 0, 0); // without the shortcut
    return result;
}

QStringList fileDialogTexts()
{
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList result;
    for (const QAbstractButton *button : dialog.findChild<QDialogButtonBox *>()->buttons())
        result << button->text();
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            result << label->text();
    return result;
}

// Every file under `folder`, whatever its depth.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Set in the environment of the child that uses the colour dialog.
constexpr char kColourChild[] = "VELMORA_TEST_COLOUR_DIALOG_CHILD";
// Set in the environment of the child that starts as the program does, loading the fonts
// early: how far it gets before it ends.
constexpr char kEarlyFontsChild[] = "VELMORA_TEST_EARLY_FONTS_CHILD";

} // namespace

void tst_QtSetup::initMain()
{
    if (qEnvironmentVariableIsSet(kEarlyFontsChild)) {
        platform::startLoadingFontConfiguration();
        // Ends before the fonts are waited for, as when the application object fails.
        if (qEnvironmentVariable(kEarlyFontsChild) == u"ends early"_s)
            std::exit(0);
        bool substituted = false;
        {
            int argc = 1;
            char name[] = "tst_qtsetup";
            char *argv[] = {name, nullptr};
            QApplication app(argc, argv);
            platform::prepareApplication();
            // Substituted by the installed Japanese faces, as without the early start.
            substituted = !QFont::substitutes(platform::kGothic).isEmpty();
        }
        std::exit(substituted ? 0 : 1);
    }
    if (!qEnvironmentVariableIsSet(kColourChild))
        return;
    {
        int argc = 1;
        char name[] = "tst_qtsetup";
        char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        // As the program starts.
        platform::prepareApplication();
        QColorDialog::setCustomColor(0, Qt::red);
        QColorDialog dialog;
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        dialog.show();
        dialog.reject();
    }
    // A normal exit: Qt writes the dialog's custom colours only now.
    std::exit(0);
}

void tst_QtSetup::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Where Qt's settings would go, before anything asks for that place.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
    // As start-up does, before any dialog exists.
    platform::disableSettingsFiles();
}

void tst_QtSetup::cleanup()
{
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

void tst_QtSetup::qtTexts_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("contextMenu");
    QTest::addColumn<QStringList>("fileDialog");

    QTest::newRow("nominal: Japanese")
        << true << true
        << QStringList{u"元に戻す(&U)"_s, u"やり直す(&R)"_s, u"切り取り(&T)"_s, u"コピー(&C)"_s,
                       u"貼り付け(&P)"_s, u"削除"_s,         u"すべてを選択"_s}
        << QStringList{u"開く(&O)"_s, u"キャンセル"_s, u"ファイル名(&N):"_s};
    QTest::newRow("robustness: no translation, English")
        << false << false << QStringList{u"&Undo"_s,  u"&Redo"_s,  u"Cu&t"_s,      u"&Copy"_s,
                                         u"&Paste"_s, u"Delete"_s, u"Select All"_s}
        << QStringList{u"&Open"_s, u"Cancel"_s, u"File &name:"_s};
}

void tst_QtSetup::qtTexts()
{
    QFETCH(bool, installed);
    QFETCH(bool, loaded);
    QFETCH(QStringList, contextMenu);
    QFETCH(QStringList, fileDialog);

    QTemporaryDir empty;
    QCOMPARE(platform::loadQtJapanese(installed ? platform::qtTranslationsFolder() : empty.path()),
             loaded);

    platform::RichTextBox editor;
    editor.setText(u"日記"_s);
    editor.selectAll();
    const std::unique_ptr<QMenu> menu(
        editor.findChild<QPlainTextEdit *>()->createStandardContextMenu());
    QCOMPARE(texts(menu->actions()), contextMenu);

    const QStringList dialog = fileDialogTexts();
    for (const QString &text : fileDialog)
        QVERIFY2(dialog.contains(text), qPrintable(text + u" in "_s + dialog.join(u" | "_s)));
}

void tst_QtSetup::startUpLoadsQtTexts()
{
    platform::prepareApplication();
    platform::RichTextBox editor;
    editor.setText(u"日記"_s);
    editor.selectAll();
    const std::unique_ptr<QMenu> menu(
        editor.findChild<QPlainTextEdit *>()->createStandardContextMenu());
    QVERIFY2(texts(menu->actions()).contains(u"コピー(&C)"_s),
             qPrintable(texts(menu->actions()).join(u" | "_s)));
}

void tst_QtSetup::dialogsWriteNoSettings()
{
    QTemporaryDir diary;
    {
        QFileDialog dialog(nullptr, QString(), diary.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        dialog.setDirectory(diary.path());
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.reject();
    } // the file dialog saves its history as it goes
    // Nor did the file dialogs of the other tests.
    QCOMPARE(filesUnder(m_home.path()).join(u" "_s), QString());

    // The colour dialog's custom colours would be written when the program exits: a child
    // process starts as the program does, uses the dialog and exits normally.
    QTemporaryDir childHome;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, childHome.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, childHome.filePath(u"config"_s));
    environment.insert(QString::fromLatin1(kColourChild), u"1"_s);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(filesUnder(childHome.path()).join(u" "_s), QString());
}

void tst_QtSetup::fontsLoadedEarly_data()
{
    QTest::addColumn<QString>("until");
    QTest::newRow("nominal: start-up goes on to the fonts") << u"fonts"_s;
    QTest::newRow("edge: the program ends before it uses a font") << u"ends early"_s;
}

void tst_QtSetup::fontsLoadedEarly()
{
    QFETCH(QString, until);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kEarlyFontsChild), until);
    // Without the application object nobody hands fontconfig's configuration back, as in any
    // program that ends that early; only the clean end is looked at here.
    if (until == u"ends early"_s)
        environment.insert(u"LSAN_OPTIONS"_s, u"detect_leaks=0"_s);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, child.readAllStandardError().constData());
    QCOMPARE(child.exitCode(), 0);
}

QTEST_MAIN(tst_QtSetup)
#include "tst_qtsetup.moc"
