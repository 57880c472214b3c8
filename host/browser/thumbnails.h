// Thumbnails of the pictures on the discs, for the icon view: each made from a private copy of
// the file (the image decoder never reads the disc itself), on a thread of their own so that the
// window never waits for a slow disc, and kept in memory for as long as the disc is in its
// drive. The items they are read through come from a host whose question is answered Cancel at
// once: a read in the background never asks the user for a disc.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>

#include "host/loader/module.h"
#include "host/support/tree_path.h"
#include "plugins/cdroms/interfaces.h"

namespace browser {

// The host of the thumbnails' reads: texts and log lines as `outer` has them, every question
// answered Cancel at once.
class quiet_host final : public cdroms::host {
public:
    explicit quiet_host(cdroms::host& outer) : outer_(outer) {}
    void log(const char* text) override { outer_.log(text); }
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return outer_.translate(text); }
    bool ask(const char*) override { return false; }

private:
    cdroms::host& outer_;
};

// True for a file name the image decoders of this machine read ("a.png", "B.JPG").
bool is_picture_name(const QString& name);

class thumbnails final : public QObject {
    Q_OBJECT

public:
    // A new item for a place, made through a quiet_host; called on the thumbnails' thread.
    using finder = std::function<module_loader::item_ptr(const host_support::location&)>;
    // `scratch` is a private directory of the program's, where each copy lies while it is read.
    thumbnails(finder find, std::string scratch, int size = 96, QObject* parent = nullptr);
    // Gives up what is still to do, stops the read on its way and waits for the thread.
    ~thumbnails() override;

    // The thumbnail of the picture at `where`, once made; until then (or when it cannot be
    // made) a null icon, and it is asked for, once.
    QIcon icon(const host_support::location& where);
    // Whether the thumbnail of `where` was made, or found impossible.
    bool known(const host_support::location& where) const;
    // What was made of a drive's disc goes: another disc may be in now.
    void forget_drive(char letter);
    // Gives up everything asked for, and the read on its way, until asked again (a copy has
    // the module meanwhile).
    void stop();
    // True while thumbnails are still to come.
    bool working() const { return !asked_.empty(); }

signals:
    // The thumbnail of `where` was made, or found impossible.
    void made(const host_support::location& where);

private:
    struct job {
        std::uint64_t generation;
        host_support::location where;
    };
    void work();
    QImage make(const host_support::location& where, std::uint64_t generation);
    void arrived(std::uint64_t generation, const host_support::location& where, const QImage& image);
    bool current(std::uint64_t generation);

    finder find_;
    std::string scratch_;
    int size_;
    // GUI thread only: per drive letter, the thumbnails made (a null icon for none possible).
    std::map<char, std::map<host_support::location, QIcon>> made_;
    std::set<host_support::location> asked_;

    std::mutex lock_;  // generation_, jobs_, stopping_
    std::condition_variable wake_;
    std::uint64_t generation_ = 0;
    std::deque<job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace browser
