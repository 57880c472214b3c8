// cdroms-shell with a disc image in drive D:, mounted for real: browsed and copied at a terminal,
// its disc taken out mid-copy by a real unmount, an impostor refused, the image put back.

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/disc_images.h"
#include "testing/requirements.h"
#include "tests/host/fixture.h"

namespace host_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string question = "Please, insert disc labeled 'IMAGE_01' into drive 'D:' and click OK.";

// The images, made when a test first needs them and kept for the tests after it in the same
// process: one holds a file over 100 MiB.
class image_at_terminal : public program_test {
protected:
    static void TearDownTestSuite() {
        if (!images.empty()) fs::remove_all(images);
        images.clear();
    }
    void SetUp() override {
        CDROMS_REQUIRE(testing_support::fuse_missing().empty(), testing_support::fuse_missing());
        program_test::SetUp();
        if (images.empty()) {
            std::string pattern = (fs::temp_directory_path() / "cdroms-images-XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            images = pattern;
        }
    }
    void TearDown() override {
        EXPECT_EQ(testing_support::mounts_under(tmp_), std::vector<std::string>());
        program_test::TearDown();
    }

    // The image with the big file, labelled IMAGE_01.
    static std::string disc_image() {
        const std::string image = images + "/disc.iso";
        if (!fs::exists(image)) {
            big = testing_support::make_image_tree(images + "/tree", 100 * 1024 * 1024 + 4321);
            testing_support::make_iso(images + "/tree", image, "IMAGE_01");
            fs::remove_all(images + "/tree");
        }
        return image;
    }
    // A small image of the same label.
    static std::string impostor_image() {
        const std::string image = images + "/impostor.iso";
        if (!fs::exists(image)) {
            fs::create_directories(images + "/impostor/data");
            write(images + "/impostor/data/big.bin", "other bytes");
            testing_support::make_iso(images + "/impostor", image, "IMAGE_01");
            fs::remove_all(images + "/impostor");
        }
        return image;
    }

    std::vector<std::string> with_image(const std::string& image, const std::vector<std::string>& extra) const {
        std::vector<std::string> all = {"--no-machine-drives", "--disc", "D:=" + image};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    static std::string images;
    static std::string big;
};

std::string image_at_terminal::images;
std::string image_at_terminal::big;

TEST_F(image_at_terminal, an_image_is_browsed_and_copied_whole_across_a_real_unmount) {
    terminal_session s(with_image(disc_image(), {"--eject-after-bytes", "52428800"}), options());
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    s.type("drives\n");
    ASSERT_TRUE(s.wait_for("'IMAGE_01'")) << s.transcript();
    s.type("ls D:/\n");
    ASSERT_TRUE(s.wait_for("\xC3\x89t\xC3\xA9 2026/")) << s.transcript();
    s.type("cat \"D:/" + testing_support::deep_file() + "\"\n");
    ASSERT_TRUE(s.wait_for("deep\r\n")) << s.transcript();
    ASSERT_TRUE(s.wait_for("/> "));

    // Fifty megabytes in, the aid takes the disc out while the copy holds the file open: the
    // image is unmounted for real, and the question names the image's own label.
    s.type("cp D:/data/big.bin copy.bin\n");
    ASSERT_TRUE(s.wait_for(question + "\r\nType OK or Cancel: ")) << s.transcript();
    EXPECT_EQ(testing_support::mounts_under(tmp_), std::vector<std::string>());

    // Another image of the same label is not the disc: asked again.
    s.type("insert D: " + impostor_image() + "\n");
    ASSERT_TRUE(s.wait_for("holds the disc")) << s.transcript();
    s.type("OK\n");
    ASSERT_TRUE(s.wait_for(question + "\r\nType OK or Cancel: ")) << s.transcript();
    s.type("eject D:\n");
    ASSERT_TRUE(s.wait_for("The disc is out of drive D:.")) << s.transcript();
    s.type("insert D: " + disc_image() + "\n");
    ASSERT_TRUE(s.wait_for("holds the disc")) << s.transcript();
    s.type("OK\n");
    ASSERT_TRUE(s.wait_for("100%", std::chrono::seconds(60))) << s.transcript();
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    EXPECT_TRUE(read(work_ + "/copy.bin") == big);

    s.type("quit\n");
    EXPECT_EQ(s.wait_exit(), 0);
}

// An image cut off inside a file (an interrupted download): the file's recorded size is more
// than the image holds. Its copy asks rather than passing the missing end off as read: the disc
// is in its drive, so the question says the file cannot be read, under the module's own. Cancel
// leaves nothing behind, and with the whole image put in at the question the copy is the file's.
TEST_F(image_at_terminal, an_image_cut_inside_a_file_is_asked_for_whole_and_never_copied_short) {
    const std::string tree = images + "/cut-tree";
    std::string scratched(1536 * 1024, '\0');
    for (std::size_t i = 0; i < scratched.size(); ++i) scratched[i] = static_cast<char>(i * 2654435761u >> 13);
    write(tree + "/scratched.bin", scratched);
    write(tree + "/small.txt", "small\n");
    const std::string full = images + "/full.iso";
    const std::string cut = images + "/cut.iso";
    testing_support::make_iso(tree, full, "CUT_01");
    fs::remove_all(tree);
    const std::string image = read(full);
    const std::size_t data_at = image.find(scratched.substr(0, 4096));
    ASSERT_NE(data_at, std::string::npos);
    write(cut, image.substr(0, data_at + 1024 * 1024));  // the last 512 KiB of the file are missing

    // One file: nothing to skip.
    const std::string asked = "D:/scratched.bin cannot be read from the disc in drive D:.\r\n"
                              "Please, insert disc labeled 'CUT_01' into drive 'D:' and click OK.\r\nType Retry or Cancel: ";
    terminal_session s(with_image(cut, {}), options());
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    s.type("cp D:/scratched.bin out.bin\n");
    ASSERT_TRUE(s.wait_for(asked)) << s.transcript();
    s.type("Cancel\n");
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    EXPECT_THAT(s.last_seen(), HasSubstr("D:/scratched.bin"));
    EXPECT_EQ(names_in(work_), std::vector<std::string>());

    s.type("cp D:/scratched.bin out.bin\n");
    ASSERT_TRUE(s.wait_for(asked)) << s.transcript();
    s.type("eject D:\n");
    ASSERT_TRUE(s.wait_for("The disc is out of drive D:.")) << s.transcript();
    s.type("insert D: " + full + "\n");
    ASSERT_TRUE(s.wait_for("holds the disc")) << s.transcript();
    s.type("Retry\n");
    ASSERT_TRUE(s.wait_for("100%")) << s.transcript();
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    EXPECT_TRUE(read(work_ + "/out.bin") == scratched);
    EXPECT_EQ(names_in(work_), std::vector<std::string>{"out.bin"});
    s.type("quit\n");
    EXPECT_EQ(s.wait_exit(), 0);

    // Without a terminal to answer on, the copy fails at once and writes nothing.
    const run_result r = run(with_image(cut, {"cp", "D:/scratched.bin", "again.bin"}), options());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fs::exists(work_ + "/again.bin"));
    EXPECT_EQ(names_in(work_), std::vector<std::string>{"out.bin"});
}

// A photo disc cut off inside its pictures: the disc is in its drive, so each picture that
// cannot be read is asked about as such, with Retry, Skip, Skip all and Cancel; the pictures
// before the cut are copied whatever the answers. Skip gives up the file asked about, Skip all
// every one of the copy that fails from then on, unasked; the summary lists them, the status is
// 1, and no part file stays.
TEST_F(image_at_terminal, a_cut_photo_disc_asks_about_the_pictures_it_cannot_read) {
    const std::string tree = images + "/photo-tree";
    const int pictures = 6;
    std::vector<std::string> picture(pictures);
    for (int p = 0; p < pictures; ++p) {
        picture[p].assign(300 * 1024, '\0');
        for (std::size_t i = 0; i < picture[p].size(); ++i)
            picture[p][i] = static_cast<char>((i + 7919u * p) * 2654435761u >> 13);
        write(tree + "/photos/p" + std::to_string(p + 1) + ".png", picture[p]);
    }
    write(tree + "/a.txt", "before the pictures\n");
    const std::string full = images + "/photos-full.iso";
    const std::string cut = images + "/photos-cut.iso";
    testing_support::make_iso(tree, full, "PHOTOS_01");
    fs::remove_all(tree);
    const std::string image = read(full);
    std::size_t first_picture = std::string::npos;
    for (const std::string& each : picture) first_picture = std::min(first_picture, image.find(each.substr(0, 4096)));
    ASSERT_NE(first_picture, std::string::npos);
    ASSERT_LT(image.find("before the pictures"), first_picture);
    write(cut, image.substr(0, first_picture + 1024));  // every picture is cut off

    const std::string heading = " cannot be read from the disc in drive D:.";
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> answers;  // typed at the questions, in turn
        std::size_t asked;                 // the questions shown
        std::string summary;               // "" when the copy stopped
    } cases[] = {
        {"Skip at each question", {"--jobs", "1"}, {"skip", "s", "Skip", "skip", "skip", "skip"}, 6,
         "6 files that could not be read were skipped:"},
        {"Skip all once, in French", {"--lang", "fr"}, {"tout passer"}, 1,
         "6 fichiers qui n’ont pas pu être lus ont été passés :"},
        {"Skip all once, the pool answering its waiting reads", {"--jobs", "4"}, {"skip all"}, 1,
         "6 files that could not be read were skipped:"},
        {"Retry, then Cancel", {"--jobs", "1"}, {"retry", "cancel"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_ + "/out");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"cp", "-r", "D:/", "out"});
        terminal_session s(with_image(cut, args), options());
        const std::string prompt = c.options[1] == "fr" ? "Tapez Réessayer, Passer, Tout passer ou Annuler : "
                                                        : "Type Retry, Skip, Skip all or Cancel: ";
        for (const std::string& answer : c.answers) {
            ASSERT_TRUE(s.wait_for(prompt)) << s.transcript();
            s.type(answer + "\n");
        }
        EXPECT_EQ(s.wait_exit(), 1) << s.transcript();
        const std::string& seen = s.transcript();
        std::size_t asked = 0;
        const std::string said = c.options[1] == "fr" ? " ne peut pas être lu sur le disque du lecteur D:." : heading;
        for (std::size_t at = seen.find(said); at != std::string::npos; at = seen.find(said, at + 1)) ++asked;
        EXPECT_EQ(asked, c.asked) << seen;
        // The module's own question is still shown, as it asks it.
        EXPECT_THAT(seen, HasSubstr(c.options[1] == "fr" ? "Veuillez insérer le disque nommé « PHOTOS_01 »"
                                                          : "Please, insert disc labeled 'PHOTOS_01'"));
        EXPECT_EQ(read(work_ + "/out/a.txt"), "before the pictures\n");
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(work_ + "/out"))
            if (e.is_regular_file()) left.push_back(fs::relative(e.path(), work_ + "/out").string());
        EXPECT_EQ(left, std::vector<std::string>{"a.txt"});
        if (c.summary.empty()) continue;
        EXPECT_THAT(seen, HasSubstr(c.summary));
        for (int p = 1; p <= pictures; ++p) EXPECT_THAT(seen, HasSubstr("\r\n  D:/photos/p" + std::to_string(p) + ".png\r\n"));
    }
    EXPECT_EQ(partial_files(), std::vector<std::string>());
}

