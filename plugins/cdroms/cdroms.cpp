// The module's front door: start-up, the three exports, the root item "CD/DVD Drives" and the
// enumerator over the machine's CD/DVD drives.

#include "plugins/cdroms/cdroms.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <boost/format.hpp>
#include <QFileInfo>

#include "platform/platform.h"
#include "platform/start_up.h"
#include "plugins/cdroms/edge.h"
#include "plugins/cdroms/item_impl.h"
#include "plugins/cdroms/named_icon.h"

namespace cdroms {

namespace {

// ---- Start-up -------------------------------------------------------------------------------

// What running out of memory throws inside the module.
class bad_allocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

void raise_bad_allocation() { throw bad_allocation(); }

// On Linux the runtime is shared with the host, so the new-handler is the whole process's: a
// handler the host installed first stays in place. Ours leaves with the module, since its code
// goes too. On Windows the module links a runtime of its own, whose handler is the module's.
class new_handler_installer {
public:
    new_handler_installer() : previous_(std::get_new_handler()) {
        if (!previous_) std::set_new_handler(raise_bad_allocation);
    }
    ~new_handler_installer() {
        if (std::get_new_handler() == raise_bad_allocation) std::set_new_handler(previous_);
    }
    new_handler_installer(const new_handler_installer&) = delete;
    new_handler_installer& operator=(const new_handler_installer&) = delete;

private:
    std::new_handler previous_;
};

// First of the start-up steps; the path conversions decide on their system calls next.
new_handler_installer installed_new_handler CDROMS_START_UP(runtime_and_new_handler);

// ---- The root of the branch -------------------------------------------------------------------

class drive_enum final : public item_enum {
public:
    explicit drive_enum(host* h) : host_(h), drives_(list_cd_drives()), cursor_(0) {}

    void release() override { delete this; }

    item* next() override { return at_edge<item*>(host_, nullptr, [&] { return next_drive(); }); }

private:
    ~drive_enum() = default;

    item* next_drive() {
        if (cursor_ >= drives_.size()) return nullptr;
        try {
            const QString drive = drives_.at(cursor_++);
            const QFileInfo info(drive + QLatin1Char('/'));
            const QString suffix = QLatin1Char(' ') + drive;
            const QString display_name = translated(host_, "CD/DVD Drive") + suffix;
            // A constructor that throws gives its memory back; the catch below reports either.
            return new item_impl(display_name, info, host_);
        } catch (const std::exception& e) {
            report_exception(host_, __FILE__, __LINE__, e);
        }
        return nullptr;
    }

    host* host_;
    QStringList drives_;
    qsizetype cursor_;
};

class root_item final : public item {
public:
    explicit root_item(host* h) : host_(h) {}

    void release() override { delete this; }
    const char* name() override { return host_->translate("CD/DVD Drives"); }
    item_enum* children() override {
        return at_edge<item_enum*>(host_, nullptr, [&] { return new drive_enum(host_); });
    }
    cdroms::icon* icon() override {
        return at_edge<cdroms::icon*>(host_, nullptr, [] {
            static named_icon computer(QStringLiteral("comp.png"));
            return &computer;
        });
    }
    stream_source* open() override { return nullptr; }
    std::uint32_t reserved_5() override { return 0; }
    bool is_container() override { return true; }
    std::int64_t reserved_7() override { return -1; }
    std::uint32_t reserved_8() override { return 0; }
    std::uint32_t reserved_9() override { return 0; }
    std::int32_t flags() override { return root_and_drive_flags; }
    item* find(const char*) override { return nullptr; }
    void reserved_12() override {}

private:
    ~root_item() = default;

    host* host_;
};

item* make_root(host* h) {
    try {
        return new root_item(h);
    } catch (const std::exception& e) {
        report_exception(h, __FILE__, __LINE__, e);
    }
    return nullptr;
}

}  // namespace

// ---- Failure reports --------------------------------------------------------------------------

void fail_plainly() { throw std::exception(); }

QString translated(host* h, const char* english) {
    const char* answer = h->translate(english);
    return QString::fromUtf8(answer ? answer : english);
}

void report_exception(host* h, const char* file, unsigned int line, const char* text) {
    if (!h) return;
    std::string message;
    try {
        // The three values are only ever arguments: a '%' in them is copied, never read.
        message = (boost::format("Exception in %1%(%2%): %3%\n") % file % line % text).str();
    } catch (const std::exception&) {
        // Formatting needs memory; when that is what ran out, the line is made in place,
        // cut short if it must be, and still ends with its line feed.
        char fallback[512];
        const int n = std::snprintf(fallback, sizeof fallback, "Exception in %s(%u): %s\n", file, line, text);
        if (n >= static_cast<int>(sizeof fallback)) std::strcpy(fallback + sizeof fallback - 2, "\n");
        h->log(fallback);
        return;
    }
    h->log(message.c_str());
}

void report_exception(host* h, const char* file, unsigned int line, const std::exception& e) {
    const bool out_of_memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    report_exception(h, file, line, out_of_memory ? "bad allocation" : e.what());
}

// ---- The drives -------------------------------------------------------------------------------

QStringList list_cd_drives() {
    QStringList drives;
    const platform::DWORD present = platform::GetLogicalDrives();
    if (present == 0) return drives;
    for (int i = 0; i < 26; ++i) {
        if (!(present & (platform::DWORD(1) << i))) continue;
        const char name[3] = {static_cast<char>('A' + i), ':', '\0'};
        if (platform::GetDriveTypeA(name) == platform::DRIVE_CDROM) drives.append(QLatin1String(name, 2));
    }
    return drives;
}

}  // namespace cdroms

// ---- The exports ------------------------------------------------------------------------------

#define CDROMS_EXPORT extern "C" __attribute__((visibility("default")))

CDROMS_EXPORT bool load() { return true; }

CDROMS_EXPORT cdroms::item* root(cdroms::host* h) {
    return cdroms::at_edge<cdroms::item*>(h, nullptr, [&] { return cdroms::make_root(h); });
}

CDROMS_EXPORT void unload() {}
