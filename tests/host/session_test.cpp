// cdroms-shell at a terminal, as a person uses it: the prompt, line editing, completion and
// history, and a copy during which the disc is taken out.
//
// A disc cannot be taken out by typing while cp runs, and the drive is a state of the program's
// own process, so the program's testing aid --eject-after-bytes takes it out a megabyte into the
// file, as a user would by hand. What follows is the user's part: the question, answered at the
// terminal; the disc put back with `insert`, typed at the question; OK, or Cancel.

#include <signal.h>

#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/fixture.h"

namespace host_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string question = "Please, insert disc labeled 'TESTDISC' into drive 'D:' and click OK.";

class at_terminal : public program_test {
protected:
    std::unique_ptr<terminal_session> start(const std::vector<std::string>& extra = {}) {
        auto s = std::make_unique<terminal_session>(with_disc(extra), options());
        EXPECT_TRUE(s->wait_for("/> ")) << s->transcript();
        return s;
    }
};

TEST_F(at_terminal, BrowseWithCompletionAndHistory) {
    auto s = start();
    // Tab completes a drive, then a directory whose name needs quoting, then a file. (What the
    // terminal shows of a completion is a redraw; the line's effect tells what it became.)
    s->type("cd D\t\n");
    ASSERT_TRUE(s->wait_for("D:/> ")) << s->transcript();
    s->type("cd d\t");  // data/ and docs/ share "d": both are shown
    ASSERT_TRUE(s->wait_for("data/  docs/")) << s->transcript();
    ASSERT_TRUE(s->wait_for_keys());
    s->type("\x15");  // Ctrl-U: the line is given up
    s->type("cd \xc3\x89t\t\n");
    ASSERT_TRUE(s->wait_for("D:/Été 2026> ")) << s->transcript();
    s->type("cat ch\t\n");
    ASSERT_TRUE(s->wait_for("la chanson\r\n")) << s->transcript();
    ASSERT_TRUE(s->wait_for("D:/Été 2026> "));

    // Up arrow brings the last line back.
    s->type("\x1b[A\n");
    ASSERT_TRUE(s->wait_for("la chanson\r\n")) << s->transcript();
    ASSERT_TRUE(s->wait_for("> "));

    s->type("ls ../docs\n");
    ASSERT_TRUE(s->wait_for("notes/")) << s->transcript();
    s->type("cat nothing\n");
    ASSERT_TRUE(s->wait_for("cat: D:/Été 2026/nothing: no such file or directory")) << s->transcript();
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, HistoryIsKeptBetweenSessions) {
    for (const bool xdg : {false, true}) {
        run_options how = options();
        if (xdg) how.env["XDG_STATE_HOME"] = root_ + "/state";
        const std::string file = xdg ? root_ + "/state/cdroms/history" : root_ + "/.local/state/cdroms/history";
        {
            terminal_session s(with_disc({}), how);
            ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
            s.type("cd D:/docs\n");
            ASSERT_TRUE(s.wait_for("D:/docs> "));
            s.type("quit\n");
            EXPECT_EQ(s.wait_exit(), 0);
        }
        EXPECT_TRUE(fs::exists(file)) << file;
        terminal_session s(with_disc({}), how);
        ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
        s.type("\x1b[A\x1b[A\n");  // up twice: quit, then the cd before it
        ASSERT_TRUE(s.wait_for("D:/docs> ")) << s.transcript();
        s.type("quit\n");
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// A link in the history's directory, where the history, its lock or its new file goes, is never
// written through: what it leads to stays as it was, and the history is saved where it can be.
TEST_F(at_terminal, TheHistoryIsNeverWrittenThroughALink) {
    const std::string directory = root_ + "/.local/state/cdroms";
    const std::string victim = root_ + "/victim.txt";
    const struct {
        const char* link;
        bool saved;  // without its lock the history is left as it was
    } cases[] = {{"history.new", true}, {"history", true}, {"history.lock", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        fs::remove_all(directory);
        fs::create_directories(directory);
        write(victim, "keep me\n");
        fs::create_symlink(victim, directory + "/" + c.link);
        {
            terminal_session s(with_disc({}), options());
            ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
            s.type("cd D:/docs\n");
            ASSERT_TRUE(s.wait_for("D:/docs> "));
            s.type("quit\n");
            EXPECT_EQ(s.wait_exit(), 0);
        }
        EXPECT_EQ(read(victim), "keep me\n");
        EXPECT_FALSE(fs::exists(directory + "/history.new") && !fs::is_symlink(directory + "/history.new"));
        if (c.saved) {
            EXPECT_FALSE(fs::is_symlink(directory + "/history"));
            EXPECT_THAT(read(directory + "/history"), HasSubstr("cd\\040D:/docs"));  // as the editor writes a blank
        }
    }
}

// SIGKILL leaves the drive namespace; the next start, even beside a live shell, removes it and
// only it.
TEST_F(at_terminal, TheNamespaceOfAKilledShellGoesAtTheNextStart) {
    auto killed = start();
    auto alive = start();
    killed->signal(SIGKILL);
    EXPECT_EQ(killed->wait_exit(), 128 + SIGKILL);
    ASSERT_EQ(names_in(tmp_).size(), 2u);
    const run_result r = shell({"drives"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(names_in(tmp_).size(), 1u);
    alive->type("ls D:/docs\n");
    ASSERT_TRUE(alive->wait_for("notes/")) << alive->transcript();
    alive->type("quit\n");
    EXPECT_EQ(alive->wait_exit(), 0);
}

TEST_F(at_terminal, TheHistoryKeepsTheLinesOfShellsThatRanAtOnce) {
    {
        terminal_session first(with_disc({}), options());
        terminal_session second(with_disc({}), options());
        ASSERT_TRUE(first.wait_for("/> ")) << first.transcript();
        ASSERT_TRUE(second.wait_for("/> ")) << second.transcript();
        first.type("cd D:/docs\n");
        ASSERT_TRUE(first.wait_for("D:/docs> ")) << first.transcript();
        second.type("cd D:/data\n");
        ASSERT_TRUE(second.wait_for("D:/data> ")) << second.transcript();
        first.type("quit\n");
        EXPECT_EQ(first.wait_exit(), 0);
        second.type("quit\n");
        EXPECT_EQ(second.wait_exit(), 0);
    }
    // Up three times: quit (both shells' in one), the second shell's cd, then the first's.
    terminal_session s(with_disc({}), options());
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    s.type("\x1b[A\x1b[A\x1b[A\n");
    ASSERT_TRUE(s.wait_for("D:/docs> ")) << s.transcript();
    s.type("quit\n");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(at_terminal, HelpIsWrappedToTheTerminalUnderItsColumn) {
    auto s = start();
    s->type("help\n");
    ASSERT_TRUE(s->wait_for("Tab completes commands and names.")) << s->transcript();
    // The terminal has 100 columns: cp's line goes on under its own column.
    EXPECT_THAT(s->transcript(), HasSubstr(" or\r\n" + std::string(37, ' ') + "directory (-n: never replace"));
    s->type("cp --help\n");
    ASSERT_TRUE(s->wait_for("-i: ask)")) << s->transcript();
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, CtrlRSearchesTheHistoryOnALineThatSaysSo) {
    auto s = start();
    s->type("cd D:/docs\n");
    ASSERT_TRUE(s->wait_for("D:/docs> ")) << s->transcript();
    s->type("cd /\n");
    ASSERT_TRUE(s->wait_for("\r\n/> ")) << s->transcript();
    ASSERT_TRUE(s->wait_for_keys());
    s->type("\x12" "cd D");
    ASSERT_TRUE(s->wait_for("search the history: 'cd D': cd D:/docs")) << s->transcript();
    s->type("\r");  // Enter runs the line found
    ASSERT_TRUE(s->wait_for("/> cd D:/docs")) << s->transcript();
    ASSERT_TRUE(s->wait_for("\r\nD:/docs> ")) << s->transcript();
    ASSERT_TRUE(s->wait_for_keys());
    s->type("\x12nothing like it\x07");  // Ctrl-G gives the search up
    ASSERT_TRUE(s->wait_for("search the history: 'nothing like it': ")) << s->transcript();
    s->type("pwd\n");
    ASSERT_TRUE(s->wait_for("D:/docs\r\nD:/docs> ")) << s->transcript();
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, MoreThanAScreenfulIsShownOnlyWhenAsked) {
    fs::create_directory(disc_ + "/many");
    for (int i = 0; i < 400; ++i) write(disc_ + "/many/file-" + std::to_string(1000 + i) + ".txt", "");
    auto s = start();
    s->type("cat D:/many/f\t");  // every name shares "file-1": that much is completed
    s->type("\t");
    ASSERT_TRUE(s->wait_for("Display all 400 possibilities? (y or n) ")) << s->transcript();
    s->type("n");
    ASSERT_TRUE(s->wait_for_keys());
    s->type("\x15");
    s->type("pwd\n");
    ASSERT_TRUE(s->wait_for("/\r\n/> ")) << s->transcript();
    EXPECT_THAT(s->transcript(), Not(HasSubstr("file-1399.txt")));
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, DiscTakenOutDuringCopyIsAskedForAndTheCopyIsWhole) {
    auto s = start({"--eject-after-bytes", "1048576"});
    s->type("cp D:/data/big.bin copy.bin\n");
    ASSERT_TRUE(s->wait_for(question + "\r\nType OK or Cancel: ")) << s->transcript();
    EXPECT_THAT(s->last_seen(), HasSubstr("%"));  // the progress bar ran until then
    EXPECT_THAT(s->last_seen(), HasSubstr("B/s"));
    // The bar showed where the copy stood when the disc went out, and the time left.
    EXPECT_THAT(s->last_seen(), HasSubstr("1.0 MiB / 3.0 MiB"));
    EXPECT_THAT(s->last_seen(), HasSubstr("ETA"));
    EXPECT_EQ(partial_files().size(), 1u);
    EXPECT_FALSE(fs::exists(work_ + "/copy.bin"));

    // OK while the disc is still out: the read fails again, and the question comes again.
    s->type("ok\n");
    ASSERT_TRUE(s->wait_for(question + "\r\nType OK or Cancel: ")) << s->transcript();
    // The disc goes back in, and then OK.
    s->type("insert D:\n");
    ASSERT_TRUE(s->wait_for("The disc is back in drive D:.\r\nType OK or Cancel: ")) << s->transcript();
    s->type("OK\n");
    ASSERT_TRUE(s->wait_for("100%")) << s->transcript();
    ASSERT_TRUE(s->wait_for("/> ")) << s->transcript();

    EXPECT_TRUE(read(work_ + "/copy.bin") == big_);
    EXPECT_EQ(partial_files(), std::vector<std::string>());
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

// In a copy of several files, where a disc that cannot be read offers Skip, a disc taken out is
// still asked for as such, OK and Cancel alone; OK once it is back reads on, and all is copied.
// Side by side, the files the other threads would open while the disc is out wait for the answer
// rather than fail to open.
TEST_F(at_terminal, DiscTakenOutDuringACopyOfSeveralFilesIsAskedForStill) {
    for (int i = 0; i < 300; ++i) write(disc_ + "/many/f" + std::to_string(i) + ".txt", std::string(100 + i, 'a' + i % 26));
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(work_ + "/whole");
        auto s = start({"--eject-after-bytes", "1048576", "--jobs", jobs});
        s->type("cp -r D:/ whole\n");
        ASSERT_TRUE(s->wait_for(question + "\r\nType OK or Cancel: ")) << s->transcript();
        EXPECT_THAT(s->last_seen(), Not(HasSubstr("cannot be read from the disc")));
        s->type("insert D:\n");
        ASSERT_TRUE(s->wait_for("The disc is back in drive D:.\r\nType OK or Cancel: ")) << s->transcript();
        s->type("OK\n");
        ASSERT_TRUE(s->wait_for("306 files copied, 3.1 MiB.")) << s->transcript();
        EXPECT_THAT(s->transcript(), Not(HasSubstr("cannot be opened")));
        EXPECT_TRUE(read(work_ + "/whole/data/big.bin") == big_);
        for (int i = 0; i < 300; i += 37)
            EXPECT_EQ(read(work_ + "/whole/many/f" + std::to_string(i) + ".txt"), std::string(100 + i, 'a' + i % 26));
        EXPECT_EQ(partial_files(), std::vector<std::string>());
        s->type("quit\n");
        EXPECT_EQ(s->wait_exit(), 0);
    }
}

TEST_F(at_terminal, OneBarOverACopyOfSeveralFiles) {
    auto s = start();
    s->type("cp -r D:/ whole\n");
    ASSERT_TRUE(s->wait_for("100%")) << s->transcript();
    ASSERT_TRUE(s->wait_for("6 files copied, 3.0 MiB.")) << s->transcript();
    // Every file counted in one bar: it never started again from nothing.
    EXPECT_EQ(s->transcript().find("  0%"), s->transcript().rfind("  0%"));
    // The bar names the file being copied.
    EXPECT_THAT(s->transcript(), HasSubstr("  big.bin"));
    EXPECT_TRUE(read(work_ + "/whole/data/big.bin") == big_);
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, ADumbTerminalGetsNoEscapesFromTheBar) {
    run_options how = options();
    how.env["TERM"] = "dumb";
    terminal_session s(with_disc({}), how);
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    s.type("cp D:/data/big.bin copy.bin\n");
    ASSERT_TRUE(s.wait_for("100%")) << s.transcript();
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    EXPECT_THAT(s.transcript(), Not(HasSubstr("\x1b[K")));
    EXPECT_TRUE(read(work_ + "/copy.bin") == big_);
    s.type("quit\n");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(at_terminal, CopyAsksBeforeReplacingWithI) {
    write(work_ + "/kept.txt", "kept\n");
    auto s = start();
    s->type("cp -i D:/README.txt kept.txt\n");
    ASSERT_TRUE(s->wait_for("cp: replace kept.txt? [y/n] ")) << s->transcript();
    s->type("n\n");
    ASSERT_TRUE(s->wait_for("/> ")) << s->transcript();
    EXPECT_EQ(read(work_ + "/kept.txt"), "kept\n");
    s->type("cp -i D:/README.txt kept.txt\n");
    ASSERT_TRUE(s->wait_for("cp: replace kept.txt? [y/n] ")) << s->transcript();
    s->type("y\n");
    ASSERT_TRUE(s->wait_for("/> ")) << s->transcript();
    EXPECT_EQ(read(work_ + "/kept.txt"), "Test disc.\n");
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, CancelLeavesNoHalfFile) {
    write(work_ + "/kept.bin", "earlier copy\n");
    auto s = start({"--eject-after-bytes", "1048576"});
    s->type("cp D:/data/big.bin fresh.bin\n");
    ASSERT_TRUE(s->wait_for(question + "\r\nType OK or Cancel: ")) << s->transcript();
    s->type("cancel\n");
    ASSERT_TRUE(s->wait_for("cp: D:/data/big.bin: the read was refused or cancelled; fresh.bin was not written\r\n"))
        << s->transcript();
    ASSERT_TRUE(s->wait_for("/> "));
    EXPECT_EQ(names_in(work_), std::vector<std::string>{"kept.bin"});

    // The disc is out now; put back, it reads again. The aid acted once: this copy goes through.
    s->type("cat D:/docs/a.txt\n");
    ASSERT_TRUE(s->wait_for("no disc in drive D:")) << s->transcript();
    s->type("insert D:\n");
    ASSERT_TRUE(s->wait_for("The disc is back in drive D:.\r\n/> "));
    s->type("cp D:/data/big.bin kept.bin\n");
    ASSERT_TRUE(s->wait_for("100%")) << s->transcript();
    ASSERT_TRUE(s->wait_for("/> ")) << s->transcript();
    EXPECT_TRUE(read(work_ + "/kept.bin") == big_);
    ASSERT_TRUE(s->wait_for_keys());
    s->type("\x04");  // Ctrl-D leaves as quit does
    EXPECT_EQ(s->wait_exit(), 0);
}

// A file that appears at a new name, or at a name -n keeps, while the copy waits at the
// question is never replaced: the copy is kept beside it under the name the message gives.
TEST_F(at_terminal, AFileThatAppearsWhileTheCopyWaitsIsNeverReplaced) {
    for (const std::vector<std::string>& command : {std::vector<std::string>{"cp"}, std::vector<std::string>{"cp", "-n"}}) {
        SCOPED_TRACE(command.size() == 1 ? "cp" : "cp -n");
        std::vector<std::string> args{"--eject-after-bytes", "1048576"};
        args.insert(args.end(), command.begin(), command.end());
        args.insert(args.end(), {"D:/data/big.bin", "fresh.bin"});
        terminal_session s(with_disc(args), options());
        ASSERT_TRUE(s.wait_for(question + "\r\nType OK or Cancel: ")) << s.transcript();
        write(work_ + "/fresh.bin", "someone else's\n");
        s.type("insert D:\n");
        ASSERT_TRUE(s.wait_for("Type OK or Cancel: ")) << s.transcript();
        s.type("OK\n");
        EXPECT_EQ(s.wait_exit(), 1) << s.transcript();
        EXPECT_THAT(s.transcript(), HasSubstr("fresh.bin: a file of that name appeared while the copy was made and is "
                                              "left as it is; the copy is kept as .fresh.bin.cdroms-part-"));
        EXPECT_EQ(read(work_ + "/fresh.bin"), "someone else's\n");
        const std::vector<std::string> kept = partial_files();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(read(work_ + "/" + kept[0]) == big_);
        fs::remove(work_ + "/fresh.bin");
        fs::remove(work_ + "/" + kept[0]);
    }
}

TEST_F(at_terminal, OverAnExistingFileCancelKeepsIt) {
    write(work_ + "/kept.bin", "earlier copy\n");
    auto s = start({"--eject-after-bytes", "1048576", "--lang", "fr"});
    s->type("cp D:/data/big.bin kept.bin\n");
    ASSERT_TRUE(s->wait_for("Veuillez insérer le disque nommé « TESTDISC » dans le lecteur « D: » puis cliquer sur OK."
                            "\r\nTapez OK ou Annuler : "))
        << s->transcript();
    s->type("maybe\n");  // neither answer: asked to choose
    ASSERT_TRUE(s->wait_for("Répondez OK une fois le disque dans le lecteur, ou Annuler pour abandonner."))
        << s->transcript();
    s->type("\x03");  // Ctrl-C at the question is Cancel
    ASSERT_TRUE(s->wait_for("cp: D:/data/big.bin : interrompu ; kept.bin reste tel qu’il était\r\n")) << s->transcript();
    EXPECT_EQ(read(work_ + "/kept.bin"), "earlier copy\n");
    EXPECT_EQ(partial_files(), std::vector<std::string>());
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, TheQuestionTakesTheCataloguesWordsAndComesAgainOnAnEmptyLine) {
    const std::string french = "Veuillez insérer le disque nommé « TESTDISC » dans le lecteur « D: » puis cliquer sur OK."
                               "\r\nTapez OK ou Annuler : ";
    auto s = start({"--eject-after-bytes", "1048576", "--lang", "FR"});
    s->type("cp D:/data/big.bin fresh.bin\n");
    ASSERT_TRUE(s->wait_for(french)) << s->transcript();
    s->type("\n");
    ASSERT_TRUE(s->wait_for(french)) << s->transcript();
    s->type("annuler\n");
    ASSERT_TRUE(s->wait_for("cp: D:/data/big.bin : la lecture a été refusée ou annulée ; fresh.bin n’a pas été écrit\r\n")) << s->transcript();
    EXPECT_EQ(partial_files(), std::vector<std::string>());
    s->type("quit\n");
    EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(at_terminal, EndedWhileAskingLeavesNothingBehind) {
    for (const int sig : {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2}) {
        auto s = start({"--eject-after-bytes", "1048576"});
        s->type("cp D:/data/big.bin copy.bin\n");
        ASSERT_TRUE(s->wait_for(question)) << s->transcript();
        ASSERT_EQ(partial_files().size(), 1u);
        s->signal(sig);
        EXPECT_EQ(s->wait_exit(), 128 + sig) << strsignal(sig);
        EXPECT_EQ(names_in(work_), std::vector<std::string>()) << strsignal(sig);
        EXPECT_EQ(names_in(tmp_), std::vector<std::string>()) << strsignal(sig);  // the drive namespace
    }
}

TEST_F(at_terminal, OneCommandFromTheCommandLineAsksAtTheTerminal) {
    terminal_session s(with_disc({"--eject-after-bytes", "1048576", "cp", "D:/data/big.bin", "one.bin"}), options());
    ASSERT_TRUE(s.wait_for(question + "\r\nType OK or Cancel: ")) << s.transcript();
    s.type("insert D:\n");
    ASSERT_TRUE(s.wait_for("Type OK or Cancel: "));
    s.type("y\n");
    EXPECT_EQ(s.wait_exit(), 0) << s.transcript();
    EXPECT_THAT(s.transcript(), Not(HasSubstr("/> ")));
    EXPECT_TRUE(read(work_ + "/one.bin") == big_);
}

}  // namespace
}  // namespace host_testing
