/*
 * Turns an image name into a QIcon, from the style where the name is known and drawn by hand
 * otherwise.
 */
#include "host/browser/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace browser {

namespace {

// A grey ring: says "an item" and nothing more.
QIcon neutral_icon() {
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 128, 128), 2));
    // The 2-pixel pen straddles the circle's edge, so the ring covers 2 to 14 of the 16 pixels.
    painter.drawEllipse(QRectF(3, 3, 10, 10));
    painter.end();
    return QIcon(image);
}

}  // namespace

// Names must match exactly: "DIR.PNG" or an empty name gets the ring.
QIcon icon_for(const QString& image, const QStyle& style) {
    if (image == QLatin1String("comp.png")) return style.standardIcon(QStyle::SP_ComputerIcon);
    if (image == QLatin1String("cddrive.png")) return style.standardIcon(QStyle::SP_DriveCDIcon);
    if (image == QLatin1String("dir.png")) return style.standardIcon(QStyle::SP_DirIcon);
    if (image == QLatin1String("file.png")) return style.standardIcon(QStyle::SP_FileIcon);
    return neutral_icon();
}

}  // namespace browser
