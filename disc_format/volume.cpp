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

outcome fail(std::string why) { return outcome{false, std::move(why)}; }

bool add_child(volume& v, std::uint32_t parent, node n) {
    if (v.nodes.size() >= max_nodes) return false;
    n.parent = parent;
    const auto index = static_cast<std::uint32_t>(v.nodes.size());
    v.nodes.push_back(std::move(n));
    v.nodes[parent].children.push_back(index);
    return true;
}

}  // namespace detail

outcome read_side(source& image, side which, volume& into) {
    into = volume();
    into.from = which;
    const outcome done = which == side::udf ? detail::read_udf(image, into) : detail::read_iso9660(image, which, false, into, nullptr);
    if (!done.ok) {
        into = volume();
        return done;
    }
    settle_names(into);
    return done;
}

outcome read_volume(source& image, volume& into, findings* found) {
    findings seen;
    volume iso;
    // The ISO 9660 side says which of its names it holds; Rock Ridge names everything best.
    const outcome iso_read = detail::read_iso9660(image, side::rock_ridge, true, iso, &seen);
    if (iso_read.ok && iso.from == side::rock_ridge) {
        if (found) {
            volume udf;
            seen.udf = detail::read_udf(image, udf).ok;
            *found = seen;
        }
        into = std::move(iso);
        settle_names(into);
        return iso_read;
    }
    volume udf;
    const outcome udf_read = detail::read_udf(image, udf);
    seen.udf = udf_read.ok;
    if (found) *found = seen;
    if (udf_read.ok) {
        udf.from = side::udf;
        into = std::move(udf);
        settle_names(into);
        return udf_read;
    }
    if (iso_read.ok) {
        into = std::move(iso);
        settle_names(into);
        return iso_read;
    }
    into = volume();
    if (!seen.iso9660 && udf_read.error.empty()) return detail::fail("no ISO 9660 or UDF file system in it");
    return detail::fail(seen.iso9660 ? iso_read.error : udf_read.error);
}

}  // namespace disc_format
