// The locales the code-page tests convert in, and scopes that set the user's default locale
// (the environment) and the process's character-type locale for a test.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

// A single-byte code page with é (E9) and without € or ł.
constexpr const char* single_byte_locale = "en_US.ISO-8859-1";
// A code page that needs three bytes for á (8F AB A1), which UTF-8 spells in two.
constexpr const char* wider_locale = "ja_JP.EUC-JP";

inline bool locale_available(const char* name) {
    const locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (l) freelocale(l);
    return l != static_cast<locale_t>(0);
}

// Skips the test on a machine without the locale; in CI the locale must be there.
#define REQUIRE_LOCALE(name)                                                                     \
    do {                                                                                         \
        if (!locale_available(name)) {                                                           \
            if (std::getenv("CI")) FAIL() << "locale " << (name) << " is not installed";       \
            GTEST_SKIP() << "locale " << (name) << " is not installed (localedef makes it)";   \
        }                                                                                        \
    } while (0)

inline std::string current_ctype() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    return name ? name : "(null)";
}

// Sets an environment variable for the scope's lifetime.
class environment_variable {
public:
    environment_variable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value, 1);
    }
    ~environment_variable() {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    environment_variable(const environment_variable&) = delete;
    environment_variable& operator=(const environment_variable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Puts the process's character-type locale at `name` for the scope's lifetime.
class ctype_locale {
public:
    explicit ctype_locale(const char* name) : previous_(current_ctype()) { ok_ = std::setlocale(LC_CTYPE, name) != nullptr; }
    ~ctype_locale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    ctype_locale(const ctype_locale&) = delete;
    ctype_locale& operator=(const ctype_locale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_;
};
