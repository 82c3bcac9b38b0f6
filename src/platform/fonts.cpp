#include "platform/fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

void setStyleStrategy(QWidget *widget, QFont::StyleStrategy strategy)
{
    // On top of whatever face and size the widget has, its own or its parent's.
    QFont font = widget->font();
    font.setStyleStrategy(strategy);
    widget->setFont(font);
}

} // namespace

QStringList japaneseSubstitutes(const QStringList &preferred,
                                const QList<InstalledFamily> &installed)
{
    QStringList chosen;
    const auto take = [&](const InstalledFamily &family) {
        if (!chosen.contains(family.name, Qt::CaseInsensitive))
            chosen << family.name;
    };
    for (const QString &name : preferred)
        for (const InstalledFamily &family : installed)
            if (family.name.compare(name, Qt::CaseInsensitive) == 0)
                take(family);
    // A Japanese font without Latin letters (Droid Sans Fallback, which comes with
    // Ghostscript) would draw every digit and "OK" as a box in a window that shows the face
    // alone: such fonts come last.
    for (const bool latin : {true, false})
        for (const InstalledFamily &family : installed)
            if (family.japanese && family.latin == latin)
                take(family);
    return chosen;
}

// Fontconfig names a font in the desktop's language where the font has such a name: under a
// Japanese locale the IPA fonts are listed as "IPA Pゴシック", not "IPAPGothic".
QStringList gothicCandidates()
{
    return {u"IPAPGothic"_s,      u"IPA Pゴシック"_s, u"IPAexGothic"_s,      u"IPAexゴシック"_s,
            u"IPAGothic"_s,       u"IPAゴシック"_s,   u"Noto Sans CJK JP"_s, u"TakaoPGothic"_s,
            u"Takao Pゴシック"_s, u"VL PGothic"_s,    u"VL Pゴシック"_s};
}

QStringList minchoCandidates()
{
    return {u"IPAPMincho"_s,        u"IPA P明朝"_s,    u"IPAexMincho"_s,
            u"IPAex明朝"_s,         u"IPAMincho"_s,    u"IPA明朝"_s,
            u"Noto Serif CJK JP"_s, u"TakaoPMincho"_s, u"Takao P明朝"_s};
}

void installFontSubstitutions()
{
    // Every start-up reads the font list before its first text anyway; looking the candidates
    // up in it costs no fontconfig search. A family that is not installed would cost one each
    // time Qt tried it for a character the face lacks, so only installed ones are listed.
    QList<InstalledFamily> installed;
    for (const QString &name : QFontDatabase::families()) {
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(name);
        installed.append({name, systems.contains(QFontDatabase::Japanese),
                          systems.contains(QFontDatabase::Latin)});
    }
    const QStringList gothic = japaneseSubstitutes(gothicCandidates(), installed);
    const QStringList mincho = japaneseSubstitutes(minchoCandidates(), installed);
    if (!gothic.isEmpty())
        QFont::insertSubstitutions(kGothic, gothic);
    if (!mincho.isEmpty())
        QFont::insertSubstitutions(kMincho, mincho);
}

void installApplicationFonts()
{
    installFontSubstitutions();
    QFont uiFont(kGothic);
    uiFont.setPointSizeF(9);
    QApplication::setFont(uiFont);
}

void useFaceAlone(QWidget *widget)
{
    setStyleStrategy(widget, QFont::NoFontMerging);
}

void allowFallbackFonts(QWidget *widget)
{
    setStyleStrategy(widget, QFont::PreferDefault);
}

} // namespace platform
