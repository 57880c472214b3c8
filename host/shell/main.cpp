// cdroms-shell: browse the CD/DVD drives and read the files on their discs, through the module
// that contributes the "CD/DVD Drives" branch, loaded as the host application loads it.
//
// The program makes a private drive namespace, attaches the discs it is given and the machine's
// own optical drives, opens the module installed beside it, and then runs one command from its
// command line, the commands read from standard input, or an interactive shell on a terminal.

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/support/cleanup.h"
#include "host/shell/console_host.h"
#include "host/support/drive_namespace.h"
#include "host/support/languages.h"
#include "host/shell/line_editor.h"
#include "host/loader/module.h"
#include "host/support/options.h"
#include "host/shell/progress.h"
#include "host/shell/dispatcher.h"
#include "host/support/drive_drawer.h"
#include "host/support/local_path.h"
#include "host/shell/report.h"
#include "host/support/status.h"
#include "host/support/text.h"
#include "host/support/tree.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;
using namespace shell;

const char* const usage_head =
    "Usage: cdroms-shell [OPTION]... [COMMAND [ARGUMENT]...]\n"
    "Browse the CD/DVD drives and read the files on their discs.\n"
    "\n"
    "With a COMMAND, runs it and exits with its status. Without one, starts an interactive shell\n"
    "when standard input is a terminal, and otherwise runs the commands read from it, one a line.\n"
    "\n"
    "Options:\n"
    CDROMS_DISC_OPTIONS_HELP
    "  --lang LANG                 show the texts in language LANG (fr, fr_FR, FR; shipped: fr);\n"
    "                              without it, the language of the locale (LANG, LC_MESSAGES)\n"
    "  --log FILE                  append the module's log to FILE (otherwise it is not kept)\n"
    "  --module FILE               load this module instead of the one installed beside the program\n"
    "  -h, --help                  show this help and exit\n"
    "      --version               show the version and exit\n"
    "\n"
    "Testing aid:\n"
    "  --eject-after-bytes N       once a cat or cp has read N bytes of a file on a drive attached\n"
    "                              with --disc, take that disc out (once), as a user would mid-read\n"
    "\n";

const char* const usage_tail =
    "(cdroms-shell help lists them with their arguments).\n"
    "\n"
    "Exit status: 0 done, 1 a command failed, 2 bad usage, 3 the program could not start,\n"
    "130 interrupted, 141 the reader of the output went away.\n"
    "\n"
    "cp writes beside its destination and puts the copy in place once it is whole; however the\n"
    "program ends, nothing is left behind, but for SIGKILL, which cannot be caught: then a file\n"
    ".NAME.cdroms-part-XXXXXX may stay beside the destination, to be removed by hand.\n";

// Names and the shell's own files are UTF-8: so is the terminal, wherever a locale allows it.
void choose_locale() {
    if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C");
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

int error_out(const std::string& message, int status) {
    report(stderr, message);
    return status;
}

class log_file {
public:
    ~log_file() {
        if (file_) std::fclose(file_);
    }
    bool open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "a");
        return file_ != nullptr;
    }
    // Null without a file: the module's log lines are then not kept (the shell says what failed
    // in its own words).
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
};

int run_interactive(dispatcher& s) {
    std::puts(s.context().host.shell_text("CD/DVD drives shell. Type help for the commands, quit to leave.").c_str());
    std::fflush(stdout);
    line_editor editor(
        "cdroms-shell", [&] { return s.prompt(); }, [&](const partial_line& line) { return s.complete(line); });
    while (!s.quit_requested()) {
        const std::optional<std::string> line = editor.read();
        if (!line) {
            std::fputc('\n', stdout);
            break;
        }
        s.execute_line(*line);
        clear_interrupt();
    }
    return status_ok;
}

