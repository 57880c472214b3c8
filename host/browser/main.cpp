// cdroms-browser: the CD/DVD drives and the files on their discs in a window, through the
// module that contributes the "CD/DVD Drives" branch, loaded as the host application loads it.
//
// Like cdroms-shell, the program makes a private drive namespace, attaches the discs it is given
// and the machine's own optical drives, and opens the module installed beside it.

#include <signal.h>
#include <sys/socket.h>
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
#include <QSocketNotifier>
#include <QTranslator>

#include "host/browser/drive_model.h"
#include "host/browser/gui_host.h"
#include "host/browser/main_window.h"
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

// SIGTERM, SIGINT and SIGHUP close the window as the user would, so that a copy in progress
// removes what it wrote and the drive namespace goes: the handler only writes a byte.
int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

void quit_on_signals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signal_pipe[0], &byte, 1);
        notifier->setEnabled(false);
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
}

int run(char* program, const shell::options& opts) {
    const std::string here = fs::current_path().string();
    const std::string program_dir = shell::program_directory();
    const std::string translations = program_dir + "/translations";

    std::vector<shell::disc_option> discs = opts.discs;
    for (shell::disc_option& d : discs) {
        const std::string wrong = shell::resolve_disc(d, here);
        if (!wrong.empty()) return error_out(std::string("--disc ") + d.letter + ":=" + wrong, shell::status_usage);
    }

    // The language: --lang, or else the locale's when this program speaks it.
    const std::string wanted = opts.lang.empty() ? shell::locale_language() : opts.lang;
    const std::optional<std::string> module_catalogue = shell::catalogue_for(wanted, translations, "cdroms");
    const std::optional<std::string> window_catalogue = shell::catalogue_for(wanted, translations, "cdroms-browser");
    if (!opts.lang.empty() && (!module_catalogue || !window_catalogue))
        return error_out("--lang " + opts.lang + ": no translation for it (there are: " +
                             shell::shipped_languages(translations, "cdroms-browser") + ")",
                         shell::status_usage);
    const QString lang = QString::fromStdString(wanted);

    // Everything the options name is checked; now the toolkit may look for its display.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return error_out("no display to open the window on (DISPLAY is not set)", shell::status_setup);
    int toolkit_argc = 1;
    char* toolkit_argv[] = {program, nullptr};
    QApplication app(toolkit_argc, toolkit_argv);
    QApplication::setApplicationName(QStringLiteral("cdroms-browser"));
    quit_on_signals(app);

    // Numbers and sizes follow the language chosen.
    if (!opts.lang.empty()) QLocale::setDefault(QLocale(lang));

    gui_host host;
    if (module_catalogue && !module_catalogue->empty() && !host.use_catalogue(QString::fromStdString(*module_catalogue)))
        return error_out("cannot read the translation catalogue " + *module_catalogue, shell::status_setup);
    QTranslator window_texts;
    QTranslator toolkit_texts;
    if (window_catalogue && !window_catalogue->empty()) {
        if (!window_texts.load(QString::fromStdString(*window_catalogue)))
            return error_out("cannot read the translation catalogue " + *window_catalogue,
                             shell::status_setup);
        QApplication::installTranslator(&window_texts);
        // The toolkit's own words (OK, Cancel) in the same language, where the system has them.
        if (toolkit_texts.load(QStringLiteral("qtbase_") + lang.section(QLatin1Char('_'), 0, 0),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(&toolkit_texts);
    }

    std::FILE* log_file = nullptr;
    if (!opts.log_file.empty()) {
        log_file = std::fopen(shell::absolute_from(here, opts.log_file).c_str(), "a");
        if (!log_file) return error_out("--log " + opts.log_file + ": " + std::strerror(errno), shell::status_setup);
        QObject::connect(&host, &gui_host::logged, &app, [log_file](const QString& line) {
            std::fprintf(log_file, "%s\n", line.toUtf8().constData());
            std::fflush(log_file);
        });
    }
    const std::string module_path = opts.module.empty() ? program_dir + "/cdroms.so" : shell::absolute_from(here, opts.module);

    int status = shell::status_ok;
    try {
        shell::drive_namespace space;
        shell::drive_drawer drives;
        for (const shell::disc_option& d : discs) {
            const std::string why = drives.attach_disc(d.letter, d.directory, d.label_given ? std::optional(d.label) : std::nullopt);
            if (!why.empty()) return error_out(std::string("--disc ") + d.letter + ":=" + why, shell::status_setup);
        }
        if (opts.machine_drives) {
            try {
                drives.attach_machine_drives();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "cdroms-browser: the machine's optical drives are left out: %s\n", e.what());
            }
        }
        shell::loaded_module module(module_path);
        {
            drive_model model([&] { return module.root(&host); });
            main_window window(model, host, drives);
            window.set_save_directory(QString::fromStdString(here));
            window.show();
            status = app.exec();
        }
    } catch (const std::exception& e) {
        status = error_out(e.what(), shell::status_setup);
    }
    if (log_file) std::fclose(log_file);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is this program's alone (the toolkit is set up through its environment,
    // QT_QPA_PLATFORM and the like), and is read before the toolkit looks for a display.
    shell::options opts;
    std::string error;
    if (!shell::parse_options(std::vector<std::string>(argv + 1, argv + argc), opts, error)) {
        std::fprintf(stderr, "cdroms-browser: %s\nTry cdroms-browser --help.\n", error.c_str());
        return shell::status_usage;
    }
    if (opts.help) {
        std::fputs(usage_text, stdout);
        return shell::status_ok;
    }
    if (opts.version) {
        std::puts("cdroms-browser 1.0");
        return shell::status_ok;
    }
    if (!opts.command.empty())
        return error_out("takes no command: " + opts.command[0] + " (cdroms-shell runs commands)", shell::status_usage);
    if (opts.eject_after_bytes) return error_out("--eject-after-bytes is an option of cdroms-shell", shell::status_usage);
    return run(argv[0], opts);
}
