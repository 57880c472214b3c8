// Which file system of an image is read: the one that names the files best.

#include "disc_format/internal.h"

namespace disc_format {
namespace detail {

std::int64_t civil_seconds(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12) month = 1;
    if (day < 1 || day > 31) day = 1;
    // Days from 1970-03-01 style: the year counted from March, so the leap day comes last.
    const std::int64_t y = year - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

read_result fail(std::string why) { return read_result{false, std::move(why)}; }

read_result over_budget() {
    return beyond_bound("the image's entries need more memory than an image of its size may take (4 times its size and 64 MiB)");
}

read_result beyond_bound(std::string why) { return read_result{false, std::move(why), true}; }

void mark_damaged(volume& v, std::uint32_t index, const std::string& why) {
    node& n = v.nodes[index];
    n.damaged = why;
    n.pieces.clear();
    n.embedded.clear();
    n.children.clear();
    n.size = 0;
}

read_result add_piece(node& n, const piece& p, budget& b, std::uint64_t image_size) {
    if (p.length == 0) return success();
    // Bytes the image does not hold (an image cut short, an extent past its end) make the entry
    // damaged. It keeps its size and pieces, so that its reads fail as a disc's do and a whole
    // image put in its place is the same file.
    if (!p.zeros && !p.missing && (p.at > image_size || p.length > image_size - p.at) && n.damaged.empty())
        n.damaged = "an extent of " + std::to_string(p.length) + " bytes at byte " + std::to_string(p.at) +
                    " lies past the image's end (" + std::to_string(image_size) + " bytes)";
    std::vector<piece>& list = n.pieces.edit();
    if (!list.empty()) {
        piece& last = list.back();
        if (last.zeros == p.zeros && last.missing == p.missing && (p.zeros || p.missing || last.at + last.length == p.at)) {
            last.length += p.length;
            return success();
        }
    }
    if (list.size() >= max_pieces) return beyond_bound("a file of the image has too many extents");
    if (!b.spend(sizeof(piece))) return over_budget();
    piece added = p;
    added.from = list.empty() ? 0 : list.back().from + list.back().length;
    list.push_back(added);
    return success();
}

read_result add_child(volume& v, std::uint32_t parent, node n, budget& b) {
    if (v.nodes.size() >= max_nodes) return beyond_bound("the image holds more entries than this reader holds");
    if (!b.spend(sizeof(node) + sizeof(std::uint32_t) + n.name.size() + n.target.size() + n.embedded.size()))
        return over_budget();
    n.parent = parent;
    const auto index = static_cast<std::uint32_t>(v.nodes.size());
    v.nodes.push_back(std::move(n));
    v.nodes[parent].children.push_back(index);
    return success();
}

}  // namespace detail

namespace {

// A tree read, its names settled; none where they cannot be.
read_result settled(volume& v, const read_result& read) {
    const read_result names = settle_names(v);
    if (!names.ok) {
        v = volume();
        return names;
    }
    return read;
}

}  // namespace

disc_identity identify(source& image) {
    disc_identity out;
    findings seen;
    volume iso, udf;
    // The ISO 9660 side first: its descriptors are what every disc of it records first.
    const read_result iso_read = detail::read_iso9660(image, side::rock_ridge, true, iso, &seen, false);
    out.records = volume_records(image);
    const bool rock_ridge = iso_read.ok && seen.rock_ridge;
    const read_result udf_read = rock_ridge ? read_result{false, std::string()} : detail::read_udf(image, udf, &seen, false);
    if (udf_read.ok) {
        out.shows = disc_identity::file_system::udf;
        out.shown = side::udf;
        out.label = udf.label;
    } else if (iso_read.ok) {
        out.shows = disc_identity::file_system::iso9660;
        out.shown = iso.from;
        out.label = iso.label;
    } else {
        out.damage = seen.iso9660 ? iso_read.error : udf_read.error;
    }
    return out;
}

std::vector<piece>& piece_list::edit() {
    if (!list_)
        list_ = std::make_shared<std::vector<piece>>();
    else if (list_.use_count() > 1)
        list_ = std::make_shared<std::vector<piece>>(*list_);
    return *list_;
}

const std::vector<piece>& piece_list::empty_list() {
    static const std::vector<piece> none;
    return none;
}

read_result read_side(source& image, side which, volume& into) {
    into = volume();
    into.from = which;
    const read_result done = which == side::udf ? detail::read_udf(image, into) : detail::read_iso9660(image, which, false, into, nullptr);
    if (!done.ok) {
        into = volume();
        return done;
    }
    return settled(into, done);
}

read_result read_volume(source& image, volume& into, findings* found) {
    findings seen;
    into = volume();
    // What the ISO 9660 side holds, none of its tree yet: Rock Ridge names everything best.
    read_result iso_read = detail::read_iso9660(image, side::rock_ridge, true, into, &seen, false);
    if (iso_read.ok && seen.rock_ridge) {
        into = volume();
        iso_read = detail::read_iso9660(image, side::rock_ridge, false, into, nullptr);
        if (iso_read.ok) {
            if (found) {
                volume udf;
                (void)detail::read_udf(image, udf, &seen, false);  // for `found` alone
                *found = seen;
            }
            return settled(into, iso_read);
        }
    }
    // Each tree is read once: UDF's, then the ISO 9660 side's other names where it fails.
    into = volume();
    const read_result udf_read = detail::read_udf(image, into, &seen);
    if (udf_read.ok) {
        if (found) *found = seen;
        into.from = side::udf;
        return settled(into, udf_read);
    }
    if (iso_read.ok && !seen.rock_ridge) {
        into = volume();
        iso_read = detail::read_iso9660(image, side::rock_ridge, true, into, nullptr);
    }
    if (found) *found = seen;
    if (iso_read.ok) return settled(into, iso_read);
    into = volume();
    if (!seen.iso9660 && udf_read.error.empty()) return detail::fail("no ISO 9660 or UDF file system in it");
    return detail::fail(seen.iso9660 ? iso_read.error : udf_read.error);
}

}  // namespace disc_format