// Commands read from standard input, one a line: the status is that of the first that failed.
int run_script(dispatcher& s) {
    int status = status_ok;
    char* buffer = nullptr;
    std::size_t room = 0;
    ssize_t length;
    while (!s.quit_requested() && (length = ::getline(&buffer, &room, stdin)) >= 0) {
        std::string line(buffer, static_cast<std::size_t>(length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const int result = s.execute_line(line);
        if (status == status_ok) status = result;
        if (interrupted()) {
            status = status_interrupted;
            break;
        }
    }
    std::free(buffer);
    return status;
}

int run(const options& opts) {
    choose_locale();
    install_signal_handlers();
    watch_window_size();
    const bool terminal_in = ::isatty(STDIN_FILENO) == 1;
    const std::string here = [] {
        std::error_code ec;
        const fs::path p = fs::current_path(ec);
        return ec ? std::string("/") : p.string();
    }();
    const std::string program_dir = program_directory();

    // Everything the options name is checked before anything is made.
    std::vector<disc_option> discs = opts.discs;
    for (disc_option& d : discs) {
        const std::string wrong = resolve_disc(d, here);
        if (!wrong.empty()) return error_out(std::string("--disc ") + d.letter + ":=" + wrong, status_usage);
    }
    std::optional<std::string> catalogue;
    const std::string catalogues = program_dir + "/translations";
    if (!opts.lang.empty()) {
        catalogue = catalogue_for(opts.lang, catalogues, "cdroms");
        if (!catalogue)
            return error_out("--lang " + opts.lang + ": no translation for it (there are: " +
                                 shipped_languages(catalogues, "cdroms") + ")",
                             status_usage);
    } else if (const std::string lang = locale_language(); !lang.empty()) {
        // A language the locale asks for and nothing translates is English, quietly.
        catalogue = catalogue_for(lang, catalogues, "cdroms");
    }
    log_file log;
    if (!opts.log_file.empty() && !log.open(absolute_from(here, opts.log_file)))
        return error_out("--log " + opts.log_file + ": " + std::strerror(errno), status_setup);
    const std::string module_path = opts.module.empty() ? program_dir + "/cdroms.so" : absolute_from(here, opts.module);

    console_host host(log.get(), terminal_in);
    if (catalogue && !catalogue->empty() && !host.use_catalogue(*catalogue))
        return error_out("cannot read the translation catalogue " + *catalogue, status_setup);

    try {
        drive_namespace drives;
        drive_drawer drawer;
        for (const disc_option& d : discs) {
            const std::string why = drawer.attach_disc(d.letter, d.directory, d.label_given ? std::optional(d.label) : std::nullopt);
            if (!why.empty()) return error_out(std::string("--disc ") + d.letter + ":=" + why, status_setup);
        }
        if (opts.machine_drives) {
            try {
                drawer.attach_machine_drives();
            } catch (const std::exception& e) {
                report(stderr, std::string("the machine's optical drives are left out: ") + e.what());
            }
        }

        loaded_module module(module_path);
        const tree items(module, &host);
        session_settings settings;
        settings.start_directory = drives.start_directory();
        settings.eject_after_bytes = opts.eject_after_bytes;
        settings.progress_bar = ::isatty(STDERR_FILENO) == 1;
        settings.interactive = opts.command.empty() && terminal_in;
        dispatcher s(items, host, drawer, settings);
        host.command_at_question = [&s](const std::vector<std::string>& words) { return s.execute_at_question(words); };

        int status;
        if (!opts.command.empty()) {
            status = s.execute(opts.command);
        } else if (terminal_in) {
            status = run_interactive(s);
        } else {
            status = run_script(s);
        }
        host.command_at_question = nullptr;
        if (std::fflush(stdout) != 0 && status == status_ok) status = status_failed;
        return status;
    } catch (const std::exception& e) {
        return error_out(e.what(), status_setup);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    options opts;
    std::string error;
    if (!parse_options(args, opts, error)) {
        report(stderr, error);
        std::fputs("Try cdroms-shell --help.\n", stderr);
        return status_usage;
    }
    if (opts.help) {
        std::fputs(usage_head, stdout);
        std::printf("Commands: %s\n", command_names().c_str());
        std::fputs(usage_tail, stdout);
        return status_ok;
    }
    if (opts.version) {
        std::puts("cdroms-shell 1.0");
        return status_ok;
    }
    return run(opts);
}
