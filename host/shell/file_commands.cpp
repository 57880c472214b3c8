#include "host/shell/file_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/support/bounds.h"
#include "host/support/cleanup.h"
#include "host/support/local_copy.h"
#include "host/support/tree_copy.h"
#include "host/shell/progress.h"
#include "host/support/text.h"
#include "host/support/tree.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// The testing aid: once a read has gone --eject-after-bytes into a file of an attached drive,
// that disc is taken out (once), as a user would mid-read.
void eject_for_test(shell_context& c, const location& where, std::uint64_t done, std::uint64_t total) {
    const char letter = where.empty() ? 0 : where[0][0];
    if (!c.settings.eject_after_bytes || c.ejected_for_test || !letter ||
        c.drawer.kind_of(letter) != drive_drawer::kind::attached)
        return;
    if (done < *c.settings.eject_after_bytes || done >= total) return;
    c.ejected_for_test = true;
    if (c.host.before_question) c.host.before_question();
    if (!c.drawer.take_out(letter).done()) return;
    std::fprintf(c.io.err, "%s\n",
                 c.host.shell_text("(testing aid: the disc of %1 was taken out after %2 bytes)",
                                   std::string(1, letter) + ":", std::to_string(done)).c_str());
}

// Reads a file's content for cat, with the testing aid and the Ctrl-C check.
outcome read_file(shell_context& c, const location& where, cdroms::item& file, const content_reader& reader) {
    content_reader with_aid = reader;
    with_aid.cancelled = [] { return interrupted(); };
    with_aid.progressed = [&c, &reader, &where](std::uint64_t done, std::uint64_t total) {
        if (reader.progressed) reader.progressed(done, total);
        eject_for_test(c, where, done, total);
    };
    // Its question, should a read fail, knows the file: a disc in its drive that cannot be read
    // is not asked for again.
    reading asked{where, nullptr, false, false, 0};
    const reading_scope scope(asked);
    return read_content(file, with_aid);
}

}  // namespace

