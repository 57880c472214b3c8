// The drives a host program puts on the machine and the discs in them: directories attached as
// the discs of CD-ROM drives, which it may take out and put back, and the machine's own optical
// drives, whose discs only a hand changes. Free of the toolkit and of the terminal: a program
// shows what it is told in its own way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// The disc the program put into a drive it attached: what `put_back` puts in again.
struct attached_disc {
    std::string directory;
    std::string label;
};

class drive_drawer {
public:
    enum class kind { none, attached, machine };

    // Attaches `directory` (a full path) as the disc of CD-ROM drive `letter` (upper case).
    // Throws what the platform layer throws.
    void attach(char letter, const std::string& directory, const std::string& label);
    // Attaches the machine's optical drives on the letters left free. Throws std::exception
    // when they cannot be read; what was attached before stays.
    void attach_machine_drives();

    kind kind_of(char letter) const;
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

    // Why the disc of `letter` cannot be taken out (`inserting` false) or put in (true) now;
    // empty when it can.
    std::string refusal(char letter, bool inserting) const;
    // Each returns an empty text when done, and otherwise why not ("no disc in drive D:").
    std::string take_out(char letter);
    std::string put_back(char letter);
    std::string insert(char letter, const std::string& directory, const std::string& label);

private:
    std::map<char, attached_disc> attached_;
    std::map<char, std::string> machine_;
};

}  // namespace shell
