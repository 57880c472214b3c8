// The module's display texts in the user's language, as a host's translate() must hand them
// out: from a compiled Qt catalogue (.qm), under the context "cdroms", and at pointers that stay
// valid for as long as this object lives, whatever is asked later. Safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class QTranslator;

namespace host_support {

class module_texts {
public:
    module_texts();
    ~module_texts();
    module_texts(const module_texts&) = delete;
    module_texts& operator=(const module_texts&) = delete;

    // Serves texts from the catalogue at `path` from now on. False when it cannot be read; the
    // earlier catalogue, if any, stays. Texts already handed out keep their pointers.
    bool use_catalogue(const std::string& path);

    // The text in the catalogue's language, or the text itself ("" for null).
    const char* translate(const char* text);

    // A host's own text of `context` from the same catalogue, or the text itself.
    std::string text_in(const char* context, const char* text) const;

private:
    mutable std::mutex lock_;
    std::unique_ptr<QTranslator> catalogue_;
    std::map<std::string, std::string> translations_;
};

// The context of the module's texts in the catalogues.
inline constexpr const char* catalogue_context = "cdroms";

}  // namespace host_support
