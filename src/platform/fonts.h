#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// The layouts name the Japanese system faces; these are the names the code uses.
inline const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");

// Start-up's font set-up: the substitutions below, then the gothic face at 9 points for every
// menu, button and label without a face of its own. Needs the application object.
void installApplicationFonts();

// Maps the two faces to the metric-compatible IPA P fonts, then to any installed font with
// Japanese glyphs; only installed families are listed. Call once after the application object
// exists.
void installFontSubstitutions();

// An installed font family as the font list names it (in the desktop's language when the font
// has a name in it), and what it can draw.
struct InstalledFamily
{
    QString name;
    bool japanese = false;
    bool latin = false;
};

// The installed families that stand in for one of the two faces, best first: the preferred
// ones under any of their names, then any other Japanese family that draws Latin letters and
// digits too, then Japanese families without them. Names are spelt as installed.
QStringList japaneseSubstitutes(const QStringList &preferred,
                                const QList<InstalledFamily> &installed);

// The preferred stand-ins for each face, each under its every name.
QStringList gothicCandidates();
QStringList minchoCandidates();

// For a window or control, and the children that take its font, that show only the program's
// own captions, every character of which the substituted Japanese face holds: the face is used
// alone. A face merged with fallback fonts costs a fontconfig search for fallbacks per family
// and per script of the text (Latin, kanji, hiragana, katakana), and the two faces are never
// installed under their own names, so each such search runs twice: for the name and for its
// substitute.
void useFaceAlone(QWidget *widget);

// The usual merging for a control inside such a window that shows text from outside (typing,
// paths, system messages): characters the face lacks come from other installed fonts.
void allowFallbackFonts(QWidget *widget);

} // namespace platform
