/*
 * Shows CD/DVD drives as a tree beside a list or icon view of one directory, copies files out of
 * them, opens them and changes their discs. The tree's current row leads: selection_changed()
 * points contents_ at its directory, and the path bar, details and actions follow. Saving, opening
 * and dragging out each gather copy_part entries and end in begin_copy(), which stops the
 * background readers and disables the views until copy_finished() gives them back. A set copy_ is
 * the shared sign that a copy runs; what would start a second one or relist the tree turns back on
 * it. Ejecting and inserting stay possible meanwhile, and their letters wait in
 * changed_while_copying_ for the copy's end.
 */
#include "host/browser/main_window.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "host/browser/copy_dialog.h"
#include "host/browser/drive_model.h"
#include "host/browser/gui_host.h"
#include "host/browser/save_names.h"
#include "host/support/tree.h"

namespace browser {

namespace {

QLabel* detail_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Names and labels come from the disc, so the format is fixed: left to itself, QLabel guesses,
    // and a file name that looks like markup would be rendered instead of shown as it is written.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QString drive_text(char letter) { return QString(QLatin1Char(letter)) + QLatin1Char(':'); }

// A row whose label role holds nothing turns into an empty string here and keeps its bare name, so
// the delegate below can be set on a whole view and not just on drive rows.
QString with_label(const QString& name, const QString& label) {
    return label.isEmpty() ? name : main_window::tr("%1 — %2").arg(name, label);
}

// Drives are shown with their disc's label beside their name, as the model read it.
class labelled_drives final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class goes first, since it fills option->text from the model and would
        // overwrite the label added after it. Both painting and size hints pass through here, so a
        // column fitted to its contents leaves room for the label.
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = with_label(option->text, index.data(drive_model::label_role).toString());
    }
};

// "1 item", "3 items".
QString items_text(int n) {
    return n == 1 ? main_window::tr("1 item") : main_window::tr("%1 items").arg(QLocale().toString(n));
}

// Whether `index` lies below `above` (not at it).
bool lies_below(QModelIndex index, const QModelIndex& above) {
    // The walk starts at the parent, which is why a row does not lie below itself. An invalid
    // index has no parent and gives false at once.
    for (index = index.parent(); index.isValid(); index = index.parent())
        if (index == above) return true;
    return false;
}

}  // namespace

// The order matters: the callbacks, sizes_ and the views have to be there before the first row is
// made current near the end, because that runs selection_changed() and with it the list, the
// sizes, the path bar and the actions.
main_window::main_window(drive_model& model, gui_host& host, host_support::drive_drawer& drives, QWidget* parent)
    : QMainWindow(parent), model_(model), host_(host), drives_(drives), contents_(model) {
    model_.set_disc_check([this](char letter) { return drives_.disc_in(letter); });
    // A failed read is asked as the drive's state says: a disc taken out, or one that cannot be read.
    host_.set_drives(&drives_);
    model_.set_exporter([this](const QModelIndexList& rows) { return export_rows(rows); });
    model_.set_label_source([this](char letter) { return disc_name(letter); });
    // Made before the views are wired up: selection_changed() calls sizes_->fill() without a
    // check.
    sizes_ = std::make_unique<size_filler>(model_);
    save_directory_ = downloads_directory();

    make_views();
    make_actions();
    // make_views() has already connected contents_ to show_counts(), which writes to this label,
    // so it has to exist before the first directory is listed further down.
    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("counts"));
    statusBar()->addPermanentWidget(counts_);

    connect(&host_, &gui_host::logged, log_, &QPlainTextEdit::appendPlainText);
    // The disc asked for is out: Insert may put it back, and the title says so.
    connect(&host_, &gui_host::question_shown, this, &main_window::show_details);
    connect(&host_, &gui_host::question_shown, this, &main_window::update_actions);
    // Each question brings a box of its own, so the shortcut is added anew every time one is
    // shown.
    connect(&host_, &gui_host::question_shown, this, [this] { reach_drive_menu_from(host_.question_box()); });
    host_.set_question_parent(this);
    // What selected() answers depends on which view has the focus, so moving between tree and list
    // can change what the actions may do even when no row changes. The connection is kept because
    // the destructor has to cut it before anything else goes.
    focus_followed_ = connect(qApp, &QApplication::focusChanged, this, [this] { update_actions(); });

    fit_screen();
    tree_->expand(model_.branch());
    tree_->setCurrentIndex(model_.branch());
    tree_->setFocus();
    // Run by hand as well, in case making the branch current gave no signal. If it did, this
    // second run finds the directory already shown and only writes the details and actions again.
    selection_changed();
}

main_window::~main_window() {
    // A copy still running ends before the widgets it reports to, the sizes' thread before
    // the model it writes into.
    disconnect(focus_followed_);
    // Deleted at once and not with deleteLater(), as the lines below take away what a copy uses.
    // Without a copy the pointer is null and the delete does nothing.
    delete copy_.data();
    host_.set_drives(nullptr);
    sizes_.reset();
    // The views let go of the models before the list's own model, a member, goes.
    list_->setModel(nullptr);
    tree_->setModel(nullptr);
    // As a child of the window it would be deleted by the QObject base, which runs after the
    // members are destroyed, and so would outlive contents_, its source.
    delete list_sorted_;
    model_.set_exporter(nullptr);
    model_.set_disc_check(nullptr);
    host_.set_question_parent(nullptr);
}

