// A large file read in blocks while its disc is taken out again and again, at random points and
// in the middle of reads: what the host gets is the file's bytes, or a read that says it failed.

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "plugins/cdroms/item_impl.h"
#include "testing/machine_world.h"
#include "testing/test_host.h"

extern "C" cdroms::item* root(cdroms::host* h);

namespace {

using cdroms::block_stream;
using cdroms::item;
using testing_support::machine_world;
using testing_support::test_host;

constexpr std::size_t file_size = 64u << 20;
constexpr std::uint32_t block = 2048;

std::uint64_t digest(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Where the pread hook takes the disc out: a countdown of reads, and how many bytes the read it
// lands on still hands over before the medium goes.
struct removal_plan {
    std::mt19937_64 random{20261222};
    long reads_until_removal = 0;
    int removals = 0;
    int short_reads = 0;

    void plan_next() { reads_until_removal = static_cast<long>(random() % 400) + 1; }
} plan;

ssize_t failing_pread(int fd, void* buffer, size_t count, off_t offset) {
    if (--plan.reads_until_removal > 0) return ::pread(fd, buffer, count, offset);
    plan.plan_next();
    ++plan.removals;
    platform::machine::take_disc_out('D');
    if (count > 1 && plan.random() % 2 == 0) {
        // The medium goes part way through: some bytes arrive, the rest fail.
        ++plan.short_reads;
        return ::pread(fd, buffer, static_cast<size_t>(plan.random() % (count - 1)) + 1, offset);
    }
    errno = EIO;
    return -1;
}

// A CD-ROM drive D: with a disc holding 64 MiB of random bytes, and another disc whose file of
// the same name holds other bytes.
class removed_discs : public ::testing::Test {
protected:
    void SetUp() override {
        content.resize(file_size);
        std::mt19937_64 bytes(7);
        for (std::size_t i = 0; i < file_size; i += 8) {
            const std::uint64_t v = bytes();
            content.replace(i, 8, reinterpret_cast<const char*>(&v), 8);
        }
        disc = world.disc("data");
        machine_world::write_file(disc + "/big.bin", content);
        impostor = world.disc("impostor");
        machine_world::write_file(impostor + "/big.bin", std::string(file_size, 'X'));
        world.cdrom('D', disc, std::string("DATA_01"));
    }
    void TearDown() override { platform::linux_calls::reset(); }

    // The stream over D:/big.bin, reached from the root as a host reaches it.
    block_stream* open_big_file() {
        item* r = root(&host);
        cdroms::item_enum* drives = r->children();
        item* d = drives->next();
        item* file = d->find("big.bin");
        cdroms::stream_source* source = file->open();
        block_stream* s = source->open();
        for (item* i : {file, d, r}) i->release();
        drives->release();
        source->release();
        s->set_block_size(block);
        return s;
    }

    machine_world world;
    test_host host;
    std::string content, disc, impostor;
};

TEST_F(removed_discs, every_byte_read_is_the_files_across_hundreds_of_removals) {
    block_stream* s = open_big_file();
    plan.plan_next();
    platform::linux_calls::calls().pread = failing_pread;
    // The user first puts in the wrong disc now and then, then the right one, and confirms.
    int wrong_discs = 0;
    host.while_asking = [&](const std::string& question) {
        ASSERT_EQ(question, "Please, insert disc labeled 'DATA_01' into drive 'D:' and click OK.");
        const std::size_t asked = host.questions.size();
        if (asked % 3 == 0 && !platform::machine::disc_in('D')) {
            ++wrong_discs;
            platform::machine::insert_disc('D', impostor, std::string("DATA_01"));
            host.answers.push_back(true);
            return;
        }
        platform::machine::insert_disc('D', disc, std::string("DATA_01"));
        host.answers.push_back(true);
    };

    std::string copy(file_size, '\0');
    for (std::uint64_t b = 0; b * block < file_size; ++b)
        ASSERT_TRUE(s->read(b, &copy[b * block], 1)) << "block " << b;
    platform::linux_calls::reset();
    s->release();

    EXPECT_EQ(digest(copy), digest(content));
    EXPECT_GE(plan.removals, 150);
    EXPECT_GT(plan.short_reads, 0);
    EXPECT_GT(wrong_discs, 0);
    std::printf("[ removals ] %d removals (%d in the middle of a read), %d wrong discs, %zu questions; digests equal\n",
                plan.removals, plan.short_reads, wrong_discs, host.questions.size());
}

TEST_F(removed_discs, cancel_ends_the_read_and_passes_nothing_off_as_the_files) {
    block_stream* s = open_big_file();
    std::string buffer(block * 4, '\0');
    ASSERT_TRUE(s->read(10, &buffer[0], 4));
    EXPECT_EQ(buffer, content.substr(10 * block, 4 * block));

    // The disc goes part way through a read of four blocks, and the user gives up.
    plan.reads_until_removal = 1;
    platform::linux_calls::calls().pread = [](int fd, void* b, size_t n, off_t o) -> ssize_t {
        platform::machine::take_disc_out('D');
        platform::linux_calls::reset();
        return ::pread(fd, b, n / 3, o);
    };
    EXPECT_FALSE(s->read(20, &buffer[0], 4));
    EXPECT_EQ(host.questions.size(), 1u);

    // Another disc under the same label is put in: its bytes are never handed over as the file's.
    platform::machine::insert_disc('D', impostor, std::string("DATA_01"));
    EXPECT_FALSE(s->read(20, &buffer[0], 4));
    EXPECT_EQ(host.questions.size(), 2u);

    platform::machine::insert_disc('D', disc, std::string("DATA_01"));
    ASSERT_TRUE(s->read(20, &buffer[0], 4));
    EXPECT_EQ(buffer, content.substr(20 * block, 4 * block));
    s->release();
}

}  // namespace
