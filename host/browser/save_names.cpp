#include "host/browser/save_names.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace browser {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The longest a name may be on the file systems of Linux, in bytes.
constexpr qsizetype name_max = 255;

}  // namespace

QString downloads_directory() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
    return QDir::homePath();
}

QString drive_folder_name(const std::optional<std::string>& label, char letter, const QString& no_label) {
    const QString fallback = QStringLiteral("disc-") + QLatin1Char(letter);
    if (!label) return fallback;
    QString name;
    qsizetype bytes = 0;
    for (const char32_t c : QString::fromStdString(*label).toUcs4()) {
        const QString piece = (c == U'/' || is_control(c)) ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
        bytes += piece.toUtf8().size();
        if (bytes > name_max) break;
        name += piece;
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name == QLatin1String("No label") || name == no_label)
        return fallback;
    return name;
}

QString shown_label(const QString& label) {
    QString shown;
    for (const char32_t c : label.toUcs4()) shown += is_control(c) ? QString(QChar(0xFFFD)) : QString::fromUcs4(&c, 1);
    return shown;
}

}  // namespace browser
