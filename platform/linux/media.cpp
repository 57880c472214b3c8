// What the layer knows of the medium in each drive: read once per medium, and again only when
// the medium may have changed.
//
// A real disc's identity is its label and type as libblkid reads them and its volume records;
// reading them costs a probe and up to record_source::budget bytes of the device, which no
// open and no look at the volume may pay again for a disc already known. The medium is known
// again when the drive's disc changes (the machine's own calls), when the mount changes, when the
// file the records are read from changes (another image, another medium counted by the device),
// or when a read has found the medium gone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/image_mount.h"
#include "platform/linux/internal.h"
#include "platform/linux/syscalls.h"

namespace platform {
namespace detail {
namespace {

// SHA-256 (FIPS 180-4): a descriptor keeps only this of the records, and no disc made to be
// taken for another can be made to match it.
class sha256 {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            block_[filled_++] = static_cast<unsigned char>(c);
            if (filled_ == 64) compress();
        }
        length_ += bytes.size();
    }

    record_digest finish() {
        const std::uint64_t bits = length_ * 8;
        block_[filled_++] = 0x80;
        if (filled_ > 56) {
            while (filled_ < 64) block_[filled_++] = 0;
            compress();
        }
        while (filled_ < 56) block_[filled_++] = 0;
        for (int i = 7; i >= 0; --i) block_[filled_++] = static_cast<unsigned char>(bits >> (8 * i));
        compress();
        record_digest out;
        for (std::size_t i = 0; i < 8; ++i)
            for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(h_[i] >> (24 - 8 * k));
        return out;
    }

private:
    static std::uint32_t rotate(std::uint32_t x, int n) { return x >> n | x << (32 - n); }

    void compress() {
        static constexpr std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(block_[4 * i]) << 24 | std::uint32_t(block_[4 * i + 1]) << 16 |
                   std::uint32_t(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
            const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
        filled_ = 0;
    }

    std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block_[64] = {};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};

// A block device's disk sequence number, which Linux moves on at every new medium; 0 where it
// keeps none (before Linux 5.15, or no block device).
std::uint64_t media_changes_of(const std::string& device) {
    const std::string attribute = sys_block_root() + "/" + device.substr(device.rfind('/') + 1) + "/diskseq";
    const int fd = ::open(attribute.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
}

// The state of the file a disc is read from; false when there is none. The machine's, not the
// disc's: it does not go through the call table.
bool state_of(const std::string& source, source_state& state) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) return false;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.node = st.st_rdev;
    state.size = st.st_size;
    state.modified = st.st_mtim;
    state.changed = st.st_ctim;
    state.media_changes = S_ISBLK(st.st_mode) ? media_changes_of(source) : 0;
    return true;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

linux_file open_root(const std::string& directory) {
    if (directory.empty()) {
        errno = ENOENT;
        return linux_file();
    }
    return linux_file(linux_calls::calls().open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
}

}  // namespace

record_digest digest_of(std::string_view bytes) {
    sha256 digest;
    digest.add(bytes);
    return digest.finish();
}

DWORD fnv1a(std::string_view text) {
    DWORD h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

bool source_state::operator==(const source_state& o) const {
    return device == o.device && inode == o.inode && node == o.node && size == o.size &&
           same_time(modified, o.modified) && same_time(changed, o.changed) && media_changes == o.media_changes;
}

bool operator==(const volume_id& a, const volume_id& b) {
    return a.attached == b.attached && a.directory == b.directory && a.label == b.label && a.type == b.type &&
           a.records == b.records;
}

void forget_medium(int index) { drive(index).medium = known_medium(); }

const known_medium* current_medium(int index) {
    drive_record& d = drive(index);
    if (!d.present()) return nullptr;
    refresh_optical(index);
    if (!d.disc_in) {
        forget_medium(index);
        return nullptr;
    }
    const std::string& directory = d.machines_own() ? d.mount_point : d.directory;
    static const std::string none;
    const std::string& source = d.read_from_disc() ? d.disc_source() : none;
    // Taken before the records are read: a change while they are read is seen at the next look.
    source_state state;
    if (d.read_from_disc() && !state_of(source, state)) {
        forget_medium(index);
        return nullptr;
    }
    known_medium& known = d.medium;
    if (known.valid && known.directory == directory && known.label == d.label && known.source == source &&
        known.state == state)
        return &known;

    forget_medium(index);
    known_medium fresh;
    volume_id volume;
    fresh.directory = directory;
    fresh.label = d.label;
    fresh.source = source;
    fresh.state = state;
    if (d.read_from_disc()) {
        const linux_file file(linux_calls::calls().open(source.c_str(), O_RDONLY | O_CLOEXEC, 0));
        if (!file.is_open()) return nullptr;
        record_source disc(file.get());
        std::optional<std::string> records = read_volume_records(disc);
        if (!records) return nullptr;  // mounted, but the medium is gone; asked again next time
        // An image of tracks is identified by what its driver read through its table.
        if (d.mount && !d.mount->records().empty()) records = d.mount->records();
        volume.attached = false;
        volume.records = digest_of(*records);
        fresh.serial = fnv1a(*records);
        // A disc libblkid cannot identify is still what can be read of it; its descriptors
        // check their files when they open them again, so another such disc is caught there.
        fresh.identified = read_disc_label(source, fresh.disc_label, fresh.disc_type);
        if (fresh.identified) {
            volume.type = fresh.disc_type;
            volume.label = fresh.disc_label;
        }
    } else {
        volume.directory = d.directory;
        volume.label = d.label;
        fresh.serial = fnv1a(d.directory + '\n' + d.label.value_or(std::string()));
    }
    fresh.volume = std::make_shared<const volume_id>(std::move(volume));
    if (!d.machines_own()) fresh.root = open_root(directory);
    fresh.valid = true;
    known = std::move(fresh);
    return &known;
}

std::shared_ptr<const volume_id> current_volume(int index) {
    const known_medium* medium = current_medium(index);
    return medium ? medium->volume : nullptr;
}

bool holds_volume(int index, const volume_id& volume) {
    const drive_record& d = drive(index);
    mount_again_if_driver_ended(index);
    if (!d.present() || d.read_from_disc()) {
        const known_medium* medium = current_medium(index);
        return medium && (medium->volume.get() == &volume || *medium->volume == volume);
    }
    return d.disc_in && volume.attached && d.directory == volume.directory && d.label == volume.label;
}

int volume_root(int index, linux_file& owned) {
    drive_record& d = drive(index);
    if (d.machines_own()) {
        owned = open_root(d.mount_point);
        return owned.get();
    }
    if (!d.medium.valid && !current_medium(index)) {
        errno = ENOENT;
        return -1;
    }
    // A directory that was not there when the disc went in may be there now.
    if (!d.medium.root.is_open()) d.medium.root = open_root(d.medium.directory);
    return d.medium.root.get();
}

}  // namespace detail
}  // namespace platform
