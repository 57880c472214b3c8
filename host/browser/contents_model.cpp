#include "host/browser/contents_model.h"

#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>

#include "host/browser/thumbnails.h"
#include "host/support/sizes.h"

namespace browser {

QString kind_text(node_kind kind) {
    switch (kind) {
        case node_kind::branch: return contents_model::tr("Branch");
        case node_kind::drive: return contents_model::tr("CD/DVD drive");
        case node_kind::directory: return contents_model::tr("Directory");
        default: return contents_model::tr("File");
    }
}

QString file_kind_text(const QString& name) {
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || type.comment().isEmpty()) return kind_text(node_kind::file);
    QString comment = type.comment();
    comment[0] = comment[0].toUpper();  // the desktop's comments begin in lower case
    return comment;
}

QString size_text(qint64 bytes) {
    return QString::fromStdString(host_support::size_text(static_cast<double>(bytes), host_support::byte_unit::word));
}

QString date_text(const QDateTime& when) { return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat); }

contents_model::contents_model(drive_model& source, QObject* parent) : QAbstractTableModel(parent), source_(source) {
    connect(&source_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex& p, int first, int last) {
        if (root_.isValid() && p == root_) beginInsertRows(QModelIndex(), first, last);
    });
    connect(&source_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& p) {
        if (root_.isValid() && p == root_) endInsertRows();
    });
    connect(&source_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& p, int first, int last) {
        if (root_.isValid() && p == root_) {
            beginRemoveRows(QModelIndex(), first, last);
            removing_ = true;
        } else if (below_removed(p, first, last)) {
            // The directory shown goes with its branch: the list empties.
            beginResetModel();
            root_ = QModelIndex();
            endResetModel();
        }
    });
    connect(&source_, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (removing_) {
            removing_ = false;
            endRemoveRows();
        }
    });
    connect(&source_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        if (root_.isValid() && from.parent() == root_)
            emit dataChanged(index(from.row(), 0), index(to.row(), column_count - 1));
    });
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
        root_ = shows_branch_ ? source_.branch() : QModelIndex();
        endResetModel();
    });
}

void contents_model::set_thumbnails(thumbnails* made) {
    if (made == thumbnails_) return;
    if (thumbnails_) disconnect(thumbnails_, nullptr, this, nullptr);
    thumbnails_ = made;
    if (thumbnails_)
        connect(thumbnails_, &thumbnails::made, this, [this](const host_support::location& where) {
            if (!root_.isValid() || where.empty()) return;
            for (int row = 0; row < rowCount(); ++row)
                if (source_.place(source_of(index(row, 0))) == where) emit dataChanged(index(row, 0), index(row, 0));
        });
    if (rowCount() > 0) emit dataChanged(index(0, name_column), index(rowCount() - 1, name_column));
}

bool contents_model::below_removed(const QModelIndex& parent, int first, int last) const {
    for (QModelIndex i = root_; i.isValid(); i = i.parent())
        if (i.parent() == parent && i.row() >= first && i.row() <= last) return true;
    return false;
}

void contents_model::show(const QModelIndex& directory) {
    if (directory == root_) return;
    beginResetModel();
    root_ = directory;
    shows_branch_ = directory.isValid() && directory == source_.branch();
    endResetModel();
    if (root_.isValid() && source_.canFetchMore(root_)) source_.fetchMore(root_);
}

QModelIndex contents_model::source_of(const QModelIndex& index) const {
    if (!index.isValid() || !root_.isValid()) return QModelIndex();
    return source_.index(index.row(), 0, root_);
}

QModelIndex contents_model::from_source(const QModelIndex& source) const {
    if (!source.isValid() || !root_.isValid() || source.parent() != root_) return QModelIndex();
    return index(source.row(), 0);
}

int contents_model::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !root_.isValid()) return 0;
    return source_.rowCount(root_);
}

int contents_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : column_count; }

QVariant contents_model::data(const QModelIndex& index, int role) const {
    const QModelIndex at = source_of(index);
    if (!at.isValid()) return QVariant();
    const node_kind kind = source_.kind(at);
    const QVariant size = at.data(drive_model::size_role);
    switch (index.column()) {
        case name_column:
            if (role == Qt::DecorationRole && thumbnails_ && kind == node_kind::file &&
                is_picture_name(at.data().toString())) {
                const host_support::location place = source_.place(at);
                // While a copy has the module, nothing more is asked of it: thumbnails made show.
                if (!source_.busy() || thumbnails_->known(place)) {
                    const QIcon picture = thumbnails_->icon(place);
                    if (!picture.isNull()) return picture;
                }
            }
            if (role == Qt::DisplayRole || role == Qt::DecorationRole || role == Qt::ToolTipRole)
                return at.data(role == Qt::ToolTipRole ? Qt::DisplayRole : role);
            if (role == sort_role) return at.data(Qt::DisplayRole);
            if (role == drive_model::label_role) return at.data(role);
            break;
        case size_column:
            if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            if (kind != node_kind::file) return role == sort_role ? QVariant(qlonglong(-2)) : QVariant();
            if (role == sort_role) return size.isValid() ? size : QVariant(qlonglong(-1));
            if (role == Qt::DisplayRole) {
                if (!size.isValid()) return QString();
                return size.toLongLong() < 0 ? tr("unreadable") : size_text(size.toLongLong());
            }
            if (role == Qt::ToolTipRole && size.isValid() && size.toLongLong() >= 0)
                return tr("%1 bytes").arg(QLocale().toString(size.toLongLong()));
            break;
        case kind_column:
            if (role == Qt::DisplayRole || role == sort_role) {
                if (kind == node_kind::drive && !at.data(drive_model::disc_role).toBool()) return tr("CD/DVD drive, no disc");
                return kind == node_kind::file ? file_kind_text(at.data().toString()) : kind_text(kind);
            }
            break;
        case modified_column:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == sort_role) {
                const QVariant when = at.data(drive_model::modified_role);
                if (role == sort_role) return when.isValid() ? QVariant(when.toDateTime().toSecsSinceEpoch()) : QVariant(qlonglong(-1));
                if (!when.isValid()) return QString();
                return role == Qt::ToolTipRole ? QLocale().toString(when.toDateTime().toLocalTime(), QLocale::LongFormat)
                                               : date_text(when.toDateTime());
            }
            break;
        default: break;
    }
    return QVariant();
}

QVariant contents_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    switch (section) {
        case name_column: return tr("Name");
        case size_column: return tr("Size");
        case kind_column: return tr("Kind");
        case modified_column: return tr("Modified");
        default: return QVariant();
    }
}

bool contents_model::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && root_.isValid() && source_.canFetchMore(root_);
}

void contents_model::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) source_.fetchMore(root_);
}

Qt::ItemFlags contents_model::flags(const QModelIndex& index) const {
    const QModelIndex at = source_of(index);
    if (!at.isValid()) return Qt::NoItemFlags;
    return source_.flags(at) | Qt::ItemNeverHasChildren;
}

QStringList contents_model::mimeTypes() const { return source_.mimeTypes(); }

QMimeData* contents_model::mimeData(const QModelIndexList& indexes) const {
    QModelIndexList rows;
    for (const QModelIndex& i : indexes) rows << source_of(i);
    return source_.mimeData(rows);
}

}  // namespace browser
