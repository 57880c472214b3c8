// cdroms-shell: browse the CD/DVD drives and read the files on their discs, through the module
// that contributes the "CD/DVD Drives" branch, loaded as the host application loads it.
//
// The program makes a private drive namespace, attaches the discs it is given and the machine's
// own optical drives, opens the module installed beside it, and then runs one command from its
// command line, the commands read from standard input, or an interactive shell on a terminal.

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/shell/console_host.h"
#include "host/shell/dispatcher.h"
#include "host/shell/line_editor.h"
#include "host/shell/progress.h"
#include "host/shell/report.h"
#include "host/support/cleanup.h"
#include "host/support/drive_drawer.h"
#include "host/support/options.h"
#include "host/support/program_start.h"
#include "host/support/status.h"
#include "host/support/tree.h"

namespace {

using namespace shell;

const char* const usage_head =
    "Usage: cdroms-shell [OPTION]... [COMMAND [ARGUMENT]...]\n"
    "Browse the CD/DVD drives and read the files on their discs.\n"
    "\n"
    "With a COMMAND, runs it and exits with its status. Without one, starts an interactive shell\n"
    "when standard input is a terminal, and otherwise runs the commands read from it, one a line.\n"
    "\n"
    "Options:\n";

// What follows the --disc options, which are the hosts' own (CDROMS_DISC_OPTIONS_HELP).
const char* const usage_options =
    "  --lang LANG                 show the texts in language LANG (fr, fr_FR, FR; shipped: fr);\n"
    "                              without it, the language of the locale (LANG, LC_MESSAGES)\n"
    "  --log FILE                  append the module's log to FILE (otherwise it is not kept)\n"
    "  --module FILE               load this module instead of the one installed beside the program\n"
    "  --sync                      write every copy to the disk before it takes its place (by\n"
    "                              default only one that replaces a file is)\n"
    "  --jobs N                    copy N files at once (1 to 16; by default 4)\n"
    "  -h, --help                  show this help and exit\n"
    "  -V, --version               show the version and exit\n"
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

int run_interactive(dispatcher& s) {
    std::puts(s.context().host.shell_text("CD/DVD drives shell. Type help for the commands, quit to leave.").c_str());
    std::fflush(stdout);
    const console_host& host = s.context().host;
    line_editor editor(
        "cdroms-shell", [&] { return s.prompt(); }, [&](const partial_line& line) { return s.complete(line); },
        [&host](const char* text, const std::string& first, const std::string& second) {
            return host.shell_text(text, first, second);
        });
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

// --complete: what the command's last word may become, as Tab offers it, each whole word ended
// by a NUL (a name may hold any other byte); nothing is run.
int print_completions(const dispatcher& s, const std::vector<std::string>& command) {
    partial_line line;
    if (!command.empty()) {
        line.before.assign(command.begin(), command.end() - 1);
        line.current = command.back();
    }
    for (const std::string& word : s.complete(line)) {
        std::fwrite(word.data(), 1, word.size(), stdout);
        std::fputc('\0', stdout);
    }
    return status_ok;
}

// Where the shell says how far the driver of a large image has read it, as --disc or insert
// mounts it.
const console_host* progress_host = nullptr;

void show_image_progress(const std::string& image, std::uint64_t mib_read) {
    if (!progress_host) return;
    std::fputs(progress_host->shell_text("%1: reading its entries, %2 MiB so far\n", image, std::to_string(mib_read)).c_str(), stderr);
    std::fflush(stderr);
}

const program the_shell{"cdroms-shell", {"cdroms"}, ctrl_c::interrupts_the_command};

int run(const options& opts) {
    choose_locale();
    start_plan plan;
    if (const outcome planned = plan_start(the_shell, opts, plan); !planned.done())
        return error_out(planned.text(), status_of(planned));
    watch_window_size();
    const bool terminal_in = ::isatty(STDIN_FILENO) == 1;

    console_host host(plan.log(), terminal_in);
    const std::optional<std::string>& catalogue = plan.catalogues.front();
    if (catalogue && !catalogue->empty() && !host.use_catalogue(*catalogue))
        return error_out(host.shell_text("cannot read the translation catalogue %1", *catalogue), status_setup);

    progress_host = &host;
    host_support::show_image_progress_with(show_image_progress);
    struct progress_shown_here {
        ~progress_shown_here() {
            host_support::show_image_progress_with(nullptr);
            progress_host = nullptr;
        }
    } progress_shown;
    try {
        started_host started(the_shell, opts, plan);
        const tree items(started.module(), &host);
        session_settings settings;
        settings.start_directory = started.space().start_directory();
        settings.eject_after_bytes = opts.eject_after_bytes;
        settings.sync = opts.sync;
        settings.jobs = opts.jobs;
        settings.progress_bar = ::isatty(STDERR_FILENO) == 1;
        settings.interactive = opts.command.empty() && terminal_in;
        dispatcher s(items, host, started.drawer(), settings);
        host.command_at_question = [&s](const std::vector<std::string>& words) { return s.execute_at_question(words); };
        host.set_drives(&started.drawer());
        struct drives_let_go {
            console_host& host;
            ~drives_let_go() { host.set_drives(nullptr); }
        } let_go{host};

        int status;
        if (opts.complete) {
            status = print_completions(s, opts.command);
        } else if (!opts.command.empty()) {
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
    // The usage errors and the help in the user's language, where it is known by then.
    speak_language_asked(args);
    options opts;
    std::string error;
    if (!parse_options(args, opts, error)) {
        report(stderr, error);
        std::fputs(catalogue_text(shell_catalogue_context, "Try cdroms-shell --help.\n").c_str(), stderr);
        return status_usage;
    }
    if (opts.help) {
        // In the language --lang names before it, or the locale's.
        const auto said = [](const char* text, const std::string& first = std::string()) {
            return catalogue_text(shell_catalogue_context, text, first);
        };
        std::fputs((said(usage_head) + said(CDROMS_DISC_OPTIONS_HELP) + said(usage_options) +
                    said("Commands: %1\n", command_names()) + said(usage_tail))
                       .c_str(),
                   stdout);
        return status_ok;
    }
    if (opts.version) {
        std::puts("cdroms-shell 1.0");
        return status_ok;
    }
    return run(opts);
}
