// A place for one test of the program, on the test machine's directories: a disc directory with
// known content, a working directory to copy into, and a TMPDIR of its own so that a drive
// namespace left behind shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/machine_world.h"
#include "tests/host/program.h"

namespace host_testing {

class program_test : public ::testing::Test {
protected:
    // The disc, attached as D: with the label TESTDISC:
    //   README.txt            "Test disc.\n"
    //   data/big.bin          3 MiB and a bit, not a multiple of the read size
    //   docs/a.txt            "first line\nsecond line\n"
    //   docs/notes/todo.txt   "nested\n"
    //   empty.txt             nothing
    //   Été 2026/chanson.txt  "la chanson\n"
    //   .hidden               (not listed)
    // every entry dated disc_date, which the program shows in UTC.
    static constexpr long disc_date = 1552555613;  // 2019-03-14 09:26:53 UTC
    void SetUp() override;
    void TearDown() override;

    // Runs the program with the disc attached and this machine's drives left out.
    run_result shell(const std::vector<std::string>& args, const std::string& input = std::string()) const;
    run_options options() const;
    std::vector<std::string> with_disc(const std::vector<std::string>& args) const;

    static std::string read(const std::string& path);
    static void write(const std::string& path, const std::string& content);
    // The names in a directory, "." and ".." left out.
    static std::vector<std::string> names_in(const std::string& directory);
    // The temporary copies cp makes beside their destination, in the work directory.
    std::vector<std::string> partial_files() const;

    // The program runs in a process of its own; the world gives it its directories.
    std::unique_ptr<testing_support::machine_world> world_;
    std::string root_;
    std::string disc_;
    std::string work_;
    std::string tmp_;
    std::string big_;  // the content of data/big.bin
};

}  // namespace host_testing