// Builds the widgets first and connects them at the end, so that no signal finds a view or label
// still unset. What depends on the actions is checked where it is used, since make_actions() runs
// later.
void main_window::make_views() {
    tree_ = new QTreeView(this);
    tree_->setModel(&model_);
    tree_->setHeaderHidden(true);
    // With equal heights Qt measures one row and reckons the rest, which keeps long directories
    // quick to lay out and scroll.
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    // Key presses arrive at the view itself, a right click at its viewport. eventFilter() handles
    // both, so it is installed on both, here and for the two views below.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    tree_->setItemDelegate(new labelled_drives(tree_));

    list_sorted_ = new QSortFilterProxyModel(this);
    list_sorted_->setSourceModel(&contents_);
    // Sorting goes by a role of its own and not by the text on show, so a column can order its
    // rows by a value that differs from what it displays.
    list_sorted_->setSortRole(contents_model::sort_role);
    list_sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    list_sorted_->setSortLocaleAware(false);  // case set aside, as in the module's own order
    list_ = new QTreeView(this);
    list_->setModel(list_sorted_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    // The module's order until a column is chosen; a third click on it gives that order back.
    list_->header()->setSortIndicatorClearable(true);
    // Section -1 stands for no sorting. It has to be set before sorting is enabled, since
    // setSortingEnabled(true) sorts at once by whatever the header's indicator says.
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    list_->setSortingEnabled(true);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(contents_model::name_column, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(contents_model::size_column, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(contents_model::kind_column, QHeaderView::ResizeToContents);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    list_->setItemDelegateForColumn(contents_model::name_column, new labelled_drives(list_));

    // The same rows as icons, sharing the list's selection; pictures show their thumbnails.
    icons_ = new QListView(this);
    icons_->setObjectName(QStringLiteral("icons"));
    icons_->setModel(list_sorted_);
    // Set after the model, because a view takes only a selection model that works on its own
    // model. From here on list_->selectionModel() speaks for both views, which is why the rest of
    // the window asks only the list for the current and selected rows.
    icons_->setSelectionModel(list_->selectionModel());
    icons_->setModelColumn(contents_model::name_column);
    icons_->setViewMode(QListView::IconMode);
    icons_->setResizeMode(QListView::Adjust);
    icons_->setMovement(QListView::Static);
    icons_->setIconSize(QSize(96, 96));
    // A cell of 132 by 136 around a 96-pixel icon leaves 40 pixels of height for the name and the
    // spacing.
    icons_->setGridSize(QSize(132, 136));
    icons_->setWordWrap(true);
    icons_->setUniformItemSizes(true);
    icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    icons_->setDragEnabled(true);
    icons_->setDragDropMode(QAbstractItemView::DragOnly);
    icons_->setItemDelegate(new labelled_drives(icons_));
    icons_->installEventFilter(this);
    icons_->viewport()->installEventFilter(this);

    // The path bar: the places from the branch down to the directory shown.
    path_bar_ = new QWidget(this);
    path_bar_->setObjectName(QStringLiteral("path bar"));
    // Left empty here; show_path() fills it whenever the directory shown changes.
    path_layout_ = new QHBoxLayout(path_bar_);
    path_layout_->setContentsMargins(2, 2, 2, 2);
    path_layout_->setSpacing(0);

    auto* details = new QGroupBox(tr("Details"), this);
    auto* form = new QFormLayout(details);
    name_ = detail_label(details);
    kind_ = detail_label(details);
    size_ = detail_label(details);
    drive_ = detail_label(details);
    label_ = detail_label(details);
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("Kind:"), kind_);
    form->addRow(tr("Size:"), size_);
    form->addRow(tr("Drive:"), drive_);
    form->addRow(tr("Label:"), label_);

    auto* log_box = new QGroupBox(tr("Log"), this);
    log_ = new QPlainTextEdit(log_box);
    log_->setReadOnly(true);
    // Beyond 10000 lines the oldest are dropped, so a long session does not grow the log without
    // end.
    log_->setMaximumBlockCount(10000);
    auto* log_layout = new QVBoxLayout(log_box);
    log_layout->addWidget(log_);

    auto* below = new QSplitter(Qt::Horizontal, this);
    below->addWidget(details);
    below->addWidget(log_box);
    below->setStretchFactor(0, 1);
    below->setStretchFactor(1, 1);
    // Where there is no drive at all, the list says so and how to add one.
    no_drives_ = new QLabel(no_drives_text(), this);
    no_drives_->setObjectName(QStringLiteral("no drives"));
    no_drives_->setAlignment(Qt::AlignCenter);
    no_drives_->setWordWrap(true);
    no_drives_->setTextFormat(Qt::PlainText);
    no_drives_->setMargin(24);
    views_ = new QStackedWidget(this);
    views_->addWidget(list_);
    views_->addWidget(icons_);
    views_->addWidget(no_drives_);
    auto* listing = new QWidget(this);
    auto* listing_layout = new QVBoxLayout(listing);
    listing_layout->setContentsMargins(0, 0, 0, 0);
    listing_layout->setSpacing(0);
    listing_layout->addWidget(path_bar_);
    listing_layout->addWidget(views_);
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(listing);
    right->addWidget(below);
    // Spare height is shared three to one between the listing and the details with the log.
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(tree_);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    setCentralWidget(split);

    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // The user's place, when it lay inside, goes up to the closed branch, which the list
        // then shows: what is listed below it goes, and nothing shown goes with it.
        if (lies_below(tree_->currentIndex(), index)) tree_->setCurrentIndex(index);
        // A closed branch lets go of what it listed, unless the list beside shows it.
        if (index != contents_.shown()) model_.release(index);
    });
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, this, &main_window::fetch_in_sight);
    connect(tree_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &main_window::fetch_in_sight);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &main_window::selection_changed);
    // Moving within the list leaves the tree where it is: only the details and the actions follow.
    // Entering a directory takes an activation, handled in list_activated().
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        show_details();
        update_actions();
    });
    connect(list_, &QTreeView::activated, this, &main_window::list_activated);
    connect(icons_, &QListView::activated, this, &main_window::list_activated);
    // The selection can change while the current row stays, as with Select All, so it needs a
    // connection apart from the one for the current row.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        update_actions();
        show_counts();
    });
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&contents_, changed, this, &main_window::show_counts);
    connect(&contents_, &QAbstractItemModel::modelReset, this, &main_window::show_counts);
    // Sizes can reach rows that are already listed, and the total of a selection has to grow with
    // them.
    connect(&contents_, &QAbstractItemModel::dataChanged, this, &main_window::show_counts);
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        const QModelIndex at = selected();
        // Rewrites the details only if the selected row lies in the changed span under the same
        // parent: a change of rows 3 to 7 concerns a selected row 5, but not row 8, nor row 5 of
        // another directory.
        if (at.parent() == from.parent() && at.row() >= from.row() && at.row() <= to.row()) show_details();
    });
    // A reset makes every index of the model invalid, so the tree's expansion and current row are
    // gone. The user starts again from the branch, and selection_changed() points the list there
    // too.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        tree_->expand(model_.branch());
        tree_->setCurrentIndex(model_.branch());
        selection_changed();
    });
    for (const auto rows_changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&model_, rows_changed, this, [this](const QModelIndex& parent) {
            // Only drives coming or going can switch between the listing and the text for no
            // drives; rows deeper down do not matter for it.
            if (parent == model_.branch()) show_list_or_none();
        });
}

// The actions are kept as members and shared: the context menus show the same objects, so
// update_actions() has one place to enable or disable each command for every menu and shortcut.
void main_window::make_actions() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    open_action_ = file->addAction(tr("&Open"), this, &main_window::open_selected);
    open_action_->setShortcut(QKeySequence::Open);
    open_image_action_ = file->addAction(tr("Open &Disc Image…"), this, &main_window::open_image);
    open_image_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    save_action_ = file->addAction(tr("&Save As…"), this, &main_window::save_as);
    save_action_->setShortcut(QKeySequence::Save);
    copy_path_action_ = file->addAction(tr("Copy &Path"), this, &main_window::copy_path);
    copy_path_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    refresh_action_ = view->addAction(tr("&Refresh"), this, &main_window::refresh);
    refresh_action_->setShortcut(QKeySequence(Qt::Key_F5));
    view->addSeparator();
    details_action_ = view->addAction(tr("&Details"), this, [this] { show_icons(false); });
    details_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    icons_action_ = view->addAction(tr("&Icons"), this, [this] { show_icons(true); });
    icons_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    // The group is exclusive by default, so checking one of the two modes unchecks the other.
    auto* modes = new QActionGroup(this);
    for (QAction* mode : {details_action_, icons_action_}) {
        mode->setCheckable(true);
        modes->addAction(mode);
    }
    // setChecked() does not emit triggered(), so this marks the mode without calling show_icons().
    details_action_->setChecked(true);

    // Kept as a member too, for reach_drive_menu_from() to pop it up from another box.
    QMenu* drive = drive_menu_ = menuBar()->addMenu(tr("&Drive"));
    eject_action_ = drive->addAction(tr("&Eject"), this, &main_window::eject);
    eject_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    insert_action_ = drive->addAction(tr("&Insert"), this, &main_window::insert);
    insert_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    insert_image_action_ = drive->addAction(tr("Insert I&mage…"), this, &main_window::insert_image);
    insert_image_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    // Whether a disc may go out or in depends on the drives and not just on the selection, so the
    // question is put again each time the menu opens.
    connect(drive, &QMenu::aboutToShow, this, &main_window::update_actions);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&About"), this, &main_window::about);

    // The disc is put back and the program quit from the question's box and the copy's
    // progress too: those keys reach the window from any of its boxes.
    for (QAction* a : {eject_action_, insert_action_, quit}) a->setShortcutContext(Qt::ApplicationShortcut);
}

void main_window::fit_screen() {
    // The size asked for, in the screen's own units, kept inside what the screen shows at
    // whatever scale it is set to.
    QSize wanted(1000, 620);
    if (const QScreen* s = screen()) {
        // Nine tenths of the free area is the upper limit for each side. On 800 by 600 that is 720
        // by 540, and the window takes that size; on 1920 by 1080 the limit is 1728 by 972, and
        // the 1000 by 620 asked for stays.
        const QSize room = s->availableGeometry().size() * 9 / 10;
        wanted = wanted.boundedTo(room);
    }
    resize(wanted);
}

// The row the user is acting on, as an index of model_ whichever view it comes from. The list's
// index goes back through two layers, the sorting proxy and then contents_. The answer follows the
// keyboard focus, so code that shows a dialog has to take the row before the dialog takes the
// focus.
QModelIndex main_window::selected() const {
    if ((list_->hasFocus() || icons_->hasFocus()) && list_->currentIndex().isValid())
        return contents_.source_of(list_sorted_->mapToSource(list_->currentIndex()));
    return tree_->currentIndex();
}

