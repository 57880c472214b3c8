// The shell's pieces in the test's own process: the dispatcher, the commands, completion, the
// drive drawer and the local copy, each writing to streams the test reads back. The module is
// the one the build made, loaded as the program loads it.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/shell/completion.h"
#include "host/support/bounds.h"
#include "host/support/cleanup.h"
#include "host/shell/dispatcher.h"
#include "host/support/drive_drawer.h"
#include "host/support/failed_read.h"
#include "host/support/local_copy.h"
#include "host/support/shared_question.h"
#include "host/support/tree_copy.h"
#include "host/loader/module.h"
#include "platform/linux/syscalls.h"
#include "testing/machine_world.h"
#include "testing/unreadable_files.h"

namespace {

namespace fs = std::filesystem;
using namespace shell;
using ::testing::HasSubstr;

// A stream the test reads back.
class captured {
public:
    captured() : file_(std::tmpfile()) {}
    ~captured() { std::fclose(file_); }
    std::FILE* get() const { return file_; }
    // What was written since the last call.
    std::string take() {
        std::fflush(file_);
        std::string text;
        std::rewind(file_);
        for (int ch; (ch = std::fgetc(file_)) != EOF;) text += static_cast<char>(ch);
        std::rewind(file_);
        if (::ftruncate(::fileno(file_), 0) != 0) ADD_FAILURE() << "cannot empty the stream";
        return text;
    }

private:
    std::FILE* file_;
};

class pieces : public ::testing::Test {
protected:
    void SetUp() override {
        disc_ = world_.disc("disc");
        testing_support::machine_world::write_file(disc_ + "/docs/a.txt", "first line\nsecond line\n");
        testing_support::machine_world::write_file(disc_ + "/docs/notes/todo.txt", "nested\n");
        testing_support::machine_world::write_file(disc_ + "/README.txt", "Test disc.\n");
        local_ = world_.root() + "/local";
        fs::create_directory(local_);
        drawer_.attach('D', disc_, "TESTDISC");
        session_settings settings;
        settings.start_directory = local_;
        shell_ = std::make_unique<dispatcher>(items_, host_, drawer_, settings, streams{out_.get(), err_.get()});
    }

    testing_support::machine_world world_;
    std::string disc_;
    std::string local_;
    drive_drawer drawer_;
    captured log_;
    console_host host_{log_.get(), false};
    loaded_module module_{CDROMS_MODULE_PATH};
    tree items_{module_, &host_};
    captured out_;
    captured err_;
    std::unique_ptr<dispatcher> shell_;

    std::vector<std::string> names_in_local(const std::string& relative) const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(local_ + "/" + relative))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(pieces, CommandsWriteToTheirStreamsAndFailuresAreReportedOnce) {
    EXPECT_EQ(shell_->execute_line("cd D:/docs"), status_ok);
    EXPECT_EQ(shell_->prompt(), "D:/docs> ");
    EXPECT_EQ(shell_->execute_line("cat a.txt ../README.txt"), status_ok);
    EXPECT_EQ(out_.take(), "first line\nsecond line\nTest disc.\n");

    const struct {
        std::string line;
        int status;
        std::string err;
    } cases[] = {
        {"cat missing", status_failed, "cdroms-shell: cat: D:/docs/missing: no such file or directory\n"},
        {"frobnicate", status_usage, "cdroms-shell: frobnicate: unknown command (help lists them)\n"},
        {"cat 'open", status_usage, "cdroms-shell: a quote (') is not closed\n"},
        {"eject E:", status_failed, "cdroms-shell: eject: E:: not a drive this program attached\n"},
        {"pwd x", status_usage, "cdroms-shell: pwd: takes no arguments\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_->execute_line(c.line), c.status) << c.line;
        EXPECT_EQ(err_.take(), c.err) << c.line;
        EXPECT_EQ(out_.take(), "") << c.line;
    }

    // eject takes several drives, and says which it could not eject.
    EXPECT_EQ(shell_->execute_line("eject D: E:"), status_failed);
    EXPECT_EQ(out_.take(), "The disc is out of drive D:.\n");
    EXPECT_EQ(err_.take(), "cdroms-shell: eject: E:: not a drive this program attached\n");
    EXPECT_EQ(shell_->execute_line("insert D:"), status_ok);
    out_.take();

    // At the prompt the user knows who speaks.
    shell_->context().settings.interactive = true;
    EXPECT_EQ(shell_->execute_line("cat missing"), status_failed);
    EXPECT_EQ(err_.take(), "cat: D:/docs/missing: no such file or directory\n");
}

// Wildcards are matched against the disc's listing where the user is; quoted, they are names.
TEST_F(pieces, WildcardsNameWhatTheDiscLists) {
    testing_support::machine_world::write_file(disc_ + "/docs/b.txt", "b\n");
    testing_support::machine_world::write_file(disc_ + "/docs/notes/c.txt", "c\n");
    testing_support::machine_world::write_file(disc_ + "/docs/star*.txt", "star\n");
    const struct {
        std::string line;
        int status;
        std::string out;
    } cases[] = {
        {"cat D:/docs/?.txt", status_ok, "first line\nsecond line\nb\n"},
        {"cat D:docs/[b]*", status_ok, "b\n"},
        {"cat D:/*/notes/c.*", status_ok, "c\n"},
        {"cat D:/DOCS/B.*", status_ok, "b\n"},  // matched without regard to case when not as written
        {"cat 'D:/docs/star*.txt'", status_ok, "star\n"},
        {"cat D:/docs/star\\*.txt", status_ok, "star\n"},
        {"ls D:/docs/*.txt", status_ok, "a.txt\nb.txt\nstar*.txt\n"},
        {"ls D:/*/no*", status_ok, "c.txt\ntodo.txt\n"},
        {"ls ?:", status_ok, "docs/\nREADME.txt\n"},
        {"stat D:/R*", status_ok, ""},
        {"cat D:/docs/*.none", status_failed, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_->execute_line(c.line), c.status) << c.line;
        const std::string out = out_.take();
        if (c.line.rfind("stat", 0) == 0) EXPECT_NE(out.find("D:/README.txt"), std::string::npos) << out;
        else EXPECT_EQ(out, c.out) << c.line;
        err_.take();
    }
    // A pattern that names nothing is told as the name typed.
    EXPECT_EQ(shell_->execute_line("cat D:/docs/*.none"), status_failed);
    EXPECT_EQ(err_.take(), "cdroms-shell: cat: D:/docs/*.none: no such file or directory\n");
    // cp's destination is a local path, never matched against the disc.
    EXPECT_EQ(shell_->execute_line("cp D:/docs/[ab].txt *"), status_failed);
    err_.take();
    fs::create_directory(local_ + "/into");
    EXPECT_EQ(shell_->execute_line("cp D:/docs/[ab].txt into"), status_ok);
    std::vector<std::string> copied = names_in_local("into");
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"a.txt", "b.txt"}));
    out_.take();
}

