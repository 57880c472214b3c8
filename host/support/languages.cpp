/*
 * Finds catalogues by their file names alone, without opening them, and reads the wanted language
 * from the environment. The codes locale_language gives are in a form catalogue_for accepts.
 */
#include "host/support/languages.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/support/options.h"
#include "host/support/text.h"

namespace host_support {

namespace fs = std::filesystem;

std::optional<std::string> catalogue_for(const std::string& lang, const std::string& directory,
                                         const std::string& prefix) {
    const std::size_t cut = lang.find_first_of("_-");
    const std::string base = lower_ascii(lang.substr(0, cut));
    // Any English, en_GB too, gives an empty string, which differs from nullopt, the answer when
    // no catalogue is found.
    if (base == "en") return std::string();
    std::string region = cut == std::string::npos ? std::string() : lang.substr(cut + 1);
    for (char& ch : region) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    std::error_code ec;
    // "fr-ca" tries fr_CA and then fr; without a region both candidates are the same.
    for (const std::string& candidate : {region.empty() ? base : base + "_" + region, base}) {
        const std::string path = directory + "/" + prefix + "_" + candidate + ".qm";
        if (fs::is_regular_file(path, ec)) return path;
    }
    return std::nullopt;
}

std::string locale_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        if (!value || !*value) continue;
        const std::string text = value;
        const std::string lang = text.substr(0, text.find_first_of(".@"));
        // The first variable with a value decides: LC_ALL=C gives no language even when LANG is
        // fr_FR.
        if (lang == "C" || lang == "POSIX" || !is_language_code(lang)) return std::string();
        return lang;
    }
    return std::string();
}

std::string shipped_languages(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> found{"en"};
    const std::string start = prefix + "_";
    std::error_code ec;
    // A directory that cannot be opened gives an empty walk, leaving just "en".
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        // The length test asks for at least one character between prefix and ending: with prefix
        // "shell", "shell_fr.qm" gives "fr" and "shell_.qm" is passed over.
        if (name.size() > start.size() + 3 && name.compare(0, start.size(), start) == 0 &&
            name.compare(name.size() - 3, 3, ".qm") == 0)
            found.push_back(name.substr(start.size(), name.size() - start.size() - 3));
    }
    std::sort(found.begin(), found.end());
    std::string text;
    for (const std::string& f : found) text += (text.empty() ? "" : ", ") + f;
    return text;
}

std::string program_directory() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the working directory stands in.
    if (ec) return ".";
    return self.parent_path().string();
}

}  // namespace host_support
