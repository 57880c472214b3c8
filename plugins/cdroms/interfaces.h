// The classes the host and the module talk through. The host calls every operation by its
// position in the table of virtual functions, so the order below is the contract: no virtual
// member may be added, moved or removed, a virtual destructor included. Objects end through
// release(); the protected destructors keep anyone from deleting through an interface. This
// header needs nothing but the language itself: a host built with any compiler for the same ABI
// includes it as it is.
//
// On Windows nothing is thrown across the module's edge. The module carries a C++ runtime of
// its own, which no host shares, so no host could catch what it threw: where the Linux build
// lets an exception out (below), the Windows build answers the operation's no-result instead,
// null from root(), children(), next(), find(), icon() and either open(), false from read().
// Running out of memory is then reported as the catching operations report it, one line
// "Exception in FILE(LINE): bad allocation" in the host's log; a stream that cannot open is
// silent, as it is on Linux.
//
// The host's log(), translate() and ask() must not throw. They are called from inside the
// module's operations: on Windows an exception from them cannot pass through the module's
// frames, and the process ends, or what the operation held is lost (its memory, an open
// file); on Linux it leaves the operation as it would leave any, without the item, the log line
// or the answer it was for.
//
// On Linux, what may reach the host as an exception. Four operations catch every
// std::exception, write one line to the host's log and answer null: root(), item::children() of
// the drives, directories and files, and item_enum::next() of both enumerators. Elsewhere the
// module's failures pass to the caller:
// - std::bad_alloc from item::children() of the root item (the drive list), item::find(),
//   item::open() and stream_source::open();
// - std::exception (without a message) from stream_source::open() when the file cannot be
//   opened; the source is spent all the same;
// - whatever the host's own translate() or ask() throw, from block_stream::read().
// Exceptions of other types pass out of every operation, the four catching ones included.
//
// Threads. The module starts no thread and takes no lock. Host threads may call it at once as
// long as each uses objects of its own: an object reports its failures to the host it was made
// with (root()'s, handed on to every object made from it), and the module keeps no state that
// operations write. Calls on different objects run in parallel, as the system's own calls
// beneath them do: a slow read, or an open question, on one drive holds up no call on another
// object, of that drive or another. Two threads on the same object at once are the host's to
// avoid. A read that fails holds its thread inside the host's ask() until the user answers.
#pragma once

#include <stdint.h>

// The version of this contract: the tables' layout and what each operation promises. It is
// raised only when the contract changes, whatever the module's own version does. On Windows the
// module's version resource carries it too (the string value "InterfaceVersion"), so that a host
// can tell which contract a DLL keeps before it runs any of it.
#define CDROMS_INTERFACE_VERSION 1

namespace cdroms {

class item_enum;
class icon;
class stream_source;
class block_stream;

// The host's services, supplied by the host. Every text, both ways, is UTF-8. The text
// translate() returns for "CD/DVD Drives" is the root item's name() as it is: it must stay valid
// for as long as the root item lives; the other answers are copied before the call that asked
// returns. A null answer is the host's fault: the root's name is then null, and the texts the
// module builds ("CD/DVD Drive", "No label", "Audio CD", the disc question) stay in English. The callbacks
// may call the module, on any object but the one whose operation is calling them.
class host {
public:
    virtual void log(const char* text) = 0;                // 0: one complete line, valid during the call
    virtual void host_reserved_1() = 0;                    // 1: not called by the module
    virtual void host_reserved_2() = 0;                    // 2: not called by the module
    virtual const char* translate(const char* text) = 0;   // 3: the text in the user's language
    virtual bool ask(const char* question) = 0;            // 4: true for OK, false for giving up

protected:
    ~host() = default;
};

// One node of the host's tree.
class item {
public:
    virtual void release() = 0;                      // 0
    virtual const char* name() = 0;                  // 1: lives as long as the item
    virtual item_enum* children() = 0;               // 2: owned by the caller
    virtual cdroms::icon* icon() = 0;                // 3: shared, never released by the caller
    virtual stream_source* open() = 0;               // 4: owned by the caller
    virtual uint32_t reserved_5() = 0;               // 5
    virtual bool is_container() = 0;                 // 6
    virtual int64_t reserved_7() = 0;                // 7
    virtual uint32_t reserved_8() = 0;               // 8
    virtual uint32_t reserved_9() = 0;               // 9
    virtual int32_t flags() = 0;                     // 10
    virtual item* find(const char* name) = 0;        // 11: UTF-8 name; owned by the caller
    virtual void reserved_12() = 0;                  // 12
    virtual const char* tag() { return nullptr; }    // 13

protected:
    ~item() = default;
};

// A forward-only cursor over child items.
class item_enum {
public:
    virtual void release() = 0;   // 0
    virtual item* next() = 0;     // 1: owned by the caller; null at the end or on failure

protected:
    ~item_enum() = default;
};

// The image the host draws for an item.
class icon {
public:
    virtual void release() = 0;              // 0
    virtual const char* name() = 0;          // 1: image file name
    virtual uint32_t reserved_2() = 0;       // 2
    virtual uint32_t reserved_3() = 0;       // 3

protected:
    ~icon() = default;
};

// Hands out a stream over an item's content.
class stream_source {
public:
    virtual void release() = 0;         // 0
    virtual block_stream* open() = 0;   // 1: owned by the caller

protected:
    ~stream_source() = default;
};

// Content read in blocks of a fixed size.
//
// read() delivers every byte of its range up to the end of the file, the size the system
// reports for the open file at that moment, or fails: data that ends before that point, like a
// read the system fails, asks the user for the disc (by the label recorded at opening) and reads
// the range again from its start; giving up is false. A range that runs past the end of the file
// succeeds with the bytes up to the end; the rest of the buffer is left as it was, and size()
// tells how much of it is the file's. The range may start anywhere a signed 64-bit offset
// reaches (first_block * block_size); one read moves at most 0xFFFFFFFF bytes
// (block_count * block_size). Beyond either, and with a block size of 0, false at once.
class block_stream {
public:
    virtual void release() = 0;                                                         // 0
    virtual const char* name() = 0;                                                     // 1
    virtual uint32_t block_size() = 0;                                                  // 2
    virtual void set_block_size(uint32_t n) = 0;                                        // 3
    virtual bool read(uint64_t first_block, void* buffer, uint32_t block_count) = 0;  // 4
    virtual int64_t size() = 0;                                                         // 5
    virtual bool reserved_6(uint32_t, uint32_t, uint32_t) { return false; }  // 6

protected:
    ~block_stream() = default;
};

}  // namespace cdroms