TEST_F(pieces, HelpAndTheProgramsListComeFromTheTable) {
    EXPECT_EQ(shell_->execute_line("help"), status_ok);
    const std::string help = out_.take();
    for (const command& c : all_commands()) {
        EXPECT_EQ(help.find("  " + std::string(c.usage) + " ") != std::string::npos, c.listed) << c.name;
        EXPECT_EQ(command_names().find(c.name) != std::string::npos, c.listed) << c.name;
    }
    EXPECT_EQ(command_names(), "drives, ls, cd, pwd, tree, stat, cat, cp, eject, insert, lcd, lpwd, help, quit");
}

TEST_F(pieces, TheLocalDirectoryMovesWithLcd) {
    fs::create_directory(local_ + "/sub");
    const char* home = std::getenv("HOME");
    const std::string earlier_home = home ? home : "";
    ::setenv("HOME", local_.c_str(), 1);
    const struct {
        std::string line;
        int status;
        std::string lpwd;
        std::string err;
    } cases[] = {
        {"lcd sub", status_ok, local_ + "/sub", ""},
        {"lcd ..", status_ok, local_, ""},
        {"lcd ~/sub/", status_ok, local_ + "/sub", ""},
        {"lcd", status_ok, local_, ""},
        {"lcd nowhere", status_failed, local_, "cdroms-shell: lcd: nowhere: no such directory\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_->execute_line(c.line), c.status) << c.line;
        EXPECT_EQ(err_.take(), c.err) << c.line;
        shell_->execute_line("lpwd");
        EXPECT_EQ(out_.take(), c.lpwd + "\n") << c.line;
    }
    // cp's destination is read from there.
    shell_->execute_line("lcd sub");
    EXPECT_EQ(shell_->execute_line("cp D:/README.txt ~/sub/copy.txt"), status_ok) << err_.take();
    EXPECT_EQ(shell_->execute_line("cp D:/README.txt ."), status_ok) << err_.take();
    EXPECT_TRUE(fs::exists(local_ + "/sub/copy.txt"));
    EXPECT_TRUE(fs::exists(local_ + "/sub/README.txt"));
    if (home)
        ::setenv("HOME", earlier_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(pieces, CompletionOffersCommandsDrivesAndNames) {
    for (const char* name : {"Banana", "apple"}) testing_support::machine_world::write_file(disc_ + "/docs/notes/" + name, "");
    const struct {
        std::string line;
        std::vector<std::string> offered;
    } cases[] = {
        {"c", {"cd", "cat", "cp"}},  // in the order of the table
        {"l", {"ls", "lcd", "lpwd"}},
        {"eject ", {"D:"}},
        {"cd D:/", {"D:/docs/"}},
        {"cat D:/docs/", {"D:/docs/a.txt", "D:/docs/notes/"}},
        // In ls's order, not the bytes' ("B" before "a").
        {"cat D:/docs/notes/", {"D:/docs/notes/apple", "D:/docs/notes/Banana", "D:/docs/notes/todo.txt"}},
        {"help q", {"quit"}},
        {"cat D:/DOCS/A", {"D:/DOCS/a.txt"}},  // found without regard to case
        {"cd D:/D", {"D:/docs/"}},
        {"pwd ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_->complete(split_partial(c.line)), c.offered) << c.line;

    // Nothing is offered from a drive whose disc is out, and the module is not asked.
    ASSERT_TRUE(drawer_.take_out('D').done());
    EXPECT_EQ(shell_->complete(split_partial("cat D:/")), std::vector<std::string>());
    EXPECT_EQ(log_.take(), "");
}

TEST_F(pieces, TheDrawerChangesOnlyItsOwnDiscs) {
    const struct {
        const char* step;
        std::string why;
    } steps[] = {
        {"put back", "drive D: already holds a disc: eject it first"},
        {"take out", ""},
        {"take out", "no disc in drive D:"},
        {"put back", ""},
        {"take out E", "E:: not a drive this program attached"},
    };
    for (const auto& s : steps) {
        const std::string step = s.step;
        const outcome done = step == "put back"   ? drawer_.put_back('D')
                             : step == "take out" ? drawer_.take_out('D')
                                                  : drawer_.take_out('E');
        EXPECT_EQ(done.text(), s.why) << step;
    }
    EXPECT_TRUE(drawer_.disc_in('D'));
    EXPECT_EQ(drawer_.label('D'), std::optional<std::string>("TESTDISC"));
    EXPECT_EQ(drawer_.source('D'), "attached " + disc_);
    EXPECT_EQ(drawer_.source('E'), "");

    // A label longer than the system's room for one is shown whole.
    const std::string other = world_.disc("other");
    drawer_.attach('E', other, std::string(300, 'L'));
    EXPECT_EQ(drawer_.label('E'), std::optional<std::string>(std::string(300, 'L')));

    EXPECT_EQ(drawer_.insert('D', other, "OTHER").text(), "drive D: already holds a disc: eject it first");
    ASSERT_TRUE(drawer_.take_out('D').done());
    EXPECT_EQ(drawer_.insert('D', other, "OTHER").text(), "");
    EXPECT_EQ(drawer_.attached('D')->directory, other);
    EXPECT_EQ(drawer_.label('D'), std::optional<std::string>("OTHER"));
}

// The one tree copy of every host, as cp -r (in place, going on after a failure) and as Save As
// (whole or nothing, stopping at the first) run it over the same disc: a link back up is copied
// once, and a tree deeper than any walk goes is cut at the bound in place, and not copied at all
// whole or nothing.
TEST_F(pieces, ATreeCopyWalksOneWayForEveryHost) {
    fs::create_directory_symlink("..", disc_ + "/docs/notes/up");
    std::string deep = disc_ + "/docs/deep";
    for (std::size_t i = 0; i < deepest_walk; ++i) deep += "/d";
    testing_support::machine_world::write_file(deep + "/bottom.txt", "too far\n");

    struct heard final : copy_events {
        bool go_on = false;
        std::vector<std::string> failures;
        bool cancelled() override { return false; }
        bool go_on_after(const outcome& failure) override {
            failures.push_back(failure.text());
            return go_on;
        }
    };
    const location docs{"D:", "docs"};
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole or nothing" : "in place");
        const std::string dest = local_ + (whole ? "/whole" : "/in-place");
        heard events;
        events.go_on = !whole;
        tree_copy copy(events, {local_copy::existing::replace, whole});
        std::string error;
        outcome copied = copy.add(docs, items_.find(docs, error), dest, "dest");
        if (copied.done()) copied = copy.run();
        ASSERT_EQ(events.failures.size(), 1u);
        EXPECT_THAT(events.failures[0], HasSubstr(": deeper than 64 directories; not copied"));
        if (whole) {
            EXPECT_EQ(copied.kind(), failure_kind::failed);
            EXPECT_FALSE(fs::exists(dest));
        } else {
            EXPECT_TRUE(copied.done());
            EXPECT_EQ(copy.copied(), 2u);  // a.txt and notes/todo.txt, the notes once
            std::ifstream todo(dest + "/notes/todo.txt");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(todo), {}), "nested\n");
            EXPECT_FALSE(fs::exists(dest + "/notes/up"));
        }
    }
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(local_), fs::directory_iterator()),
              std::vector<fs::path>{local_ + "/in-place"});
}

