/*
 * Tells about, empties and fills the drives of c.drawer, which holds all the state these commands
 * share. Drive words are turned into letters before any drive is touched, so a mistyped one is a
 * usage error with nothing done. info_command and eject_command then take the drives one by one,
 * and a failure at one sets the status but does not stop the rest. insert_command serves a single
 * drive and stops at its first failure.
 */
#include "host/shell/disc_commands.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/support/options.h"
#include "host/support/text.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// What the image in a drive says of itself, a line each, indented below what introduced it.
void write_notes(shell_context& c, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) std::fprintf(c.io.out, "  %s\n", printable(note).c_str());
}

// The drives `args` name, every one, in `letters`; false at the first that names none, the ones
// before it in `letters`.
bool drive_letters(const arguments& args, std::vector<char>& letters) {
    // On failure the size of `letters` is the index of the word that was wrong, and the callers
    // quote it from there. For "D: x E:" the list holds only D, so args[1], "x", is named. It must
    // therefore be empty when passed in.
    for (const std::string& a : args) {
        const char letter = parse_drive_letter(a);
        if (!letter) return false;
        letters.push_back(letter);
    }
    return true;
}

}  // namespace

int info_command(shell_context& c, const arguments& args) {
    std::vector<char> letters;
    if (!drive_letters(args, letters)) return c.fail(c.host.shell_text("%1: not a drive (D: names one)", args[letters.size()]), status_usage);
    // No words at all pass drive_letters, so the empty list needs its own test.
    if (letters.empty()) return c.fail(c.host.shell_text("needs a drive: info D: [E: ...]"), status_usage);
    int status = status_ok;
    for (const char letter : letters) {
        const std::string drive = std::string(1, letter) + ":";
        // An unknown drive is reported and the next one still gets its lines.
        if (c.drawer.kind_of(letter) == drive_drawer::kind::none) {
            status = c.fail(c.host.shell_text("%1: no such drive", drive));
            continue;
        }
        const std::string source = c.drawer.source(letter);
        std::fprintf(c.io.out, "%s\n",
                     (source.empty() ? c.host.shell_text("Drive %1", drive)
                                     : c.host.shell_text("Drive %1 %2", drive, printable(source)))
                         .c_str());
        // An empty drive is a normal answer here and leaves the status ok.
        if (!c.drawer.disc_in(letter)) {
            std::fprintf(c.io.out, "  %s\n", c.host.shell_text("no disc").c_str());
            continue;
        }
        const attached_disc* disc = c.drawer.attached(letter);
        // Notes come only from a disc image. Any other disc, such as an attached directory, is
        // told by the drive's first line alone.
        if (!disc || !disc->image) continue;
        const std::vector<std::string> notes = c.drawer.notes(letter);
        // Without notes the command says so in words, so that silence is not mistaken for a disc
        // that was not looked at.
        if (notes.empty()) std::fprintf(c.io.out, "  %s\n", c.host.shell_text("every entry of its disc reads").c_str());
        write_notes(c, notes);
    }
    return status;
}

int eject_command(shell_context& c, const arguments& args) {
    std::vector<char> letters;
    if (!drive_letters(args, letters)) return c.fail(c.host.shell_text("%1: not a drive (D: names one)", args[letters.size()]), status_usage);
    if (letters.empty()) return c.fail(c.host.shell_text("needs a drive: eject D: [E: ...]"), status_usage);
    int status = status_ok;
    for (const char letter : letters) {
        // A refusal at one drive does not undo the others: discs taken out before it stay out, and
        // the later drives are still tried.
        if (const outcome out = c.drawer.take_out(letter); !out.done()) {
            status = c.fail(out.text());
            continue;
        }
        std::fprintf(c.io.out, "%s\n", c.host.shell_text("The disc is out of drive %1.", std::string(1, letter) + ":").c_str());
    }
    return status;
}

// One argument puts back the disc the drive had; a second one names a new disc, a directory or an
// image file, with an optional label.
int insert_command(shell_context& c, const arguments& args) {
    if (args.empty() || args.size() > 2)
        return c.fail(c.host.shell_text("needs a drive: insert D: [DISC[,label=TEXT]]"), status_usage);
    const char letter = parse_drive_letter(args[0]);
    if (!letter) return c.fail(c.host.shell_text("%1: not a drive (D: names one)", args[0]), status_usage);
    const std::string drive = std::string(1, letter) + ":";
    // The drive is asked first, so its refusal is reported before anything is said about the
    // disc's path.
    if (const outcome refused = c.drawer.refusal(letter, true); !refused.done()) return c.fail(refused.text());
    if (args.size() == 1) {
        if (const outcome back = c.drawer.put_back(letter); !back.done()) return c.fail(back.text());
        std::fprintf(c.io.out, "%s\n", c.host.shell_text("The disc is back in drive %1.", drive).c_str());
        return status_ok;
    }
    disc_option disc;
    std::string error;
    // The two words are joined into the form of the --disc option, so both share one parser: "D:"
    // and "films,label=A" become "D:=films,label=A".
    if (!parse_disc(drive + "=" + args[1], disc, error)) return c.fail(args[1] + ": " + error, status_usage);
    // Normalising works on the text alone and follows no links: "/a/b/../c/" becomes "/a/c/". It
    // keeps a final slash, which the loop removes, stopping at one character so that "/" survives.
    std::string path = fs::path(c.local_path(disc.directory)).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::error_code ec;
    // The forms taking an error code do not throw; a path that cannot be examined simply counts as
    // neither kind. The existence test then only chooses between the two messages.
    if (!fs::is_directory(path, ec) && !fs::is_regular_file(path, ec))
        return c.fail(c.host.shell_text(fs::exists(path, ec) ? "%1: not a directory or disc image"
                                                             : "%1: no such directory or disc image",
                                        disc.directory));
    // A label that was not given is passed as no value, which differs from one given as empty
    // text.
    const outcome in = c.drawer.insert(letter, path, disc.label_given ? std::optional(disc.label) : std::nullopt);
    if (!in.done()) return c.fail(in.text());
    std::fprintf(c.io.out, "%s\n",
                 c.host.shell_text("Drive %1 holds the disc %2 now.", drive, printable(disc.directory)).c_str());
    // Read after the insertion, since the notes belong to the disc the drive holds now.
    write_notes(c, c.drawer.notes(letter));
    return status_ok;
}

}  // namespace shell
