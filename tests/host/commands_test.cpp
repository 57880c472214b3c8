// cdroms-shell run once per command, as scripts run it: what it prints, what it writes, and the
// status it ends with.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/fixture.h"

namespace host_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const char* const question = "Please, insert disc labeled 'TESTDISC' into drive 'D:' and click OK.";

using commands = program_test;

TEST_F(commands, BrowseTheDisc) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"ls", "D:/"}, "data/\ndocs/\nempty.txt\nREADME.txt\nÉté 2026/\n"},
        {{"ls", "-l", "D:/"},
         "dir              -  2019-03-14 09:26  data/\n"
         "dir              -  2019-03-14 09:26  docs/\n"
         "file             0  2019-03-14 09:26  empty.txt\n"
         "file            11  2019-03-14 09:26  README.txt\n"
         "dir              -  2019-03-14 09:26  Été 2026/\n"},
        {{"ls", "-lh", "D:/data"}, "file       3.0 MiB  2019-03-14 09:26  big.bin\n"},
        {{"ls", "-h", "-l", "d:/docs/a.txt"}, "file          23 B  2019-03-14 09:26  a.txt\n"},
        {{"ls", "d:/docs/a.txt"}, "a.txt\n"},
        // Wildcards from the command line, matched against the listing.
        {{"ls", "D:/*.txt"}, "empty.txt\nREADME.txt\n"},
        {{"cat", "D:/É*/*"}, "la chanson\n"},
        {{"ls", "/"}, "D:/  (CD/DVD Drive D:)\n"},
        {{"ls", "-l", "/"}, "drive            -                 -  D:/  (CD/DVD Drive D:)\n"},
        {{"ls", "--help"}, "ls [-l] [-h] [PATH...]\n    list a directory's names, or one file's; -l: each with its kind, "
                          "size (-h: 4.0 MiB) and date\n"},
        {{"tree", "D:/docs"},
         "D:/docs\n"
         "├── a.txt\n"
         "└── notes/\n"
         "    └── todo.txt\n"},
        {{"cat", "D:/docs/a.txt", "D:/Été 2026/chanson.txt"}, "first line\nsecond line\nla chanson\n"},
        {{"cat", "D:/docs/notes/../../.hidden"}, "hidden\n"},
        {{"cat", "D:docs\\a.txt"}, "first line\nsecond line\n"},
        // Names not found as written are found without regard to case, and shown as spelt.
        {{"cat", "D:/DOCS/A.TXT"}, "first line\nsecond line\n"},
        {{"ls", "-l", "d:/docs/NOTES"}, "file             7  2019-03-14 09:26  todo.txt\n"},
        {{"cat", "D:/été 2026/CHANSON.txt"}, "la chanson\n"},
        {{"cat", "D:/empty.txt"}, ""},
        {{"stat", "D:/docs/a.txt"},
         "path:       D:/docs/a.txt\n"
         "name:       a.txt\n"
         "kind:       file\n"
         "container:  no\n"
         "flags:      5\n"
         "icon:       file.png\n"
         "tag:        cdrom\n"
         "size:       23 bytes\n"
         "mode:       0644\n"
         "modified:   2019-03-14 09:26:53\n"},
        {{"stat", "/"},
         "path:       /\n"
         "name:       CD/DVD Drives\n"
         "kind:       branch\n"
         "container:  yes\n"
         "flags:      4\n"
         "icon:       comp.png\n"
         "tag:        (none)\n"},
    };
    for (const auto& c : cases) {
        const run_result r = shell(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(commands, DrivesShowLabelAndDisc) {
    const run_result r = shell({"stat", "D:"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("kind:       drive\n"));
    EXPECT_THAT(r.out, HasSubstr("icon:       cddrive.png\n"));
    EXPECT_THAT(r.out, HasSubstr("disc:       in\nlabel:      'TESTDISC'\n"));

    // Another drive whose disc has an empty label, and one whose disc is out.
    const std::string other = root_ + "/other";
    fs::create_directory(other);
    run_options how = options();
    how.input = "eject F:\ndrives\n";
    const run_result listed = run(with_disc({"--disc", "E:=" + other, "--disc", "F:=" + other + ",label=GONE"}), how);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("DRIVE  DISC  LABEL       NAME             SOURCE\n"));
    EXPECT_THAT(listed.out, HasSubstr("D:     in    'TESTDISC'  CD/DVD Drive D:  attached " + disc_ + "\n"));
    EXPECT_THAT(listed.out, HasSubstr("E:     in    ''          CD/DVD Drive E:  attached " + other + "\n"));
    EXPECT_THAT(listed.out, HasSubstr("F:     out   -           CD/DVD Drive F:  attached " + other + "\n"));

    // Columns by display width: a CJK label takes two columns a character. The source is shown
    // normalised.
    run_options plain = options();
    const run_result wide = run({"--no-machine-drives", "--disc", "D:=" + disc_ + "/./docs/..//,label=日本", "--disc",
                                 "E:=" + other + ",label=ABCDEF", "drives"},
                                plain);
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_THAT(wide.out, HasSubstr("D:     in    '日本'    CD/DVD Drive D:  attached " + disc_ + "\n"));
    EXPECT_THAT(wide.out, HasSubstr("E:     in    'ABCDEF'  CD/DVD Drive E:  attached " + other + "\n"));
}

TEST_F(commands, FailuresSayWhatAndEndNonZero) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"ls", "D:/missing"}, 1, "cdroms-shell: ls: D:/missing: no such file or directory\n"},
        {{"cat", "D:/docs/missing/a.txt"}, 1, "cdroms-shell: cat: D:/docs/missing: no such file or directory\n"},
        {{"cat", "D:/docs"}, 1, "cdroms-shell: cat: D:/docs: is a directory (cat reads files)\n"},
        {{"cp", "D:/docs", "x"}, 1, "cdroms-shell: cp: D:/docs: is a directory, not copied (cp -r copies directories)\n"},
        {{"cp", "D:/README.txt", "D:/empty.txt", "README.txt"}, 1,
         "cdroms-shell: cp: README.txt: not a directory (several files go into one)\n"},
        {{"cd", "D:/docs/a.txt"}, 1, "cdroms-shell: cd: D:/docs/a.txt: not a directory\n"},
        {{"cat", "D:/docs/a.txt/x"}, 1, "cdroms-shell: cat: D:/docs/a.txt: not a directory\n"},
        {{"cat", "E:/a.txt"}, 1, "cdroms-shell: cat: E:: no such CD/DVD drive\n"},
        {{"ls", "/docs"}, 1, "cdroms-shell: ls: /docs: not a drive; the branch holds only drives (D:, E:, ...)\n"},
        {{"cat", "E::"}, 1, "cdroms-shell: cat: E::: not a drive name (D: names one)\n"},
        {{"ls", "-la", "D:/"}, 2, "cdroms-shell: ls: -la: unknown option (ls takes -l and -h)\n"},
        {{"cat", "D:/\xff"}, 1, "cdroms-shell: cat: D:/\\xFF: the path is not UTF-8 text\n"},
        {{"cp", "D:/docs/a.txt", "no/such/dir/a.txt"}, 1, "cdroms-shell: cp: no/such/dir/a.txt: no such directory\n"},
        {{"eject", "E:"}, 1, "cdroms-shell: eject: E:: not a drive this program attached\n"},
        {{"insert", "D:"}, 1, "cdroms-shell: insert: drive D: already holds a disc: eject it first\n"},
        {{"frobnicate"}, 2, "cdroms-shell: frobnicate: unknown command (help lists them)\n"},
        {{"cp", "D:/docs/a.txt"}, 2, "cdroms-shell: cp: needs a file and a destination: cp FILE DEST\n"},
        {{"eject", "docs"}, 2, "cdroms-shell: eject: docs: not a drive (D: names one)\n"},
        {{"--lang", "xx", "ls"}, 2, "cdroms-shell: --lang xx: no translation for it (there are: en, fr)\n"},
        {{"--lang", "../../etc/x", "ls"}, 2,
         "cdroms-shell: --lang ../../etc/x: expected a language code such as fr or fr_CA\nTry cdroms-shell --help.\n"},
        {{"--disc", "D:=" + root_ + "/nowhere", "ls"}, 2,
         "cdroms-shell: --disc: drive D: is given twice\nTry cdroms-shell --help.\n"},
        {{"--disc", "E:" + root_, "ls"}, 2,
         "cdroms-shell: --disc E:" + root_ + ": expected D:=DIR[,label=TEXT] or D:=IMAGE[,label=TEXT]\nTry cdroms-shell --help.\n"},
        {{"--disc", "E:=" + root_ + "/nowhere", "ls"}, 2,
         "cdroms-shell: --disc E:=" + root_ + "/nowhere: no such directory or disc image\n"},
        {{"--disc", "E:=/dev/null", "ls"}, 2, "cdroms-shell: --disc E:=/dev/null: not a directory or disc image\n"},
        {{"--disc", "E:=" + disc_ + "/README.txt", "ls"}, 3,
         "cdroms-shell: --disc E:=" + disc_ + "/README.txt: not a disc image (no ISO 9660 or UDF file system in it)\n"},
        {{"--disc", "E:=" + root_ + ",lable=X", "ls"}, 2,
         "cdroms-shell: --disc E:=" + root_ + ",lable=X: unknown setting lable= (there is label=)\n"},
        {{"--eject-after-bytes", "lots", "ls"}, 2,
         "cdroms-shell: --eject-after-bytes lots: expected a number of bytes\nTry cdroms-shell --help.\n"},
        {{"--frob"}, 2, "cdroms-shell: unknown option --frob\nTry cdroms-shell --help.\n"},
        {{"--module", root_ + "/nothing.so", "ls"}, 3, "cdroms-shell: cannot load the module " + root_ + "/nothing.so"},
        {{"--module", disc_ + "/README.txt", "ls"}, 3, "cdroms-shell: cannot load the module " + disc_ + "/README.txt"},
        {{"--log", root_ + "/no/such/dir/log", "ls"}, 3, "cdroms-shell: --log " + root_ + "/no/such/dir/log: "},
    };
    for (const auto& c : cases) {
        const run_result r = shell(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(commands, TranslatedTexts) {
    const struct {
        std::string lang;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"fr", {"ls", "/"}, "D:/  (Lecteur CD/DVD D:)\n"},
        {"fr_CA", {"tree", "/"},
         "/  (Lecteurs CD/DVD)\n└── D:/  (Lecteur CD/DVD D:)\n"},
        {"en_GB", {"ls", "/"}, "D:/  (CD/DVD Drive D:)\n"},
        {"FR", {"ls", "/"}, "D:/  (Lecteur CD/DVD D:)\n"},
        {"fr-fr", {"ls", "/"}, "D:/  (Lecteur CD/DVD D:)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--lang", c.lang};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = shell(args);
        EXPECT_EQ(r.status, 0) << c.lang << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.lang;
    }
}

TEST_F(commands, TreeEnds) {
    // Links back up are shown, not followed; -L stops at a depth.
    fs::create_directory(disc_ + "/loop");
    fs::create_directory_symlink(".", disc_ + "/loop/a");
    fs::create_directory_symlink(".", disc_ + "/loop/b");
    fs::create_directory_symlink("..", disc_ + "/docs/notes/up");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"tree", "D:/loop"},
         "D:/loop\n"
         "├── a/  [recursive, not followed]\n"
         "└── b/  [recursive, not followed]\n"},
        {{"tree", "D:/docs"},
         "D:/docs\n"
         "├── a.txt\n"
         "└── notes/\n"
         "    ├── todo.txt\n"
         "    └── up/  [recursive, not followed]\n"},
        {{"tree", "-L", "1", "D:/docs"}, "D:/docs\n├── a.txt\n└── notes/\n"},
        {{"tree", "-L1", "D:/docs/notes"}, "D:/docs/notes\n├── todo.txt\n└── up/\n"},
    };
    for (const auto& c : cases) {
        const run_result r = shell(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    const run_result bad = shell({"tree", "-L", "x", "D:/"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "cdroms-shell: tree: -L needs a depth of 1 or more\n");

    // A drive it could not list fails the tree, as it fails ls.
    const run_result empty_drive = shell({"--log", "module.log"}, "eject D:\ntree /\n");
    EXPECT_EQ(empty_drive.status, 1);
    EXPECT_THAT(empty_drive.out, HasSubstr("└── D:/  (CD/DVD Drive D:)\n    (D:/: no disc in drive D:)\n"));
}

TEST_F(commands, TheShellSpeaksTheCataloguesLanguageToo) {
    const run_result r = shell({"--lang", "fr"}, "eject D:\ninsert D:\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Le disque est sorti du lecteur D:.\nLe disque est de retour dans le lecteur D:.\n");
}

TEST_F(commands, TheLocaleChoosesTheLanguage) {
    const struct {
        std::map<std::string, std::string> env;
        std::string drive;
    } cases[] = {
        {{{"LANG", "fr_FR.UTF-8"}}, "Lecteur CD/DVD D:"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_CA"}}, "Lecteur CD/DVD D:"},
        {{{"LANG", "fr_FR.UTF-8"}, {"LC_ALL", "C"}}, "CD/DVD Drive D:"},
        {{{"LANG", "de_DE.UTF-8"}}, "CD/DVD Drive D:"},  // nothing translates it: English
    };
    for (const auto& c : cases) {
        run_options how = options();
        for (const auto& [name, value] : c.env) how.env[name] = value;
        const run_result r = run(with_disc({"ls", "/"}), how);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "D:/  (" + c.drive + ")\n") << c.env.begin()->second;
    }
}

// The folders of a program killed before it could remove its own (its drive namespace, the
// browser's private copies) go at the next start: those no live program holds, the user's own,
// removed without following a link in them or in their place. Anything else stays, and so does
// one of an earlier version, which held no lock (its mode says so).
TEST_F(commands, FoldersOfKilledProgramsGoAtTheNextStart) {
    const std::string victim = root_ + "/victim";
    write(victim + "/keep.txt", "keep me\n");
    const std::string left = tmp_ + "/cdroms-shell-aB3xY9";
    fs::create_directories(left + "/.image-D");
    fs::create_directory_symlink(victim, left + "/D:");
    const std::string copies = tmp_ + "/cdroms-browser-copies-Qw12Er";
    write(copies + "/AbCdEf/song.txt", "a copy\n");
    const std::string live = tmp_ + "/cdroms-browser-Live42";
    fs::create_directory(live);
    const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::vector<std::string> stay = {"cdroms-browser-Live42", "cdroms-shell-Link01", "cdroms-shell-toolong1",
                                           "cdroms-other-aB3xY9", "cdroms-shell-Older1"};
    fs::create_directory_symlink(victim, tmp_ + "/cdroms-shell-Link01");
    for (const char* name : {"cdroms-shell-toolong1", "cdroms-other-aB3xY9", "cdroms-shell-Older1"})
        fs::create_directory(tmp_ + "/" + name);
    ::chmod((tmp_ + "/cdroms-shell-Older1").c_str(), 0700);
    // As a program of this version makes its folders.
    for (const std::string& made : {left, copies, live, tmp_ + "/cdroms-shell-toolong1", tmp_ + "/cdroms-other-aB3xY9"})
        ::chmod(made.c_str(), 01700);

    const run_result r = shell({"drives"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> after = names_in(tmp_);
    std::sort(after.begin(), after.end());
    std::vector<std::string> expected = stay;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(read(victim + "/keep.txt"), "keep me\n");
    ::close(held);
    for (const std::string& name : stay) fs::remove_all(tmp_ + "/" + name);
}

TEST_F(commands, ScriptFromStandardInput) {
    // Paths relative to the current directory; the status is that of the first failure.
    const run_result r = shell({}, "cd D:/docs\n"
                                   "cat notes/../a.txt   # a comment\n"
                                   "pwd\n"
                                   "cd ..\n"
                                   "cat 'Été 2026/chanson.txt' \"README.txt\"\n"
                                   "ls missing\n"
                                   "cat \"unterminated\n"
                                   "cd\n"
                                   "pwd\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "first line\nsecond line\nD:/docs\nla chanson\nTest disc.\n/\n");
    EXPECT_EQ(r.err, "cdroms-shell: ls: D:/missing: no such file or directory\n"
                     "cdroms-shell: a quote (\") is not closed\n");
}

TEST_F(commands, EjectAndInsertDiscs) {
    const std::string other = root_ + "/other disc";
    fs::create_directory(other);
    write(other + "/b.txt", "the other disc\n");
    const run_result r = shell({}, "eject D:\n"
                                   "cat D:/docs/a.txt\n"
                                   "eject D:\n"
                                   "insert D:\n"
                                   "cat D:/docs/a.txt\n"
                                   "eject d:\n"
                                   "insert D: '" + other + ",label=OTHER'\n"
                                   "stat D:/\n"
                                   "cat D:/b.txt\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("cdroms-shell: cat: D:/docs/a.txt: no disc in drive D:\n"
                                 "cdroms-shell: eject: no disc in drive D:\n"));
    EXPECT_THAT(r.out, HasSubstr("The disc is back in drive D:.\nfirst line\nsecond line\n"));
    EXPECT_THAT(r.out, HasSubstr("label:      'OTHER'\n"));
    EXPECT_THAT(r.out, HasSubstr("the other disc\n"));
}

TEST_F(commands, ModuleLogGoesOnlyToTheLogFile) {
    // Listing a drive whose disc is out fails inside the module, which reports it to its log;
    // the shell says what failed in its own words.
    const std::string script = "eject D:\nls D:/\n";
    const run_result plain = shell({}, script);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "cdroms-shell: ls: D:/: no disc in drive D:\n");

    // --log, relative to where the program starts, is appended to.
    for (int run = 0; run < 2; ++run) {
        const run_result logged = shell({"--log", "module.log"}, script);
        EXPECT_EQ(logged.status, 1);
        EXPECT_EQ(logged.err, "cdroms-shell: ls: D:/: no disc in drive D:\n");
    }
    const std::string log = read(work_ + "/module.log");
    const std::size_t first = log.find("Exception in plugins/cdroms/");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("Exception in plugins/cdroms/", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(commands, CopyMakesAWholeFile) {
    // Into a directory (under the file's own name), to a relative name, over an existing file.
    write(work_ + "/old.txt", "to be replaced\n");
    ::chmod((work_ + "/old.txt").c_str(), 0640);
    const struct {
        std::vector<std::string> args;
        std::string made;
        std::string expected;
    } cases[] = {
        {{"cp", "D:/data/big.bin", work_}, work_ + "/big.bin", big_},
        {{"cp", "D:/Été 2026/chanson.txt", "copie.txt"}, work_ + "/copie.txt", "la chanson\n"},
        {{"cp", "D:/docs/a.txt", "old.txt"}, work_ + "/old.txt", "first line\nsecond line\n"},
        {{"cp", "D:/empty.txt", "."}, work_ + "/empty.txt", ""},
    };
    for (const auto& c : cases) {
        const run_result r = shell(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(fs::exists(c.made)) << c.made;
        EXPECT_TRUE(read(c.made) == c.expected) << c.made;
    }
    EXPECT_EQ(fs::status(work_ + "/old.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(work_), (std::vector<std::string>{"big.bin", "copie.txt", "empty.txt", "old.txt"}));
}

// A file of 5 GiB and 123 bytes (a hole but for known bytes around 4 GiB and at its end), as
// DVDs and Blu-ray discs hold them, copied and written out whole.
TEST_F(commands, AFileBeyondFourGibibytesIsCopiedAndCatWhole) {
    constexpr off_t gib = off_t(1) << 30;
    const off_t size = 5 * gib + 123;
    std::string middle(140000, '\0'), tail(70123, '\0');
    for (std::size_t i = 0; i < middle.size(); ++i) middle[i] = static_cast<char>(i * 131 + 7);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>(i * 17 + 3);
    const off_t middle_at = 4 * gib - 70000;
    const off_t tail_at = size - static_cast<off_t>(tail.size());
    {
        const int fd = ::open((disc_ + "/huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), middle_at), static_cast<ssize_t>(middle.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), tail_at), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    // The bytes of `path` at `offset`, as many as `expected` holds.
    const auto bytes_at = [](const std::string& path, off_t offset, std::size_t n) {
        std::string out(n, '\x55');
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got = fd < 0 ? -1 : ::pread(fd, &out[0], n, offset);
        if (fd >= 0) ::close(fd);
        out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return out;
    };
    const auto whole = [&](const std::string& path) {
        EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(size)) << path;
        EXPECT_TRUE(bytes_at(path, middle_at, middle.size()) == middle) << path;
        EXPECT_TRUE(bytes_at(path, tail_at, tail.size() + 1) == tail) << path;
        EXPECT_EQ(bytes_at(path, 4 * gib - 70001, 1), std::string(1, '\0')) << path;
        fs::remove(path);
    };
    const run_result copied = shell({"cp", "D:/huge.bin", "copy.bin"});
    EXPECT_EQ(copied.status, 0) << copied.err;
    whole(work_ + "/copy.bin");
    run_options to_file = options();
    to_file.output_file = work_ + "/cat.bin";
    const run_result cat = run(with_disc({"cat", "D:/huge.bin"}), to_file);
    EXPECT_EQ(cat.status, 0) << cat.err;
    whole(work_ + "/cat.bin");
}

TEST_F(commands, CopySeveralFilesAndDirectories) {
    fs::create_directory_symlink("..", disc_ + "/docs/notes/up");  // copied once, not for ever
    const run_result several = shell({"cp", "D:/README.txt", "D:/docs/a.txt", "."});
    EXPECT_EQ(several.status, 0) << several.err;
    EXPECT_EQ(several.out, "2 files copied, 34 B.\n");
    EXPECT_EQ(read(work_ + "/a.txt"), "first line\nsecond line\n");

    const run_result tree = shell({"cp", "-r", "D:/docs", "copies"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(tree.out, "2 files copied, 30 B.\n");
    EXPECT_EQ(read(work_ + "/copies/notes/todo.txt"), "nested\n");
    EXPECT_EQ(names_in(work_ + "/copies"), (std::vector<std::string>{"a.txt", "notes"}));
    EXPECT_EQ(names_in(work_ + "/copies/notes"), (std::vector<std::string>{"todo.txt"}));

    // Into an existing directory, under its own name.
    const run_result into = shell({"cp", "-r", "D:/Été 2026", "copies"});
    EXPECT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(into.out, "1 file copied, 11 B.\n");
    EXPECT_EQ(read(work_ + "/copies/Été 2026/chanson.txt"), "la chanson\n");
    EXPECT_EQ(names_in(work_), (std::vector<std::string>{"README.txt", "a.txt", "copies"}));
}

// A name that is not UTF-8 on the disc is listed by the machine's rule for such names, and its
// copy lands under the disc's own bytes, below a directory as at the top of the copy.
TEST_F(commands, ANameThatIsNotUtf8IsCopiedUnderTheDiscsOwnBytes) {
    write(disc_ + "/latin-1/caf\xE9.txt", "latin-1\n");
    write(disc_ + "/latin-1/d\xE9j\xE0/vu.txt", "vu\n");
    const run_result tree = shell({"cp", "-r", "D:/latin-1", "copies"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(tree.out, "2 files copied, 11 B.\n");
    EXPECT_EQ(read(work_ + "/copies/caf\xE9.txt"), "latin-1\n");
    EXPECT_EQ(read(work_ + "/copies/d\xE9j\xE0/vu.txt"), "vu\n");
    // Named as the listing shows it: the stray byte E9 as U+E7E9.
    const run_result one = shell({"cp", "D:/latin-1/caf\xEE\x9F\xA9.txt", "."});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(read(work_ + "/caf\xE9.txt"), "latin-1\n");
}

TEST_F(commands, ADiscGoneDuringCpRStopsTheCopyOnceAndTakesBackTheFoldersItMade) {
    write(disc_ + "/data/0.txt", "zero\n");  // copied before the disc goes
    const run_result r = shell({"--jobs", "1", "--eject-after-bytes", "1048576", "cp", "-r", "D:/", "whole"});
    EXPECT_EQ(r.status, 1);
    // The file being read fails, and one line says the copy stopped: none for the files after it.
    EXPECT_THAT(r.err, HasSubstr("cdroms-shell: cp: D:/data/big.bin: the read was refused or cancelled; "
                                 "whole/data/big.bin was not written\n"
                                 "cdroms-shell: cp: the disc is out of drive D:, so the copy stops there "
                                 "(1 of 7 files copied)\n"));
    EXPECT_EQ(r.err.find("cdroms-shell: cp: D:/docs"), std::string::npos) << r.err;
    // What was copied stays; the folders made for what never came go.
    EXPECT_EQ(read(work_ + "/whole/data/0.txt"), "zero\n");
    EXPECT_EQ(names_in(work_ + "/whole"), std::vector<std::string>{"data"});
    EXPECT_EQ(names_in(work_ + "/whole/data"), std::vector<std::string>{"0.txt"});
}

// Several files at once: the disc going out mid-copy asks once for every read that failed, the
// copy stops there with one line, and what stays is whole: the files that were finished, each
// as the disc holds it, and no part file and no empty folder.
TEST_F(commands, ADiscGoneDuringAPooledCopyAsksOnceAndEndsWhole) {
    for (int i = 0; i < 40; ++i) write(disc_ + "/many/f" + std::to_string(i) + ".txt", std::string(100 + i, 'a' + i % 26));
    const run_result r = shell({"--jobs", "4", "--eject-after-bytes", "1048576", "cp", "-r", "D:/", "whole"});
    EXPECT_EQ(r.status, 1);
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Please, insert disc"), 1u) << r.err;
    EXPECT_EQ(count("cdroms-shell: cp: "), 2u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("cdroms-shell: cp: D:/data/big.bin: the read was refused or cancelled; "
                                 "whole/data/big.bin was not written\n"
                                 "cdroms-shell: cp: the disc is out of drive D:, so the copy stops there ("));
    EXPECT_EQ(partial_files(), std::vector<std::string>());
    // Every folder was taken back where no file was finished before the disc went.
    if (!fs::exists(work_ + "/whole")) return;
    for (auto e = fs::recursive_directory_iterator(work_ + "/whole"); e != fs::recursive_directory_iterator(); ++e) {
        const std::string relative = fs::relative(e->path(), work_ + "/whole").string();
        if (e->is_directory()) {
            EXPECT_FALSE(fs::is_empty(e->path())) << relative;
        } else {
            EXPECT_TRUE(read(e->path().string()) == read(disc_ + "/" + relative)) << relative;
        }
    }
}

TEST_F(commands, ReadFailureWithoutTerminalIsCancelled) {
    // The disc goes out a megabyte into the file; nobody is there to answer, so the question is
    // shown, answered Cancel at once, and neither a half file nor a temporary one stays.
    const run_result fresh = shell({"--eject-after-bytes", "1048576", "cp", "D:/data/big.bin", "big.bin"});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_THAT(fresh.err, HasSubstr(std::string(question) + "\n(no terminal to answer on: Cancel)\n"));
    EXPECT_THAT(fresh.err,
                HasSubstr("cdroms-shell: cp: D:/data/big.bin: the read was refused or cancelled; big.bin was not written\n"));
    EXPECT_EQ(names_in(work_), std::vector<std::string>());

    // Over an existing file, which stays as it was.
    write(work_ + "/big.bin", "the old content\n");
    const run_result over = shell({"--eject-after-bytes", "1", "cp", "D:/data/big.bin", "big.bin"});
    EXPECT_EQ(over.status, 1);
    EXPECT_THAT(over.err, HasSubstr("; big.bin is left as it was\n"));
    EXPECT_EQ(read(work_ + "/big.bin"), "the old content\n");
    EXPECT_EQ(names_in(work_), std::vector<std::string>{"big.bin"});

    // cat cannot take back what it wrote: it says the output is incomplete.
    const run_result cat = shell({"--eject-after-bytes", "1048576", "cat", "D:/data/big.bin"});
    EXPECT_EQ(cat.status, 1);
    EXPECT_EQ(cat.out.size(), 1048576u);  // the first piece
    EXPECT_THAT(cat.err, HasSubstr("cdroms-shell: cat: D:/data/big.bin: the read was refused or cancelled "
                                   "(the output above is incomplete)\n"));
}

TEST_F(commands, AFileOverItsSizeLimitIsAWriteError) {
    run_options how = options();
    how.file_size_limit = 1 << 20;
    const run_result r = run(with_disc({"cp", "D:/data/big.bin", "big.bin"}), how);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("cdroms-shell: cp: big.bin: File too large; big.bin was not written\n"));
    EXPECT_EQ(names_in(work_), std::vector<std::string>());
}

TEST_F(commands, CopyToStandardOutput) {
    // /dev/stdout is a link to the program's own output, a pipe here: written through.
    const run_result r = shell({"cp", "D:/README.txt", "/dev/stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Test disc.\n");
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

TEST_F(commands, AReaderThatGoesAwayEndsCatQuietly) {
    // As cat | head: the status of a program ended by SIGPIPE, and nothing said.
    run_options how = options();
    how.close_output = true;
    const run_result r = run(with_disc({"cat", "D:/data/big.bin"}), how);
    EXPECT_EQ(r.status, 141);
    EXPECT_EQ(r.err, "");
}

// The shell run as the user nobody, who may not read everything on the disc.
class unprivileged : public program_test {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as nobody";
        ::chmod(root_.c_str(), 0755);
        ASSERT_EQ(::chown(tmp_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(work_.c_str(), 65534, 65534), 0);
    }
    run_result as_nobody(const std::vector<std::string>& args) const {
        run_options how = options();
        how.as_nobody = true;
        return run(with_disc(args), how);
    }
};

TEST_F(unprivileged, PermissionProblemsSayWhy) {
    fs::create_directory(disc_ + "/secret");
    write(disc_ + "/secret/x.txt", "x\n");
    ::chmod((disc_ + "/secret").c_str(), 0700);
    write(disc_ + "/private.txt", "private\n");
    ::chmod((disc_ + "/private.txt").c_str(), 0600);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"stat", "D:/secret/x.txt"}, "cdroms-shell: stat: D:/secret/x.txt: Permission denied\n"},
        {{"ls", "D:/secret"}, "cdroms-shell: ls: D:/secret: cannot be listed: Permission denied\n"},
        {{"cat", "D:/private.txt"}, "cdroms-shell: cat: D:/private.txt: cannot be opened: Permission denied\n"},
        {{"cp", "D:/private.txt", "."},
         "cdroms-shell: cp: D:/private.txt: cannot be opened: Permission denied; ./private.txt was not written\n"},
    };
    for (const auto& c : cases) {
        const run_result r = as_nobody(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    EXPECT_EQ(names_in(work_), std::vector<std::string>());
}

TEST_F(commands, CopyOfSeveralLeavesOutADirectoryWithoutRAndWhatIsNotThere) {
    fs::create_directory(work_ + "/into");
    const run_result r = shell({"cp", "D:/README.txt", "D:/docs", "D:/missing.txt", "D:/docs/a.txt", "into"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cdroms-shell: cp: D:/docs: is a directory, not copied (cp -r copies directories)\n"
                     "cdroms-shell: cp: D:/missing.txt: no such file or directory\n");
    EXPECT_EQ(read(work_ + "/into/README.txt"), "Test disc.\n");
    EXPECT_EQ(read(work_ + "/into/a.txt"), "first line\nsecond line\n");
    EXPECT_EQ(names_in(work_ + "/into").size(), 2u);
}

TEST_F(commands, NamesFromTheDiscCannotDriveTheTerminal) {
    write(disc_ + "/evil\x1b]0;title\x07.txt", "x");
    const run_result r = shell({"ls", "D:/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("evil\\x1B]0;title\\x07.txt\n"));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(commands, HelpAndUsage) {
    const run_result usage = run({"--help"}, options());
    EXPECT_EQ(usage.status, 0);
    EXPECT_THAT(usage.out, HasSubstr("--disc D:=DIR[,label=TEXT]"));
    // The version the program says is the one the package is built with.
    for (const char* flag : {"-V", "--version"}) {
        const run_result version = run({flag}, options());
        EXPECT_EQ(version.status, 0) << flag;
        EXPECT_EQ(version.out, "cdroms-shell " CDROMS_PROJECT_VERSION "\n") << flag;
    }
    const run_result help = shell({"help", "cp"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, "cp [-n|-i] [-r] FILE... DEST\n    copy files, or directories with -r, to DEST, a local file "
                        "or directory (-n: never replace a file, -i: ask); each keeps the mode the disc records, "
                        "less the umask, and its date (--no-preserve=mode, =timestamps or =all leaves them out); a "
                        "link that leads nowhere on the disc is made as a link; hidden entries are not part of a "
                        "disc's listing, so -r leaves them out\n");
    // In French the words are French; the command and its arguments are typed as they are.
    const run_result french = shell({"--lang", "fr", "help"});
    EXPECT_EQ(french.status, 0);
    EXPECT_THAT(french.out, HasSubstr("Commandes :\n"));
    EXPECT_THAT(french.out, HasSubstr("  cp [-n|-i] [-r] FILE... DEST       copie des fichiers, ou des dossiers avec -r"));
    EXPECT_THAT(french.out, HasSubstr("Tab complète les commandes et les noms.\n"));
    // --help in the language named before it.
    for (const std::vector<std::string>& asked : {std::vector<std::string>{"--lang", "fr", "--help"},
                                                  std::vector<std::string>{"--lang=fr_FR", "-h"}}) {
        const run_result usage = shell(asked);
        EXPECT_EQ(usage.status, 0);
        EXPECT_THAT(usage.out, StartsWith("Usage : cdroms-shell [OPTION]... [COMMANDE [ARGUMENT]...]\n"));
        EXPECT_THAT(usage.out, HasSubstr("Options :\n  --disc D:=RÉP[,label=TEXTE] attache le dossier RÉP"));
        EXPECT_THAT(usage.out, HasSubstr("\nCommandes : drives, ls, cd,"));
        EXPECT_THAT(usage.out, HasSubstr("\ndestination, à supprimer à la main.\n"));
    }
    const run_result drives = shell({"--lang", "fr", "drives"});
    EXPECT_THAT(drives.out, HasSubstr("LECTEUR  DISQUE  ÉTIQUETTE"));
    EXPECT_THAT(drives.out, HasSubstr("  attaché " + disc_ + "\n"));
    EXPECT_EQ(shell({"--lang", "fr", "frob"}).err, "cdroms-shell: frob : commande inconnue (help les liste)\n");
    EXPECT_EQ(shell({"--lang", "fr", "cp", "-r", "D:/docs", "docs"}).out, "2 fichiers copiés, 30 o.\n");
    // Sizes as the browser writes them in French.
    EXPECT_THAT(shell({"--lang", "fr", "ls", "-lh", "D:/data"}).out, HasSubstr(" 3,0 Mio  2019-03-14 09:26  big.bin\n"));
}

// In French nothing of the shell's own words stays English: its errors, ls -l's kinds, stat's
// fields, cp's messages. (Names on the disc, the commands and their arguments are typed as they
// are; the icons' file names are the module's.)
TEST_F(commands, InFrenchNoEnglishWordOfTheShellIsLeft) {
    const std::vector<std::vector<std::string>> cases = {
        {"ls", "-x"},
        {"ls", "-l", "D:/", "/"},
        {"stat", "D:", "D:/README.txt", "D:/docs"},
        {"stat"},
        {"cd", "D:/README.txt"},
        {"cd", "a", "b"},
        {"tree", "-L", "0"},
        {"tree", "-x"},
        {"cat"},
        {"cat", "D:/docs"},
        {"cp", "D:/docs/a.txt"},
        {"cp", "-x", "D:/docs/a.txt", "a.txt"},
        {"cp", "D:/docs/a.txt", "D:/README.txt", "nowhere"},
        {"cp", "D:/docs", "D:/README.txt", "."},
        {"cp", "-r", "/", "all"},
        {"cp", "-r", "D:", "."},
        {"eject"},
        {"eject", "1"},
        {"insert"},
        {"insert", "1"},
        {"lcd", "nowhere"},
        {"lcd", "a", "b"},
        {"drives", "x"},
        {"pwd", "x"},
        {"help", "a", "b"},
        {"help", "frob"},
        {"help", "exit"},
        {"ls", "D:/nowhere"},
        {"cat", "D:/docs/nowhere.txt"},
        {"ls", "E:"},
        {"cd", "D:"},
        {"--disc", "E:=nowhere", "ls"},
        {"--disc", "E:nowhere", "ls"},
        {"--disc", "E:=.,lable=X", "ls"},
        {"--disc", "D:=.", "ls"},
        {"--disc", "E:=.", "--disc", "e:=.", "ls"},
        {"--frob"},
    };
    const std::regex english(R"(\b(takes|needs|unknown|not|no|such|directory|file|dir|drive|copied|is|bytes|)"
                             R"(yes|kind|path|name|size|none|container|flags|icon|tag|label|disc|given)\b)");
    const auto all_french = [&](const std::vector<std::string>& command, const std::string& input) {
        std::vector<std::string> args{"--lang", "fr"};
        args.insert(args.end(), command.begin(), command.end());
        const run_result r = shell(args, input);
        const std::string shown = std::regex_replace(r.out + r.err, std::regex(R"([a-z]+\.png|label=(TEXT)?|--[a-z-]+)"), "");
        std::smatch word;
        EXPECT_FALSE(std::regex_search(shown, word, english))
            << testing::PrintToString(command) << " " << input << " says \"" << word.str() << "\" in:\n" << shown;
    };
    for (const std::vector<std::string>& command : cases) all_french(command, std::string());
    // An empty drive, for every command that reads it.
    all_french({}, "eject D:\nls D:\nls -l D:/docs\ncd D:/docs\ncat D:/README.txt\ncp D:/README.txt .\n"
                   "cp -r D: all\ntree D:\nstat D:/docs\neject D:\n");
    EXPECT_EQ(shell({"--lang", "fr", "ls", "D:/nowhere"}).err,
              "cdroms-shell: ls: D:/nowhere : aucun fichier ou dossier de ce nom\n");
    EXPECT_EQ(shell({"--lang", "fr"}, "eject D:\ncat D:/README.txt\n").err,
              "cdroms-shell: cat: D:/README.txt : pas de disque dans le lecteur D:\n");
    EXPECT_EQ(shell({"--lang", "fr", "--disc", "E:=nowhere", "ls"}).err,
              "cdroms-shell: --disc E:=" + work_ + "/nowhere : aucun dossier ni image de disque de ce nom\n");
    EXPECT_EQ(shell({"--lang", "fr", "--disc", "E:nowhere", "ls"}).err,
              "cdroms-shell: --disc E:nowhere : D:=RÉP[,label=TEXTE] ou D:=IMAGE[,label=TEXTE] attendu\n"
              "Essayez cdroms-shell --help.\n");
    const run_result listed = shell({"--lang", "fr", "ls", "-l", "D:/"});
    EXPECT_THAT(listed.out, HasSubstr("dossier            -  2019-03-14 09:26  docs/\n"));
    EXPECT_THAT(listed.out, HasSubstr("fichier           11  2019-03-14 09:26  README.txt\n"));
    EXPECT_EQ(shell({"--lang", "fr", "cp", "D:/docs", "D:/README.txt", "."}).err,
              "cdroms-shell: cp: D:/docs : est un dossier, non copié (cp -r copie les dossiers)\n");
    EXPECT_THAT(shell({"--lang", "fr", "stat", "D:/README.txt"}).out, HasSubstr("taille :            11 octets\n"));
    EXPECT_EQ(shell({"--lang", "fr"}, "ls \"docs\n").err, "cdroms-shell: un guillemet (\") n’est pas fermé\n");
}

}  // namespace
}  // namespace host_testing