// A directory copied whole or nothing is never put over one that appeared meanwhile: that one
// stays as it is, and the whole copy is kept beside it under the name the failure gives. The
// same where the file system refuses to rename without replacing.
TEST_F(pieces, AWholeDirectoryIsNeverPutOverOneThatAppeared) {
    struct heard final : copy_events {
        std::string appear;
        bool cancelled() override { return false; }
        bool go_on_after(const outcome&) override { return false; }
        void progressed(std::uint64_t, const location&, std::uint64_t, std::uint64_t) override {
            if (!appear.empty() && !fs::exists(appear)) fs::create_directory(appear);
        }
    };
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "RENAME_NOREPLACE refused" : "RENAME_NOREPLACE");
        if (refused) {
            renameat2_call = [](int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
                if (flags & RENAME_NOREPLACE) {
                    errno = EINVAL;
                    return -1;
                }
                return ::renameat2(from_dir, from, to_dir, to, flags);
            };
        }
        heard events;
        events.appear = local_ + "/docs";
        tree_copy copy(events, {local_copy::existing::replace, true});
        const location docs{"D:", "docs"};
        std::string error;
        outcome copied = copy.add(docs, items_.find(docs, error), local_ + "/docs", "local/docs");
        ASSERT_TRUE(copied.done()) << copied.text();
        copied = copy.run();
        renameat2_call = ::renameat2;
        EXPECT_THAT(copied.text(), HasSubstr("local/docs: a file of that name appeared while the copy was made and is "
                                             "left as it is; the copy is kept as local/.docs.cdroms-part-"));
        EXPECT_TRUE(fs::is_empty(local_ + "/docs"));
        const std::string kept = copied.text().substr(copied.text().rfind("local/") + 6);
        EXPECT_TRUE(fs::exists(local_ + "/" + kept + "/notes/todo.txt")) << kept;
        fs::remove_all(local_ + "/" + kept);
        fs::remove(local_ + "/docs");

        // With nothing in the way it takes its place, and so does a file.
        heard quiet;
        tree_copy again(quiet, {local_copy::existing::replace, true});
        copied = again.add(docs, items_.find(docs, error), local_ + "/docs", "local/docs");
        if (copied.done()) copied = again.add({"D:", "README.txt"}, items_.find({"D:", "README.txt"}, error),
                                              local_ + "/README.txt", "local/README.txt");
        if (copied.done()) copied = again.run();
        renameat2_call = ::renameat2;
        EXPECT_TRUE(copied.done()) << copied.text();
        EXPECT_TRUE(fs::exists(local_ + "/docs/notes/todo.txt"));
        EXPECT_TRUE(fs::exists(local_ + "/README.txt"));
        EXPECT_EQ(names_in_local("").size(), 2u);
        fs::remove_all(local_ + "/docs");
        fs::remove(local_ + "/README.txt");
    }
}

