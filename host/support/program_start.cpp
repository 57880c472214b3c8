#include "host/support/program_start.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <QLocale>
#include <QString>

#include "host/support/languages.h"
#include "host/support/live_folders.h"
#include "host/support/local_path.h"
#include "host/support/module_texts.h"
#include "host/support/text.h"

namespace host_support {

namespace fs = std::filesystem;

std::string language_asked(const std::vector<std::string>& args) {
    std::string lang;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--" || arg.empty() || arg[0] != '-') break;
        std::string value;
        if (arg == "--lang" && i + 1 < args.size()) {
            value = args[++i];
        } else if (arg.compare(0, 7, "--lang=") == 0) {
            value = arg.substr(7);
        } else {
            // The value of an option that takes one, given apart, is no option itself.
            if (arg == "--disc" || arg == "--log" || arg == "--module" || arg == "--eject-after-bytes") ++i;
            continue;
        }
        if (!is_language_code(value)) break;
        lang = value;
    }
    return lang;
}

void speak_language_asked(const std::vector<std::string>& args) {
    const std::string asked = language_asked(args);
    const std::optional<std::string> catalogue =
        catalogue_for(asked.empty() ? locale_language() : asked, program_directory() + "/translations", "cdroms");
    if (catalogue && !catalogue->empty()) use_support_catalogue(*catalogue);
}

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

    const std::string translations = program_dir + "/translations";
    plan.language = opts.lang.empty() ? locale_language() : opts.lang;
    // Numbers and sizes follow the language chosen; without --lang, the locale's.
    if (!opts.lang.empty()) QLocale::setDefault(QLocale(QString::fromStdString(plan.language)));
    plan.catalogues.clear();
    for (const std::string& prefix : who.catalogues) {
        plan.catalogues.push_back(catalogue_for(plan.language, translations, prefix));
        // A language the user names must be spoken; one the locale asks for and nothing
        // translates is English, quietly.
        if (!plan.catalogues.back() && !opts.lang.empty())
            return {failure_kind::usage, support_text("--lang %1: no translation for it (there are: %2)", opts.lang,
                                                      shipped_languages(translations, who.catalogues.back()))};
    }
    // The support's messages in that language from here on: the first catalogue is the module's.
    if (!plan.catalogues.empty() && plan.catalogues.front() && !plan.catalogues.front()->empty())
        use_support_catalogue(*plan.catalogues.front());

    plan.discs = opts.discs;
    for (disc_option& d : plan.discs) {
        if (const outcome resolved = resolve_disc(d, plan.here); !resolved.done())
            return {resolved.kind(), support_text("--disc %1:=%2", std::string(1, d.letter), resolved.text())};
    }

    if (!opts.log_file.empty()) {
        plan.log_ = std::fopen(absolute_from(plan.here, opts.log_file).c_str(), "a");
        if (!plan.log_) return {failure_kind::setup, support_text("--log %1: %2", opts.log_file, std::strerror(errno))};
    }
    plan.module_path = opts.module.empty() ? program_dir + "/cdroms.so" : absolute_from(plan.here, opts.module);
    return outcome();
}

namespace {

// The program's name, once the folders of programs killed before they removed their own are gone.
const std::string& after_tidying(const std::string& name) {
    remove_folders_left_behind();
    return name;
}

}  // namespace

started_host::started_host(const program& who, const options& opts, const start_plan& plan)
    : space_(after_tidying(who.name)) {
    for (const disc_option& d : plan.discs) {
        const outcome attached =
            drawer_.attach_disc(d.letter, d.directory, d.label_given ? std::optional(d.label) : std::nullopt);
        if (!attached.done())
            throw std::runtime_error(support_text("--disc %1:=%2", std::string(1, d.letter), attached.text()));
    }
    if (opts.machine_drives) {
        try {
            drawer_.attach_machine_drives();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", who.name.c_str(),
                         printable(support_text("the machine's optical drives are left out: %1", e.what())).c_str());
        }
    }
    module_.emplace(plan.module_path);
}

}  // namespace host_support
