// cdroms-browser: the CD/DVD drives and the files on their discs in a window, through the
// module that contributes the "CD/DVD Drives" branch, loaded as the host application loads it.
//
// Like cdroms-shell, the program makes a private drive namespace, attaches the discs it is given
// and the machine's own optical drives, and opens the module installed beside it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "host/browser/drive_model.h"
#include "host/browser/gui_host.h"
#include "host/browser/main_window.h"
#include "host/support/cleanup.h"
#include "host/support/drive_drawer.h"
#include "host/support/languages.h"
#include "host/support/drive_namespace.h"
#include "host/support/local_path.h"
#include "host/loader/module.h"
#include "host/support/options.h"
#include "host/support/status.h"

namespace {

namespace fs = std::filesystem;
using namespace browser;

const char* const usage_text =
    "Usage: cdroms-browser [OPTION]...\n"
    "Browse the CD/DVD drives and the files on their discs in a window, and copy them out.\n"
    "\n"
    "Options:\n"
    CDROMS_DISC_OPTIONS_HELP
    "  --lang LANG                 show the texts in language LANG (shipped: fr); without it, the\n"
    "                              language of the locale\n"
    "  --log FILE                  append the module's log to FILE too\n"
    "  --module FILE               load this module instead of the one installed beside the program\n"
    "  -h, --help                  show this help and exit\n"
    "      --version               show the version and exit\n"
    "\n"
    "Keys: arrows move in the tree, Enter opens a branch (or saves a file), Ctrl+S saves as,\n"
    "F5 refreshes, Ctrl+E ejects and Ctrl+I inserts an attached disc, Ctrl+Q quits.\n"
    "\n"
    "Exit status: 0 done, 2 bad usage, 3 the program could not start.\n";

int error_out(const std::string& message, int status) {
    std::fprintf(stderr, "cdroms-browser: %s\n", message.c_str());
    return status;
}

int run(char* program, const host_support::options& opts) {
    // A signal ends the program at once, as it ends the shell: the handler removes the drive
    // namespace and a copy in progress itself, and asks nothing (Quit asks during a copy).
    host_support::install_signal_handlers(host_support::ctrl_c::ends_the_program);
    const std::string here = fs::current_path().string();
    const std::string program_dir = host_support::program_directory();
    const std::string translations = program_dir + "/translations";

    std::vector<host_support::disc_option> discs = opts.discs;
    for (host_support::disc_option& d : discs) {
        const std::string wrong = host_support::resolve_disc(d, here);
        if (!wrong.empty()) return error_out(std::string("--disc ") + d.letter + ":=" + wrong, host_support::status_usage);
    }

    // The language: --lang, or else the locale's when this program speaks it.
    const std::string wanted = opts.lang.empty() ? host_support::locale_language() : opts.lang;
    const std::optional<std::string> module_catalogue = host_support::catalogue_for(wanted, translations, "cdroms");
    const std::optional<std::string> window_catalogue = host_support::catalogue_for(wanted, translations, "cdroms-browser");
    if (!opts.lang.empty() && (!module_catalogue || !window_catalogue))
        return error_out("--lang " + opts.lang + ": no translation for it (there are: " +
                             host_support::shipped_languages(translations, "cdroms-browser") + ")",
                         host_support::status_usage);
    const QString lang = QString::fromStdString(wanted);

    // Everything the options name is checked; now the toolkit may look for its display.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return error_out("no display to open the window on (DISPLAY is not set)", host_support::status_setup);
    int toolkit_argc = 1;
    char* toolkit_argv[] = {program, nullptr};
    QApplication app(toolkit_argc, toolkit_argv);
    QApplication::setApplicationName(QStringLiteral("cdroms-browser"));

    // Numbers and sizes follow the language chosen.
    if (!opts.lang.empty()) QLocale::setDefault(QLocale(lang));

    gui_host host;
    if (module_catalogue && !module_catalogue->empty() && !host.use_catalogue(QString::fromStdString(*module_catalogue)))
        return error_out("cannot read the translation catalogue " + *module_catalogue, host_support::status_setup);
    QTranslator window_texts;
    QTranslator toolkit_texts;
    if (window_catalogue && !window_catalogue->empty()) {
        if (!window_texts.load(QString::fromStdString(*window_catalogue)))
            return error_out("cannot read the translation catalogue " + *window_catalogue,
                             host_support::status_setup);
        QApplication::installTranslator(&window_texts);
        // The toolkit's own words (OK, Cancel) in the same language, where the system has them.
        if (toolkit_texts.load(QStringLiteral("qtbase_") + lang.section(QLatin1Char('_'), 0, 0),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(&toolkit_texts);
    }

    std::FILE* log_file = nullptr;
    if (!opts.log_file.empty()) {
        log_file = std::fopen(host_support::absolute_from(here, opts.log_file).c_str(), "a");
        if (!log_file) return error_out("--log " + opts.log_file + ": " + std::strerror(errno), host_support::status_setup);
        QObject::connect(&host, &gui_host::logged, &app, [log_file](const QString& line) {
            std::fprintf(log_file, "%s\n", line.toUtf8().constData());
            std::fflush(log_file);
        });
    }
    const std::string module_path = opts.module.empty() ? program_dir + "/cdroms.so" : host_support::absolute_from(here, opts.module);

    int status = host_support::status_ok;
    try {
        host_support::drive_namespace space("cdroms-browser");
        host_support::drive_drawer drives;
        for (const host_support::disc_option& d : discs) {
            const std::string why = drives.attach_disc(d.letter, d.directory, d.label_given ? std::optional(d.label) : std::nullopt);
            if (!why.empty()) return error_out(std::string("--disc ") + d.letter + ":=" + why, host_support::status_setup);
        }
        if (opts.machine_drives) {
            try {
                drives.attach_machine_drives();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "cdroms-browser: the machine's optical drives are left out: %s\n", e.what());
            }
        }
        module_loader::loaded_module module(module_path);
        {
            drive_model model([&] { return module.root(&host); });
            main_window window(model, host, drives);
            window.set_save_directory(QString::fromStdString(here));
            window.show();
            status = app.exec();
        }
    } catch (const std::exception& e) {
        status = error_out(e.what(), host_support::status_setup);
    }
    if (log_file) std::fclose(log_file);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is this program's alone (the toolkit is set up through its environment,
    // QT_QPA_PLATFORM and the like), and is read before the toolkit looks for a display.
    host_support::options opts;
    std::string error;
    if (!host_support::parse_options(std::vector<std::string>(argv + 1, argv + argc), opts, error)) {
        std::fprintf(stderr, "cdroms-browser: %s\nTry cdroms-browser --help.\n", error.c_str());
        return host_support::status_usage;
    }
    if (opts.help) {
        std::fputs(usage_text, stdout);
        return host_support::status_ok;
    }
    if (opts.version) {
        std::puts("cdroms-browser 1.0");
        return host_support::status_ok;
    }
    if (!opts.command.empty())
        return error_out("takes no command: " + opts.command[0] + " (cdroms-shell runs commands)", host_support::status_usage);
    if (opts.eject_after_bytes) return error_out("--eject-after-bytes is an option of cdroms-shell", host_support::status_usage);
    return run(argv[0], opts);
}
