#include "host/shell/shell_context.h"

#include "host/support/local_path.h"

namespace shell {

int shell_context::fail(const std::string& message, int status) const {
    std::fflush(io.out);
    std::string text = std::string(running ? running : "cdroms-shell") + ": " + message;
    // The module's own words, where it logged a reason while the command ran.
    if (host.log_count() != log_seen) {
        const std::string reason = host.last_log_reason();
        if (!reason.empty() && message.find(reason) == std::string::npos) text += " (the module says: " + reason + ")";
    }
    report(io.err, text, !settings.interactive);
    return status;
}

bool shell_context::operands_only(const std::vector<std::string>& args, std::vector<std::string>& operands) const {
    operands.clear();
    bool options_end = false;
    for (const std::string& a : args) {
        if (!options_end && a == "--") {
            options_end = true;
        } else if (!options_end && a.size() > 1 && a[0] == '-') {
            fail(a + ": unknown option (" + (running ? running : "it") + " takes none)", status_usage);
            return false;
        } else {
            operands.push_back(a);
        }
    }
    return true;
}

bool shell_context::resolve(const std::string& text, location& where) const {
    std::string error;
    if (!parse_location(text, here, where, error)) {
        fail(text + ": " + error);
        return false;
    }
    return true;
}

item_ptr shell_context::find(const std::string& text, location& where) const {
    if (!resolve(text, where)) return nullptr;
    std::string error;
    item_ptr it = items.find(where, error, &where);
    if (!it) fail(error);
    return it;
}

std::string shell_context::local_path(const std::string& text) const {
    return absolute_from(settings.start_directory, text);
}

}  // namespace shell
