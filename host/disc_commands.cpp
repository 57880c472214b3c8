#include "host/disc_commands.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/options.h"
#include "host/text.h"

namespace shell {

namespace fs = std::filesystem;

int eject_command(shell_context& c, const arguments& args) {
    if (args.empty()) return c.fail("needs a drive: eject D: [E: ...]", status_usage);
    std::vector<char> letters;
    for (const std::string& a : args) {
        const char letter = parse_drive_letter(a);
        if (!letter) return c.fail(a + ": not a drive (D: names one)", status_usage);
        letters.push_back(letter);
    }
    int status = status_ok;
    for (const char letter : letters) {
        const std::string why = c.drawer.take_out(letter);
        if (!why.empty()) {
            status = c.fail(why);
            continue;
        }
        std::fprintf(c.io.out, "The disc is out of drive %c:.\n", letter);
    }
    return status;
}

int insert_command(shell_context& c, const arguments& args) {
    if (args.empty() || args.size() > 2) return c.fail("needs a drive: insert D: [DIR[,label=TEXT]]", status_usage);
    const char letter = parse_drive_letter(args[0]);
    if (!letter) return c.fail(args[0] + ": not a drive (D: names one)", status_usage);
    const std::string drive = std::string(1, letter) + ":";
    std::string why = c.drawer.refusal(letter, true);
    if (!why.empty()) return c.fail(why);
    if (args.size() == 1) {
        why = c.drawer.put_back(letter);
        if (!why.empty()) return c.fail(why);
        std::fprintf(c.io.out, "The disc is back in drive %s.\n", drive.c_str());
        return status_ok;
    }
    disc_option disc;
    std::string error;
    if (!parse_disc(drive + "=" + args[1], disc, error)) return c.fail(args[1] + ": " + error, status_usage);
    std::string directory = fs::path(c.local_path(disc.directory)).lexically_normal().string();
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    std::error_code ec;
    if (!fs::is_directory(directory, ec))
        return c.fail(disc.directory + (fs::exists(directory, ec) ? ": not a directory" : ": no such directory"));
    why = c.drawer.insert(letter, directory, disc.label);
    if (!why.empty()) return c.fail(why);
    std::fprintf(c.io.out, "Drive %s holds the disc %s now.\n", drive.c_str(), printable(disc.directory).c_str());
    return status_ok;
}

}  // namespace shell
