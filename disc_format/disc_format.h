// The file systems of disc images, ISO 9660 (with Rock Ridge and Joliet) and UDF, read from the
// image's bytes into a tree of what the disc holds and where each file's bytes lie in the image.
//
// Nothing here knows the system: the bytes come through `source`, every failure is a value, and
// every loop and length is bounded by the image, so a hostile image gets an error and never a
// hang, a crash or a read outside the image.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace disc_format {

// The image's bytes. `read` fills all of `n` bytes at `at` or says false: past the end of the
// image, or the image could not be read.
class source {
public:
    virtual ~source() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t at, void* into, std::size_t n) = 0;
    // Where the bytes that may not be zeros end (a sparse file's last data): the VAT of a disc
    // not yet full lies in its last block written, which may be far from the image's end.
    virtual std::uint64_t data_end() { return size(); }
};

// A source over bytes in memory, for tests and the fuzz target.
class memory_source : public source {
public:
    explicit memory_source(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t at, void* into, std::size_t n) override;

private:
    std::string bytes_;
};

enum class kind : std::uint8_t { file, directory, symlink, other };

// A piece of a file's bytes: `length` bytes at `at` in the image, or zeros (an extent the disc
// records as allocated but unwritten), or missing (the entry records the file longer than its
// extents: those bytes cannot be read).
struct piece {
    std::uint64_t at = 0;
    std::uint64_t length = 0;
    std::uint64_t from = 0;  // where in the file it starts: the lengths before it added up
    bool zeros = false;
    bool missing = false;
};

// A file's pieces, in the order of the file. One list is shared by every name of the same
// entry (UDF names one file entry from as many directories as it likes): read, kept and
// counted once.
class piece_list {
public:
    bool empty() const { return !list_ || list_->empty(); }
    std::size_t size() const { return list_ ? list_->size() : 0; }
    const piece& operator[](std::size_t i) const { return (*list_)[i]; }
    const piece& at(std::size_t i) const { return list_ ? list_->at(i) : empty_list().at(i); }
    const piece* begin() const { return list_ ? list_->data() : nullptr; }
    const piece* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
    // The reader's: the list to add to, its own once another shared it.
    std::vector<piece>& edit();
    void clear() { list_.reset(); }

private:
    static const std::vector<piece>& empty_list();
    std::shared_ptr<std::vector<piece>> list_;
};

struct node {
    std::string name;  // UTF-8, as shown (see settle_names); empty for the root
    kind type = kind::file;
    std::uint32_t parent = 0;
    std::uint32_t mode = 0;  // permission bits, with setuid, setgid, sticky
    bool has_owner = false;  // uid and gid are the disc's own
    std::uint32_t uid = 0, gid = 0;
    std::int64_t mtime = 0;  // seconds since 1970, UTC
    std::uint32_t mtime_ns = 0;
    std::uint64_t size = 0;
    // The disc records the entry hidden: ISO 9660's existence bit, UDF's hidden characteristic.
    bool hidden = false;
    // Where its record lies in the image (the directory record of ISO 9660, the file entry of
    // UDF), in bytes: the same on every image whose records lie alike, and another for every
    // other entry of the tree but the names of one UDF entry.
    std::uint64_t record = 0;
    piece_list pieces;          // whose lengths add up to `size` for a file, but a compressed one
    // A file recorded compressed (zisofs, named by Rock Ridge's ZF or Z2): its pieces hold the
    // stream, `header` bytes of header, then where each block of 2^block_log2 bytes of the file
    // starts in it, as `blocks` + 1 little-endian offsets of `offset` bytes (4 in version 1, 8 in
    // version 2); `size` is the file's own.
    struct compression {
        std::uint8_t block_log2 = 0;  // 0: stored as it is
        std::uint8_t offset = 4;
        std::uint32_t header = 0;
        std::uint64_t stored = 0;     // the stream's length
    } zisofs;
    // A file the disc records in MODE2 Form 2 sectors (CD-ROM XA's attribute: video, audio),
    // each holding 2324 bytes of its data where its record counts 2048: its pieces and size are
    // in 2048-byte sectors as recorded; a reader of the track's raw sectors shows its 2324.
    bool form2 = false;
    std::string embedded;       // a file's bytes recorded inside its entry (UDF), instead of pieces
    std::string target;         // a symbolic link's
    std::vector<std::uint32_t> children;  // a directory's, in the order recorded
    // Why the entry's own structures cannot be read (a length its structure cannot hold, an
    // extent past the image's end, a loop): it is listed, and every read of it (of a directory,
    // its listing) fails; empty for a whole entry.
    std::string damaged;
};

// Which of the image's file systems the tree was read from.
enum class side : std::uint8_t { rock_ridge, udf, joliet, iso9660 };
const char* side_name(side s);

struct volume {
    side from = side::iso9660;
    // UTF-8: the primary volume descriptor's volume identifier (plain ISO 9660), the Joliet
    // descriptor's (Joliet; Rock Ridge where the image has Joliet), the logical volume
    // descriptor's logical volume identifier (UDF).
    std::string label;
    std::string udf_revision;   // "2.50", for a tree read from UDF
    std::vector<node> nodes;    // nodes[0] is the root
};

// What was found on the image: its ISO 9660 descriptors and which names they hold, and a UDF
// volume whose file set can be read.
struct findings {
    bool iso9660 = false, rock_ridge = false, joliet = false, udf = false;
};