// A directory the copy made and then found swapped for a link (the copy waiting at the question
// meanwhile) leads no file through the link: what the link leads to stays as it was, in place
// or whole or nothing, for a file of the directory at hand and for one of a directory below.
TEST_F(pieces, ADirectorySwappedForALinkLeadsNoFileOutside) {
    testing_support::machine_world::write_file(disc_ + "/docs/b.txt", "second\n");
    const std::string victim = world_.root() + "/victim";
    struct heard final : copy_events {
        std::string dest;  // where the copy of docs is made, found at the swap
        std::string victim;
        int files = 0;
        bool cancelled() override { return false; }
        bool go_on_after(const outcome&) override { return true; }
        void copying(const location&) override {
            if (++files != 2) return;
            std::string filled = dest;
            if (!fs::exists(filled)) {  // whole or nothing: the hidden directory beside it
                for (const fs::directory_entry& e : fs::directory_iterator(fs::path(dest).parent_path()))
                    if (e.path().filename().string().rfind(".docs.cdroms-part-", 0) == 0) filled = e.path().string();
            }
            fs::rename(filled, fs::path(dest).parent_path() / "moved");
            fs::create_directory_symlink(victim, filled);
        }
    };
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole or nothing" : "in place");
        for (const char* name : {"a.txt", "b.txt", "notes/todo.txt"})
            testing_support::machine_world::write_file(victim + "/" + name, "keep me\n");
        heard events;
        events.dest = local_ + "/docs";
        events.victim = victim;
        tree_copy copy(events, {local_copy::existing::replace, whole});
        const location docs{"D:", "docs"};
        std::string error;
        outcome copied = copy.add(docs, items_.find(docs, error), local_ + "/docs", "local/docs");
        if (copied.done()) copied = copy.run();
        ASSERT_EQ(events.files, 3);
        for (const char* name : {"a.txt", "b.txt", "notes/todo.txt"}) {
            std::ifstream kept(victim + "/" + std::string(name));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me\n") << name;
        }
        std::size_t in_victim = 0;
        for (auto e = fs::recursive_directory_iterator(victim); e != fs::recursive_directory_iterator(); ++e) ++in_victim;
        EXPECT_EQ(in_victim, 4u);  // its three files and notes
        fs::remove_all(victim);
        for (const fs::directory_entry& e : fs::directory_iterator(local_)) fs::remove_all(e.path());
    }
}

