/*
 * Wrappers that pass calls on to the module's objects and tie a shared counter to their own
 * lifetime. Wrapping spreads from one root: a wrapped item yields wrapped items, enumerators and
 * sources, and a wrapped source yields wrapped streams, so a caller holding the root needs no
 * further set-up. The wrappers keep a reference to the object_count, which must outlive them.
 */
#include "tests/browser/counting.h"

namespace browser_testing {

namespace {

class counted_stream final : public cdroms::block_stream {
public:
    counted_stream(cdroms::block_stream* inner, object_count& count) : inner_(inner), count_(count) { ++count_.streams; }
    void release() override {
        // The order matters: count_ is a member, so the counter must drop before delete this, and
        // nothing may touch the object afterwards. Call release once per wrapper.
        inner_->release();
        --count_.streams;
        delete this;
    }
    const char* name() override { return inner_->name(); }
    std::uint32_t block_size() override { return inner_->block_size(); }
    void set_block_size(std::uint32_t n) override { inner_->set_block_size(n); }
    bool read(std::uint64_t first, void* buffer, std::uint32_t count) override { return inner_->read(first, buffer, count); }
    std::int64_t size() override { return inner_->size(); }

private:
    // Private, so code outside the class cannot delete a wrapper and skip the inner release and
    // the count.
    ~counted_stream() = default;
    cdroms::block_stream* inner_;
    object_count& count_;
};

class counted_source final : public cdroms::stream_source {
public:
    counted_source(cdroms::stream_source* inner, object_count& count) : inner_(inner), count_(count) { ++count_.sources; }
    void release() override {
        inner_->release();
        --count_.sources;
        delete this;
    }
    cdroms::block_stream* open() override {
        cdroms::block_stream* s = inner_->open();
        // A failed open stays null and leaves the count as it was.
        return s ? new counted_stream(s, count_) : nullptr;
    }

private:
    ~counted_source() = default;
    cdroms::stream_source* inner_;
    object_count& count_;
};

class counted_enum final : public cdroms::item_enum {
public:
    counted_enum(cdroms::item_enum* inner, object_count& count) : inner_(inner), count_(count) { ++count_.enumerators; }
    void release() override {
        inner_->release();
        --count_.enumerators;
        delete this;
    }
    cdroms::item* next() override { return counted(inner_->next(), count_); }

private:
    ~counted_enum() = default;
    cdroms::item_enum* inner_;
    object_count& count_;
};

class counted_item final : public cdroms::item {
public:
    counted_item(cdroms::item* inner, object_count& count) : inner_(inner), count_(count) { ++count_.items; }
    void release() override {
        inner_->release();
        --count_.items;
        delete this;
    }
    const char* name() override { return inner_->name(); }
    cdroms::item_enum* children() override {
        cdroms::item_enum* e = inner_->children();
        // With a root item, its enumerator and one child from next(), alive() is 3; releasing the
        // enumerator brings it to 2.
        return e ? new counted_enum(e, count_) : nullptr;
    }
    // Handed out unwrapped, so icons never show in alive().
    cdroms::icon* icon() override { return inner_->icon(); }
    cdroms::stream_source* open() override {
        cdroms::stream_source* s = inner_->open();
        return s ? new counted_source(s, count_) : nullptr;
    }
    std::uint32_t reserved_5() override { return inner_->reserved_5(); }
    bool is_container() override { return inner_->is_container(); }
    std::int64_t reserved_7() override { return inner_->reserved_7(); }
    std::uint32_t reserved_8() override { return inner_->reserved_8(); }
    std::uint32_t reserved_9() override { return inner_->reserved_9(); }
    std::int32_t flags() override { return inner_->flags(); }
    // Each successful find makes a new wrapper, which needs its own release.
    cdroms::item* find(const char* name) override { return counted(inner_->find(name), count_); }
    void reserved_12() override { inner_->reserved_12(); }
    const char* tag() override { return inner_->tag(); }

private:
    ~counted_item() = default;
    cdroms::item* inner_;
    object_count& count_;
};

}  // namespace

cdroms::item* counted(cdroms::item* inner, object_count& count) {
    // From here the caller releases only the wrapper, since that releases inner too.
    return inner ? new counted_item(inner, count) : nullptr;
}

}  // namespace browser_testing
