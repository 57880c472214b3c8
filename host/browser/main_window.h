// The browser's window: the module's tree on the left; on the right the list of the selected
// directory's contents (Name, Size, Kind), the selected item's details and the module's log;
// the actions on them in the menus, the context menu and on the keyboard.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include "host/browser/contents_model.h"
#include "host/browser/copy_dialog.h"
#include "host/browser/private_copies.h"
#include "host/browser/size_filler.h"
#include "host/browser/thumbnails.h"
#include "host/support/drive_drawer.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QListView;
class QMenu;
class QMessageBox;
class QModelIndex;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QStackedWidget;
class QTreeView;

namespace browser {

class copy_dialog;
class drive_model;
class gui_host;

// The version About shows, and --version: the build's.
inline constexpr const char* browser_version = CDROMS_VERSION;

class main_window final : public QMainWindow {
    Q_OBJECT

public:
    // `drives` holds the discs the program put into drives it made (--disc): those Eject and
    // Insert may take out and put back. Nothing is owned but the window's own widgets.
    main_window(drive_model& model, gui_host& host, host_support::drive_drawer& drives, QWidget* parent = nullptr);
    ~main_window() override;

    QTreeView* tree() const { return tree_; }
    // The list of the selected directory's contents, and what it shows (sorted as the user asked).
    QTreeView* list() const { return list_; }
    QSortFilterProxyModel* list_model() const { return list_sorted_; }
    QPlainTextEdit* log_pane() const { return log_; }
    // The same list as icons, pictures as their thumbnails (View > Icons), and which is shown.
    QListView* icons() const { return icons_; }
    void show_icons(bool icons);
    bool shows_icons() const;
    // Pictures get thumbnails in the icon view, their files found through `find` (items made
    // with a quiet_host) on a thread of their own. Without it, none.
    void set_thumbnail_source(thumbnails::finder find);
    thumbnails* thumbnail_maker() const { return thumbnails_.get(); }
    // The path bar above the list: a button for each place from the branch down to the
    // directory shown; a click goes there.
    QWidget* path_bar() const { return path_bar_; }
    QStringList path_bar_texts() const;
    // What the tree shows for a row: a drive's name with its disc's label beside it.
    QString tree_text(const QModelIndex& index) const;
    // The status bar's lasting part: how many items the list shows, and what is selected.
    QString counts_text() const;
    // The rows the actions act on: those selected in the list while it (or the icon view) has
    // the focus, otherwise the tree's current item.
    QModelIndexList selected_rows() const;
    // The details' text, "Kind: …" a line, for whoever wants to read them at once.
    QString details_text() const;
    // Where Save As starts looking: the user's Downloads folder until a copy is saved elsewhere.
    void set_save_directory(const QString& directory) { save_directory_ = directory; }
    // The path Save As offers for the item at `index`: the folder it starts in and the item's
    // name, a drive's being its disc's label made safe.
    QString suggested_destination(const QModelIndex& index) const;
    // The testing aid of --eject-after-bytes: once a copy has read `bytes` of a file of an
    // attached drive, that disc is taken out (once a copy), as a user would mid-read.
    void set_eject_after_bytes(std::optional<std::uint64_t> bytes) { eject_after_bytes_ = bytes; }
    // --sync: every copy made durable before it takes its place.
    void set_sync(bool every_file) { sync_ = every_file; }
    // --jobs: files a copy copies at once (0: its own choice).
    void set_jobs(unsigned jobs) { jobs_ = jobs; }
    // The copy in progress, or null.
    copy_dialog* copy_in_progress() const { return copy_; }
    // The question "Quit during a copy?", while it is shown.
    QMessageBox* quit_question() const { return quit_box_; }
    // The box that lists the files a copy skipped, while it is shown.
    QMessageBox* skipped_box() const { return skipped_box_; }
    // The private directory of the copies handed to other programs (empty before the first).
    const std::string& private_directory() const { return copies_.directory(); }

