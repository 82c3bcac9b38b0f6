#include "platform/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QSet>
#include <QStringList>
#include <QWidget>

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

void installFontSubstitutions()
{
    // Every start-up reads the font list before its first text anyway; looking the candidates
    // up in it costs nothing more. A family that is not installed would cost a fontconfig
    // search each time Qt tried it for a character the face lacks.
    QSet<QString> installed;
    for (const QString &family : QFontDatabase::families())
        installed.insert(family.toCaseFolded());
    const auto present = [&](const QStringList &candidates) {
        QStringList kept;
        for (const QString &family : candidates)
            if (installed.contains(family.toCaseFolded()))
                kept << family;
        return kept;
    };
    const QStringList japaneseFallbacks = {
        QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Serif CJK JP"),
        QStringLiteral("TakaoPGothic"), QStringLiteral("VL PGothic"),
        QStringLiteral("Droid Sans Fallback")};
    const QStringList gothic =
        present(QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                            QStringLiteral("IPAGothic")} +
                japaneseFallbacks);
    const QStringList mincho =
        present(QStringList{QStringLiteral("IPAPMincho"), QStringLiteral("IPAexMincho"),
                            QStringLiteral("IPAMincho")} +
                japaneseFallbacks);
    if (!gothic.isEmpty())
        QFont::insertSubstitutions(kGothic, gothic);
    if (!mincho.isEmpty())
        QFont::insertSubstitutions(kMincho, mincho);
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