// Several files at once or one after another, the copy is the same: every file byte for byte,
// and the failures told in the order of the files, each once.
TEST_F(pieces, ATreeCopyOfSeveralFilesAtOnceIsTheSameCopy) {
    for (int d = 0; d < 5; ++d)
        for (int f = 0; f < 30; ++f)
            testing_support::machine_world::write_file(disc_ + "/many/d" + std::to_string(d) + "/f" + std::to_string(f),
                                                       std::string(static_cast<std::size_t>(f * 997 + d), 'a' + f % 26));
    testing_support::machine_world::write_file(disc_ + "/many/big.bin", std::string(3 * 1024 * 1024 + 5, 'b'));
    struct heard final : copy_events {
        std::vector<std::string> failures;
        bool cancelled() override { return false; }
        bool go_on_after(const outcome& failure) override {
            failures.push_back(failure.text());
            return true;
        }
    };
    std::vector<std::string> told_before;
    for (const unsigned jobs : {1u, 4u, 16u}) {
        SCOPED_TRACE(jobs);
        const std::string dest = local_ + "/copy" + std::to_string(jobs);
        // Where two files would land, directories of the same names: each refused, in order.
        for (const char* in_the_way : {"/d1/f7", "/d3/f2"}) fs::create_directories(dest + in_the_way);
        heard events;
        tree_copy::settings how;
        how.jobs = jobs;
        tree_copy copy(events, how);
        const location many{"D:", "many"};
        std::string error;
        outcome copied = copy.add(many, items_.find(many, error), dest, "copy");
        if (copied.done()) copied = copy.run();
        EXPECT_TRUE(copied.done()) << copied.text();
        EXPECT_EQ(copy.copied(), 149u);
        ASSERT_EQ(events.failures.size(), 2u);
        EXPECT_THAT(events.failures[0], HasSubstr("copy/d1/f7: is a directory"));
        EXPECT_THAT(events.failures[1], HasSubstr("copy/d3/f2: is a directory"));
        if (!told_before.empty()) {
            EXPECT_EQ(events.failures, told_before);
        }
        told_before = events.failures;
        std::size_t compared = 0;
        for (auto e = fs::recursive_directory_iterator(disc_ + "/many"); e != fs::recursive_directory_iterator(); ++e) {
            if (!e->is_regular_file()) continue;
            const std::string relative = fs::relative(e->path(), disc_ + "/many").string();
            if (relative == "d1/f7" || relative == "d3/f2") continue;
            std::ifstream a(e->path()), b(dest + "/" + relative);
            EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(a), {}) == std::string(std::istreambuf_iterator<char>(b), {}))
                << relative;
            ++compared;
        }
        EXPECT_EQ(compared, 149u);
    }
}

// A host whose questions are answered from a list, in turn, as a user would at the terminal;
// worded from the drawer's drives as the programs' hosts word them.
class answering_host final : public cdroms::host {
public:
    answering_host(const drive_drawer& drives, std::vector<read_answer> answers)
        : drives_(drives), answers_(std::move(answers)) {}
    void log(const char*) override {}
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return text; }
    bool ask(const char*) override {
        return ask_for_read(
            &drives_, [this](const read_question_show& show) { return question.ask(show); },
            [this](const read_question& about) {
                std::lock_guard<std::mutex> hold(lock_);
                asked.push_back(about);
                return asked.size() <= answers_.size() ? answers_[asked.size() - 1] : read_answer::cancel;
            });
    }
    shared_question question;
    std::vector<read_question> asked;  // read once the copy is over

private:
    const drive_drawer& drives_;
    std::vector<read_answer> answers_;
    std::mutex lock_;
};

