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

// The context of the support pieces' own messages (no such file, no disc in the drive, the
// options' errors) in the same catalogue as the module's.
inline constexpr const char* support_catalogue_context = "cdroms-support";

// `text` with "%1", "%2" and "%3" in it made `first`, `second` and `third`, in one pass, so that
// an argument holding "%2" stays as it is.
std::string filled_in(const std::string& text, const std::string& first = std::string(),
                      const std::string& second = std::string(), const std::string& third = std::string());

// The support pieces' texts come from the catalogue at `path` from now on (the programs load the
// module's catalogue there at start-up). False when it cannot be read; the earlier one stays.
bool use_support_catalogue(const std::string& path);

// A support piece's message in the catalogue's language, or the text itself, filled in.
std::string support_text(const char* text, const std::string& first = std::string(),
                         const std::string& second = std::string(), const std::string& third = std::string());

// A text of `context` from the support's catalogue, filled in: what a program says before it
// has a host of its own to ask (its --help).
std::string catalogue_text(const char* context, const char* text, const std::string& first = std::string(),
                           const std::string& second = std::string(), const std::string& third = std::string());

}  // namespace host_support