char main_window::acted_drive() const {
    // While a copy runs, its drive: the user puts back the disc the copy waits for.
    if (copy_) return copy_drive_;
    const QString letter = selected().data(drive_model::drive_role).toString();
    // Anything but a single letter gives 0, which the callers treat as no drive to act on.
    return letter.size() == 1 ? letter.at(0).toLatin1() : 0;
}

void main_window::update_actions() {
    const QModelIndex at = selected();
    const bool idle = !copy_;
    const node_kind kind = at.isValid() ? model_.kind(at) : node_kind::branch;
    const QModelIndexList rows = selected_rows();
    // Open needs at least one file among the rows, Save needs rows with no branch among them. A
    // file and a directory selected together enable both, and open_files() then passes over the
    // directory.
    bool a_file = false, all_copyable = !rows.isEmpty();
    for (const QModelIndex& row : rows) {
        a_file = a_file || model_.kind(row) == node_kind::file;
        all_copyable = all_copyable && model_.kind(row) != node_kind::branch;
    }
    open_action_->setEnabled(idle && a_file);
    save_action_->setEnabled(idle && all_copyable);
    copy_path_action_->setEnabled(at.isValid() && kind != node_kind::branch);
    refresh_action_->setEnabled(idle);
    const char letter = acted_drive();
    // The second argument tells the direction: false asks about taking the disc out, true about
    // putting one in. Neither action looks at idle, because during a copy the user may have to put
    // back the disc it waits for. Putting in an image does wait for the copy's end.
    eject_action_->setEnabled(letter && drives_.refusal(letter, false).done());
    insert_action_->setEnabled(letter && drives_.refusal(letter, true).done());
    open_image_action_->setEnabled(idle);
    insert_image_action_->setEnabled(idle && letter && drives_.refusal(letter, true).done());
}

