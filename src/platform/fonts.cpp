#include "platform/fonts.h"

#include <QFont>
#include <QStringList>

namespace platform {

void installFontSubstitutions()
{
    const QStringList japaneseFallbacks = {
        QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Serif CJK JP"),
        QStringLiteral("TakaoPGothic"), QStringLiteral("VL PGothic"),
        QStringLiteral("Droid Sans Fallback")};
    QFont::insertSubstitutions(kGothic, QStringList{QStringLiteral("IPAPGothic"),
                                                    QStringLiteral("IPAexGothic"),
                                                    QStringLiteral("IPAGothic")} +
                                            japaneseFallbacks);
    QFont::insertSubstitutions(kMincho, QStringList{QStringLiteral("IPAPMincho"),
                                                    QStringLiteral("IPAexMincho"),
                                                    QStringLiteral("IPAMincho")} +
                                            japaneseFallbacks);
}

} // namespace platform
