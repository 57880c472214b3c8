// Drives, their types and the labels of their discs.

#include <cstring>

#include "tests/platform_contract/contract.h"

namespace contract {
namespace {

using namespace platform;

constexpr DWORD bit(char letter) { return DWORD(1) << (letter - 'A'); }

using drives = machine_test;

TEST_F(drives, the_drive_bits_name_the_machines_drives) {
    const DWORD bits = GetLogicalDrives();
    EXPECT_EQ(bits & (bit('C') | bit('K') | bit('M') | bit('N')), bit('C') | bit('K') | bit('M') | bit('N'));
    EXPECT_EQ(bits & bit('Q'), 0u);
}

TEST_F(drives, each_spelling_of_a_root_has_its_drives_type) {
    const struct {
        const char* root;
        UINT type;
    } cases[] = {
        {"K:", DRIVE_CDROM},       {"K:\\", DRIVE_CDROM},      {"k:\\", DRIVE_CDROM},
        {"K:/", DRIVE_CDROM},      {"M:\\", DRIVE_CDROM},      {"N:\\", DRIVE_CDROM},
        {"C:\\", DRIVE_FIXED},     {"c:", DRIVE_FIXED},        {"Q:\\", DRIVE_NO_ROOT_DIR},
        {"Q:", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR},    {"1:\\", DRIVE_NO_ROOT_DIR},
        {"\\\\server\\nosuch\\", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << "root \"" << c.root << '"';
}

TEST_F(drives, no_root_means_the_drive_of_the_current_directory) {
    machine.enter(machine.disc_dir());
    EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_CDROM);
}

using volumes = machine_test;

TEST_F(volumes, labels_are_read_in_utf16_and_in_the_code_page) {
    const struct {
        const char* root;
        std::u16string label;
    } cases[] = {
        {"K:\\", u"DATA_01"},
        {"M:\\", u""},  // a disc without a label: success, and an empty text
        {"N:\\", u"caf\u00e9 \u4e2d"},
    };
    for (const auto& c : cases) {
        WCHAR label[128];
        std::memset(label, 0xFF, sizeof label);
        const std::u16string root(c.root, c.root + 3);
        DWORD max_component = 0, flags = 0;
        ASSERT_NE(GetVolumeInformationW(w(root), label, 128, nullptr, &max_component, &flags, nullptr, 0), 0)
            << c.root << " error " << GetLastError();
        EXPECT_EQ(text_of(label), c.label) << c.root << " gave " << printable(text_of(label));
        EXPECT_GT(max_component, 0u);
    }
    char label[128];
    ASSERT_NE(GetVolumeInformationA("K:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(label, "DATA_01");
    ASSERT_NE(GetVolumeInformationA("M:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(label, "");
}

TEST_F(volumes, a_label_needs_room_for_its_terminator) {
    WCHAR label[8];
    EXPECT_NE(GetVolumeInformationW(w(u"K:\\"), label, 8, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(text_of(label), u"DATA_01");
    EXPECT_EQ(GetVolumeInformationW(w(u"K:\\"), label, 7, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    // Every output may be left out.
    EXPECT_NE(GetVolumeInformationW(w(u"K:\\"), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NE(GetVolumeInformationA("K:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(volumes, other_spellings_of_a_root) {
    WCHAR label[128];
    EXPECT_NE(GetVolumeInformationW(w(u"\\\\?\\K:\\"), label, 128, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(text_of(label), u"DATA_01");
    EXPECT_NE(GetVolumeInformationW(w(u"K:/"), label, 128, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(text_of(label), u"DATA_01");

    machine.enter(machine.disc_dir());
    std::memset(label, 0, sizeof label);
    EXPECT_NE(GetVolumeInformationW(nullptr, label, 128, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(text_of(label), u"DATA_01");
    char narrow[128] = "";
    EXPECT_NE(GetVolumeInformationA(nullptr, narrow, sizeof narrow, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(narrow, "DATA_01");
}

TEST_F(volumes, what_is_no_root_of_a_volume_fails_with_its_reason) {
    const struct {
        std::u16string root;
        DWORD error;
    } cases[] = {
        {u"Q:\\", ERROR_PATH_NOT_FOUND},
        {u"1:\\", ERROR_PATH_NOT_FOUND},
        {u"", ERROR_PATH_NOT_FOUND},
        {machine.disc_dir() + u"\\", ERROR_DIR_NOT_ROOT},
        {machine.disc_dir(), ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        WCHAR label[128];
        EXPECT_EQ(GetVolumeInformationW(w(c.root), label, 128, nullptr, nullptr, nullptr, nullptr, 0), 0)
            << printable(c.root);
        EXPECT_EQ(GetLastError(), c.error) << printable(c.root);
    }
}

// The word holds the system's build number, in place before the program's own start-up code
// reads it: never 0.
TEST(version, the_machine_reports_the_nt_family) {
    EXPECT_GT(platform::_osver, 0u);
    EXPECT_LT(platform::_osver, 0x8000u);
}

}  // namespace
}  // namespace contract
