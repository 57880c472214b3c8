// cdroms-browser: the CD/DVD drives and the files on their discs in a window, through the
// module that contributes the "CD/DVD Drives" branch, loaded as the host application loads it.
//
// Like cdroms-shell, the program makes a private drive namespace, attaches the discs it is given
// and the machine's own optical drives, and opens the module installed beside it.


#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include "host/browser/drive_model.h"
#include "host/browser/gui_host.h"
#include "host/browser/main_window.h"
#include "host/browser/thumbnails.h"
#include "host/support/local_path.h"
#include "host/support/options.h"
#include "host/support/program_start.h"
#include "host/support/status.h"
#include "host/support/tree.h"

namespace {

using namespace browser;

const char* const usage_text =
    "Usage: cdroms-browser [OPTION]... [IMAGE]...\n"
    "Browse the CD/DVD drives and the files on their discs in a window, and copy them out.\n"
    "Each IMAGE (ISO 9660, UDF, or a CD image: CUE/BIN, NRG, MDS/MDF, CCD, CHD) is put into a\n"
    "drive of its own, as File > Open Disc Image does; a desktop opens an image that way when it\n"
    "is double-clicked.\n"
    "\n"
    "Options:\n"
    CDROMS_DISC_OPTIONS_HELP
    "  --lang LANG                 show the texts in language LANG (shipped: fr); without it, the\n"
    "                              language of the locale\n"
    "  --log FILE                  append the module's log to FILE too\n"
    "  --module FILE               load this module instead of the one installed beside the program\n"
    "  --sync                      write every copy to the disk before it takes its place (by\n"
    "                              default only one that replaces a file is)\n"
    "  --jobs N                    copy N files at once (1 to 16; by default 4)\n"
    "  --eject-after-bytes N       once a copy has read N bytes of a file on a drive attached with\n"
    "                              --disc, take that disc out (once a copy): a testing aid\n"
    "  -h, --help                  show this help and exit\n"
    "  -V, --version               show the version and exit\n"
    "\n"
    "Keys: arrows move in the tree, Enter opens a branch (or saves a file), Tab goes to the list\n"
    "beside it (Enter opens a file with its application), Ctrl+O opens, Ctrl+S saves as,\n"
    "Ctrl+Shift+C copies the path, the menu key shows the context menu, F5 refreshes, Ctrl+E ejects\n"
    "and Ctrl+I inserts an attached disc (also from the question and the progress), Ctrl+Shift+O\n"
    "opens a disc image in a drive of its own, Ctrl+Shift+I inserts one, Ctrl+A selects every row\n"
    "of the list, Ctrl+1 and Ctrl+2 show it as details or as icons (pictures as thumbnails), Ctrl+Q\n"
    "quits.\n"
    "\n"
    "Exit status: 0 done, 2 bad usage, 3 the program could not start.\n";

int error_out(const std::string& message, int status) {
    std::fprintf(stderr, "cdroms-browser: %s\n", message.c_str());
    return status;
}

const host_support::program the_browser{
    "cdroms-browser", {"cdroms", "cdroms-browser"}, host_support::ctrl_c::ends_the_program};

int run(char* program, const host_support::options& opts) {
    // A signal ends the program at once, as it ends the shell: the handler removes the drive
    // namespace and a copy in progress itself, and asks nothing (Quit asks during a copy).
    host_support::start_plan plan;
    if (const host_support::outcome planned = host_support::plan_start(the_browser, opts, plan); !planned.done())
        return error_out(planned.text(), host_support::status_of(planned));
    const std::optional<std::string>& module_catalogue = plan.catalogues.at(0);
    const std::optional<std::string>& window_catalogue = plan.catalogues.at(1);
    const QString lang = QString::fromStdString(plan.language);

    // Everything the options name is checked; now the toolkit may look for its display.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return error_out("no display to open the window on (DISPLAY is not set)", host_support::status_setup);
    int toolkit_argc = 1;
    char* toolkit_argv[] = {program, nullptr};
    QApplication app(toolkit_argc, toolkit_argv);
    QApplication::setApplicationName(QStringLiteral("cdroms-browser"));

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

    if (std::FILE* log_file = plan.log()) {
        QObject::connect(&host, &gui_host::logged, &app, [log_file](const QString& line) {
            std::fprintf(log_file, "%s\n", line.toUtf8().constData());
            std::fflush(log_file);
        });
    }

    try {
        host_support::started_host started(the_browser, opts, plan);
        // Thumbnails are read through a host of their own, which answers every question
        // Cancel: a background read never asks for a disc. Made before the window, whose
        // thumbnails' thread uses them, so that they go after it.
        quiet_host quiet(host);
        host_support::tree quiet_tree(started.module(), &quiet);
        drive_model model([&] { return started.module().root(&host); });
        main_window window(model, host, started.drawer());  // Save As starts in Downloads
        window.set_eject_after_bytes(opts.eject_after_bytes);
        window.set_sync(opts.sync);
        window.set_jobs(opts.jobs);
        window.set_thumbnail_source([&quiet_tree](const host_support::location& where) {
            std::string error;
            return quiet_tree.find(where, error);
        });
        window.show();
        for (const std::string& image : opts.command)
            window.open_image_file(QFile::decodeName(QByteArray::fromStdString(host_support::absolute_from(plan.here, image))));
        const int status = app.exec();
        // The window goes at once; the discs' mounts and the drive namespace are taken away
        // after it, which the system may take a while to let go of.
        window.set_thumbnail_source(nullptr);
        window.hide();
        QApplication::processEvents();
        return status;
    } catch (const std::exception& e) {
        return error_out(e.what(), host_support::status_setup);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is this program's alone (the toolkit is set up through its environment,
    // QT_QPA_PLATFORM and the like), and is read before the toolkit looks for a display.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The support's messages in the user's language, where it is known by then.
    host_support::speak_language_asked(args);
    host_support::options opts;
    std::string error;
    if (!host_support::parse_options(args, opts, error)) {
        std::fprintf(stderr, "cdroms-browser: %s\nTry cdroms-browser --help.\n", error.c_str());
        return host_support::status_usage;
    }
    if (opts.help) {
        std::fputs(usage_text, stdout);
        return host_support::status_ok;
    }
    if (opts.version) {
        std::printf("cdroms-browser %s\n", browser_version);
        return host_support::status_ok;
    }
    if (opts.complete) return error_out("takes no --complete (cdroms-shell completes commands)", host_support::status_usage);
    return run(argv[0], opts);
}
