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

QString folder_name_for_disc(const std::optional<std::string>& label, char letter, const QString& no_label) {
    const QString fallback = QStringLiteral("disc-") + QLatin1Char(letter);
    if (!label) return fallback;
    QString name;
    for (const char32_t c : QString::fromUtf8(label->data(), static_cast<qsizetype>(label->size())).toUcs4()) {
        // A separator or a character that is no text would make another path, or none.
        const bool unsafe = c == U'/' || c == U'\\' || is_control(c) || c == 0xFFFD;
        name += unsafe ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    }
    name = name.trimmed();
    // What a file name holds, cut between two characters.
    qsizetype bytes = 0, keep = 0;
    for (const char32_t c : name.toUcs4()) {
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes > name_max) break;
        keep += c < 0x10000 ? 1 : 2;
    }
    name.truncate(keep);
    if (name.count(QLatin1Char('_')) == name.size() || name == QLatin1String("No label") ||
        (!no_label.isEmpty() && name == no_label) || name.startsWith(QLatin1Char('.')))
        return fallback;
    return name;
}

QString shown_label(const QString& label) {
    QString shown;
    for (const char32_t c : label.toUcs4()) shown += is_control(c) ? QString(QChar(0xFFFD)) : QString::fromUcs4(&c, 1);
    return shown;
}

}  // namespace browser
