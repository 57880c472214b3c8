/*
 * Builds a disc tree, a work directory and a TMPDIR under one world root for each test, and gives
 * the tests ways to run the program against them. SetUp fills in the paths that the other methods
 * read, so it has to run first. options() turns them into a working directory and environment,
 * with_disc() into leading arguments, and shell() joins the two for a run.
 */
#include "tests/host/fixture.h"

#include "testing/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace host_testing {

namespace fs = std::filesystem;

void program_test::SetUp() {
    world_ = std::make_unique<testing_support::machine_world>();
    root_ = world_->root();
    disc_ = world_->disc("disc");
    work_ = root_ + "/work";
    tmp_ = root_ + "/tmp";
    for (const std::string& d : {disc_ + "/data", disc_ + "/docs/notes", disc_ + "/Été 2026", work_, tmp_})
        fs::create_directories(d);
    write(disc_ + "/README.txt", "Test disc.\n");
    write(disc_ + "/docs/a.txt", "first line\nsecond line\n");
    write(disc_ + "/docs/notes/todo.txt", "nested\n");
    write(disc_ + "/empty.txt", "");
    write(disc_ + "/Été 2026/chanson.txt", "la chanson\n");
    write(disc_ + "/.hidden", "hidden\n");
    std::mt19937 random(2026);
    // 3,158,073 bytes: the odd tail leaves a short last block for any even read size.
    big_.resize(3 * 1024 * 1024 + 12345);
    for (char& c : big_) c = static_cast<char>(random());
    write(disc_ + "/data/big.bin", big_);
    // One date for every entry, shown in one time zone (options()), so listings read alike.
    std::vector<std::string> entries = {disc_};
    // The iterator does not yield disc_ itself, so the list starts with it. Dating comes after all
    // the writes, since making an entry changes its directory's time.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(disc_)) entries.push_back(e.path().string());
    const struct timespec dated[2] = {{disc_date, 0}, {disc_date, 0}};
    for (const std::string& e : entries) ::utimensat(AT_FDCWD, e.c_str(), dated, AT_SYMLINK_NOFOLLOW);
}

void program_test::TearDown() {
    // Every run, however it ended, removed its drive namespace.
    EXPECT_EQ(names_in(tmp_), std::vector<std::string>());
    // Only after the check: names_in also returns an empty list for a directory that is gone.
    world_.reset();
}

run_options program_test::options() const {
    run_options how;
    how.directory = work_;
    how.env = {{"TMPDIR", tmp_}, {"HOME", root_}, {"TZ", "UTC"}};
    return how;
}

std::vector<std::string> program_test::with_disc(const std::vector<std::string>& args) const {
    // Drive options go first because args may begin with a command, such as cp, and its own
    // options.
    std::vector<std::string> all = {"--no-machine-drives", "--disc", "D:=" + disc_ + ",label=TESTDISC"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

run_result program_test::shell(const std::vector<std::string>& args, const std::string& input) const {
    run_options how = options();
    how.input = input;
    return run(with_disc(args), how);
}

std::string program_test::read(const std::string& path) { return testing_support::read_whole(path); }

void program_test::write(const std::string& path, const std::string& content) {
    testing_support::machine_world::write_file(path, content);
}

std::vector<std::string> program_test::names_in(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a directory that cannot be opened yields no names instead of throwing.
    for (const fs::directory_entry& e : fs::directory_iterator(directory, ec)) names.push_back(e.path().filename());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> program_test::partial_files() const {
    std::vector<std::string> found;
    for (const std::string& name : names_in(work_)) {
        // Looks only at the top level of work_, not inside copied folders.
        if (name.find(".cdroms-part-") != std::string::npos) found.push_back(name);
    }
    return found;
}

}  // namespace host_testing
