/*
 * Looks texts up in a loaded Qt catalogue and falls back to the text itself when there is no
 * catalogue or no translation. One lock guards the catalogue and the table of texts handed out.
 * The free functions share a single instance, fill "%1" to "%3" after the lookup, and give
 * untranslated text until use_support_catalogue has succeeded.
 */
#include "host/support/module_texts.h"

#include <QString>
#include <QTranslator>

namespace host_support {

module_texts::module_texts() = default;

// Defined here because destroying the unique_ptr needs the whole QTranslator type, which the
// header only declares.
module_texts::~module_texts() = default;

bool module_texts::use_catalogue(const std::string& path) {
    auto loaded = std::make_unique<QTranslator>();
    if (!loaded->load(QString::fromStdString(path))) return false;
    // Loading is done before the lock is taken, so other threads are not held up by it and a
    // failed load leaves the old catalogue in use.
    std::lock_guard<std::mutex> hold(lock_);
    catalogue_ = std::move(loaded);
    return true;
}

const char* module_texts::translate(const char* text) {
    if (!text) return "";
    std::lock_guard<std::mutex> hold(lock_);
    const std::string key(text);
    // The first answer for a text is kept, even an untranslated one, so a catalogue loaded later
    // does not change it.
    const auto found = translations_.find(key);
    if (found != translations_.end()) return found->second.c_str();
    std::string shown = key;
    if (catalogue_) {
        const QString translated = catalogue_->translate(catalogue_context, text);
        if (!translated.isEmpty()) shown = translated.toStdString();
    }
    // Entries of a std::map never move, and their text is never changed: the pointer lives as
    // long as this object.
    return translations_.emplace(key, std::move(shown)).first->second.c_str();
}

std::string module_texts::text_in(const char* context, const char* text) const {
    if (!text) return std::string();
    std::lock_guard<std::mutex> hold(lock_);
    if (catalogue_) {
        const QString translated = catalogue_->translate(context, text);
        if (!translated.isEmpty()) return translated.toStdString();
    }
    return text;
}

std::string filled_in(const std::string& text, const std::string& first, const std::string& second,
                      const std::string& third) {
    const std::string* const arguments[] = {&first, &second, &third};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Other uses of '%', such as "%4" or one at the very end, are copied as they are.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
            out += *arguments[text[i + 1] - '1'];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// The one catalogue of the support pieces, for the whole program.
module_texts& support_texts() {
    static module_texts texts;
    return texts;
}

}  // namespace

bool use_support_catalogue(const std::string& path) { return support_texts().use_catalogue(path); }

std::string catalogue_text(const char* context, const char* text, const std::string& first,
                           const std::string& second, const std::string& third) {
    return filled_in(support_texts().text_in(context, text), first, second, third);
}

std::string support_text(const char* text, const std::string& first, const std::string& second,
                         const std::string& third) {
    return catalogue_text(support_catalogue_context, text, first, second, third);
}

}  // namespace host_support
