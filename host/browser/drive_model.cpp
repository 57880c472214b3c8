/*
 * Feeds a Qt view the tree of branch, drives and disc entries, listed from the module piece by
 * piece. Nodes own their children and travel as the internal pointer of their index, below an
 * unseen top node that an invalid index stands for. hasChildren() promises rows, canFetchMore()
 * and fetchMore() turn them into nodes a batch at a time, and release() drops them so that the
 * next opening lists afresh. While busy_ is set, listing, releasing, refreshing and handing out
 * items are all declined.
 */
#include "host/browser/drive_model.h"

#include <QApplication>
#include <QDateTime>
#include <QMimeData>
#include <QStyle>

#include "host/browser/icons.h"
#include "host/support/recorded_facts.h"
#include "host/support/tree.h"

namespace browser {

// One row of the tree. `row` must equal the node's position in its parent's `children`, since
// index_of() builds indexes from it; `parent` is a plain pointer because the parent owns the node.
struct drive_model::node {
    node* parent = nullptr;
    int row = 0;
    int depth = 0;  // 0 the branch, 1 a drive, 2 and more an entry on a disc
    module_loader::item_ptr item;
    QString name;
    QString image;
    bool container = false;
    // 0 without a drive letter, as on the branch; an entry on a disc takes its drive's.
    char drive = 0;
    bool no_disc = false;  // a drive found empty when it was last listed or let go of
    QString label;         // a drive's disc as the label source named it then
    bool sized = false;    // a file's size was looked up: `size` holds it, or nullopt when
    std::optional<qint64> size;  // the file cannot be opened
    // The time the disc records, from the system's record of the entry (not the module's,
    // which has none), once asked for.
    bool dated = false;
    std::optional<qint64> modified;
    // Listing: `cursor` is live while the branch is part-way listed; `listed` once children()
    // was asked, `done` once the last child came (or there was nothing to list).
    module_loader::enum_ptr cursor;
    bool listed = false;
    bool done = false;
    // Held by pointer so that a node keeps its address, which indexes carry, while the vector
    // grows.
    std::vector<std::unique_ptr<node>> children;

    // The top node, at depth -1, passes both tests and comes out as a directory.
    node_kind kind() const {
        if (depth == 0) return node_kind::branch;
        if (depth == 1) return node_kind::drive;
        return container ? node_kind::directory : node_kind::file;
    }
};

// A batch below 1 becomes 1: with 0, fetchMore() would add no row and never reach the end.
drive_model::drive_model(std::function<module_loader::item_ptr()> root, int batch, QObject* parent)
    : QAbstractItemModel(parent), root_(std::move(root)), batch_(batch > 0 ? batch : 1), top_(std::make_unique<node>()) {
    // Marked as fully listed, so no view tries to fetch below it; its one child, the branch, is
    // put in here. If root_() gives nothing, the model stays empty.
    top_->depth = -1;
    top_->container = true;
    top_->listed = top_->done = true;
    if (module_loader::item_ptr root_item = root_()) top_->children.push_back(make_node(std::move(root_item), top_.get(), 0));
}

drive_model::~drive_model() = default;

// Leaves `row` at 0, which is right for the branch; fetchMore() sets it for the others.
std::unique_ptr<drive_model::node> drive_model::make_node(module_loader::item_ptr item, node* parent, int depth) {
    auto n = std::make_unique<node>();
    n->parent = parent;
    n->depth = depth;
    const char* name = item->name();
    n->name = QString::fromUtf8(name ? name : "");
    cdroms::icon* icon = item->icon();
    const char* image = icon ? icon->name() : nullptr;
    n->image = QString::fromUtf8(image ? image : "");
    n->container = item->is_container();
    if (depth == 1) n->drive = host_support::drive_letter_of(name);
    if (depth > 1) n->drive = parent->drive;
    // Moved after the name, icon and container flag were read through `item`, which is null from
    // here on.
    n->item = std::move(item);
    if (depth == 1) {
        n->no_disc = !disc_in(*n);
        if (label_of_ && n->drive) n->label = label_of_(n->drive);
    }
    return n;
}

// A drive counts as loaded when there is no one to ask or no letter to ask about, so it can still
// be opened.
bool drive_model::disc_in(const node& drive) const { return !disc_in_ || !drive.drive || disc_in_(drive.drive); }

// Never null for an index of this model. An index kept past release() or refresh_all() would point
// at a destroyed node, so use a persistent one for that.
drive_model::node* drive_model::node_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<node*>(index.internalPointer()) : top_.get();
}

QModelIndex drive_model::index_of(const node* n) const {
    if (!n || n == top_.get()) return QModelIndex();
    return createIndex(n->row, 0, const_cast<node*>(n));
}