int cat_command(shell_context& c, const arguments& given) {
    arguments args;
    if (!c.operands_only(given, args)) return status_usage;
    if (args.empty()) return c.fail(c.host.shell_text("needs a file"), status_usage);
    int status = status_ok;
    for (const std::string& path : args) {
        location where;
        item_ptr it = c.find(path, where);
        if (!it) {
            status = status_failed;
            continue;
        }
        if (it->is_container()) {
            status = c.fail(c.host.shell_text("%1: is a directory (cat reads files)", location_text(where)));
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
        const outcome read = read_file(c, where, *it, reader);
        if (std::fflush(c.io.out) != 0 && write_error == 0) write_error = errno;
        if (write_error != 0) {
            std::clearerr(c.io.out);
            // The reader went away (cat | head): nothing more can be said there, and nothing is
            // wrong to say; the status is that of a program ended by SIGPIPE.
            if (write_error == EPIPE) {
                c.quit = true;
                return status_broken_pipe;
            }
            return c.fail(c.host.shell_text("write error: %1", std::strerror(write_error)));
        }
        if (!read.done()) {
            status = c.fail(c.host.shell_text(wrote ? "%1: %2 (the output above is incomplete)" : "%1: %2",
                                              location_text(where), failure_text(where, read)),
                            status_of(read));
            if (read.kind() == failure_kind::interrupted) return status;
        }
    }
    return status;
}

namespace {

// What cp hears of its copy: one progress bar over it naming the file at hand, failures
// reported as they come (the copy goes on with the rest, but after Ctrl-C or once the disc of
// the file at hand is out: that holds for every file still to come), Ctrl-C to stop it, -i's
// question.
class cp_events final : public copy_events {
public:
    cp_events(shell_context& c, bool several) : c_(c), several_(several) {}

    bool cancelled() override { return interrupted(); }
    bool go_on_after(const outcome& failure) override { return go_on_after_file(failure, location()); }
    bool go_on_after_file(const outcome& failure, const location& from) override {
        if (bar) bar->pause();
        status = c_.fail(failure.text(), status_of(failure));
        if (failure.kind() == failure_kind::interrupted) return false;
        if (!from.empty() && !from[0].empty() && !c_.drawer.disc_in(from[0][0])) {
            disc_gone = from[0][0];
            return false;
        }
        return true;
    }
    shared_question* question() override { return &c_.host.question(); }
    void sized(std::uint64_t total) override { total_ = total; }
    void copying(const location& from) override {
        // The bar names the earliest file still being copied: the one the others wait behind.
        in_flight_.push_back(from);
        if (bar) name_file();
    }
    void file_over(const location& from) override {
        const auto at = std::find(in_flight_.begin(), in_flight_.end(), from);
        if (at != in_flight_.end()) in_flight_.erase(at);
        if (bar) name_file();
    }
    void file_started(const location&, std::uint64_t size) override {
        // One bar over the whole copy.
        if (!bar && c_.settings.progress_bar) bar = std::make_unique<progress_bar>(c_.io.err, several_ ? total_ : size, c_.host.shell_text("ETA"));
        if (bar) name_file();
    }
    void progressed(std::uint64_t done, const location& from, std::uint64_t file_done, std::uint64_t file_size) override {
        if (bar) bar->update(done);
        eject_for_test(c_, from, file_done, file_size);
    }
    bool confirm_replace(const std::string& shown) override {
        std::fflush(c_.io.out);
        return c_.host.confirm(c_.host.shell_text("cp: replace %1?", shown));
    }

    std::unique_ptr<progress_bar> bar;
    int status = status_ok;
    char disc_gone = 0;  // the drive whose disc went out mid-copy

private:
    void name_file() {
        if (!in_flight_.empty() && !in_flight_.front().empty()) bar->name(printable(in_flight_.front().back()));
    }

    shell_context& c_;
    bool several_;
    std::uint64_t total_ = 0;
    std::vector<location> in_flight_;  // in the order of the files
};

// The files given up at the question of a failed read, each on a line of its own, after the
// count of those copied.
void tell_skipped(shell_context& c, const std::vector<std::string>& skipped) {
    if (skipped.empty()) return;
    const std::string count = std::to_string(skipped.size());
    std::fprintf(c.io.out, "%s\n",
                 c.host.shell_text(skipped.size() == 1 ? "%1 file that could not be read was skipped:"
                                                       : "%1 files that could not be read were skipped:",
                                   count)
                     .c_str());
    for (const std::string& file : skipped) std::fprintf(c.io.out, "  %s\n", printable(file).c_str());
}

}  // namespace

int cp_command(shell_context& c, const arguments& args) {
    local_copy::existing when = local_copy::existing::replace;
    bool recursive = false;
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
        } else if (a == "-r" || a == "-R") {
            recursive = true;
        } else {
            return c.fail(c.host.shell_text("%1: unknown option (cp takes -n, -i and -r)", a), status_usage);
        }
    }
    if (operands.size() < 2)
        return c.fail(c.host.shell_text("needs a file and a destination: cp FILE DEST"), status_usage);
    const std::string dest_text = operands.back();
    operands.pop_back();
    if (dest_text.empty()) return c.fail(c.host.shell_text("no destination given"), status_usage);
    const std::string dest = c.local_path(dest_text);
    std::error_code ec;
    const bool into_directory = fs::is_directory(dest, ec);

    if (operands.size() > 1 && !into_directory)
        return c.fail(c.host.shell_text("%1: not a directory (several files go into one)", dest_text));

    // As cp does, a source that is not there or a directory without -r is told and left out, the
    // others are copied, and the status says something was left out.
    bool left_out = false;
    std::vector<std::pair<location, item_ptr>> sources;
    for (const std::string& path : operands) {
        location where;
        item_ptr it = c.find(path, where);
        if (!it) {
            left_out = true;
            continue;
        }
        if (it->is_container() && !recursive) {
            c.fail(c.host.shell_text("%1: is a directory, not copied (cp -r copies directories)", location_text(where)));
            left_out = true;
            continue;
        }
        if (where.empty())
            return c.fail(c.host.shell_text("/: the branch itself is not copied; its drives are (cp -r D: NEWDIR)"));
        if (where.size() == 1 && into_directory)
            return c.fail(c.host.shell_text("%1: a drive is copied into a new directory (cp -r D: NEWDIR)",
                                            location_text(where)));
        sources.emplace_back(std::move(where), std::move(it));
    }
    if (sources.empty()) return status_failed;

    const bool several = recursive || sources.size() > 1;
    cp_events events(c, several);
    if (left_out) events.status = status_failed;
    // Sized first only for the bar: a copy nobody watches opens each file once.
    tree_copy::settings how{when, false, c.settings.sync, c.settings.progress_bar};
    if (c.settings.jobs != 0) how.jobs = c.settings.jobs;
    tree_copy copy(events, how);
    outcome copied;
    for (auto& [where, it] : sources) {
        // A directory goes into DEST under its own name, or becomes DEST when that is new.
        std::string to = dest;
        std::string shown = dest_text;
        if (it->is_container() && into_directory) {
            to += "/" + local_name_of(where.back());
            shown += (shown.back() == '/' ? "" : "/") + where.back();
        }
        copied = copy.add(where, std::move(it), to, shown);
        if (!copied.done()) break;
    }

    const auto previous_hook = c.host.before_question;
    c.host.before_question = [&] {
        std::fflush(c.io.out);
        if (events.bar) events.bar->pause();
    };
    if (copied.done()) copied = copy.run();
    c.host.before_question = previous_hook;
    // Something given up at the question is not copied: the status says so, as for a failure.
    if (!copy.skipped().empty()) events.status = status_failed;
    // The directories made for what was never copied go too; only empty ones are taken back.
    if (events.disc_gone) copy.take_back_empty_directories();
    if (events.bar) {
        if (events.status == status_ok)
            events.bar->finish();
        else
            events.bar->pause();
    }
    if (events.disc_gone) {
        c.fail(c.host.shell_text("the disc is out of drive %1, so the copy stops there (%2 of %3 files copied)",
                                 std::string(1, events.disc_gone) + ":", std::to_string(copy.copied()),
                                 std::to_string(copy.files())));
    } else if (several) {
        const std::size_t done = copy.copied();
        const std::string count = std::to_string(done);
        const std::string bytes = byte_text(static_cast<double>(copy.copied_bytes()));
        // In the user's language: each form a text of the catalogue of its own.
        const std::string said =
            done == copy.files()
                ? c.host.shell_text(done == 1 ? "%1 file copied, %2." : "%1 files copied, %2.", count, bytes)
                : c.host.shell_text(done == 1 ? "%1 file of %2 copied, %3." : "%1 files of %2 copied, %3.", count,
                                    std::to_string(copy.files()), bytes);
        std::fprintf(c.io.out, "%s\n", said.c_str());
    }
    tell_skipped(c, copy.skipped());
    if (const std::size_t hidden = copy.hidden_left_out(); hidden > 0 && !events.disc_gone) {
        const std::string said = c.host.shell_text(
            hidden == 1 ? "%1 entry the disc hides was not copied." : "%1 entries the disc hides were not copied.",
            std::to_string(hidden));
        std::fprintf(c.io.out, "%s\n", said.c_str());
    }
    return events.status;
}

int lcd_command(shell_context& c, const arguments& args) {
    if (args.size() > 1) return c.fail(c.host.shell_text("takes one local directory"), status_usage);
    const std::string wanted = args.empty() ? "~" : args[0];
    const std::string directory = fs::path(c.local_path(wanted)).lexically_normal().string();
    std::error_code ec;
    if (!fs::is_directory(directory, ec))
        return c.fail(c.host.shell_text(fs::exists(directory, ec) ? "%1: not a directory" : "%1: no such directory", wanted));
    if (::access(directory.c_str(), X_OK) != 0) return c.fail(wanted + ": " + std::strerror(errno));
    std::string kept = directory;
    while (kept.size() > 1 && kept.back() == '/') kept.pop_back();
    c.settings.start_directory = kept;
    return status_ok;
}

int lpwd_command(shell_context& c, const arguments& args) {
    if (!args.empty()) return c.fail(c.host.shell_text("takes no arguments"), status_usage);
    std::fprintf(c.io.out, "%s\n", printable(c.settings.start_directory).c_str());
    return status_ok;
}

}  // namespace shell
