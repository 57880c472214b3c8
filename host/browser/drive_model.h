// The module's tree as a Qt item model: "CD/DVD Drives" at the top, the drives below it, and the
// directories and files of their discs below them.
//
// Children are listed when a branch is opened, a batch at a time (canFetchMore/fetchMore), and
// let go of when it is closed or refreshed: the model holds an item of the module only for the
// rows it shows, and an enumerator only while a branch is part-way listed. Rows remember what
// the view asks of them (name, image, kind), so painting never calls the module.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <optional>

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include "host/loader/module.h"
#include "host/support/tree_path.h"

class QMimeData;

namespace browser {

enum class node_kind { branch, drive, directory, file };

class drive_model final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum role {
        kind_role = Qt::UserRole + 1,  // node_kind, as an int
        image_role,                    // the image the module names ("dir.png")
        drive_role,                    // a drive's letter ("D"), on drives and everything on them
        size_role,                     // a file's size in bytes (qlonglong) once known, -1 when it
                                       // cannot be opened; nothing before it is known
        disc_role,                     // on drives: whether a disc is in (bool)
        label_role,                    // on drives: their disc's label as shown ("TESTDISC",
                                       // "No label", "No disc"), once a label source is set
        modified_role,                 // on a disc's entries: the modification time the disc
                                       // records (QDateTime), looked up once; nothing when none
    };

    // `root` hands out a new root item of the module (null when the module failed); it is
    // called once now and once for every refresh of the whole tree.
    explicit drive_model(std::function<module_loader::item_ptr()> root, int batch = 256, QObject* parent = nullptr);
    ~drive_model() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The local copies `set_exporter`'s function makes of the rows, as a list of file URLs;
    // null when there are none (the copy failed or was cancelled), which ends the drag.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // Whether the drive of a letter holds a disc: a drive without one is not listed, so the
    // module is never asked for what cannot be there. Without it every drive is listed.
    void set_disc_check(std::function<bool(char)> disc_in) { disc_in_ = std::move(disc_in); }
    // How a drive's disc is named beside it, read when the drive is listed or let go of (its
    // disc may have changed), never while painting.
    void set_label_source(std::function<QString(char)> label_of) { label_of_ = std::move(label_of); }
    // Makes local copies of the files and directories of the rows for another program, and
    // gives them; empty when it could not.
    void set_exporter(std::function<QList<QUrl>(const QModelIndexList&)> exporter) { exporter_ = std::move(exporter); }

    // The size of a file's row, as the one who looked it up found it (nullopt: it cannot be
    // opened).
    void set_size(const QModelIndex& index, std::optional<qint64> size);
    // Whether the size of a file's row is known (or known not to be).
    bool size_known(const QModelIndex& index) const;

    // Lets go of the rows below `index` and of its enumerator; the branch lists itself anew when
    // it is next opened.
    void release(const QModelIndex& index);
    // Lets go of everything and starts again from a new root item.
    void refresh_all();

    // While another thread uses the module, the model calls it for nothing: it fetches and
    // releases nothing, and hands out no items.
    void set_busy(bool busy) { busy_ = busy; }
    bool busy() const { return busy_; }

    // The module's item behind a row, lent for the caller's use on this thread; null while busy.
    cdroms::item* item(const QModelIndex& index) const;
    // A new item for the same place, owned by the caller, for use on another thread: it depends
    // on nothing the model holds. Null when the place is gone (or for the branch itself).
    module_loader::item_ptr fresh_item(const QModelIndex& index) const;

    // The place of a row as a path of the tree ({"D:", "docs"}); empty for the branch.
    host_support::location place(const QModelIndex& index) const;

    node_kind kind(const QModelIndex& index) const;
    // The branch, "CD/DVD Drives".
    QModelIndex branch() const;

private:
    struct node;
    node* node_of(const QModelIndex& index) const;
    QModelIndex index_of(const node* n) const;
    std::unique_ptr<node> make_node(module_loader::item_ptr item, node* parent, int depth);
    const QIcon& icon_named(const QString& image) const;

    bool disc_in(const node& drive) const;

    std::function<module_loader::item_ptr()> root_;
    std::function<bool(char)> disc_in_;
    std::function<QString(char)> label_of_;
    std::function<QList<QUrl>(const QModelIndexList&)> exporter_;
    int batch_;
    bool busy_ = false;
    std::unique_ptr<node> top_;  // invisible: its one row is the branch
    mutable std::map<QString, QIcon> icons_;
};

}  // namespace browser