QModelIndex drive_model::index(int row, int column, const QModelIndex& parent) const {
    const node* p = node_of(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return QModelIndex();
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex drive_model::parent(const QModelIndex& child) const {
    if (!child.isValid()) return QModelIndex();
    return index_of(node_of(child)->parent);
}

// Counts the rows fetched so far, not what the disc holds.
int drive_model::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(node_of(parent)->children.size());
}

int drive_model::columnCount(const QModelIndex&) const { return 1; }

// Each image name is turned into an icon once and then served from icons_.
const QIcon& drive_model::icon_named(const QString& image) const {
    auto found = icons_.find(image);
    if (found == icons_.end()) found = icons_.emplace(image, icon_for(image, *QApplication::style())).first;
    return found->second;
}

QVariant drive_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const node* n = node_of(index);
    switch (role) {
        case Qt::DisplayRole: return n->name;
        case Qt::DecorationRole: return icon_named(n->image);
        case kind_role: return static_cast<int>(n->kind());
        case image_role: return n->image;
        case drive_role: return n->drive ? QVariant(QString(QLatin1Char(n->drive))) : QVariant();
        // No value means not looked up yet, -1 that the file cannot be opened, anything else its
        // bytes.
        case size_role:
            if (!n->sized) return QVariant();
            return QVariant(static_cast<qlonglong>(n->size.value_or(-1)));
        case disc_role: return n->depth == 1 ? QVariant(!n->no_disc) : QVariant();
        case label_role: return n->depth == 1 && !n->label.isEmpty() ? QVariant(n->label) : QVariant();
        case modified_role: {
            if (n->depth < 2) return QVariant();
            // Reading fills the cache, hence the cast. `dated` is set even if no date turns up, so
            // that repainting does not repeat the lookup.
            node* dated = const_cast<node*>(n);
            if (!dated->dated) {
                dated->dated = true;
                const host_support::recorded_facts facts = host_support::recorded_of(place(index), false);
                if (facts.modified) dated->modified = static_cast<qint64>(*facts.modified);
            }
            return dated->modified ? QVariant(QDateTime::fromSecsSinceEpoch(*dated->modified)) : QVariant();
        }
        default: return QVariant();
    }
}

// A container not yet listed to its end claims children, so the view offers to open it. An empty
// directory loses that claim once fetchMore() has found nothing.
bool drive_model::hasChildren(const QModelIndex& parent) const {
    const node* n = node_of(parent);
    if (!n->container || n->no_disc) return false;
    return !n->done || !n->children.empty();
}

bool drive_model::canFetchMore(const QModelIndex& parent) const {
    node* n = node_of(parent);
    // A drive found empty may have had its disc put back by hand since: opening it looks again.
    if (n->no_disc && !busy_ && disc_in(*n)) n->no_disc = false;
    // Comes after the second look at the drive, so a disc just put back can be listed in this same
    // call.
    return !busy_ && n->container && !n->done && !n->no_disc;
}

void drive_model::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    node* n = node_of(parent);
    // canFetchMore() asks again only about a drive marked empty; a disc taken out of one marked
    // full is noticed here. Once listing has begun, the cursor carries on without this test.
    if (!n->listed && n->depth == 1 && !disc_in(*n)) {
        // Out since the drive was last looked at: nothing to ask the module for.
        n->no_disc = true;
        emit dataChanged(parent, parent);
        return;
    }
    if (!n->listed) {
        // Set before the outcome is known: a listing that fails ends up `done` with no rows, and
        // is not tried again until release() or refresh_all().
        n->listed = true;
        // Null when the branch cannot be listed (no disc, say): the module has logged why.
        n->cursor.reset(n->item->children());
    }
    // Gathered before anything is inserted, because beginInsertRows() must be told the number of
    // rows in advance. With a batch of 100, 250 entries come as 100, 100 and 50; 200 entries take
    // a third call that adds nothing and finds the end.
    std::vector<std::unique_ptr<node>> more;
    while (n->cursor && static_cast<int>(more.size()) < batch_) {
        module_loader::item_ptr next(n->cursor->next());
        if (!next) {
            n->cursor.reset();
            break;
        }
        more.push_back(make_node(std::move(next), n, n->depth + 1));
    }
    if (!n->cursor) n->done = true;
    if (!more.empty()) {
        const int first = static_cast<int>(n->children.size());
        // The last row is inclusive: 50 new rows after 100 are announced as 100 to 149.
        beginInsertRows(parent, first, first + static_cast<int>(more.size()) - 1);
        for (auto& m : more) {
            m->row = static_cast<int>(n->children.size());
            n->children.push_back(std::move(m));
        }
        endInsertRows();
    } else if (n->done && n->children.empty()) {
        // Nothing below after all: the view drops the branch's opener.
        emit dataChanged(parent, parent);
    }
}

