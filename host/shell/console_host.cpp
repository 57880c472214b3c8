#include "host/shell/console_host.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>

#include <QString>

#include "host/support/cleanup.h"
#include "host/support/text.h"
#include "host/shell/words.h"

namespace shell {

namespace {

// One line typed on standard input, read a byte at a time so that nothing beyond it is taken
// from the terminal. False at the end of the input, on an error, or when a signal (Ctrl-C)
// interrupted the wait.
// Waits until standard input has a byte. Ctrl-C is let through only inside the wait, so one
// pressed while the question was being written, before the wait began, ends it all the same.
bool wait_for_input() {
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    bool ready = false;
    if (!host_support::interrupted()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        ready = ::ppoll(&input, 1, nullptr, &previous) > 0;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ready && !host_support::interrupted();
}

bool read_typed_line(std::string& line) {
    line.clear();
    for (;;) {
        if (!wait_for_input()) return false;
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 0) return !line.empty();
        if (n < 0) return false;
        if (c == '\n') return true;
        line += c;
        if (line.size() > 4096) return false;
    }
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

console_host::console_host(std::FILE* log, bool interactive) : log_(log), interactive_(interactive) {}

console_host::~console_host() = default;

bool console_host::use_catalogue(const std::string& path) { return texts_.use_catalogue(path); }

void console_host::log(const char* text) {
    if (!text) return;
    ++log_count_;
    last_log_ = text;
    if (!log_) return;
    std::fputs(text, log_);
    const std::size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', log_);
    std::fflush(log_);
}

std::string console_host::last_log_reason() const {
    // "Exception in plugins/cdroms/x.cpp(59): bad allocation": the reason follows the place.
    const std::size_t at = last_log_.rfind("): ");
    std::string reason = at == std::string::npos ? last_log_ : last_log_.substr(at + 3);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return reason == "std::exception" ? std::string() : reason;
}

void console_host::host_reserved_1() {}

void console_host::host_reserved_2() {}

const char* console_host::translate(const char* text) { return texts_.translate(text); }

std::FILE* console_host::question_stream() {
    // The user must see the question even when standard error goes to a file: then it goes to
    // the terminal itself.
    if (!interactive_ || ::isatty(STDERR_FILENO) == 1) return stderr;
    if (!terminal_) terminal_.reset(std::fopen("/dev/tty", "w"));
    return terminal_ ? terminal_.get() : stderr;
}

bool console_host::confirm(const std::string& question) {
    std::FILE* out = question_stream();
    std::fputs(shell_text("%1 [y/n] ", printable(question)).c_str(), out);
    if (!interactive_) {
        std::fprintf(out, "\n%s\n", shell_text("(no terminal to answer on: no)").c_str());
        std::fflush(out);
        return false;
    }
    std::fflush(out);
    std::string line;
    if (!read_typed_line(line)) {
        std::fputc('\n', out);
        std::fflush(out);
        return false;
    }
    const std::string answer = lower_ascii(trimmed(line));
    return answer == "y" || answer == "yes" || answer == "o" || answer == "oui";
}

std::string console_host::shell_text(const char* text, const std::string& first, const std::string& second,
                                     const std::string& third) const {
    return filled_in(texts_.text_in(shell_catalogue_context, text), first, second, third);
}

bool console_host::ask(const char* question) {
    return ask_for_read(
        drives_, [this](const read_question_show& show) { return question_.ask(show); },
        [this, question](const read_question& about) { return ask_on_terminal(question, about); });
}

namespace {

struct typed_choice {
    read_answer answer;
    const char* word;      // the English word, also its catalogue text
    const char* shortcut;  // one letter, in English
};

// The answers to a disc taken out, and to a disc whose file cannot be read; the first is Enter's
// nowhere: an empty line shows the question again.
constexpr typed_choice insert_choices[] = {
    {read_answer::retry, "OK", "o"}, {read_answer::retry, "yes", "y"}, {read_answer::cancel, "Cancel", "c"},
    {read_answer::cancel, "no", "n"}};
constexpr typed_choice unreadable_choices[] = {
    {read_answer::retry, "Retry", "r"}, {read_answer::retry, "OK", "o"}, {read_answer::skip, "Skip", "s"},
    {read_answer::skip_all, "Skip all", "a"}, {read_answer::cancel, "Cancel", "c"}};

}  // namespace

read_answer console_host::ask_on_terminal(const char* question, const read_question& about) {
    if (before_question) before_question();
    std::FILE* out = question_stream();
    // Nothing here is clicked: the answer is typed, in English or in the catalogue's words.
    std::vector<typed_choice> choices;
    if (about.unreadable) {
        for (const typed_choice& c : unreadable_choices)
            if (about.skippable || (c.answer != read_answer::skip && c.answer != read_answer::skip_all)) choices.push_back(c);
    } else {
        choices.assign(std::begin(insert_choices), std::end(insert_choices));
    }
    const auto chosen = [&](const std::string& answer) -> std::optional<read_answer> {
        for (const typed_choice& c : choices)
            if (answer == lower_ascii(c.word) || answer == c.shortcut || answer == lower_ascii(shell_text(c.word)))
                return c.answer;
        return std::nullopt;
    };
    const std::string prompt = !about.unreadable ? shell_text("Type OK or Cancel: ")
                               : about.skippable ? shell_text("Type Retry, Skip, Skip all or Cancel: ")
                                                 : shell_text("Type Retry or Cancel: ");
    const std::string help =
        !about.unreadable ? shell_text("Answer OK once the disc is in the drive, or Cancel to give up. "
                                       "(insert, eject and drives work here too.)")
        : about.skippable ? shell_text("Answer Retry to read it again, Skip to go on without this file, Skip all to go "
                                       "on without every file of this copy that cannot be read, or Cancel to give up "
                                       "the copy. (insert, eject and drives work here too.)")
                          : shell_text("Answer Retry to read it again, or Cancel to give up. "
                                       "(insert, eject and drives work here too.)");
    for (;;) {
        // The host's words first, then the module's own question, as it asks it.
        if (about.unreadable) std::fprintf(out, "%s\n", printable(about.heading).c_str());
        std::fprintf(out, "%s\n", printable(question ? question : "").c_str());
        if (!interactive_) {
            std::fprintf(out, "%s\n", shell_text("(no terminal to answer on: Cancel)").c_str());
            std::fflush(out);
            return read_answer::cancel;
        }
        for (;;) {
            std::fputs(prompt.c_str(), out);
            std::fflush(out);
            std::string line;
            if (!read_typed_line(line)) {
                std::fprintf(out, "\n%s\n", shell_text("Cancel").c_str());
                std::fflush(out);
                return read_answer::cancel;
            }
            const std::string answer = lower_ascii(trimmed(line));
            if (const std::optional<read_answer> a = chosen(answer)) return *a;
            if (answer.empty()) break;  // the question again
            std::vector<std::string> words;
            std::string error;
            if (split_words(line, words, error) && !words.empty() && command_at_question &&
                command_at_question(words))
                continue;
            std::fprintf(out, "%s\n", help.c_str());
        }
    }
}

}  // namespace shell
