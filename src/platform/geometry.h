#pragma once

#include <QRect>

class QWidget;

namespace platform {

// Window layouts are given in twips: 1440 to the inch, so 15 to a pixel at 96 dpi. The
// conversion follows the logical DPI of the widget's screen (or the primary screen).
int twipsToPixels(int twips, const QWidget *widget = nullptr);
int pixelsToTwips(int pixels, const QWidget *widget = nullptr);
QRect twipsRect(int left, int top, int width, int height, const QWidget *widget = nullptr);
QSize twipsSize(int width, int height, const QWidget *widget = nullptr);

} // namespace platform
