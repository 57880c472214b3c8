// The contents of one directory of the tree (or the drives of the branch) as a list with
// columns Name, Size, Kind and Modified, for the view beside the tree. It holds nothing of its own: each
// row is the tree model's row below the directory shown, so both views show one listing, let
// go of together.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPersistentModelIndex>
#include <QString>

#include "host/browser/drive_model.h"

namespace browser {

class thumbnails;

// "Directory", "File", "CD/DVD drive", "Branch", in the window's language.
QString kind_text(node_kind kind);
// A file's kind by its name, as the desktop names it ("Plain text document"); "File" when the
// name says nothing.
QString file_kind_text(const QString& name);
// A size as people read it ("1.5 MiB"), in the language's way of writing numbers.
QString size_text(qint64 bytes);
// A date as the list shows it, in the language's short form, local time.
QString date_text(const QDateTime& when);

class contents_model final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum column { name_column, size_column, kind_column, modified_column, column_count };
    // What the columns sort by: the name, the size in bytes (directories first), the kind, the
    // date (none first).
    static constexpr int sort_role = Qt::UserRole + 50;

    explicit contents_model(drive_model& source, QObject* parent = nullptr);

    // Shows the rows below `directory` of the tree model (the branch shows the drives).
    void show(const QModelIndex& directory);
    QModelIndex shown() const { return root_; }
    // Pictures show their thumbnails from `made` (none: their kind's icon), as the icon view
    // wants; each is asked for when its row is first shown.
    void set_thumbnails(thumbnails* made);
    // The tree model's row behind a row of the list.
    QModelIndex source_of(const QModelIndex& index) const;
    QModelIndex from_source(const QModelIndex& source) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    bool below_removed(const QModelIndex& parent, int first, int last) const;

    drive_model& source_;
    QPersistentModelIndex root_;
    bool shows_branch_ = false;  // root_ is the branch, shown again after a reset
    bool removing_ = false;      // rows of root_ are going
    thumbnails* thumbnails_ = nullptr;
};

}  // namespace browser
