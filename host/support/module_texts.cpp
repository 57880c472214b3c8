#include "host/support/module_texts.h"

#include <QString>
#include <QTranslator>

namespace host_support {

module_texts::module_texts() = default;

module_texts::~module_texts() = default;

bool module_texts::use_catalogue(const std::string& path) {
    auto loaded = std::make_unique<QTranslator>();
    if (!loaded->load(QString::fromStdString(path))) return false;
    std::lock_guard<std::mutex> hold(lock_);
    catalogue_ = std::move(loaded);
    return true;
}

const char* module_texts::translate(const char* text) {
    if (!text) return "";
    std::lock_guard<std::mutex> hold(lock_);
    const std::string key(text);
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

}  // namespace host_support