// Returns a container to its unlisted state. Clearing the children destroys the whole subtree with
// its items and cursors, so pointers from item() below here go stale.
void drive_model::release(const QModelIndex& index) {
    if (busy_) return;
    node* n = node_of(index);
    if (!n->container || n == top_.get()) return;
    // Skipped without rows, as the range 0 to -1 is not a valid one to announce.
    if (!n->children.empty()) {
        beginRemoveRows(index, 0, static_cast<int>(n->children.size()) - 1);
        n->children.clear();
        endRemoveRows();
    }
    n->cursor.reset();
    n->listed = n->done = false;
    if (n->depth == 1) {
        const bool empty = !disc_in(*n);
        const QString label = label_of_ && n->drive ? label_of_(n->drive) : QString();
        // Views hear of the drive only if its disc or label differs from what the node held.
        if (empty != n->no_disc || label != n->label) {
            n->no_disc = empty;
            n->label = label;
            emit dataChanged(index, index);
        }
    }
}

// Entries on a disc can be dragged, the branch and drives cannot, and nothing can without an
// exporter.
Qt::ItemFlags drive_model::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && node_of(index)->depth >= 2 && exporter_) f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList drive_model::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* drive_model::mimeData(const QModelIndexList& indexes) const {
    // Null tells the view there is nothing to drag; the same answer is given below when no row or
    // no copy remains.
    if (!exporter_ || busy_) return nullptr;
    QModelIndexList rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && node_of(i)->depth >= 2 && !rows.contains(i.siblingAtColumn(0))) rows << i.siblingAtColumn(0);
    if (rows.isEmpty()) return nullptr;
    const QList<QUrl> copies = exporter_(rows);
    if (copies.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(copies);
    return data;
}

// nullopt still counts as looked up: size_known() turns true and size_role gives -1.
void drive_model::set_size(const QModelIndex& index, std::optional<qint64> size) {
    if (!index.isValid()) return;
    node* n = node_of(index);
    n->sized = true;
    n->size = size;
    emit dataChanged(index, index, {size_role});
}

bool drive_model::size_known(const QModelIndex& index) const { return index.isValid() && node_of(index)->sized; }

void drive_model::refresh_all() {
    if (busy_) return;
    beginResetModel();
    // Destroys all nodes, and so the old items, before a new root item is asked for. Every earlier
    // index is void after the reset.
    top_->children.clear();
    if (module_loader::item_ptr root_item = root_()) top_->children.push_back(make_node(std::move(root_item), top_.get(), 0));
    endResetModel();
}

// The node keeps ownership: the pointer lasts until the row is released or the model refreshed.
cdroms::item* drive_model::item(const QModelIndex& index) const {
    if (busy_ || !index.isValid()) return nullptr;
    return node_of(index)->item.get();
}

// Gives the caller an item of its own, apart from the one the tree holds, or null if it is not
// found.
module_loader::item_ptr drive_model::fresh_item(const QModelIndex& index) const {
    if (busy_ || !index.isValid()) return nullptr;
    const node* n = node_of(index);
    // Looks up by the module's own bytes, not n->name, in which fromUtf8() has replaced any
    // invalid ones.
    if (n->depth >= 2) return module_loader::item_ptr(n->parent->item->find(n->item->name()));
    if (n->depth != 1) return nullptr;
    // A drive is found again among the drives of a new root item, by its name.
    module_loader::item_ptr root = root_();
    if (!root) return nullptr;
    module_loader::enum_ptr drives(root->children());
    if (!drives) return nullptr;
    while (module_loader::item_ptr next{drives->next()}) {
        const char* name = next->name();
        if (name && n->name == QString::fromUtf8(name)) return next;
    }
    return nullptr;
}

// Climbs to the drive and puts each step in front, giving {"D:", "docs", "a.txt"} for a file in
// docs; the branch has no steps.
host_support::location drive_model::place(const QModelIndex& index) const {
    host_support::location steps;
    if (!index.isValid()) return steps;
    for (const node* n = node_of(index); n && n->depth >= 1; n = n->parent)
        steps.insert(steps.begin(), n->depth == 1 ? std::string{n->drive, ':'} : n->name.toUtf8().toStdString());
    return steps;
}

node_kind drive_model::kind(const QModelIndex& index) const { return node_of(index)->kind(); }

// Invalid when root_() gave no item.
QModelIndex drive_model::branch() const { return index(0, 0); }

}  // namespace browser
