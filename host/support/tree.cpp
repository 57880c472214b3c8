#include "host/support/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QString>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "host/support/bounds.h"
#include "host/support/module_texts.h"
#include "platform/machine.h"

namespace host_support {

std::string name_of(cdroms::item& it) {
    const char* name = it.name();
    return name ? name : "";
}

std::string local_name_of(const std::string& listed) { return platform::machine::linux_name(listed); }

namespace {

// Why a path on a drive leads nowhere from its part `parts` on.
std::string missing(const location& where, std::size_t parts) {
    bool in = true;
    try {
        in = platform::machine::disc_in(where[0][0]);
    } catch (const std::exception&) {
    }
    if (!in) return support_text("%1: no disc in drive %2", location_text(where), where[0]);
    const location reached(where.begin(), where.begin() + static_cast<std::ptrdiff_t>(parts));
    // The system says why, where the name is there but cannot be reached (a directory that may
    // not be read, a path too long): the drives are entries of the working directory.
    struct ::stat st;
    if (::stat(location_text(reached).c_str(), &st) != 0 && errno != ENOENT && errno != ENOTDIR)
        return support_text("%1: %2", location_text(reached), std::strerror(errno));
    return support_text("%1: no such file or directory", location_text(reached));
}

}  // namespace

std::string why_not(const location& where, bool directory) {
    const int fd = ::open(location_text(where).c_str(),
                          (directory ? O_DIRECTORY : 0) | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::string();
    }
    return support_text(": %1", std::strerror(errno));
}

namespace {

// A file is read in pieces of this size: each is one read of the disc and one write of the
// copy, large enough that neither the system's calls nor the host's look at the size after each
// piece cost anything beside the bytes. A smaller file is read in one piece of its own size, in
// steps of 64 KiB, so that it takes no more memory than it needs.
constexpr std::uint32_t largest_piece = 1024 * 1024;
constexpr std::uint32_t piece_step = 64 * 1024;

std::uint32_t piece_for(std::int64_t size) {
    if (size >= static_cast<std::int64_t>(largest_piece)) return largest_piece;
    const std::uint64_t wanted = size > 0 ? static_cast<std::uint64_t>(size) : 1;
    return static_cast<std::uint32_t>((wanted + piece_step - 1) / piece_step * piece_step);
}

// The memory a thread reads its pieces into: made once, as large as its largest piece so far,
// and not filled before use, so that a file costs no allocation of its own.
char* piece_buffer(std::uint32_t size) {
    thread_local std::unique_ptr<char[]> buffer;
    thread_local std::uint32_t room = 0;
    if (room < size) {
        buffer.reset();
        buffer.reset(new char[size]);
        room = size;
    }
    return buffer.get();
}

}  // namespace

char drive_letter_of(const char* item_name) {
    if (!item_name) return 0;
    const std::size_t length = std::strlen(item_name);
    if (length < 3 || item_name[length - 1] != ':' || item_name[length - 3] != ' ') return 0;
    const char letter = item_name[length - 2];
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

bool same_but_for_case(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a.data(), static_cast<int>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<int>(b.size())), Qt::CaseInsensitive) == 0;
}

item_ptr tree::find(const location& where, std::string& error, location* found_as) const {
    item_ptr current = module_.root(host_);
    if (!current) {
        error = support_text("the module gave no root item");
        return nullptr;
    }
    if (where.empty()) {
        if (found_as) found_as->clear();
        return current;
    }

    enum_ptr drives(current->children());
    if (!drives) {
        error = support_text("cannot list the drives");
        return nullptr;
    }
    item_ptr drive;
    while (item_ptr next{drives->next()}) {
        if (drive_letter_of(next->name()) == where[0][0]) {
            drive = std::move(next);
            break;
        }
    }
    if (!drive) {
        error = support_text("%1: no such CD/DVD drive", where[0]);
        return nullptr;
    }
    current = std::move(drive);
    location spelt(where.begin(), where.begin() + 1);
    for (std::size_t i = 1; i < where.size(); ++i) {
        if (!current->is_container()) {
            const location reached(where.begin(), where.begin() + static_cast<std::ptrdiff_t>(i));
            error = support_text("%1: not a directory", location_text(reached));
            return nullptr;
        }
        item_ptr next(current->find(where[i].c_str()));
        std::string name = where[i];
        if (!next) {
            // The one entry that is the same but for case; none when several are.
            std::vector<child> list;
            std::string ignored;
            if (children(spelt, *current, list, ignored)) {
                for (child& c : list) {
                    if (!same_but_for_case(c.step, where[i])) continue;
                    if (next) {
                        next.reset();
                        break;
                    }
                    next = std::move(c.item);
                    name = c.step;
                }
            }
        }
        if (!next) {
            error = missing(where, i + 1);
            return nullptr;
        }
        spelt.push_back(name);
        current = std::move(next);
    }
    if (found_as) *found_as = spelt;
    return current;
}