    // Copies the item at `index` to the local path `destination`, as Save As does once the
    // path is chosen. False, with a message shown, when it cannot start.
    bool start_copy(const QModelIndex& index, const QString& destination);
    // Copies the rows into the local directory `folder`, each under its name, as Save As of
    // several does; refused, with a message, when one of the names is taken there.
    bool start_copy_into(const QModelIndexList& rows, const QString& folder);
    // Copies the file at `index` into a private place and hands it to the desktop's
    // application for its type, once it is whole.
    void open_file(const QModelIndex& index) { open_files({index}); }
    // The same for every file among `rows`, in one copy, each handed over once all are whole.
    void open_files(const QModelIndexList& rows);
    void open_selected() { open_files(selected_rows()); }
    // The selected item's path as the module's tree spells it ("D:/docs/a.txt"), which Copy
    // path puts on the clipboard.
    QString selected_path() const;
    // Copies the rows into a new private place and waits for the copy, with its progress: the
    // copies' URLs, or none when the copy failed or was cancelled.
    QList<QUrl> export_rows(const QModelIndexList& rows);
    // Takes the disc out of, or puts it back into, the attached drive of the selected item (or
    // of the copy in progress).
    void eject();
    void insert();
    // F5: the selected branch lists itself anew, or the whole tree on the branch.
    void refresh();
    // Mounts the disc image at `path` in a drive of its own (the first free letter), or finds
    // the drive it is in already, and shows that drive's branch. False, with a message box,
    // when it cannot be mounted.
    bool open_image_file(const QString& path);
    // Puts the disc image at `path` into the selected attached drive, which holds none.
    bool insert_image_file(const QString& path);
    // The text the window shows where the list is when there is no drive at all.
    QString no_drives_text() const;
    // Whether that text is on show.
    bool shows_no_drives() const;
    // The context menu for the item at `index` of the tree model, not yet shown: Open (files),
    // Save As…, Copy path, Eject (drives); none for the branch.
    std::unique_ptr<QMenu> context_menu(const QModelIndex& index);

signals:
    // A copy started from this window ended (after the window has taken its state back).
    void copy_ended(bool cancelled, const QString& error);
    // A file was handed to the desktop: `opened` says whether an application took it.
    void file_opened(const QString& path, bool opened);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void make_views();
    void make_actions();
    void fit_screen();
    void save_as();
    void save_many(const QModelIndexList& rows);
    void show_path();
    void show_counts();
    void show_details();
    void show_title();
    // How a drive's disc is named in the title and the tree: its label, "No label", "No disc".
    QString disc_name(char letter) const;
    void update_actions();
    void fetch_in_sight();
    void selection_changed();
    void list_activated(const QModelIndex& index);
    void select_in_tree(const QModelIndex& index);
    void copy_path();
    void about();
    void ask_to_quit();
    // Alt+D in `box` (the question's, the copy's progress) opens the window's Drive menu.
    void reach_drive_menu_from(QWidget* box);
    char acted_drive() const;
    // The item the actions act on: the list's current row while the list has the focus,
    // otherwise the tree's current item.
    QModelIndex selected() const;
    bool begin_copy(std::vector<copy_part> parts, const QString& shown, const QString& destination, char drive,
                    std::function<void()> when_whole);
    void copy_finished(bool cancelled, const QString& error);
    // The files a copy gave up at the question of a failed read, told in the log pane, the
    // status bar and a box that lists them.
    void tell_skipped(const std::vector<std::string>& skipped);
    void change_disc(bool inserting);
    void drive_changed(char letter);
    void open_image();
    void insert_image();
    // The drives' branch listed anew, once a drive came; then the drive of `letter` shown.
    void show_new_drive(char letter);
    QModelIndex drive_row(char letter) const;
    // The list, or the words saying there is no drive, where the list is.
    void show_list_or_none();
    // Says what happened: on the status bar and as a line of the log.
    void tell(const QString& what);
    // Says why something could not be done: in a box, and in the log.
    void warn(const QString& title, const QString& why);

    drive_model& model_;
    gui_host& host_;
    host_support::drive_drawer& drives_;
    contents_model contents_;
    QSortFilterProxyModel* list_sorted_ = nullptr;
    std::unique_ptr<size_filler> sizes_;
    private_copies copies_;
    QTreeView* tree_ = nullptr;
    QTreeView* list_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QListView* icons_ = nullptr;
    QWidget* path_bar_ = nullptr;
    QHBoxLayout* path_layout_ = nullptr;
    QLabel* counts_ = nullptr;
    QAction* details_action_ = nullptr;
    QAction* icons_action_ = nullptr;
    std::unique_ptr<thumbnails> thumbnails_;
    QString copy_shown_;        // what the copy in progress copies, as the user knows it
    QString copy_destination_;  // and where to
    QPointer<QWidget> focus_after_copy_;
    QLabel* name_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* drive_ = nullptr;
    QLabel* label_ = nullptr;
    QAction* open_action_ = nullptr;
    QAction* save_action_ = nullptr;
    QAction* copy_path_action_ = nullptr;
    QAction* refresh_action_ = nullptr;
    QAction* eject_action_ = nullptr;
    QAction* insert_action_ = nullptr;
    QAction* open_image_action_ = nullptr;
    QAction* insert_image_action_ = nullptr;
    QStackedWidget* views_ = nullptr;  // the list, or no_drives_
    QLabel* no_drives_ = nullptr;
    QString image_directory_;  // where Open Disc Image… looks first
    QMenu* drive_menu_ = nullptr;
    QPointer<copy_dialog> copy_;
    char copy_drive_ = 0;                  // the drive the copy in progress reads from
    std::function<void()> when_whole_;     // what follows the copy in progress once it is whole
    std::set<char> changed_while_copying_;  // drives whose branch waits for the copy to end
    QMetaObject::Connection focus_followed_;
    QPointer<QMessageBox> quit_box_;
    QPointer<QMessageBox> skipped_box_;
    bool quitting_ = false;                 // the user said to stop the copy and quit
    QString save_directory_;
    std::optional<std::uint64_t> eject_after_bytes_;
    bool sync_ = false;
    unsigned jobs_ = 0;
};

}  // namespace browser