// Everything beside the tree is brought in line from here. It can be called again without harm:
// when the directory is the same, the list, the sizes and the path bar are left alone and just the
// highlighted row, the details and the actions are renewed.
void main_window::selection_changed() {
    // The list shows the selected directory, or the one the selected file is in.
    const QModelIndex at = tree_->currentIndex();
    const QModelIndex shown = at.isValid() && model_.kind(at) == node_kind::file ? at.parent() : at;
    if (shown != contents_.shown()) {
        // A closed branch the list showed lets go of its rows once the list shows another.
        const QPersistentModelIndex before = contents_.shown();
        contents_.show(shown);
        // The branch keeps its rows in any case, since they are the drives themselves, and a
        // directory still expanded in the tree is on show there.
        if (before.isValid() && before != model_.branch() && !tree_->isExpanded(before)) model_.release(before);
        // During a copy the module belongs to the copy's thread, so no sizes are read.
        // copy_finished() fills them for the directory shown then.
        if (!model_.busy()) sizes_->fill(shown);
        show_path();
    }
    if (at.isValid() && model_.kind(at) == node_kind::file) {
        // The way down, opposite to selected(): from the model to contents_, then to the sorted
        // row. The file current in the tree is thereby highlighted in the list as well.
        const QModelIndex row = list_sorted_->mapFromSource(contents_.from_source(at));
        list_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    show_list_or_none();
    show_details();
    update_actions();
}

// A file is opened if the Open action allows it, which it does not during a copy. Anything else is
// entered by moving the tree to it, and the list follows through selection_changed().
void main_window::list_activated(const QModelIndex& index) {
    const QModelIndex at = contents_.source_of(list_sorted_->mapToSource(index));
    if (!at.isValid()) return;
    if (model_.kind(at) == node_kind::file) {
        if (open_action_->isEnabled()) open_file(at);
    } else {
        select_in_tree(at);
    }
}

void main_window::select_in_tree(const QModelIndex& index) {
    // The parent is opened first so that the row is on show when it becomes current and is
    // scrolled to.
    tree_->expand(index.parent());
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
}

QString main_window::details_text() const {
    return QStringList{name_->text(), kind_->text(), size_->text(), drive_->text(), label_->text()}.join('\n');
}

// The title is written first, before the early return, because it goes by the tree's current row
// and has to be right even when there is no row to describe.
void main_window::show_details() {
    show_title();
    const QModelIndex at = selected();
    if (!at.isValid()) {
        for (QLabel* l : {name_, kind_, size_, drive_, label_}) l->clear();
        return;
    }
    const node_kind kind = model_.kind(at);
    const QString name = at.data(Qt::DisplayRole).toString();
    name_->setText(name);
    kind_->setText(kind == node_kind::file ? file_kind_text(name) : kind_text(kind));
    size_->clear();
    if (kind == node_kind::file) {
        // The size has three states: no value while it is not known yet, a negative number for a
        // file that could not be opened, and otherwise the count of bytes.
        const QVariant size = at.data(drive_model::size_role);
        if (!size.isValid()) {
            size_->setText(QStringLiteral("…"));
        } else if (size.toLongLong() < 0) {
            size_->setText(tr("cannot be opened"));
        } else {
            const qint64 bytes = size.toLongLong();
            // From 1024 bytes up the exact count stands beside the short form: 1023 gives a single
            // text, while 1024 adds the number in the locale's digits, such as 1,024 in English.
            size_->setText(bytes < 1024 ? size_text(bytes)
                                        : tr("%1 (%2 bytes)").arg(size_text(bytes), QLocale().toString(bytes)));
        }
    }
    const QString letter = at.data(drive_model::drive_role).toString();
    drive_->setText(letter.isEmpty() ? QString() : letter + QLatin1Char(':'));
    label_->clear();
    if (kind == node_kind::drive && letter.size() == 1) {
        const char l = letter.at(0).toLatin1();
        if (!drives_.disc_in(l)) {
            label_->setText(tr("No disc"));
        } else {
            // No value and an empty string are told apart here: the first reads as the module's
            // own text for "No label", the second as "(empty)". The title and the list of names
            // use disc_name(), which shows both the same way.
            const std::optional<std::string> label = drives_.label(l);
            label_->setText(!label ? QString::fromUtf8(host_.translate("No label"))
                                   : label->empty() ? tr("(empty)") : shown_label(QString::fromStdString(*label)));
        }
    }
}

void main_window::show_title() {
    const QString program = tr("CD/DVD drives browser");
    // Goes by the tree and not by selected(), so the title names the place the user is in and does
    // not change with each row passed over in the list.
    const QString letter = tree_->currentIndex().data(drive_model::drive_role).toString();
    if (letter.size() != 1) {
        setWindowTitle(program);
        return;
    }
    const char l = letter.at(0).toLatin1();
    // Below the drive, the title names the entry the tree is on, as a file manager names where
    // the user is.
    const QModelIndex current = tree_->currentIndex();
    const node_kind kind = model_.kind(current);
    if (kind == node_kind::directory || kind == node_kind::file) {
        // All four texts go into one arg() call, which replaces them in a single pass. Chained
        // calls would take a "%2" inside a file's name for a place to fill. A file readme.txt on a
        // disc BACKUP in D gives "readme.txt — D: BACKUP — " and then the program's name.
        setWindowTitle(tr("%1 — %2 %3 — %4").arg(current.data(Qt::DisplayRole).toString(), drive_text(l), disc_name(l), program));
        return;
    }
    setWindowTitle(tr("%1 %2 — %3").arg(drive_text(l), disc_name(l), program));
}

QString main_window::disc_name(char letter) const {
    if (!drives_.disc_in(letter)) return tr("No disc");
    const std::optional<std::string> label = drives_.label(letter);
    return label && !label->empty() ? shown_label(QString::fromStdString(*label))
                                     : QString::fromUtf8(host_.translate("No label"));
}

void main_window::fetch_in_sight() {
    // Fetching would use the module while the copy's thread has it.
    if (model_.busy()) return;
    // A part-listed branch whose last listed row is in sight lists its next batch; the rows that
    // come move the scroll bar's range, which brings the view back here until it is full.
    const int bottom = tree_->viewport()->height();
    // Walks the rows in the order they are drawn, from the top one in view, and stops at the first
    // that begins below the viewport, so the cost depends on the window's height and not on the
    // size of the tree.
    for (QModelIndex i = tree_->indexAt(QPoint(1, 1)); i.isValid(); i = tree_->indexBelow(i)) {
        if (tree_->visualRect(i).top() > bottom) break;
        const QModelIndex parent = i.parent();
        if (tree_->isExpanded(parent) || !parent.isValid()) {
            // Only the last listed row of a parent counts: with 200 rows listed, row 199 has to be
            // in sight before the next batch is asked for.
            if (i.row() + 1 == model_.rowCount(parent) && model_.canFetchMore(parent)) {
                // One batch a call, then out: the new rows change the layout the walk was stepping
                // through.
                model_.fetchMore(parent);
                return;
            }
        }
    }
}

// Takes two things from the views: Return in the tree, and the context menu in any of the three.
// What is handled returns true so that the view does not act on it as well; the rest goes on to
// the base class.
bool main_window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            const QModelIndex at = selected();
            if (!at.isValid()) return true;
            // In the tree Return saves a file but opens or closes anything else. In the list it is
            // left to the view, whose activated() signal leads to list_activated().
            if (model_.kind(at) == node_kind::file) {
                if (save_action_->isEnabled()) save_as();
            } else {
                tree_->setExpanded(at, !tree_->isExpanded(at));
            }
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu) {
        auto* asked = static_cast<QContextMenuEvent*>(event);
        QAbstractItemView* view = watched == tree_ || watched == tree_->viewport()    ? static_cast<QAbstractItemView*>(tree_)
                                  : watched == list_ || watched == list_->viewport()   ? static_cast<QAbstractItemView*>(list_)
                                  : watched == icons_ || watched == icons_->viewport() ? icons_
                                                                                       : nullptr;
        if (view) {
            // By the mouse, the row under it; by the keyboard's menu key, the current row.
            QModelIndex row = view->currentIndex();
            // The starting values serve the menu key: the menu then opens at the middle of the
            // current row. For the mouse both are replaced below.
            QPoint where = view->viewport()->mapToGlobal(view->visualRect(row).center());
            if (asked->reason() == QContextMenuEvent::Mouse) {
                const QPoint local = view->viewport()->mapFromGlobal(asked->globalPos());
                row = view->indexAt(local);
                where = asked->globalPos();
                // A row among those selected keeps the selection: the menu acts on them all.
                if (row.isValid() && !view->selectionModel()->isSelected(row)) view->setCurrentIndex(row);
                else if (row.isValid()) view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
            }
            // The focus has to be in this view before the menu is built. selected() and
            // selected_rows() look at the focused view, so otherwise a click in the list could
            // enable and run the actions for the tree's row.
            view->setFocus();
            const QModelIndex at = view == tree_ ? row : contents_.source_of(list_sorted_->mapToSource(row));
            // For the branch or an empty spot there is no menu, but the event still counts as
            // handled.
            if (std::unique_ptr<QMenu> menu = context_menu(at)) menu->exec(where);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

std::unique_ptr<QMenu> main_window::context_menu(const QModelIndex& index) {
    const node_kind kind = index.isValid() ? model_.kind(index) : node_kind::branch;
    if (kind == node_kind::branch) return nullptr;
    // The menu only borrows the actions, since addAction() with an existing action does not take
    // it over. Deleting the menu after use leaves the menu bar's commands as they were.
    auto menu = std::make_unique<QMenu>(this);
    update_actions();
    if (kind == node_kind::file) menu->addAction(open_action_);
    if (kind != node_kind::branch) {
        menu->addAction(save_action_);
        menu->addAction(copy_path_action_);
    }
    if (kind == node_kind::drive) {
        menu->addSeparator();
        menu->addAction(eject_action_);
    }
    return menu;
}

QString main_window::suggested_destination(const QModelIndex& index) const {
    QString name = index.data(Qt::DisplayRole).toString();
    if (model_.kind(index) == node_kind::drive) {
        const QString letter = index.data(drive_model::drive_role).toString();
        const char l = letter.isEmpty() ? 'X' : letter.at(0).toLatin1();
        // A drive's own name is just its letter, so the folder is named from the disc's label,
        // with the letter and the text for a missing label passed along for the helper to use.
        // Files and directories keep the name they are shown under.
        name = folder_name_for_disc(drives_.label(l), l, QString::fromUtf8(host_.translate("No label")));
    }
    const QString start = save_directory_.isEmpty() ? QDir::homePath() : save_directory_;
    return QDir(start).filePath(name);
}

// Several rows go to save_many(), which asks for a folder; a single one goes on here, where its
// name can be changed too.
void main_window::save_as() {
    const QModelIndexList rows = selected_rows();
    if (rows.size() > 1) {
        save_many(rows);
        return;
    }
    const QModelIndex at = selected();
    if (!at.isValid() || copy_ || model_.kind(at) == node_kind::branch) return;
    const bool directory = model_.kind(at) != node_kind::file;
    // The row may go while the dialog is shown (a branch closed): it is held by its place.
    const QPersistentModelIndex held(at);
    // The dialog asks about overwriting only for a file. For a directory that question would
    // mislead, as start_copy() refuses any name that exists already. Drives count as directories
    // here.
    const QString destination = QFileDialog::getSaveFileName(
        this, directory ? tr("Save the directory as") : tr("Save the file as"), suggested_destination(at), QString(),
        nullptr, directory ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    if (destination.isEmpty() || !held.isValid()) return;
    // Remembered as the starting place of the next save, even if the copy is then refused.
    save_directory_ = QFileInfo(destination).absolutePath();
    start_copy(held, destination);
}

// Starts the copy of one row and returns false if none was started. A file may replace an existing
// one, which the save dialog has asked about; a directory needs a name that is free.
bool main_window::start_copy(const QModelIndex& index, const QString& destination) {
    if (copy_ || !index.isValid()) return false;
    const bool directory = model_.kind(index) != node_kind::file;
    const QFileInfo dest(destination);
    if (directory && dest.exists()) {
        QMessageBox::warning(this, tr("Save As"),
                             tr("%1 already exists. Choose a new name for the copy of the directory.").arg(destination));
        return false;
    }
    // Looked up anew for this copy instead of using the listed item, as the disc may have changed
    // since. Null means the entry is not found now.
    module_loader::item_ptr source = model_.fresh_item(index);
    if (!source) {
        QMessageBox::warning(this, tr("Save As"),
                             tr("%1 cannot be found on the disc any more.").arg(index.data().toString()));
        return false;
    }
    std::vector<copy_part> parts;
    // Each part owns its source item, so it is moved in, together with its place on the disc and
    // its target. encodeName() turns the target into the bytes the file system uses for names.
    parts.push_back({std::move(source), model_.place(index), QFile::encodeName(dest.absoluteFilePath()).toStdString()});
    const QString letter = index.data(drive_model::drive_role).toString();
    return begin_copy(std::move(parts), index.data().toString(), dest.absoluteFilePath(),
                      letter.isEmpty() ? 0 : letter.at(0).toLatin1(), nullptr);
}

// The common way into every copy. when_whole runs at the end only if the copy was neither
// cancelled nor failed and skipped no file; otherwise it is dropped. The call returns once the
// copy is started, and the result comes through copy_finished().
bool main_window::begin_copy(std::vector<copy_part> parts, const QString& shown, const QString& destination, char drive,
                             std::function<void()> when_whole) {
    // From here on the copy's thread is the module's only user on this side: the tree waits.
    sizes_->stop();
    if (thumbnails_) thumbnails_->stop();
    // The user's place comes back after the copy: the list, with what was selected in it.
    // (the window's focus widget: a file dialog may have the keyboard at the moment)
    const bool in_list = focusWidget() == list_ || focusWidget() == icons_;
    focus_after_copy_ = in_list ? views_->currentWidget() : tree_;
    copy_shown_ = shown;
    copy_destination_ = destination;
    model_.set_busy(true);
    tree_->setEnabled(false);
    list_->setEnabled(false);
    icons_->setEnabled(false);
    // Set before copy_ itself, because acted_drive() answers with this letter as soon as copy_ is
    // not null.
    copy_drive_ = drive;
    when_whole_ = std::move(when_whole);
    copy_ = new copy_dialog(std::move(parts), shown, destination, host_, this);
    copy_->set_sync(sync_);
    copy_->set_jobs(jobs_);
    // Connected before start(), so the end cannot be missed, however soon it comes.
    connect(copy_, &copy_dialog::ended, this, &main_window::copy_finished);
    reach_drive_menu_from(copy_);
    // Only for an attached disc, and only when a number of bytes was set: the disc is then taken
    // out in the middle of a file being copied.
    if (eject_after_bytes_ && drive && drives_.kind_of(drive) == host_support::drive_drawer::kind::attached) {
        // On the copy's thread, as the disc goes out of a real drive whatever the window does.
        auto once = std::make_shared<std::atomic<bool>>(false);  // once a copy
        copy_->set_piece_hook([this, drive, after = *eject_after_bytes_, once](
                                  const host_support::location&, std::uint64_t done, std::uint64_t size) {
            // With a limit of 1000 and a file of 5000 bytes, a piece ending at 400 does nothing,
            // one ending at 1200 takes the disc out, and later ones find the flag set. A finished
            // file, with done equal to size, never sets it off, so the disc goes while there is
            // still something to read.
            if (done < after || done >= size || once->exchange(true)) return;
            static_cast<void>(drives_.take_out(drive));
        });
    }
    update_actions();
    copy_->show();
    copy_->start();
    return true;
}

// Undoes what begin_copy() set up, then catches up on disc changes, then reports. copy_ has to be
// null before the catching up, as drive_changed() leaves the tree alone while it is set.
void main_window::copy_finished(bool cancelled, const QString& error) {
    // Both are read from the dialog before it is let go of below.
    const std::size_t hidden = copy_ ? copy_->hidden_left_out() : 0;
    const std::vector<std::string> skipped = copy_ ? copy_->skipped() : std::vector<std::string>();
    // Deleted later, as this runs from the dialog's own signal and it is still in use further up
    // the call stack.
    if (copy_) copy_->deleteLater();
    copy_ = nullptr;
    model_.set_busy(false);
    tree_->setEnabled(true);
    list_->setEnabled(true);
    icons_->setEnabled(true);
    (focus_after_copy_ ? focus_after_copy_.data() : static_cast<QWidget*>(tree_))->setFocus();
    // The tree follows what happened to the discs meanwhile: a drive whose disc is out now
    // (ejected, or gone with the question answered Cancel) shows none. One put back is the
    // disc that went, as the copy itself checked: what is listed of it stays, and the user's
    // place with it.
    std::set<char> changed;
    // The swap empties the member, so the next copy starts with no letters left from this one.
    changed.swap(changed_while_copying_);
    if (copy_drive_) changed.insert(copy_drive_);
    for (const char letter : changed)
        if (!drives_.disc_in(letter)) drive_changed(letter);
    sizes_->fill(contents_.shown());
    update_actions();
    show_details();
    std::function<void()> then;
    // Taken out of the member whatever the outcome, so that a cancelled or failed copy leaves no
    // callback behind for the next one.
    then.swap(when_whole_);
    if (cancelled) {
        statusBar()->showMessage(tr("The copy was cancelled; nothing was written."), 10000);
        log_->appendPlainText(tr("The copy of %1 to %2 was cancelled; nothing was written.").arg(copy_shown_, copy_destination_));
    } else if (!error.isEmpty()) {
        statusBar()->showMessage(tr("The copy failed."), 10000);
        log_->appendPlainText(tr("Copy failed: %1").arg(error));
    } else {
        statusBar()->showMessage(tr("Copied."), 10000);
        log_->appendPlainText(tr("Copied %1 to %2.").arg(copy_shown_, copy_destination_));
        // What the module lists not, the disc hides: said, as the shell's cp -r says it.
        if (hidden == 1)
            log_->appendPlainText(tr("1 entry the disc hides was not copied."));
        else if (hidden > 1)
            log_->appendPlainText(tr("%1 entries the disc hides were not copied.").arg(QLocale().toString(static_cast<qulonglong>(hidden))));
        // What is not whole is not handed on (opened, dropped).
        if (then && skipped.empty()) then();
    }
    if (!cancelled && error.isEmpty()) tell_skipped(skipped);
    // Sent last, after the callback has run: export_rows() waits for this signal and then looks at
    // the flag which that callback sets.
    emit copy_ended(cancelled, error);
}

void main_window::tell_skipped(const std::vector<std::string>& skipped) {
    if (skipped.empty()) return;
    const int count = static_cast<int>(skipped.size());
    const QString number = QLocale().toString(count);
    const QString said = count == 1 ? tr("Copied %1 to %2 without 1 file that could not be read.").arg(copy_shown_, copy_destination_)
                                    : tr("Copied %1 to %2 without %3 files that could not be read.")
                                          .arg(copy_shown_, copy_destination_, number);
    // Replaces the plain "Copied." that copy_finished() has just put into the status bar.
    statusBar()->showMessage(count == 1 ? tr("Copied; 1 file that could not be read was skipped.")
                                        : tr("Copied; %1 files that could not be read were skipped.").arg(number),
                             10000);
    log_->appendPlainText(said);
    QStringList names;
    for (const std::string& file : skipped) {
        names << QString::fromStdString(file);
        log_->appendPlainText(tr("Skipped: %1").arg(names.back()));
    }
    // The box shows the first few; its details, every one.
    constexpr int shown = 10;
    // With 13 files skipped, the box lists the first ten and "and 3 more", and its details hold
    // all 13. Up to ten files need no details, as every name is in view already.
    QString listed = QStringList(names.mid(0, shown)).join(QLatin1Char('\n'));
    if (count > shown) listed += QLatin1Char('\n') + tr("and %1 more").arg(QLocale().toString(count - shown));
    // One such box at a time: that of an earlier copy goes, and deleting a null pointer does
    // nothing if it was closed before.
    delete skipped_box_.data();
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Files skipped"), said, QMessageBox::Close, this);
    box->setInformativeText(listed);
    if (count > shown) box->setDetailedText(names.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    skipped_box_ = box;
    box->open();
}

// Copies the files out to a new place and lets the desktop open them there once they are whole.
// Rows that are not files are passed over, and a file no longer found is reported while the others
// go on.
void main_window::open_files(const QModelIndexList& rows) {
    if (copy_) return;
    QModelIndexList files;
    for (const QModelIndex& row : rows)
        if (row.isValid() && model_.kind(row) == node_kind::file) files << row;
    if (files.isEmpty()) return;
    std::string error;
    const std::optional<std::string> place = copies_.new_place(error);
    if (!place) {
        tell(tr("Cannot open %1: %2").arg(files.front().data().toString(), QString::fromStdString(error)));
        return;
    }
    const QString folder = QFile::decodeName(QByteArray::fromStdString(*place));
    std::vector<copy_part> parts;
    QStringList paths;
    for (const QModelIndex& file : files) {
        const QString name = file.data().toString();
        module_loader::item_ptr source = model_.fresh_item(file);
        if (!source) {
            tell(tr("Cannot open %1: %2").arg(name, tr("%1 cannot be found on the disc any more.").arg(name)));
            continue;
        }
        // The copies lie side by side in the one folder under their own names, so the application
        // shows the user the name known from the disc.
        const QString path = folder + QLatin1Char('/') + name;
        parts.push_back({std::move(source), model_.place(file), QFile::encodeName(path).toStdString()});
        paths << path;
    }
    if (parts.empty()) return;
    const QString shown = paths.size() == 1 ? files.front().data().toString() : tr("%1 files").arg(QLocale().toString(paths.size()));
    const QString letter = files.front().data(drive_model::drive_role).toString();
    begin_copy(std::move(parts), shown, paths.size() == 1 ? paths.front() : folder,
               letter.isEmpty() ? 0 : letter.at(0).toLatin1(), [this, paths] {
                   for (const QString& path : paths) {
                       // The result only says whether the desktop took the request, so a refusal
                       // is told for each file and the remaining ones are still tried.
                       const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                       if (opened) log_->appendPlainText(tr("Opened %1 with the desktop's application.").arg(path));
                       else tell(tr("No application opens %1.").arg(QFileInfo(path).fileName()));
                       emit file_opened(path, opened);
                   }
               });
}

// Called by the model when rows are dragged out. It returns the addresses of finished copies, or
// an empty list when nothing could be copied whole, so that no half-written file is handed to the
// drop's target.
QList<QUrl> main_window::export_rows(const QModelIndexList& rows) {
    if (copy_ || rows.isEmpty()) return {};
    std::string error;
    const std::optional<std::string> place = copies_.new_place(error);
    if (!place) {
        log_->appendPlainText(tr("Cannot make the copies to drag: %1").arg(QString::fromStdString(error)));
        return {};
    }
    const QString folder = QFile::decodeName(QByteArray::fromStdString(*place));
    std::vector<copy_part> parts;
    QList<QUrl> urls;
    for (const QModelIndex& row : rows) {
        module_loader::item_ptr source = model_.fresh_item(row);
        // A row no longer found is left out of the parts and the addresses alike, which keeps the
        // two lists in step.
        if (!source) continue;
        const QString path = folder + QLatin1Char('/') + row.data().toString();
        parts.push_back({std::move(source), model_.place(row), QFile::encodeName(path).toStdString()});
        urls << QUrl::fromLocalFile(path);
    }
    if (parts.empty()) return {};
    const QString shown = rows.size() == 1 ? rows.front().data().toString() : items_text(int(rows.size()));
    const QString letter = rows.front().data(drive_model::drive_role).toString();
    // The drag hands over the copies only once they are whole: the copy is waited for here,
    // the window answering as it does at any time.
    bool whole = false;
    QEventLoop wait;
    // The window may be destroyed while the nested loop below runs; this pointer then turns null
    // and no member is touched after the wait.
    QPointer<main_window> alive(this);
    // The callback sets a local by reference. The loop below keeps this call, and so the variable,
    // in being while the copy runs.
    if (!begin_copy(std::move(parts), shown, folder, letter.isEmpty() ? 0 : letter.at(0).toLatin1(), [&] { whole = true; }))
        return {};
    QPointer<copy_dialog> copying = copy_;
    connect(this, &main_window::copy_ended, &wait, &QEventLoop::quit);
    // The second way out: closing the window deletes the dialog without copy_ended() being sent,
    // and the loop would otherwise go on waiting.
    connect(copying, &QObject::destroyed, &wait, &QEventLoop::quit);
    if (copying) wait.exec();
    if (!alive || !whole) return {};
    return urls;
}

QString main_window::selected_path() const {
    const QModelIndex at = selected();
    // An empty text stands for no row or for the branch, which has no place on a disc. copy_path()
    // then leaves the clipboard as it was.
    if (!at.isValid() || model_.kind(at) == node_kind::branch) return QString();
    return QString::fromStdString(host_support::location_text(model_.place(at)));
}

void main_window::copy_path() {
    const QString path = selected_path();
    if (path.isEmpty()) return;
    QApplication::clipboard()->setText(path);
    statusBar()->showMessage(tr("Copied %1 to the clipboard.").arg(path), 10000);
}

void main_window::about() {
    auto* box = new QMessageBox(QMessageBox::Information, tr("About cdroms-browser"),
                                tr("cdroms-browser %1\n\nBrowse the CD/DVD drives and the files on their discs, "
                                   "and copy them out.")
                                    .arg(QLatin1String(browser_version)),
                                QMessageBox::Close, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("about"));
    box->open();
}

// Without a place below the branch, everything is refreshed. Otherwise only one directory is
// listed anew, and whether it was open is kept so that it looks the same afterwards.
void main_window::refresh() {
    if (copy_) return;
    const QModelIndex at = tree_->currentIndex();
    if (!at.isValid() || model_.kind(at) == node_kind::branch) {
        model_.refresh_all();
        return;
    }
    // The selected branch, or the one the selected file is in, lists itself anew.
    const QModelIndex branch = model_.kind(at) == node_kind::file ? at.parent() : at;
    const bool open = tree_->isExpanded(branch);
    // The order counts: the current row goes up to the directory first, so that it is not among
    // the rows let go of. Collapsing keeps those rows if the list shows them, hence the release()
    // by itself after it.
    tree_->setCurrentIndex(branch);
    tree_->collapse(branch);
    model_.release(branch);
    if (open) tree_->expand(branch);
    if (contents_.shown() == branch) {
        // The list may show a directory that is closed in the tree, where no expansion would fetch
        // its rows, so they are asked for here.
        model_.fetchMore(branch);
        sizes_->fill(branch);
    }
}

void main_window::eject() { change_disc(false); }

void main_window::insert() { change_disc(true); }

// Common to Eject and Insert, and usable during a copy. A refusal is shown in the status bar and
// changes nothing else.
void main_window::change_disc(bool inserting) {
    const char letter = acted_drive();
    if (!letter) return;
    const host_support::outcome changed = inserting ? drives_.put_back(letter) : drives_.take_out(letter);
    if (!changed.done()) {
        statusBar()->showMessage(QString::fromStdString(changed.text()), 10000);
        return;
    }
    tell((inserting ? tr("The disc is back in drive %1:.") : tr("The disc is out of drive %1:.")).arg(QLatin1Char(letter)));
    // During a copy drive_changed() does not touch the tree, so the letter is noted and
    // copy_finished() looks at the drive again.
    if (copy_) changed_while_copying_.insert(letter);
    drive_changed(letter);
    // Put back for the question on show: the box has the keyboard again, so Return says OK.
    if (inserting && host_.question_box()) {
        QMessageBox* box = host_.question_box();
        box->raise();
        box->activateWindow();
        // OK, or Retry where the disc was in but could not be read: Return reads again.
        QAbstractButton* again = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok) : box->button(QMessageBox::Retry);
        if (again) again->setFocus();
    }
}

// Brings the window in line after a disc went in or out. During a copy just the thumbnails,
// details and actions follow; the listing waits for copy_finished().
void main_window::drive_changed(char letter) {
    // Thumbnails were of the disc that was in.
    if (thumbnails_) thumbnails_->forget_drive(letter);
    // What was listed of the old disc is let go of; while a copy runs, the tree waits.
    if (!copy_) {
        const QModelIndex branch = model_.branch();
        for (int row = 0; row < model_.rowCount(branch); ++row) {
            const QModelIndex drive = model_.index(row, 0, branch);
            if (drive.data(drive_model::drive_role).toString() != QString(QLatin1Char(letter))) continue;
            const QModelIndex at = tree_->currentIndex();
            // Read before the collapse below, which would make the answer false every time.
            const bool open = tree_->isExpanded(drive);
            // A current row somewhere inside this drive goes up to the drive itself before its
            // rows are let go of. A row in another drive stays where it is.
            if (at.isValid() && at != drive && at.data(drive_model::drive_role) == drive.data(drive_model::drive_role))
                tree_->setCurrentIndex(drive);
            tree_->collapse(drive);
            model_.release(drive);
            // A disc put in shows what is on it, as the branch showed before.
            if (open && drives_.disc_in(letter)) tree_->expand(drive);
            if (contents_.shown() == drive) {
                // Needed when the drive is listed on the right but closed in the tree: nothing
                // else would fetch the new disc's rows.
                if (model_.canFetchMore(drive)) model_.fetchMore(drive);
                sizes_->fill(drive);
            }
        }
    }
    show_details();
    update_actions();
}

void main_window::reach_drive_menu_from(QWidget* box) {
    if (!box) return;
    // The box's own shortcut, so that it never meets the menu bar's Alt+D in this window.
    auto* key = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_D), box);
    connect(key, &QShortcut::activated, this, [this] {
        update_actions();
        activateWindow();
        // Placed at the lower left corner of the menu's title, so it looks as if opened from the
        // menu bar. popup() returns at once, so the copy or question goes on meanwhile.
        drive_menu_->popup(menuBar()->mapToGlobal(menuBar()->actionGeometry(drive_menu_->menuAction()).bottomLeft()));
    });
}

void main_window::ask_to_quit() {
    // Asking to quit again brings the box already open to the front instead of adding a second
    // one.
    if (quit_box_) {
        quit_box_->raise();
        quit_box_->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Quit"),
                                tr("A copy is in progress. Stop it and quit? What it has copied so far is removed."),
                                QMessageBox::NoButton, this);
    QPushButton* stop = box->addButton(tr("Stop the Copy and &Quit"), QMessageBox::DestructiveRole);
    QPushButton* go_on = box->addButton(tr("&Go On Copying"), QMessageBox::RejectRole);
    // Return and Escape both go on copying; losing what was copied takes a deliberate choice of
    // the other button.
    box->setDefaultButton(go_on);
    box->setEscapeButton(go_on);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, stop] {
        if (box->clickedButton() != stop) return;
        // Set before close(), so that closeEvent() does not ask again but stops the copy.
        quitting_ = true;
        close();
    });
    quit_box_ = box;
    box->open();
}

