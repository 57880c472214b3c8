#include "host/support/drive_drawer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include <QString>

#include "host/support/module_texts.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace host_support {

namespace {

std::string drive_name(char letter) { return std::string(1, letter) + ":"; }

// Runs something that mounts a disc image: done, or why it could not.
template <typename Mount>
outcome mounting(Mount mount) {
    try {
        mount();
    } catch (const platform::machine::image_error& e) {
        return outcome::failure(e.what());
    }
    return outcome();
}

}  // namespace

void show_image_progress_with(image_progress shown) { platform::machine::set_image_progress_handler(shown); }

void drive_drawer::attach(char letter, const std::string& directory, const std::string& label) {
    platform::machine::attach_drive(letter, platform::DRIVE_CDROM, directory, label);
    attached_[letter] = {directory, label};
}

outcome drive_drawer::attach_image(char letter, const std::string& image, const std::optional<std::string>& label) {
    outcome mounted = mounting([&] { platform::machine::attach_image_drive(letter, image, label); });
    if (mounted.done()) attached_[letter] = {image, label.value_or(std::string()), true};
    return mounted;
}

outcome drive_drawer::attach_disc(char letter, const std::string& path, const std::optional<std::string>& label) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return attach_image(letter, path, label);
    attach(letter, path, label.value_or(std::string()));
    return outcome();
}

void drive_drawer::attach_machine_drives() {
    for (const platform::machine::optical_drive& o : platform::machine::attach_optical_drives())
        machine_[o.letter] = o.image.empty() ? o.device : support_text("%1 (image %2)", o.device, o.image);
}

drive_drawer::kind drive_drawer::kind_of(char letter) const {
    if (attached_.count(letter)) return kind::attached;
    if (machine_.count(letter)) return kind::machine;
    return kind::none;
}

char drive_drawer::free_letter() const {
    // A letter the machine has a drive on, a fixed disk say, is not free either.
    const platform::DWORD taken = platform::GetLogicalDrives();
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        if (kind_of(letter) == kind::none && !(taken & (1u << (letter - 'A')))) return letter;
    return 0;
}

bool drive_drawer::disc_in(char letter) const { return platform::machine::disc_in(letter); }

const attached_disc* drive_drawer::attached(char letter) const {
    const auto found = attached_.find(letter);
    return found == attached_.end() ? nullptr : &found->second;
}

std::vector<char> drive_drawer::attached_letters() const {
    std::vector<char> letters;
    for (const auto& a : attached_) letters.push_back(a.first);
    return letters;
}

std::string drive_drawer::source(char letter) const {
    const auto a = attached_.find(letter);
    if (a != attached_.end())
        return a->second.image ? support_text("image %1", a->second.directory)
                               : support_text("attached %1", a->second.directory);
    const auto m = machine_.find(letter);
    return m != machine_.end() ? m->second : std::string();
}

std::optional<std::string> drive_drawer::label(char letter) const {
    if (!platform::machine::disc_in(letter)) return std::nullopt;
    const platform::WCHAR root[] = {static_cast<platform::WCHAR>(letter), u':', u'\\', 0};
    // The system's room for a label is MAX_PATH + 1; a directory attached here may be given a
    // longer one, which is shown all the same.
    for (platform::DWORD room = 261; room <= 65536; room *= 4) {
        std::vector<platform::WCHAR> name(room);
        if (platform::GetVolumeInformationW(root, name.data(), room, nullptr, nullptr, nullptr, nullptr, 0)) {
            // Unit for unit: the toolkit's UTF-16 decoding would drop a leading U+FEFF.
            const auto end = std::find(name.begin(), name.end(), platform::WCHAR(0));
            return QString(reinterpret_cast<const QChar*>(name.data()), static_cast<qsizetype>(end - name.begin()))
                .toStdString();
        }
        if (platform::GetLastError() != platform::ERROR_BAD_LENGTH) break;
    }
    return std::nullopt;
}

outcome drive_drawer::refusal(char letter, bool inserting) const {
    const std::string drive = drive_name(letter);
    if (machine_.count(letter))
        return outcome::failure(inserting ? support_text("%1 is a drive of this machine: put its disc in by hand", drive)
                                          : support_text("%1 is a drive of this machine: take its disc out by hand", drive));
    if (!attached_.count(letter)) return outcome::failure(support_text("%1: not a drive this program attached", drive));
    const bool in = platform::machine::disc_in(letter);
    if (inserting && in) return outcome::failure(support_text("drive %1 already holds a disc: eject it first", drive));
    if (!inserting && !in) return outcome::failure(support_text("no disc in drive %1", drive));
    return outcome();
}

namespace {

std::atomic<unsigned> changes[26];

void changed(char letter) {
    if (letter >= 'A' && letter <= 'Z') ++changes[letter - 'A'];
}

}  // namespace

unsigned drive_drawer::disc_changes(char letter) {
    return letter >= 'A' && letter <= 'Z' ? changes[letter - 'A'].load() : 0;
}

outcome drive_drawer::take_out(char letter) {
    outcome refused = refusal(letter, false);
    if (refused.done()) {
        changed(letter);
        platform::machine::take_disc_out(letter);
    }
    return refused;
}

outcome drive_drawer::put_back(char letter) {
    if (outcome refused = refusal(letter, true); !refused.done()) return refused;
    changed(letter);
    return mounting([&] { platform::machine::put_disc_back(letter); });  // an image is mounted again
}

outcome drive_drawer::insert(char letter, const std::string& path, const std::optional<std::string>& label) {
    if (outcome refused = refusal(letter, true); !refused.done()) return refused;
    changed(letter);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        platform::machine::insert_disc(letter, path, label.value_or(std::string()));
        attached_[letter] = {path, label.value_or(std::string()), false};
        return outcome();
    }
    outcome mounted = mounting([&] { platform::machine::insert_image(letter, path, label); });
    if (mounted.done()) attached_[letter] = {path, label.value_or(std::string()), true};
    return mounted;
}

}  // namespace host_support
