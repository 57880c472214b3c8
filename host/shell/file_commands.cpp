#include "host/shell/file_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/support/cleanup.h"
#include "host/support/local_copy.h"
#include "host/shell/progress.h"
#include "host/support/text.h"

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

namespace {

// One file of a copy: where it is read and where it lands.
struct copy_job {
    location from;
    item_ptr item;
    std::string destination;  // a full local path: a directory to put it in, or its name
    std::string shown;        // the destination as the user reads it
    std::uint64_t size = 0;
};

// What cp does with its sources: the files to copy, in order, with the local directories made
// on the way (cp -r). False, reported, when a source cannot be planned.
class copy_plan {
public:
    copy_plan(shell_context& c, bool recursive) : c_(c), recursive_(recursive) {}

    bool add(const location& where, item_ptr it, const std::string& destination, const std::string& shown) {
        if (!it->is_container()) {
            const std::optional<std::int64_t> size = content_size(*it);
            jobs.push_back({where, std::move(it), destination, shown, size && *size > 0 ? static_cast<std::uint64_t>(*size) : 0});
            total += jobs.back().size;
            return true;
        }
        if (!recursive_) {
            c_.fail(location_text(where) + ": is a directory (cp -r copies directories)");
            return false;
        }
        walked_.clear();
        return add_directory(where, *it, destination, shown);
    }

    std::vector<copy_job> jobs;
    std::uint64_t total = 0;
    bool failed = false;

private:
    bool add_directory(const location& where, cdroms::item& dir, const std::string& destination,
                       const std::string& shown) {
        // A link back up on the disc is copied once, not for ever; and whatever the links do, the
        // copy stops somewhere.
        const std::optional<directory_id> id = identity_of(where);
        if (id && std::find(walked_.begin(), walked_.end(), *id) != walked_.end()) return true;
        if (walked_.size() >= 64) {
            c_.fail(location_text(where) + ": deeper than 64 directories; not copied");
            failed = true;
            return true;
        }
        walked_.push_back(id.value_or(directory_id{}));
        if (::mkdir(destination.c_str(), 0777) != 0 && errno != EEXIST) {
            c_.fail(shown + ": " + std::strerror(errno));
            failed = true;
            return true;
        }
        std::error_code ec;
        if (!fs::is_directory(destination, ec)) {
            c_.fail(shown + ": not a directory");
            failed = true;
            return true;
        }
        std::vector<tree::child> list;
        std::string error;
        if (!c_.items.children(where, dir, list, error)) {
            c_.fail(error);
            failed = true;
            return true;
        }
        for (tree::child& e : list) {
            location below = where;
            below.push_back(e.step);
            const std::string to = destination + "/" + e.step;
            const std::string to_shown = shown + (shown.back() == '/' ? "" : "/") + e.step;
            if (e.item->is_container()) {
                add_directory(below, *e.item, to, to_shown);
            } else {
                add(below, std::move(e.item), to, to_shown);
            }
        }
        walked_.pop_back();
        return true;
    }

    shell_context& c_;
    bool recursive_;
    std::vector<directory_id> walked_;
};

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
            return c.fail(a + ": unknown option (cp takes -n, -i and -r)", status_usage);
        }
    }
    if (operands.size() < 2) return c.fail("needs a file and a destination: cp FILE DEST", status_usage);
    const std::string dest_text = operands.back();
    operands.pop_back();
    if (dest_text.empty()) return c.fail("no destination given", status_usage);
    const std::string dest = c.local_path(dest_text);
    std::error_code ec;
    const bool into_directory = fs::is_directory(dest, ec);

    std::vector<std::pair<location, item_ptr>> sources;
    for (const std::string& path : operands) {
        location where;
        item_ptr it = c.find(path, where);
        if (!it) return status_failed;
        if (it->is_container() && !recursive)
            return c.fail(location_text(where) + ": is a directory (cp -r copies directories)");
        if (where.empty()) return c.fail("/: the branch itself is not copied; its drives are (cp -r D: NEWDIR)");
        if (where.size() == 1 && into_directory)
            return c.fail(location_text(where) + ": a drive is copied into a new directory (cp -r D: NEWDIR)");
        sources.emplace_back(std::move(where), std::move(it));
    }
    if (sources.size() > 1 && !into_directory) return c.fail(dest_text + ": not a directory (several files go into one)");

    copy_plan plan(c, recursive);
    for (auto& [where, it] : sources) {
        // A directory goes into DEST under its own name, or becomes DEST when that is new.
        std::string to = dest;
        std::string shown = dest_text;
        if (it->is_container() && into_directory) {
            to += "/" + where.back();
            shown += (shown.back() == '/' ? "" : "/") + where.back();
        }
        if (!plan.add(where, std::move(it), to, shown)) return status_failed;
    }
    const bool several = recursive || plan.jobs.size() > 1;

    const auto confirm = [&c](const std::string& shown) {
        std::fflush(c.io.out);
        return c.host.confirm("cp: replace " + shown + "?");
    };
    std::unique_ptr<progress_bar> bar;
    std::uint64_t before = 0;  // bytes of the files copied before this one
    std::size_t copied = 0;
    std::uint64_t copied_bytes = 0;
    int status = plan.failed ? status_failed : status_ok;
    const auto previous_hook = c.host.before_question;
    c.host.before_question = [&] {
        std::fflush(c.io.out);
        if (bar) bar->pause();
    };
    for (copy_job& job : plan.jobs) {
        if (interrupted()) {
            status = c.fail("interrupted", status_interrupted);
            break;
        }
        local_copy copy;
        std::string error;
        const local_copy::opened opened = copy.open(job.destination, job.shown, job.from.back(), error, when, confirm);
        if (opened == local_copy::opened::refused) {
            if (bar) bar->pause();
            status = c.fail(error);
            before += job.size;
            continue;
        }
        if (opened == local_copy::opened::kept) {
            before += job.size;
            continue;
        }
        content_reader reader;
        reader.sink = [&copy](const char* data, std::size_t size) { return copy.write(data, size); };
        if (c.settings.progress_bar) {
            // One bar over the whole copy.
            reader.started = [&](std::uint64_t total) {
                if (!bar) bar = std::make_unique<progress_bar>(c.io.err, several ? plan.total : total);
            };
            reader.progressed = [&](std::uint64_t done, std::uint64_t) { bar->update(before + done); };
        }
        error = read_file(c, job.from, *job.item, reader);
        if (bar && !error.empty()) bar->pause();
        if (error.empty() && !copy.finish(error)) {
            status = c.fail(error);
        } else if (error == "could not be written out") {
            status = c.fail(copy.write_failure());
        } else if (!error.empty()) {
            const bool stopped = error == "interrupted";
            status = c.fail(copy.failure(location_text(job.from) + ": " + opening_failure(job.from, error)),
                            stopped ? status_interrupted : status_failed);
            if (stopped) break;
        } else {
            ++copied;
            copied_bytes += job.size;
        }
        before += job.size;
    }
    c.host.before_question = previous_hook;
    if (bar) {
        if (status == status_ok)
            bar->finish();
        else
            bar->pause();
    }
    if (several) {
        const std::string files = std::to_string(copied) + (copied == 1 ? " file" : " files");
        if (copied == plan.jobs.size())
            std::fprintf(c.io.out, "%s copied, %s.\n", files.c_str(), byte_text(static_cast<double>(copied_bytes)).c_str());
        else
            std::fprintf(c.io.out, "%s of %zu copied, %s.\n", files.c_str(), plan.jobs.size(),
                         byte_text(static_cast<double>(copied_bytes)).c_str());
    }
    return status;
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