// With a copy running, closing takes two passes: the first is ignored and asks the user, the
// second comes from the box with quitting_ set and ends the copy. Without a copy the window closes
// at once.
void main_window::closeEvent(QCloseEvent* event) {
    if (copy_ && !quitting_) {
        // The user's Quit asks first; a signal ends the program without coming here.
        event->ignore();
        ask_to_quit();
        return;
    }
    if (copy_) {
        // The copy stops, its question is answered Cancel, and what it wrote is removed.
        host_.refuse_questions();
        delete copy_.data();
    }
    event->accept();
}

QString main_window::no_drives_text() const {
    return tr("There are no CD/DVD drives.\n\nFile → Open Disc Image… (Ctrl+Shift+O) puts a disc image (ISO 9660, "
              "UDF) into a drive of its own; the machine's own drives appear here when it has any, and --disc "
              "D:=DIR attaches a directory as a disc.");
}

bool main_window::shows_no_drives() const { return views_->currentWidget() == no_drives_; }

void main_window::show_list_or_none() {
    // All three have to hold: the drives are what is listed, no more of them can be fetched, and
    // there are none. While some may still come, the empty list stays and the text does not flash
    // up.
    const bool none = contents_.shown() == model_.branch() && !model_.canFetchMore(model_.branch()) &&
                      model_.rowCount(model_.branch()) == 0;
    // The null check lets this run from the signals connected in make_views(), before the action
    // exists; the plain list is taken then.
    QWidget* listing = icons_action_ && icons_action_->isChecked() ? static_cast<QWidget*>(icons_) : list_;
    views_->setCurrentWidget(none ? static_cast<QWidget*>(no_drives_) : listing);
}