TEST_F(image_at_terminal, ended_by_a_signal_the_shell_leaves_no_mount_behind) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        terminal_session s(with_image(impostor_image(), {}), options());
        ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
        ASSERT_EQ(testing_support::mounts_under(tmp_).size(), 1u);
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(), 128 + sig);
        EXPECT_EQ(testing_support::mounts_under(tmp_), std::vector<std::string>()) << strsignal(sig);
        EXPECT_EQ(names_in(tmp_), std::vector<std::string>()) << strsignal(sig);
    }
}

// The file system runs in a session of its own: Ctrl-C at the prompt reaches the shell alone,
// and the disc stays in. Killed, it is a disc gone; `insert D:` mounts the image again.
TEST_F(image_at_terminal, the_file_system_goes_only_with_the_disc_never_with_a_ctrl_c) {
    terminal_session s(with_image(impostor_image(), {}), options());
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    s.type("\x03");
    // The line is given up, and the shell waits for the next one, its prompt shown again or not.
    s.type("cat D:/data/big.bin\n");
    ASSERT_TRUE(s.wait_for("other bytes")) << s.transcript();
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();

    // The file system's command line: its name, --direct, the image, the mount point.
    const std::string driver = std::string("cdroms-imagefs\0--direct", 23) + '\0' + impostor_image() + '\0';
    const std::vector<pid_t> drivers = testing_support::processes_naming(driver);
    ASSERT_EQ(drivers.size(), 1u);
    // It leads a session of its own, so no signal of the shell's terminal reaches it.
    {
        std::ifstream in("/proc/" + std::to_string(drivers[0]) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream after(stat.substr(stat.rfind(')') + 2));
        std::string state;
        pid_t parent = 0, group = 0, session = 0;
        after >> state >> parent >> group >> session;
        EXPECT_EQ(session, drivers[0]);
        EXPECT_EQ(group, drivers[0]);
    }
    ::kill(drivers[0], SIGKILL);
    for (int i = 0; i < 500 && !testing_support::processes_naming(driver).empty(); ++i) ::usleep(10000);
    s.type("cat D:/data/big.bin\n");
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    EXPECT_THAT(s.last_seen(), ::testing::Not(HasSubstr("other bytes")));
    s.type("insert D:\n");
    ASSERT_TRUE(s.wait_for("/> ")) << s.transcript();
    s.type("cat D:/data/big.bin\n");
    ASSERT_TRUE(s.wait_for("other bytes")) << s.transcript();
    s.type("quit\n");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(image_at_terminal, a_udf_only_image_is_a_disc_with_its_own_label) {
    const std::string udf = root_ + "/movie.udf";
    testing_support::make_udf(udf, "MOVIE");
    const run_result r = run({"--no-machine-drives", "--disc", "D:=" + udf, "drives"}, options());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("'MOVIE'"));
}

// An installation disc's .disk/ and .htaccess are entries like any other: listed, and copied
// whole by cp -r. What the disc records hidden is left out, and the summary says how many.
TEST_F(image_at_terminal, dot_entries_are_copied_and_what_the_disc_hides_is_counted) {
    const std::string tree = root_ + "/install";
    fs::create_directories(tree + "/.disk");
    fs::create_directories(tree + "/pool");
    for (const char* name : {".disk/info", ".htaccess", "pool/README", "pool/secret", "secret"}) write(tree + "/" + name, name);
    const std::string iso = root_ + "/install.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -R -J -hidden secret -o " + testing_support::quoted(iso) + " " +
                           testing_support::quoted(tree) + " 2>/dev/null").c_str()), 0);
    const run_result listed = run({"--no-machine-drives", "--disc", "D:=" + iso, "ls", "D:/"}, options());
    EXPECT_EQ(listed.out, ".disk/\n.htaccess\npool/\n");
    const run_result r = run({"--no-machine-drives", "--disc", "D:=" + iso, "cp", "-r", "D:", "out"}, options());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("3 files copied"));
    EXPECT_THAT(r.out, HasSubstr("2 entries the disc hides were not copied."));
    for (const char* name : {".disk/info", ".htaccess", "pool/README"}) EXPECT_EQ(read(work_ + "/out/" + name), name);
    EXPECT_FALSE(fs::exists(work_ + "/out/secret"));
    EXPECT_FALSE(fs::exists(work_ + "/out/pool/secret"));
}

}  // namespace
}  // namespace host_testing
