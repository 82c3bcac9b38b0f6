#pragma once

#include <QString>

class QWidget;

namespace platform {

// The layouts name the Japanese system faces; these are the names the code uses.
inline const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");

// Maps the two faces to the metric-compatible IPA P fonts, then to any installed font with
// Japanese glyphs; only installed families are listed. Call once after the application object
// exists.
void installFontSubstitutions();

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
