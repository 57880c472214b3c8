// The readers of sheets and containers (CUE, CloneCD, NRG, MDS, CHD, raw sectors) on hostile
// sets of files: the table read, the data track's file system read through its view, each
// audio track's places taken and its first bytes read. Every place lies in a file of the set
// or is read from the view, and what a view reads stays within its size.

#include <map>
#include <memory>

#include "disc_format/container.h"
#include "tests/fuzz/tracks_input.h"

namespace {

class fuzz_set : public disc_format::file_set {
public:
    explicit fuzz_set(std::vector<std::pair<std::string, std::string>> files) : files_(std::move(files)) {}
    int open(const std::string& name, std::string& error) override {
        if (!disc_format::name_beside(name)) {
            error = "outside";
            return -1;
        }
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (files_[i].first != name) continue;
            for (std::size_t k = 0; k < opened_.size(); ++k)
                if (opened_[k].first == i) return static_cast<int>(k);
            opened_.emplace_back(i, std::make_unique<disc_format::memory_source>(files_[i].second));
            return static_cast<int>(opened_.size() - 1);
        }
        error = "missing";
        return -1;
    }
    disc_format::source& file(int index) override { return *opened_[static_cast<std::size_t>(index)].second; }
    std::string image_name() const override { return files_[0].first; }
    std::size_t count() const { return opened_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> files_;
    std::vector<std::pair<std::size_t, std::unique_ptr<disc_format::memory_source>>> opened_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto records = fuzzing::track_records(data, size);
    if (records.empty()) return 0;
    fuzz_set set(std::move(records));
    std::string ignored;
    if (set.open(set.image_name(), ignored) != 0) return 0;
    disc_format::disc d;
    if (!disc_format::open_disc(set, d).ok || d.plain) return 0;
    for (std::size_t t = 0; t < d.tracks.size(); ++t) {
        disc_format::track_view view(set, d, static_cast<int>(t));
        if (!view.audio()) {
            disc_format::volume v;
            (void)disc_format::read_volume(view, v);
        }
        std::vector<disc_format::extent> where;
        const std::uint64_t n = std::min<std::uint64_t>(view.size(), 1u << 20);
        if (view.place(0, n, where)) {
            for (const disc_format::extent& e : where) {
                if (e.file >= static_cast<int>(set.count())) __builtin_trap();
                if (e.file >= 0 && e.at + e.length > set.file(e.file).size()) __builtin_trap();
                if (e.file < 0 && e.at + e.length > view.size()) __builtin_trap();
            }
        }
        char head[4096];
        (void)view.read(0, head, static_cast<std::size_t>(std::min<std::uint64_t>(view.size(), sizeof head)));
    }
    return 0;
}
