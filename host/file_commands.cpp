#include "host/file_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/cleanup.h"
#include "host/local_copy.h"
#include "host/progress.h"
#include "host/text.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Reads a file's content for cat and cp, with the testing aid and the Ctrl-C check.
std::string read_file(shell_context& c, const location& where, cdroms::item& file, const content_reader& reader) {
    content_reader with_aid = reader;
    with_aid.cancelled = [] { return interrupted(); };
    const char letter = where[0][0];
    const bool aid = c.settings.eject_after_bytes && !c.ejected_for_test &&
                     c.drawer.kind_of(letter) == drive_drawer::kind::attached;
    if (aid) {
        with_aid.progressed = [&c, &reader, letter](std::uint64_t done, std::uint64_t total) {
            if (reader.progressed) reader.progressed(done, total);
            if (c.ejected_for_test || done < *c.settings.eject_after_bytes || done >= total) return;
            c.ejected_for_test = true;
            if (c.host.before_question) c.host.before_question();
            c.drawer.take_out(letter);
            std::fprintf(c.io.err, "(testing aid: the disc of %c: was taken out after %llu bytes)\n", letter,
                         static_cast<unsigned long long>(done));
        };
    }
    return read_content(file, with_aid);
}

// A file that cannot be opened, with the system's reason where it gives one.
std::string opening_failure(const location& where, const std::string& error) {
    return error == "cannot be opened" ? error + why_not(where, false) : error;
}

}  // namespace

int cat_command(shell_context& c, const arguments& given) {
    arguments args;
    if (!c.operands_only(given, args)) return status_usage;
    if (args.empty()) return c.fail("needs a file", status_usage);
    int status = status_ok;
    for (const std::string& path : args) {
        location where;
        item_ptr it = c.find(path, where);
        if (!it) {
            status = status_failed;
            continue;
        }
        if (it->is_container()) {
            status = c.fail(location_text(where) + ": is a directory (cat reads files)");
            continue;
        }
        int write_error = 0;
        bool wrote = false;
        content_reader reader;
        reader.sink = [&](const char* data, std::size_t size) {
            wrote = wrote || size > 0;
            if (std::fwrite(data, 1, size, c.io.out) == size) return true;
            write_error = errno;
            return false;
        };
        const std::string error = read_file(c, where, *it, reader);
        if (std::fflush(c.io.out) != 0 && write_error == 0) write_error = errno;
        if (write_error != 0) {
            std::clearerr(c.io.out);
            // The reader went away (cat | head): nothing more can be said there, and nothing is
            // wrong to say; the status is that of a program ended by SIGPIPE.
            if (write_error == EPIPE) {
                c.quit = true;
                return status_broken_pipe;
            }
            return c.fail(std::string("write error: ") + std::strerror(write_error));
        }
        if (!error.empty()) {
            const bool stopped = error == "interrupted";
            status = c.fail(location_text(where) + ": " + opening_failure(where, error) +
                                (wrote ? " (the output above is incomplete)" : ""),
                            stopped ? status_interrupted : status_failed);
            if (stopped) return status;
        }
    }
    return status;
}

int cp_command(shell_context& c, const arguments& args) {
    local_copy::existing when = local_copy::existing::replace;
    arguments operands;
    bool options_end = false;
    for (const std::string& a : args) {
        if (options_end || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "-n") {
            when = local_copy::existing::keep;
        } else if (a == "-i") {
            when = local_copy::existing::ask;
        } else {
            return c.fail(a + ": unknown option (cp takes -n and -i)", status_usage);
        }
    }
    if (operands.size() != 2) return c.fail("needs a file and a destination: cp FILE DEST", status_usage);
    location where;
    item_ptr it = c.find(operands[0], where);
    if (!it) return status_failed;
    if (it->is_container()) return c.fail(location_text(where) + ": is a directory (cp copies files)");
    if (operands[1].empty()) return c.fail("no destination given", status_usage);

    local_copy copy;
    std::string error;
    const auto confirm = [&c](const std::string& shown) {
        std::fflush(c.io.out);
        return c.host.confirm("cp: replace " + shown + "?");
    };
    switch (copy.open(c.local_path(operands[1]), operands[1], where.back(), error, when, confirm)) {
        case local_copy::opened::refused: return c.fail(error);
        case local_copy::opened::kept: return status_ok;
        case local_copy::opened::yes: break;
    }

    std::unique_ptr<progress_bar> bar;
    content_reader reader;
    reader.sink = [&copy](const char* data, std::size_t size) { return copy.write(data, size); };
    if (c.settings.progress_bar) {
        reader.started = [&](std::uint64_t total) { bar = std::make_unique<progress_bar>(c.io.err, total); };
        reader.progressed = [&](std::uint64_t done, std::uint64_t) { bar->update(done); };
    }
    const auto previous_hook = c.host.before_question;
    c.host.before_question = [&] {
        std::fflush(c.io.out);
        if (bar) bar->pause();
    };
    error = read_file(c, where, *it, reader);
    c.host.before_question = previous_hook;
    if (bar) {
        if (error.empty())
            bar->finish();
        else
            bar->pause();
    }
    if (error == "could not be written out") return c.fail(copy.write_failure());
    if (!error.empty()) {
        const int status = error == "interrupted" ? status_interrupted : status_failed;
        return c.fail(copy.failure(location_text(where) + ": " + opening_failure(where, error)), status);
    }
    if (!copy.finish(error)) return c.fail(error);
    return status_ok;
}

int lcd_command(shell_context& c, const arguments& args) {
    if (args.size() > 1) return c.fail("takes one local directory", status_usage);
    const std::string wanted = args.empty() ? "~" : args[0];
    const std::string directory = fs::path(c.local_path(wanted)).lexically_normal().string();
    std::error_code ec;
    if (!fs::is_directory(directory, ec))
        return c.fail(wanted + (fs::exists(directory, ec) ? ": not a directory" : ": no such directory"));
    if (::access(directory.c_str(), X_OK) != 0) return c.fail(wanted + ": " + std::strerror(errno));
    std::string kept = directory;
    while (kept.size() > 1 && kept.back() == '/') kept.pop_back();
    c.settings.start_directory = kept;
    return status_ok;
}

int lpwd_command(shell_context& c, const arguments& args) {
    if (!args.empty()) return c.fail("takes no arguments", status_usage);
    std::fprintf(c.io.out, "%s\n", printable(c.settings.start_directory).c_str());
    return status_ok;
}

}  // namespace shell