// The status bar forgets the message after ten seconds, while the log keeps it.
void main_window::tell(const QString& what) {
    statusBar()->showMessage(what, 10000);
    log_->appendPlainText(what);
}

void main_window::warn(const QString& title, const QString& why) {
    log_->appendPlainText(why);
    // Shown without waiting for it: the window goes on answering, and nothing waits on the box.
    auto* box = new QMessageBox(QMessageBox::Warning, title, why, QMessageBox::Close, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("warning"));
    box->open();
}

namespace {

QString image_filter() {
    // Both cases are listed since file names may be matched by case. The two semicolons part the
    // filters the user can choose from.
    return main_window::tr("Disc images (*.iso *.ISO *.iso9660 *.udf *.UDF *.img *.IMG);;All files (*)");
}

}  // namespace

void main_window::open_image() {
    if (copy_) return;
    const QString start = image_directory_.isEmpty() ? QDir::homePath() : image_directory_;
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Disc Image"), start, image_filter());
    if (path.isEmpty()) return;
    image_directory_ = QFileInfo(path).absolutePath();
    open_image_file(path);
}

// Puts the image into a free drive and shows it there; also true if it was in a drive already.
// Callers need not report a failure, as that is done here.
bool main_window::open_image_file(const QString& path) {
    if (copy_) return false;
    const QString full = QFileInfo(path).absoluteFilePath();
    const std::string file = QFile::encodeName(full).toStdString();
    // An image already in a drive is shown there, not mounted twice.
    for (const char letter : drives_.attached_letters()) {
        const host_support::attached_disc* disc = drives_.attached(letter);
        // The paths are compared as encoded bytes, which is why the name was made absolute and
        // encoded first. A drive whose disc is out does not count, so the image then goes into a
        // drive of its own.
        if (disc && disc->image && disc->directory == file && drives_.disc_in(letter)) {
            show_new_drive(letter);
            tell(tr("%1 is in drive %2 already.").arg(full, drive_text(letter)));
            return true;
        }
    }
    const char letter = drives_.free_letter();
    // No free letter is turned into a failed outcome, so that it is reported in the same way as an
    // image that cannot be attached.
    const host_support::outcome opened = letter ? drives_.attach_image(letter, file, std::nullopt)
                                                : host_support::outcome::failure(tr("every drive letter is taken").toStdString());
    if (!opened.done()) {
        const QString why = tr("%1 cannot be opened: %2").arg(full, QString::fromStdString(opened.text()));
        warn(tr("Open Disc Image"), why);
        return false;
    }
    show_new_drive(letter);
    tell(tr("%1 is in drive %2 now.").arg(full, drive_text(letter)));
    return true;
}

