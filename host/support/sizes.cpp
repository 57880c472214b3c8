#include "host/support/sizes.h"

#include <QLocale>
#include <QString>

#include "host/support/module_texts.h"

namespace host_support {

std::string size_text(double bytes, byte_unit bytes_as) {
    const QLocale locale;
    int unit = 0;
    while (bytes >= 999.95 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    if (unit == 0) {
        const qint64 whole = bytes < 0 ? 0 : static_cast<qint64>(bytes + 0.5);
        if (bytes_as == byte_unit::word) return locale.formattedDataSize(whole).toStdString();
        return support_text("%1 B", locale.toString(whole).toStdString());
    }
    // The unit as the language writes it, with its own space before it: what follows the figure
    // in its way of writing one whole unit ("1 Kio").
    const QString one = locale.toString(1);
    QString unit_text = locale.formattedDataSize(qint64(1) << (10 * unit), 0, QLocale::DataSizeIecFormat);
    unit_text = unit_text.startsWith(one) ? unit_text.mid(one.size()) : QLatin1Char(' ') + unit_text;
    return (locale.toString(bytes, 'f', bytes < 0.995 ? 2 : 1) + unit_text).toStdString();
}

}  // namespace host_support
