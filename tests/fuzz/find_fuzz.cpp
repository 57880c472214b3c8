// find() on arbitrary names: an item comes back only for an entry of the item searched, named
// exactly by the name given, and never for anything above or below it.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QDir>
#include <QFileInfo>

#include "platform/machine.h"
#include "plugins/cdroms/item_impl.h"
#include "testing/machine_world.h"
#include "testing/test_host.h"

namespace {

struct world {
    testing_support::machine_world machine;
    testing_support::test_host host;
    cdroms::item* docs = nullptr;

    world() {
        const std::string disc = machine.disc("disc");
        for (const char* dir : {"docs/sub", "docs/.hidden-dir", "docs/caf\xC3\xA9", "secret"})
            testing_support::machine_world::make_directory(disc + "/" + dir);
        for (const char* file : {"docs/a.txt", "docs/ a", "docs/a.", "docs/\xF0\x9F\x98\x80", "secret/key"})
            testing_support::machine_world::write_file(disc + "/" + file, "x");
        machine.cdrom('D', disc, std::string("FUZZ"));
        docs = new cdroms::item_impl(QFileInfo(QStringLiteral("D:/docs")), &host);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static world w;
    std::string name(reinterpret_cast<const char*>(data), size);
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    cdroms::item* found = w.docs->find(name.c_str());
    if (!found) return 0;
    const auto* item = static_cast<cdroms::item_impl*>(found);
    // The entry's own name, directly below D:/docs, and an entry that exists there.
    if (name != found->name()) std::abort();
    if (item->path() != QStringLiteral("D:/docs/") + QString::fromUtf8(name.c_str())) std::abort();
    if (QFileInfo(item->path()).absolutePath() != QFileInfo(QStringLiteral("D:/docs")).absoluteFilePath()) std::abort();
    found->release();
    return 0;
}
