#include "plugins/cdroms/volume_identity.h"

#include <cstddef>
#include <exception>

#include "platform/platform.h"
#include "plugins/cdroms/cdroms.h"

namespace cdroms {

namespace {

// The room a label is read into, in units with its terminator: enough for the longest any disc
// file system records (a UDF volume's name, at most 126 characters).
constexpr platform::DWORD label_room = 128;
// And a file system's name: "CDFS", "UDF", "CDDA".
constexpr platform::DWORD file_system_room = 16;

template <typename Char>
bool names_audio_cd(const Char* name) {
    const char cdda[] = "CDDA";
    for (int i = 0; i < 5; ++i)
        if (name[i] != static_cast<Char>(cdda[i])) return false;
    return true;
}

}  // namespace

void read_volume_identity(const char* path, QString& drive, QString& label, bool* audio_cd) {
    if (!path || path[0] == '\0' || path[1] != ':') fail_plainly();

    drive = QString();
    drive += QChar::fromLatin1(path[0]);
    drive += QChar::fromLatin1(path[1]);

    // The same test that chose the path conversions, made again on the OS version word.
    const bool nt_family = platform::nt_family(platform::_osver);
    platform::DWORD longest_name = 0;
    platform::DWORD file_system_flags = 0;
    if (nt_family) {
        const platform::WCHAR root[] = {static_cast<unsigned char>(path[0]), u':', u'\\', 0};
        platform::WCHAR name[label_room];
        platform::WCHAR file_system[file_system_room] = {};
        if (!platform::GetVolumeInformationW(root, name, label_room, nullptr, &longest_name, &file_system_flags, file_system,
                                             file_system_room))
            return;
        if (audio_cd) *audio_cd = names_audio_cd(file_system);
        // Taken unit for unit: the toolkit's UTF-16 decoding would drop a leading U+FEFF.
        std::size_t length = 0;
        while (length < label_room && name[length] != 0) ++length;
        label = QString(reinterpret_cast<const QChar*>(name), static_cast<qsizetype>(length));
    } else {
        const char root[] = {path[0], ':', '\\', '\0'};
        char name[label_room];
        char file_system[file_system_room] = {};
        if (!platform::GetVolumeInformationA(root, name, label_room, nullptr, &longest_name, &file_system_flags, file_system,
                                             file_system_room))
            return;
        if (audio_cd) *audio_cd = names_audio_cd(file_system);
        label = QString::fromLocal8Bit(name);
    }
    // A label that was read is never null, so that it can be told from one that was not.
    if (label.isNull()) label = QLatin1String("");
}

}  // namespace cdroms
