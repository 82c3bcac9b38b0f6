/*
 * Converts between twips and pixels by scaling with the logical DPI of the given widget, else of
 * the primary screen, else 96.
 */
#include "platform/geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace platform {

namespace {

qreal logicalDpi(const QWidget *widget)
{
    if (widget)
        return widget->logicalDpiX();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchX();
    return 96.0;
}

} // namespace

int twipsToPixels(int twips, const QWidget *widget)
{
    // At 120 dpi, 1500 twips give 1500 × 120 / 1440 = 125 pixels; lround sends halves away from
    // zero.
    return int(std::lround(twips * logicalDpi(widget) / 1440.0));
}

int pixelsToTwips(int pixels, const QWidget *widget)
{
    // The reverse: 125 pixels at 120 dpi give 125 × 1440 / 120 = 1500 twips.
    return int(std::lround(pixels * 1440.0 / logicalDpi(widget)));
}

QRect twipsRect(int left, int top, int width, int height, const QWidget *widget)
{
    return {twipsToPixels(left, widget), twipsToPixels(top, widget), twipsToPixels(width, widget),
            twipsToPixels(height, widget)};
}

QSize twipsSize(int width, int height, const QWidget *widget)
{
    return {twipsToPixels(width, widget), twipsToPixels(height, widget)};
}

} // namespace platform
