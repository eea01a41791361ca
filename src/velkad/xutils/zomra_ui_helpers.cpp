#include "velkad/xutils/zomra_ui_helpers.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QPainter>
#include <QSvgRenderer>

#include <stdexcept>

namespace zomrui {

namespace {

bool isSvg(const QString& path) { return path.endsWith(QLatin1String(".svg")); }

} // namespace

double dpiFactorX()
{
    static const double factor = QApplication::desktop()->logicalDpiX() / 96.0;
    return factor;
}

double dpiFactorY()
{
    static const double factor = QApplication::desktop()->logicalDpiY() / 96.0;
    return factor;
}

QPixmap scalePixmap(const QPixmap& pixmap, int width, int height)
{
    if (pixmap.isNull())
        return pixmap;
    return pixmap.scaled(static_cast<int>(width * dpiFactorX()), static_cast<int>(height * dpiFactorY()),
                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap makePixmap(const QString& path)
{
    if (isSvg(path)) {
        const QSize size = QSvgRenderer(path).defaultSize();
        return makePixmap(path, size.width(), size.height());
    }
    return makePixmap(path, -1, -1);
}

QPixmap makePixmap(const QString& path, int width, int height)
{
    if (path.isEmpty())
        return {};
    QPixmap pixmap;
    if (isSvg(path)) {
        const double w = width * dpiFactorX();
        const double h = height * dpiFactorY();
        QSvgRenderer renderer(path);
        if (renderer.isValid() && w >= 1.0 && h >= 1.0) {
            pixmap = QPixmap(static_cast<int>(w), static_cast<int>(h));
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter, QRectF(0.0, 0.0, w, h));
        }
    } else {
        pixmap.load(path);
        if (width == -1 || height == -1) {
            if (dpiFactorX() > 1.0 || dpiFactorY() > 1.0)
                pixmap = scalePixmap(pixmap, pixmap.width(), pixmap.height());
        } else {
            pixmap = scalePixmap(pixmap, width, height);
        }
    }
    if (pixmap.isNull())
        throw std::runtime_error("Cannot map pixmap resource <" + path.toStdString() + ">!");
    return pixmap;
}

} // namespace zomrui