void main_window::insert_image() {
    const char letter = acted_drive();
    // Checked before the dialog, so that the user is not asked for an image which the drive would
    // then refuse.
    if (copy_ || !letter || !drives_.refusal(letter, true).done()) return;
    const QString start = image_directory_.isEmpty() ? QDir::homePath() : image_directory_;
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Insert a Disc Image into %1:").arg(QLatin1Char(letter)), start, image_filter());
    if (path.isEmpty()) return;
    image_directory_ = QFileInfo(path).absolutePath();
    insert_image_file(path);
}

// Puts the image into the drive acted on, which it works out itself from the selection. Nothing in
// the window changes unless the insertion worked.
bool main_window::insert_image_file(const QString& path) {
    const char letter = acted_drive();
    if (copy_ || !letter) return false;
    const QString full = QFileInfo(path).absoluteFilePath();
    const host_support::outcome put = drives_.insert(letter, QFile::encodeName(full).toStdString(), std::nullopt);
    if (!put.done()) {
        const QString why = tr("%1 cannot be put into drive %2: %3").arg(full, drive_text(letter),
                                                                         QString::fromStdString(put.text()));
        warn(tr("Insert Disc Image"), why);
        return false;
    }
    // First the rows of the old disc go, then the drive is looked up and opened, so that what it
    // lists is the new disc's.
    drive_changed(letter);
    const QModelIndex drive = drive_row(letter);
    if (drive.isValid()) {
        tree_->setCurrentIndex(drive);
        tree_->expand(drive);
    }
    tell(tr("%1 is in drive %2 now.").arg(full, drive_text(letter)));
    return true;
}

// Searches only the drives listed so far. An invalid index may therefore mean that the branch has
// to be listed anew, which is what show_new_drive() does with it.
QModelIndex main_window::drive_row(char letter) const {
    const QModelIndex branch = model_.branch();
    for (int row = 0; row < model_.rowCount(branch); ++row) {
        const QModelIndex drive = model_.index(row, 0, branch);
        if (drive.data(drive_model::drive_role).toString() == QString(QLatin1Char(letter))) return drive;
    }
    return QModelIndex();
}

