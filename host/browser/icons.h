// The images the module names for its items, as this program draws them.
#pragma once

#include <QIcon>
#include <QString>

class QStyle;

namespace browser {

// "comp.png", "cddrive.png", "dir.png" and "file.png" become the style's computer, CD drive,
// folder and file icons; any other name, or none, a plain neutral mark.
QIcon icon_for(const QString& image, const QStyle& style);

}  // namespace browser
