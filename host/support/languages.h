// Which language a host program speaks: the one --lang names or the locale asks for, and the
// compiled catalogue (.qm) that holds it, beside the program.
#pragma once

#include <optional>
#include <string>

namespace host_support {

// The catalogue PREFIX_LANG.qm in `directory` for `lang` ("fr", "FR", "fr_FR", "fr-ca" alike),
// falling back from a region to its language; empty for English, the programs' own language.
// Nullopt when there is none.
std::optional<std::string> catalogue_for(const std::string& lang, const std::string& directory,
                                         const std::string& prefix);

// The language the user's locale asks for, as translated programs read it: LC_ALL, then
// LC_MESSAGES, then LANG ("fr_FR.UTF-8@euro" gives fr_FR). Empty for C, POSIX and none.
std::string locale_language();

// The languages of the catalogues PREFIX_LANG.qm in `directory`, English among them: "en, fr".
std::string shipped_languages(const std::string& directory, const std::string& prefix);

// The directory the running program lies in: the module and its catalogues are found there.
std::string program_directory();

}  // namespace host_support
