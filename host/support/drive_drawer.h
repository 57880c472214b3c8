// The drives a host program puts on the machine and the discs in them: directories attached as
// the discs of CD-ROM drives, which it may take out and put back, and the machine's own optical
// drives, whose discs only a hand changes. Free of the terminal, and of the toolkit in what it
// declares: a program shows what it is told in its own way.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/support/outcome.h"

namespace host_support {

// The disc the program put into a drive it attached: what `put_back` puts in again.
struct attached_disc {
    std::string directory;  // or the image, mounted as the disc
    std::string label;
    bool image = false;
};

class drive_drawer {
public:
    enum class kind { none, attached, machine };

    // Attaches `directory` (a full path) as the disc of CD-ROM drive `letter` (upper case).
    // Throws what the platform layer throws.
    void attach(char letter, const std::string& directory, const std::string& label);
    // Mounts the disc image `image` (a full path) as the disc of CD-ROM drive `letter`, labelled
    // with its own label unless `label` gives one: done, or why the image cannot be mounted.
    outcome attach_image(char letter, const std::string& image, const std::optional<std::string>& label);
    // A disc as --disc names it: a directory (labelled `label`, or without a label), or else a
    // disc image (labelled with its own label unless `label` gives one): done, or why not.
    outcome attach_disc(char letter, const std::string& path, const std::optional<std::string>& label);
    // Attaches the machine's optical drives on the letters left free. Throws std::exception
    // when they cannot be read; what was attached before stays.
    void attach_machine_drives();

    kind kind_of(char letter) const;
    // The first letter from D: on that names no drive yet, for a disc of its own; 0 when every
    // one is taken.
    char free_letter() const;
    bool disc_in(char letter) const;
    // The disc last put into an attached drive; null for any other drive.
    const attached_disc* attached(char letter) const;
    // The attached drives' letters, in order.
    std::vector<char> attached_letters() const;
    // Where a drive's discs come from: "attached DIR", the device of a machine drive, or "".
    std::string source(char letter) const;
    // The label of the disc in the drive, in UTF-8, as the system reports it; nullopt when
    // there is no disc or its volume information cannot be read.
    std::optional<std::string> label(char letter) const;

    // Done when the disc of `letter` can be taken out (`inserting` false) or put in (true) now;
    // otherwise why not.
    outcome refusal(char letter, bool inserting) const;
    // Done, or why not ("no disc in drive D:").
    outcome take_out(char letter);
    outcome put_back(char letter);
    // `path` is a directory or a disc image; `label` nullopt: a directory's disc has none, an
    // image's is its own.
    outcome insert(char letter, const std::string& path, const std::optional<std::string>& label);

    // How many times a drawer of this program changed the disc of drive `letter` (took it out,
    // put one in): a read that began before a change did not begin on the disc in it now. Safe
    // from any thread.
    static unsigned disc_changes(char letter);

private:
    std::map<char, attached_disc> attached_;
    std::map<char, std::string> machine_;
};

// Who is told, while an image is mounted, how far its driver has read a large one (the MiB read
// so far), to show the user why the mount takes long; null: nobody. Called on the thread that
// mounts.
using image_progress = void (*)(const std::string& image, std::uint64_t mib_read);
void show_image_progress_with(image_progress shown);

}  // namespace host_support
