#pragma once
// Pictures for widgets, drawn at the screen's resolution.
//
// Sizes in pixels are given for a 96-DPI screen and multiplied by the
// screen's DPI factors. Pictures are named by resource or file paths; SVG
// drawings are rendered, other formats loaded. A path that gives no picture
// is a programming error and throws.
//
// GUI thread only, after the application object exists.

#include <QPixmap>
#include <QString>

namespace zomrui {

// The screen's logical DPI divided by 96, horizontally and vertically;
// computed on first use and kept.
double dpiFactorX();
double dpiFactorY();

// An SVG (path ending in ".svg") at its own default size, any other picture
// at its natural size (enlarged by the DPI factors when they exceed 1).
// An empty path gives a null pixmap; a path that gives no picture throws
// std::runtime_error "Cannot map pixmap resource <path>!".
QPixmap makePixmap(const QString& path);
// The picture at width x height (96-DPI pixels, scaled by the DPI factors);
// an SVG is rendered into that size on a transparent background, another
// picture is scaled to fit, keeping its aspect ratio. Width or height -1
// (not SVG): the natural size, as above.
QPixmap makePixmap(const QString& path, int width, int height);

// `pixmap` scaled smoothly to fit width x height times the DPI factors,
// keeping its aspect ratio; a null pixmap stays null.
QPixmap scalePixmap(const QPixmap& pixmap, int width, int height);

} // namespace zomrui
