#include "host/support/options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "host/support/local_path.h"
#include "host/support/module_texts.h"
#include "host/support/text.h"

namespace host_support {

namespace {

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool parse_count(std::string_view text, std::uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

}  // namespace

bool parse_disc(std::string_view text, disc_option& out, std::string& error) {
    if (text.size() < 4 || !letter(text[0]) || text[1] != ':' || text[2] != '=') {
        error = support_text("expected D:=DIR[,label=TEXT] or D:=IMAGE[,label=TEXT]");
        return false;
    }
    disc_option disc;
    disc.letter = upper(text[0]);
    std::string_view rest = text.substr(3);
    constexpr std::string_view label_key = ",label=";
    const std::size_t at = rest.find(label_key);
    if (at != std::string_view::npos) {
        disc.label = std::string(rest.substr(at + label_key.size()));
        disc.label_given = true;
        rest = rest.substr(0, at);
    }
    disc.directory = std::string(rest);
    // A setting misspelt (",lable=X") is refused by its name rather than read as part of the
    // directory's.
    for (std::size_t comma = disc.directory.find(','); comma != std::string::npos;
         comma = disc.directory.find(',', comma + 1)) {
        std::size_t end = comma + 1;
        while (end < disc.directory.size() && letter(disc.directory[end])) ++end;
        if (end > comma + 1 && end < disc.directory.size() && disc.directory[end] == '=') {
            error = support_text("unknown setting %1= (there is label=)", disc.directory.substr(comma + 1, end - comma - 1));
            return false;
        }
    }
    if (disc.directory.empty()) {
        error = support_text("no directory or image given for the disc");
        return false;
    }
    if (!is_utf8(disc.label)) {
        error = support_text("the label is not UTF-8 text");
        return false;
    }
    out = std::move(disc);
    return true;
}

char parse_drive_letter(std::string_view text) {
    if (text.size() == 3 && text[2] == '/') text.remove_suffix(1);
    if (text.size() == 2 && text[1] == ':') text.remove_suffix(1);
    if (text.size() != 1 || !letter(text[0])) return 0;
    return upper(text[0]);
}

bool is_language_code(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && letter(text[i])) ++i;
    if (i < 2 || i > 3) return false;
    if (i == text.size()) return true;
    if (text[i] != '_' && text[i] != '-') return false;
    const std::size_t region = text.size() - i - 1;
    if (region < 2 || region > 8) return false;
    for (++i; i < text.size(); ++i) {
        if (!letter(text[i]) && !(text[i] >= '0' && text[i] <= '9')) return false;
    }
    return true;
}

bool parse_options(const std::vector<std::string>& args, options& out, std::string& error) {
    options result;
    std::size_t i = 0;
    // The value of an option: "--name=value" or "--name value".
    const auto value_of = [&](const std::string& arg, const std::string& name, std::string& value) -> bool {
        if (arg == name) {
            if (i + 1 >= args.size()) {
                error = support_text("%1 needs a value", name);
                return false;
            }
            value = args[++i];
            return true;
        }
        value = arg.substr(name.size() + 1);
        return true;
    };
    const auto is = [](const std::string& arg, const std::string& name) {
        return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.empty() || arg[0] != '-') break;
        if (arg == "-h" || arg == "--help") {
            result.help = true;
        } else if (arg == "-V" || arg == "--version") {
            result.version = true;
        } else if (arg == "--sync") {
            result.sync = true;
        } else if (arg == "--complete") {
            result.complete = true;
        } else if (arg == "--no-machine-drives") {
            result.machine_drives = false;
        } else if (is(arg, "--disc")) {
            if (!value_of(arg, "--disc", value)) return false;
            disc_option disc;
            if (!parse_disc(value, disc, error)) {
                error = support_text("--disc %1: %2", value, error);
                return false;
            }
            for (const disc_option& earlier : result.discs) {
                if (earlier.letter == disc.letter) {
                    error = support_text("--disc: drive %1: is given twice", std::string(1, disc.letter));
                    return false;
                }
            }
            result.discs.push_back(std::move(disc));
        } else if (is(arg, "--lang")) {
            if (!value_of(arg, "--lang", value)) return false;
            if (!is_language_code(value)) {
                error = support_text("--lang %1: expected a language code such as fr or fr_CA", value);
                return false;
            }
            result.lang = value;
        } else if (is(arg, "--log")) {
            if (!value_of(arg, "--log", value)) return false;
            if (value.empty()) {
                error = support_text("--log needs a file name");
                return false;
            }
            result.log_file = value;
        } else if (is(arg, "--module")) {
            if (!value_of(arg, "--module", value)) return false;
            if (value.empty()) {
                error = support_text("--module needs a file name");
                return false;
            }
            result.module = value;
        } else if (is(arg, "--jobs")) {
            if (!value_of(arg, "--jobs", value)) return false;
            std::uint64_t n = 0;
            if (!parse_count(value, n) || n < 1 || n > most_copy_jobs) {
                error = support_text("--jobs %1: expected a number of files from 1 to %2", value,
                                     std::to_string(most_copy_jobs));
                return false;
            }
            result.jobs = static_cast<unsigned>(n);
        } else if (is(arg, "--eject-after-bytes")) {
            if (!value_of(arg, "--eject-after-bytes", value)) return false;
            std::uint64_t n = 0;
            if (!parse_count(value, n)) {
                error = support_text("--eject-after-bytes %1: expected a number of bytes", value);
                return false;
            }
            result.eject_after_bytes = n;
        } else {
            error = support_text("unknown option %1", arg);
            return false;
        }
    }
    result.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    out = std::move(result);
    return true;
}

outcome resolve_disc(disc_option& disc, const std::string& here) {
    namespace fs = std::filesystem;
    // "/work/../discs/a/" as "/discs/a".
    std::string path = fs::path(absolute_from(here, disc.directory)).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    disc.directory = path;
    std::error_code ec;
    if (fs::is_directory(path, ec) || fs::is_regular_file(path, ec)) return outcome();
    return {failure_kind::usage,
            fs::exists(path, ec) ? support_text("%1: not a directory or disc image", path)
                                 : support_text("%1: no such directory or disc image", path)};
}

}  // namespace host_support
