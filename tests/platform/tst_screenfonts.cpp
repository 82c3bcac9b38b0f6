#include "fonts/frmFont.h"
#include "platform/qtenvironment.h"
#include "platform/richtextbox.h"
#include "platform/windowruntime.h"

#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// The installed screen fonts as the font chooser lists them: each family once, in the order
// fontconfig gives them, and each one usable.
class tst_ScreenFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eachFamilyOnceInFontconfigOrder();
    void everyListedFaceCanBeChosen();

private:
    // One entry per family that fontconfig lists, in its order: all the names of the family.
    QList<QStringList> m_fontconfig;
};

void tst_ScreenFonts::initTestCase()
{
    // fc-list prints fontconfig's own list of families, unsorted, without going through Qt.
    const QString fcList = QStandardPaths::findExecutable(u"fc-list"_s);
    if (fcList.isEmpty())
        QSKIP("fc-list is not installed (Debian: fontconfig)");
    QProcess process;
    process.start(fcList, {u"--format=%{family}\\n"_s, u":"_s, u"family"_s});
    QVERIFY(process.waitForFinished());
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        QStringList names;
        // Commas inside a name are escaped with a backslash.
        for (QString name : line.split(QRegularExpression(u"(?<!\\\\),"_s)))
            names << name.replace(u"\\,"_s, u","_s);
        m_fontconfig << names;
    }
    QVERIFY(!m_fontconfig.isEmpty());
}

void tst_ScreenFonts::eachFamilyOnceInFontconfigOrder()
{
    platform::QtEnvironment env(QDir::tempPath());
    const QStringList fonts = env.screenFonts();

    int previous = -1;
    for (const QString &font : fonts) {
        QCOMPARE(fonts.count(font), 1);
        int first = -1;
        for (int i = 0; i < m_fontconfig.size() && first < 0; ++i)
            if (m_fontconfig[i].contains(font))
                first = i;
        QVERIFY2(first >= 0, qPrintable(font + u" is not a fontconfig family"_s));
        QVERIFY2(first > previous, qPrintable(font + u" is out of fontconfig's order"_s));
        previous = first;
    }
    // Nothing is left out.
    for (const QStringList &names : std::as_const(m_fontconfig)) {
        const bool listed = std::any_of(names.begin(), names.end(),
                                        [&](const QString &name) { return fonts.contains(name); });
        QVERIFY2(listed, qPrintable(names.join(u", "_s)));
    }
}

void tst_ScreenFonts::everyListedFaceCanBeChosen()
{
    platform::QtEnvironment env(QDir::tempPath());
    platform::WindowRuntime runtime(env);
    frmFont *w = runtime.showModeless<frmFont>();
    QVERIFY(w->List1->count() > 0);
    for (int row = 0; row < w->List1->count(); ++row) {
        const QString face = w->List1->item(row)->text();
        w->List1->setCurrentRow(row);
        // Qt names a family that two foundries make with the foundry in brackets
        // ("Standard Symbols PS [URW ]"); fontconfig knows the family without it.
        static const QRegularExpression foundry(u" \\[[^\\]]*\\]$"_s);
        const QString shown = QFontInfo(w->Label3->font()).family().remove(foundry);
        const bool same =
            std::any_of(m_fontconfig.begin(), m_fontconfig.end(), [&](const QStringList &names) {
                return names.contains(face) && names.contains(shown);
            });
        QVERIFY2(same, qPrintable(face + u" shows as "_s + shown));
    }
}

QTEST_MAIN(tst_ScreenFonts)
#include "tst_screenfonts.moc"