// Files of a disc in its drive that cannot be read, copied by a pool: the question says they
// cannot be read and offers Skip; Skip all, once, answers every read of the copy that fails,
// those waiting on it and those after it; Skip gives up the files whose reads hear it. Nothing
// of what was skipped is written, the rest is copied, and the copy lists what it skipped.
TEST_F(pieces, SkipAllAtADamagedDiscAnswersTheWholePoolOnce) {
    for (int f = 0; f < 12; ++f) {
        const std::string name = disc_ + "/photos/p" + std::to_string(f);
        testing_support::machine_world::write_file(name + ".png", std::string(70000 + f, 'p'));
        testing_support::machine_world::write_file(name + ".txt", "note " + std::to_string(f) + "\n");
    }
    struct heard final : copy_events {
        explicit heard(shared_question& q) : q_(q) {}
        bool cancelled() override { return false; }
        bool go_on_after(const outcome&) override { return false; }
        shared_question* question() override { return &q_; }
        shared_question& q_;
    };
    const struct {
        const char* name;
        unsigned jobs;
        std::vector<read_answer> answers;
        std::size_t asked;  // questions shown, at most
    } cases[] = {
        {"Skip all, in a pool", 8, {read_answer::skip_all}, 1},
        {"Skip at each question, one file after another", 1, std::vector<read_answer>(12, read_answer::skip), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dest = local_ + "/photos-" + std::to_string(c.jobs);
        answering_host answers(drawer_, c.answers);
        tree damaged(module_, &answers);
        heard events(answers.question);
        tree_copy::settings how;
        how.jobs = c.jobs;
        tree_copy copy(events, how);
        const location photos{"D:", "photos"};
        std::string error;
        testing_support::unreadable_files failing(".png");
        outcome copied = copy.add(photos, damaged.find(photos, error), dest, "photos");
        if (copied.done()) copied = copy.run();
        EXPECT_TRUE(copied.done()) << copied.text();
        ASSERT_FALSE(answers.asked.empty());
        EXPECT_LE(answers.asked.size(), c.asked);
        if (c.jobs == 1) {
            EXPECT_EQ(answers.asked.size(), c.asked);
        }
        for (const read_question& q : answers.asked) {
            EXPECT_TRUE(q.unreadable && q.skippable);
            EXPECT_THAT(q.heading, ::testing::MatchesRegex("D:/photos/p[0-9]+\\.png cannot be read from the disc in drive D:\\."));
        }
        EXPECT_EQ(copy.copied(), 12u);
        std::vector<std::string> skipped = copy.skipped();
        std::sort(skipped.begin(), skipped.end());
        std::vector<std::string> expected;
        for (int f = 0; f < 12; ++f) expected.push_back("D:/photos/p" + std::to_string(f) + ".png");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(skipped, expected);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dest)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left.size(), 12u);
        for (const std::string& name : left) EXPECT_THAT(name, ::testing::EndsWith(".txt"));
    }
}

// The reads of a copy that fail together hear one question: it is shown once, on the thread
// that serves it, and every read waiting on it hears its answer.
TEST(shared_questions, OneQuestionAnswersEveryReadWaitingOnIt) {
    shared_question question;
    std::mutex lock;
    std::condition_variable changed;
    bool woken = false;
    question.attach([&] {
        std::lock_guard<std::mutex> hold(lock);
        woken = true;
        changed.notify_all();
    });
    std::atomic<int> shown{0};
    std::vector<read_answer> answers(6, read_answer::cancel);
    std::vector<std::thread> reads;
    for (std::size_t i = 0; i < answers.size(); ++i)
        reads.emplace_back([&, i] {
            answers[i] = question.ask([&] {
                ++shown;
                return read_answer::skip;
            });
        });
    {
        // Served once every read has asked: the first waits for it, the others for its answer.
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return woken; });
    }
    while (question.readers() < answers.size()) std::this_thread::yield();
    read_answer answer = read_answer::cancel;
    EXPECT_TRUE(question.serve(answer));
    EXPECT_EQ(answer, read_answer::skip);
    for (std::thread& t : reads) t.join();
    question.detach();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(answers, std::vector<read_answer>(answers.size(), read_answer::skip));

    // Settled, every question is answered at once without being shown; unsettled, shown again.
    question.settle(read_answer::cancel);
    EXPECT_EQ(question.ask([&] { return ++shown > 0 ? read_answer::retry : read_answer::skip; }), read_answer::cancel);
    question.unsettle();
    EXPECT_EQ(question.ask([&] { return ++shown > 0 ? read_answer::retry : read_answer::skip; }), read_answer::retry);
    EXPECT_EQ(shown, 2);
}

TEST_F(pieces, ALocalCopyTakesItsPlaceOnlyWhole) {
    const std::string dest = local_ + "/copy.txt";
    {
        local_copy copy;
        std::string error;
        ASSERT_EQ(copy.open(dest, "copy.txt", "a.txt", error), local_copy::opened::yes) << error;
        EXPECT_TRUE(copy.write("half", 4));
        EXPECT_FALSE(fs::exists(dest));
        // Given up (here by going out of scope): nothing stays.
    }
    EXPECT_TRUE(fs::is_empty(local_));

    testing_support::machine_world::write_file(dest, "old\n");
    ::chmod(dest.c_str(), 0640);
    local_copy copy;
    std::string error;
    ASSERT_EQ(copy.open(local_, "local", "copy.txt", error), local_copy::opened::yes) << error;
    EXPECT_EQ(copy.shown(), "local/copy.txt");
    EXPECT_TRUE(copy.write("new\n", 4));
    ASSERT_TRUE(copy.finish(error)) << error;
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(local_), fs::directory_iterator()),
              std::vector<fs::path>{dest});
    struct ::stat st;
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_size, 4);

    EXPECT_EQ(copy.open(local_ + "/no/such/x", "no/such/x", "a.txt", error), local_copy::opened::refused);
    EXPECT_EQ(error, "no/such/x: no such directory");
}

