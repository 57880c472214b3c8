#include "host/support/program_start.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "host/support/languages.h"
#include "host/support/local_path.h"
#include "host/support/text.h"

namespace host_support {

namespace fs = std::filesystem;

start_plan::~start_plan() {
    if (log_) std::fclose(log_);
}

outcome plan_start(const program& who, const options& opts, start_plan& plan) {
    install_signal_handlers(who.interrupt);
    plan.here = [] {
        std::error_code ec;
        const fs::path p = fs::current_path(ec);
        return ec ? std::string("/") : p.string();
    }();
    const std::string program_dir = program_directory();

    plan.discs = opts.discs;
    for (disc_option& d : plan.discs) {
        if (const outcome resolved = resolve_disc(d, plan.here); !resolved.done())
            return {resolved.kind(), std::string("--disc ") + d.letter + ":=" + resolved.text()};
    }

    const std::string translations = program_dir + "/translations";
    plan.language = opts.lang.empty() ? locale_language() : opts.lang;
    plan.catalogues.clear();
    for (const std::string& prefix : who.catalogues) {
        plan.catalogues.push_back(catalogue_for(plan.language, translations, prefix));
        // A language the user names must be spoken; one the locale asks for and nothing
        // translates is English, quietly.
        if (!plan.catalogues.back() && !opts.lang.empty())
            return {failure_kind::usage, "--lang " + opts.lang + ": no translation for it (there are: " +
                                             shipped_languages(translations, who.catalogues.back()) + ")"};
    }

    if (!opts.log_file.empty()) {
        plan.log_ = std::fopen(absolute_from(plan.here, opts.log_file).c_str(), "a");
        if (!plan.log_) return {failure_kind::setup, "--log " + opts.log_file + ": " + std::strerror(errno)};
    }
    plan.module_path = opts.module.empty() ? program_dir + "/cdroms.so" : absolute_from(plan.here, opts.module);
    return outcome();
}

started_host::started_host(const program& who, const options& opts, const start_plan& plan) : space_(who.name) {
    for (const disc_option& d : plan.discs) {
        const outcome attached =
            drawer_.attach_disc(d.letter, d.directory, d.label_given ? std::optional(d.label) : std::nullopt);
        if (!attached.done()) throw std::runtime_error(std::string("--disc ") + d.letter + ":=" + attached.text());
    }
    if (opts.machine_drives) {
        try {
            drawer_.attach_machine_drives();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", who.name.c_str(),
                         printable(std::string("the machine's optical drives are left out: ") + e.what()).c_str());
        }
    }
    module_.emplace(plan.module_path);
}

}  // namespace host_support