// What reading an image came to: whether it was read, and why not. Never to be dropped: a tree
// that was not read holds nothing to show.
struct [[nodiscard]] read_result {
    bool ok = false;
    std::string error;  // why not, for the user
    // Refused for a bound the reader keeps over the whole tree (its memory, its entries), not
    // for the damage of one entry, which leaves the rest of the tree to read.
    bool bound = false;
};

// Reads the file system that names the files best: Rock Ridge, then UDF, then Joliet, then plain
// ISO 9660 names. A UDF or ISO 9660 side that cannot be read leaves the next one to read.
read_result read_volume(source& image, volume& into, findings* found = nullptr);

// Reads one side only; fails when the image has none of it.
read_result read_side(source& image, side which, volume& into);

// What tells a file of an image from another: a digest (SHA-256) of its record's place, its
// type, size and time, its pieces and the bytes recorded in its entry; none of its content
// beyond its entry is read. Images whose records are alike give their files alike identities.
std::array<unsigned char, 32> identity_of(const node& n);
// The extended attribute the image file system gives a file's identity as.
constexpr const char identity_attribute[] = "user.cdroms.identity";
// The identities of every node of the tree, in their order, as one digest: two trees alike in it
// give every file alike identities, so a file found again by its record's place (its inode
// number) in a tree of the same digest is the file it was. The image file system gives it as
// the root's attribute tree_identity_attribute.
std::array<unsigned char, 32> tree_identity_of(const volume& v);
constexpr const char tree_identity_attribute[] = "user.cdroms.tree";

// Which entries of a directory the disc hides, as the image file system tells them: the names
// of those entries, each ended by a NUL, in parts of at most hidden_part_size bytes (what an
// extended attribute may hold), a name never split; part 0 is the attribute hidden_attribute,
// part N the attribute hidden_attribute + "." + N. False for a part beyond the last: a
// directory that hides nothing has none.
constexpr const char hidden_attribute[] = "user.cdroms.hidden";
constexpr std::size_t hidden_part_size = 65536;
std::string hidden_attribute_of_part(std::size_t part);
bool hidden_names_part(const volume& v, std::uint32_t dir, std::size_t part, std::string& out);
// Part `part` of a directory's attribute, if `name` is one (the part in `part`).
bool is_hidden_attribute(const char* name, std::size_t& part);

// SHA-256 (FIPS 180-4).
class sha256 {
public:
    void add(const void* bytes, std::size_t n);
    std::array<unsigned char, 32> finish();

private:
    void compress(const unsigned char* block);
    std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block_[64] = {};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};

// The longest name shown, in bytes, as the system's own file systems hold names.
constexpr std::size_t longest_name = 255;

// The names as they can be shown, one rule each, applied by read_volume and read_side:
// - a `/` in a name is shown as U+2215 (DIVISION SLASH), a NUL as U+2400 (SYMBOL FOR NULL);
// - a name is the bytes Linux is given: Rock Ridge's (and plain ISO 9660's) as recorded, UTF-8
//   or not; Joliet's and UDF's UTF-16 in UTF-8, a unit without its partner as its three bytes
//   of generalized UTF-8 (ED A0-BF 80-BF), which are no UTF-8 and so are shown as every name
//   that is not UTF-8 is (text/text.h); what cannot be decoded at all (a CS0 name of an
//   unknown compression, its last byte of a 16-bit one) is U+FFFD, one for each byte;
// - a name longer than longest_name bytes is cut there, on a character boundary; one that its
//   directory holds already once cut so makes that entry damaged (and numbered, below);
// - an empty name, `.` and `..` are names taken already, and so:
// - a name that its directory already holds gets " (2)", " (3)", ... before its extension.
read_result settle_names(volume& v);

// What is on a disc, as every reader of it asks: the file system it shows and its label, the
// side the label (and the tree, where it can be read) comes from, and the records that tell it
// from another disc. Read without the tree: the ISO 9660 descriptors and whether Rock Ridge
// opens the root, UDF's volume as far as its file set. The side is the one read_volume reads
// first (Rock Ridge, then UDF, then Joliet, then plain ISO 9660 names); a disc with neither
// file system shows none and has no label.
struct disc_identity {
    enum class file_system : std::uint8_t { none, iso9660, udf } shows = file_system::none;
    side shown = side::iso9660;
    std::string label;                 // UTF-8, as the side records it
    std::vector<std::string> records;  // volume_records
    std::string damage;                // showing none: why, where it records a file system it cannot show
};
disc_identity identify(source& image);

// The records that tell one volume from another, each descriptor whole, in the order read: the
// descriptor set from sector 16 up to its terminator (ISO 9660's, and the recognition sequence
// UDF records there); for UDF, the anchor at sector 256 (of blocks of 2048, 512, 1024 or 4096
// bytes), its volume descriptor sequence, and the integrity sequence of each logical volume,
// followed through the extents it continues in. Each sequence is read only as far as its
// descriptors are valid and at most 64 blocks of each: a device that cannot be read at all
// gives none.
std::vector<std::string> volume_records(source& image);

// What a text of the disc is read as: a name, whose UTF-16 units without their partners are
// kept as settle_names says, or a label, which shows U+FFFD for each.
enum class text_use : std::uint8_t { name, label };

// UDF's names and labels: CS0 with its compression byte first (8: one byte a character, 16: two,
// big-endian), in UTF-8 as settle_names says for what cannot be decoded.
std::string cs0_to_utf8(const unsigned char* bytes, std::size_t n, text_use use);
// Big-endian UTF-16 (Joliet), the same way.
std::string utf16be_to_utf8(const unsigned char* bytes, std::size_t n, text_use use);

}  // namespace disc_format