// A copy is written to the disk before it takes its place where it replaces what the user had
// (renamed over a file, or written into one), or where every copy is to be; a new file is not.
TEST_F(pieces, ACopyIsMadeDurableWhereItReplacesAFile) {
    static int synced;
    fsync_call = [](int fd) {
        ++synced;
        return ::fsync(fd);
    };
    const struct {
        const char* what;
        bool existing;
        bool hard_link;  // written into the file itself
        bool sync;
        int fsyncs;
    } cases[] = {
        {"a new file", false, false, false, 0},
        {"a new file with --sync", false, false, true, 1},
        {"a file replaced", true, false, false, 1},
        {"a file written in place", true, true, false, 1},
    };
    for (const auto& c : cases) {
        const std::string dest = local_ + "/durable.txt";
        if (c.existing) testing_support::machine_world::write_file(dest, "old\n");
        if (c.hard_link) fs::create_hard_link(dest, local_ + "/other-name.txt");
        synced = 0;
        local_copy copy;
        copy.set_sync(c.sync);
        std::string error;
        ASSERT_EQ(copy.open(dest, "durable.txt", "a.txt", error), local_copy::opened::yes) << error;
        ASSERT_TRUE(copy.write("new\n", 4));
        ASSERT_TRUE(copy.finish(error)) << error;
        EXPECT_EQ(synced, c.fsyncs) << c.what;
        std::ifstream in(dest);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n") << c.what;
        for (const fs::directory_entry& e : fs::directory_iterator(local_)) fs::remove(e.path());
    }
    fsync_call = ::fsync;
}

// A new file takes the user's umask, which the copy learns without ever changing it: another
// thread making a file meanwhile (the browser copies on a thread of its own) keeps its mask.
// What happens to the destination while a copy is made cannot turn the copy against the user:
// a file written in place and then swapped for a link is written, not the link's target; a
// directory moved meanwhile loses its part file when the copy is given up, or ended by a signal.
TEST_F(pieces, ALocalCopyCannotBeTurnedOntoAnotherFile) {
    // Written in place: a file with a second name.
    const std::string dest = local_ + "/shared.txt";
    const std::string victim = world_.root() + "/victim.txt";
    testing_support::machine_world::write_file(dest, "old\n");
    testing_support::machine_world::write_file(victim, "keep me\n");
    fs::create_hard_link(dest, local_ + "/other-name.txt");
    {
        local_copy copy;
        std::string error;
        ASSERT_EQ(copy.open(dest, "shared.txt", "a.txt", error), local_copy::opened::yes) << error;
        ASSERT_TRUE(copy.write("new\n", 4));
        fs::rename(dest, local_ + "/moved-away.txt");
        fs::create_symlink(victim, dest);
        ASSERT_TRUE(copy.finish(error)) << error;
    }
    std::ifstream through(local_ + "/other-name.txt"), target(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(through), {}), "new\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "keep me\n");

    // A directory moved while its copy is made.
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "ended by a signal" : "given up");
        const std::string from = local_ + "/before";
        const std::string to = local_ + "/after";
        fs::create_directory(from);
        const auto copy_then_move = [&] {
            local_copy copy;
            std::string error;
            ASSERT_EQ(copy.open(from + "/big.bin", "big.bin", "big.bin", error), local_copy::opened::yes) << error;
            ASSERT_TRUE(copy.write("part", 4));
            fs::rename(from, to);
            if (by_signal) {
                install_signal_handlers(ctrl_c::ends_the_program);
                ::raise(SIGTERM);
            }
        };
        if (by_signal) {
            EXPECT_EXIT(copy_then_move(), ::testing::KilledBySignal(SIGTERM), "");
        } else {
            copy_then_move();
        }
        EXPECT_TRUE(fs::is_empty(to));
        fs::remove_all(to);
    }
}