bool tree::children(const location& where, cdroms::item& container, std::vector<child>& out,
                    std::string& error) {
    out.clear();
    enum_ptr list(container.children());
    if (!list) {
        error = where.empty() ? support_text("cannot list the drives")
                              : where.size() == 1 && !platform::machine::disc_in(where[0][0])
                                    ? support_text("%1: no disc in drive %2", location_text(where), where[0])
                                    : support_text("%1: cannot be listed", location_text(where)) + why_not(where, true);
        return false;
    }
    while (item_ptr next{list->next()}) {
        child c;
        c.name = name_of(*next);
        if (where.empty()) {
            const char letter = drive_letter_of(c.name.c_str());
            if (!letter) continue;  // not a drive the shell could reach again
            c.step = std::string(1, letter) + ":";
        } else {
            c.step = c.name;
        }
        c.item = std::move(next);
        out.push_back(std::move(c));
    }
    return true;
}

std::optional<directory_id> identity_of(const location& where) {
    // The drives are entries of the drive namespace, the working directory: "D:/docs" is the
    // same path for the machine.
    if (where.empty()) return std::nullopt;
    struct ::stat st;
    if (::stat(location_text(where).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return directory_id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

bool way_down::holds(const std::optional<directory_id>& id) const {
    return id && std::find(path_.begin(), path_.end(), id) != path_.end();
}

bool way_down::enter(const std::optional<directory_id>& id) {
    if (path_.size() >= deepest_walk) return false;
    path_.push_back(id);
    return true;
}

item_kind kind_of(const location& where, cdroms::item& it) {
    if (where.empty()) return item_kind::branch;
    if (where.size() == 1) return item_kind::drive;
    return it.is_container() ? item_kind::directory : item_kind::file;
}

const char* kind_name(item_kind kind) {
    switch (kind) {
        case item_kind::branch: return "branch";
        case item_kind::drive: return "drive";
        case item_kind::directory: return "dir";
        default: return "file";
    }
}

std::optional<std::int64_t> content_size(cdroms::item& file) {
    source_ptr source(file.open());
    if (!source) return std::nullopt;
    try {
        stream_ptr stream(source->open());
        if (!stream) return std::nullopt;
        return stream->size();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

outcome interrupted_read() { return {failure_kind::interrupted, support_text("interrupted")}; }

}  // namespace

outcome read_content(cdroms::item& file, const content_reader& reader) {
    source_ptr source(file.open());
    if (!source) return outcome::failure(support_text("not a file"));
    stream_ptr stream;
    try {
        stream.reset(source->open());
    } catch (const std::exception&) {
    }
    if (!stream) return {failure_kind::unopened, support_text("cannot be opened")};

    std::int64_t size = stream->size();
    std::uint32_t piece = piece_for(size);
    stream->set_block_size(piece);
    char* buffer = piece_buffer(piece);
    if (size <= 0) {
        // A size of 0 is also what a stream says when it cannot look at its file (the disc went
        // out just now): one read settles it, asking for the disc if it must.
        if (!stream->read(0, buffer, 1)) return outcome::failure(support_text("the read was refused or cancelled"));
        size = stream->size();
        if (size < 0) size = 0;
        if (piece_for(size) != piece) {
            piece = piece_for(size);
            stream->set_block_size(piece);
            buffer = piece_buffer(piece);
        }
    }
    const std::uint64_t total = static_cast<std::uint64_t>(size);
    if (reader.started) reader.started(total);

    const auto cancelled = [&reader] { return reader.cancelled && reader.cancelled(); };
    std::int64_t seen = -1;  // the size looked at after the last piece, which ends the read
    for (std::uint64_t done = 0; done < total;) {
        if (cancelled()) return interrupted_read();
        if (!stream->read(done / piece, buffer, 1)) {
            return cancelled() ? interrupted_read() : outcome::failure(support_text("the read was refused or cancelled"));
        }
        // A read says true at the end of the file without saying how much it read: where the
        // file now ends before this piece does, the piece was not read whole, and nothing of
        // it is written out. A size of 0 is also what a stream says when it cannot look at its
        // file just now (the disc went out after the read): the piece is read again, which asks
        // for the disc if it must, and the size looked at once more.
        const std::size_t valid = static_cast<std::size_t>(std::min<std::uint64_t>(piece, total - done));
        const auto read_whole = [&] {
            seen = stream->size();
            return seen >= static_cast<std::int64_t>(done + valid);
        };
        if (!read_whole()) {
            if (!stream->read(done / piece, buffer, 1))
                return cancelled() ? interrupted_read() : outcome::failure(support_text("the read was refused or cancelled"));
            if (!read_whole()) return outcome::failure(support_text("the disc's data ends before the file's recorded size"));
        }
        if (!reader.sink(buffer, valid)) return {failure_kind::not_written, support_text("could not be written out")};
        done += valid;
        if (reader.progressed) reader.progressed(done, total);
    }
    // Asked again at the end (after the last piece it was just now): a file that grew or shrank
    // while it was read was not read whole.
    if ((total == 0 ? stream->size() : seen) != size) return outcome::failure(support_text("changed while it was read"));
    return outcome();
}

std::string failure_text(const location& from, const outcome& read) {
    return read.kind() == failure_kind::unopened && !from.empty() ? read.text() + why_not(from, false) : read.text();
}

}  // namespace host_support