void main_window::show_new_drive(char letter) {
    QModelIndex drive = drive_row(letter);
    if (!drive.isValid()) {
        // The branch lists its drives anew: the user's place goes to the branch first, so that
        // nothing shown goes with the rows.
        const QModelIndex branch = model_.branch();
        tree_->setCurrentIndex(branch);
        // The branch can list in batches and the new drive may be in any of them, so it is fetched
        // to the end before the second search.
        model_.release(branch);
        while (model_.canFetchMore(branch)) model_.fetchMore(branch);
        tree_->expand(branch);
        drive = drive_row(letter);
    }
    if (!drive.isValid()) return;
    tree_->setCurrentIndex(drive);
    tree_->expand(drive);
    tree_->setFocus();
}

void main_window::show_icons(bool icons) {
    (icons ? icons_action_ : details_action_)->setChecked(true);
    // Thumbnails are made only for the icon view, which shows them.
    contents_.set_thumbnails(icons ? thumbnails_.get() : nullptr);
    // Read before the views are switched, as the one that had the focus gets hidden. Handing the
    // focus to the other keeps selected() on the list's row instead of falling back to the tree's.
    const bool focused = list_->hasFocus() || icons_->hasFocus();
    show_list_or_none();
    if (focused) views_->currentWidget()->setFocus();
}

bool main_window::shows_icons() const { return views_->currentWidget() == icons_; }

// An empty finder turns thumbnails off, and so does a failure to get a place for them; the window
// then works on without them.
void main_window::set_thumbnail_source(thumbnails::finder find) {
    // The list holds a plain pointer to the thumbnails, so it lets go of them before they are
    // destroyed.
    contents_.set_thumbnails(nullptr);
    thumbnails_.reset();
    if (!find) return;
    std::string error;
    const std::optional<std::string> place = copies_.new_place(error);
    if (!place) {
        log_->appendPlainText(tr("No thumbnails: %1").arg(QString::fromStdString(error)));
        return;
    }
    thumbnails_ = std::make_unique<thumbnails>(std::move(find), *place);
    // In the list view they are kept ready but not handed over; show_icons() does so on the
    // switch.
    if (icons_action_->isChecked()) contents_.set_thumbnails(thumbnails_.get());
}

// The plural of selected(), with the same rule for which view counts. The tree gives its one
// current row at most.
QModelIndexList main_window::selected_rows() const {
    QModelIndexList rows;
    if ((list_->hasFocus() || icons_->hasFocus()) && list_->currentIndex().isValid()) {
        // Asked for one column, so that each selected row comes once and not once for every
        // column.
        QModelIndexList chosen = list_->selectionModel()->selectedRows(contents_model::name_column);
        // In the order the list shows them.
        std::sort(chosen.begin(), chosen.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& row : chosen) rows << contents_.source_of(list_sorted_->mapToSource(row));
        // A row can be current without being selected, after a Ctrl+click that takes it out of the
        // selection; the action then applies to that row.
        if (rows.isEmpty()) rows << selected();
        return rows;
    }
    if (tree_->currentIndex().isValid()) rows << tree_->currentIndex();
    return rows;
}

void main_window::save_many(const QModelIndexList& rows) {
    if (copy_) return;
    // The dialog leaves the window running, so rows can go while it is open. Persistent indexes
    // turn invalid for those, and only what is left is copied.
    QList<QPersistentModelIndex> held;
    for (const QModelIndex& row : rows) held << QPersistentModelIndex(row);
    const QString start = save_directory_.isEmpty() ? QDir::homePath() : save_directory_;
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Save %1 into the folder").arg(items_text(int(rows.size()))), start);
    if (folder.isEmpty()) return;
    QModelIndexList still;
    for (const QPersistentModelIndex& row : held)
        if (row.isValid()) still << row;
    if (still.isEmpty()) return;
    save_directory_ = folder;
    start_copy_into(still, folder);
}

// All or nothing: each name is checked and each item looked up before the copy begins, so one
// clash or one missing entry leaves the folder untouched.
bool main_window::start_copy_into(const QModelIndexList& rows, const QString& folder) {
    if (copy_ || rows.isEmpty()) return false;
    const QDir into(folder);
    QStringList names, taken;
    for (const QModelIndex& row : rows) {
        // Only the last part of the suggestion is used, which gives a drive the folder name made
        // from its label and any other row its own name.
        const QString name = QFileInfo(suggested_destination(row)).fileName();
        names << name;
        // A name clashes if the folder has it or an earlier row does: for a, b, a the count
        // reaches 2 at the third row, and a is listed as taken.
        if (QFileInfo::exists(into.filePath(name)) || names.count(name) > 1) taken << name;
    }
    if (!taken.isEmpty()) {
        warn(tr("Save As"), tr("%1 already holds %2. Choose another folder; nothing was copied.")
                                .arg(QDir::toNativeSeparators(folder), taken.join(QStringLiteral(", "))));
        return false;
    }
    std::vector<copy_part> parts;
    for (int i = 0; i < rows.size(); ++i) {
        module_loader::item_ptr source = model_.fresh_item(rows[i]);
        if (!source) {
            warn(tr("Save As"), tr("%1 cannot be found on the disc any more.").arg(rows[i].data().toString()));
            return false;
        }
        // names was filled in the order of rows, so the same position belongs to the same row in
        // both.
        parts.push_back({std::move(source), model_.place(rows[i]),
                         QFile::encodeName(into.absoluteFilePath(names[i])).toStdString()});
    }
    const QString letter = rows.front().data(drive_model::drive_role).toString();
    return begin_copy(std::move(parts), items_text(int(rows.size())), into.absolutePath(),
                      letter.isEmpty() ? 0 : letter.at(0).toLatin1(), nullptr);
}

QString main_window::tree_text(const QModelIndex& index) const {
    return with_label(index.data().toString(), index.data(drive_model::label_role).toString());
}

void main_window::show_path() {
    while (QLayoutItem* item = path_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QModelIndexList places;
    // Climbs from the directory shown to the top and puts each step in front, so the bar reads
    // from the branch downwards.
    for (QModelIndex at = contents_.shown(); at.isValid(); at = at.parent()) places.prepend(at);
    for (int i = 0; i < places.size(); ++i) {
        if (i > 0) path_layout_->addWidget(new QLabel(QStringLiteral(" › "), path_bar_));
        auto* step = new QToolButton(path_bar_);
        step->setAutoRaise(true);
        step->setText(tree_text(places[i]));
        step->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // A button can outlast the row it stands for, so the click checks a persistent index. A
        // disabled tree means that a copy runs, and the click is then ignored.
        const QPersistentModelIndex place(places[i]);
        connect(step, &QToolButton::clicked, this, [this, place] {
            if (place.isValid() && tree_->isEnabled()) select_in_tree(place);
        });
        path_layout_->addWidget(step);
    }
    // The stretch takes the spare width, so the steps stay together on the left.
    path_layout_->addStretch(1);
}

QStringList main_window::path_bar_texts() const {
    QStringList texts;
    for (const QToolButton* step : path_bar_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) texts << step->text();
    return texts;
}

QString main_window::counts_text() const { return counts_->text(); }

void main_window::show_counts() {
    const int shown = contents_.rowCount();
    if (!contents_.shown().isValid()) {
        counts_->clear();
        return;
    }
    const QModelIndexList chosen = list_->selectionModel()->selectedRows(contents_model::name_column);
    // A single selected row is the usual state while moving about, so it shows the plain number of
    // items; a total appears from two rows on.
    if (chosen.size() < 2) {
        counts_->setText(items_text(shown));
        return;
    }
    qint64 bytes = 0;
    for (const QModelIndex& row : chosen) {
        const qlonglong size = contents_.source_of(list_sorted_->mapToSource(row)).data(drive_model::size_role).toLongLong();
        // A size not known yet reads as 0 and a file that cannot be opened as a negative number,
        // and neither is added. Three rows of 100, 300 and -1 bytes come to 400 but are still
        // counted as three.
        if (size > 0) bytes += size;
    }
    counts_->setText(tr("%1 of %2 selected (%3)")
                         .arg(QLocale().toString(chosen.size()), items_text(shown), size_text(bytes)));
}

}  // namespace browser