TEST_F(pieces, ANewFileTakesTheUmaskWithoutTheCopyChangingIt) {
    const mode_t before = ::umask(027);
    host_support::umask_changed();
    std::atomic<bool> copying{true};
    std::atomic<bool> unmasked{false};
    std::thread watcher([&] {
        while (copying) {
            const mode_t now = ::umask(027);  // puts back what it saw, as the copy expects it
            if (now != 027) unmasked = true;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 100; ++i) {
        local_copy copy;
        std::string error;
        const std::string dest = local_ + "/new-" + std::to_string(i) + ".txt";
        ASSERT_EQ(copy.open(dest, "new.txt", "a.txt", error), local_copy::opened::yes) << error;
        ASSERT_TRUE(copy.write("x", 1));
        ASSERT_TRUE(copy.finish(error)) << error;
        struct ::stat st;
        ASSERT_EQ(::stat(dest.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    copying = false;
    watcher.join();
    ::umask(before);
    host_support::umask_changed();
    EXPECT_FALSE(unmasked) << "the copy set the umask to learn it";
}

TEST_F(pieces, AFileThatChangesWhileItIsReadIsNotPassedOffAsRead) {
    const std::string path = disc_ + "/big.bin";
    const struct {
        const char* change;
        std::uintmax_t size_then;
        const char* error;
    } cases[] = {
        {"shrinks", 1536 * 1024, "the disc's data ends before the file's recorded size"},
        {"grows", 4096 * 1024, "changed while it was read"},
    };
    // Changed after its first piece of several.
    for (const auto& c : cases) {
        testing_support::machine_world::write_file(path, std::string(3072 * 1024, 'x'));
        std::string error;
        item_ptr file = items_.find({"D:", "big.bin"}, error);
        ASSERT_TRUE(file) << error;
        std::string got;
        content_reader reader;
        reader.sink = [&got](const char* data, std::size_t size) {
            got.append(data, size);
            return true;
        };
        bool changed = false;
        reader.progressed = [&](std::uint64_t, std::uint64_t) {
            if (!changed) fs::resize_file(path, c.size_then);
            changed = true;
        };
        EXPECT_EQ(read_content(*file, reader).text(), c.error) << c.change;
        // Nothing was written that no read delivered: no zeros, no piece over again.
        EXPECT_EQ(got, std::string(std::min<std::size_t>(got.size(), 3072 * 1024), 'x')) << c.change;
        EXPECT_LE(got.size(), c.size_then) << c.change;
    }
}

// A directory whose reading fails part way, as one whose names the disc's file system cannot
// give: every command that lists it fails, saying so, and copies nothing of it.
TEST_F(pieces, ADirectoryWhoseListingFailsPartWayFailsEveryCommandThatListsIt) {
    for (int i = 0; i < 21; ++i)
        testing_support::machine_world::write_file(disc_ + "/many/f" + std::to_string(i), "x");
    static int entries_left;
    const auto failing_readdir = [](DIR* d) -> dirent* {
        if (entries_left-- <= 0) {
            errno = EIO;
            return nullptr;
        }
        return platform::linux_calls::real().readdir(d);
    };
    const char* lines[] = {"ls D:/many", "tree D:/many", "cp -r D:/many copied"};
    for (const char* line : lines) {
        entries_left = 5;
        platform::linux_calls::calls().readdir = failing_readdir;
        const int status = shell_->execute_line(line);
        platform::linux_calls::reset();
        EXPECT_EQ(status, status_failed) << line;
        // tree says it in its drawing, the others in their report.
        EXPECT_THAT(out_.take() + err_.take(), HasSubstr("D:/many: cannot be listed")) << line;
    }
    EXPECT_FALSE(fs::exists(local_ + "/copied"));
    // Read whole, the same directory lists and copies.
    EXPECT_EQ(shell_->execute_line("cp -r D:/many copied"), status_ok);
    EXPECT_EQ(names_in_local("copied").size(), 21u);
}

}  // namespace

namespace {

// A signal that ends the program removes a directory a copy was filling, with everything in it,
// from the handler itself; a tree deeper than any walk goes is left below the bound, not
// followed for ever.
TEST(signal_endings, APartialDirectoryGoesWithEverythingInIt) {
    testing_support::machine_world world;
    const std::string shallow = world.root() + "/.copy.cdroms-part-abcdef";
    const std::string deep = world.root() + "/.deep.cdroms-part-abcdef";
    std::string at = shallow + "/a/b";
    fs::create_directories(at);
    for (int i = 0; i < 200; ++i) testing_support::machine_world::write_file(at + "/f" + std::to_string(i), "x");
    testing_support::machine_world::write_file(shallow + "/top.bin", "bytes");
    fs::create_symlink("/", shallow + "/root-link");
    std::string down = deep;
    for (std::size_t i = 0; i <= deepest_walk + 2; ++i) down += "/d";
    fs::create_directories(down);

    for (const std::string& dir : {shallow, deep}) {
        EXPECT_EXIT(
            {
                install_signal_handlers(ctrl_c::ends_the_program);
                (void)remember_partial_directory(AT_FDCWD, dir);
                ::raise(SIGTERM);
            },
            ::testing::KilledBySignal(SIGTERM), "")
            << dir;
    }
    EXPECT_FALSE(fs::exists(shallow));
    EXPECT_TRUE(fs::exists("/"));
    // Below the bound the tree stays; above it everything went that could.
    EXPECT_TRUE(fs::exists(deep));
}

// Copies made side by side each have their part file known to the handler: all of them go, and
// one forgotten (taken into place) stays.
TEST(signal_endings, EveryPartFileOfCopiesSideBySideGoes) {
    testing_support::machine_world world;
    const int directory = ::open(world.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    EXPECT_EXIT(
        {
            install_signal_handlers(ctrl_c::ends_the_program);
            std::vector<int> slots;
            for (int i = 0; i < 8; ++i) {
                const std::string name = ".f" + std::to_string(i) + ".cdroms-part-abcdef";
                testing_support::machine_world::write_file(world.root() + "/" + name, "part");
                slots.push_back(remember_partial_file(directory, name));
            }
            forget_partial_file(slots[3]);
            ::raise(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    ::close(directory);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(world.root()))
        if (e.path().filename().string().find(".cdroms-part-") != std::string::npos) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{".f3.cdroms-part-abcdef"});
}

}  // namespace
