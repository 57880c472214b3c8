// The browser's window: the module's tree on the left, the selected item's details and the
// module's log on the right, and the actions on them in the menus and on the keyboard.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>
#include <QPointer>

#include "host/browser/copy_dialog.h"
#include "host/support/drive_drawer.h"

class QAction;
class QLabel;
class QMenu;
class QTemporaryDir;
class QModelIndex;
class QPlainTextEdit;
class QTreeView;

namespace browser {

class copy_dialog;
class drive_model;
class gui_host;

// The name Save As offers for a drive's folder: its disc's label, made a safe single name (no
// '/', NUL or control characters, never "." or ".."), or disc-D where the disc has no label to
// give.
QString folder_name_for_disc(const std::optional<std::string>& label, char letter);

class main_window final : public QMainWindow {
    Q_OBJECT

public:
    // `drives` holds the discs the program put into drives it made (--disc): those Eject and
    // Insert may take out and put back. Nothing is owned but the window's own widgets.
    main_window(drive_model& model, gui_host& host, host_support::drive_drawer& drives, QWidget* parent = nullptr);
    ~main_window() override;

    QTreeView* tree() const { return tree_; }
    QPlainTextEdit* log_pane() const { return log_; }
    // Where Save As starts looking (at first the Downloads folder); then where it saved last.
    void set_save_directory(const QString& directory) { save_directory_ = directory; }
    // The copy in progress, or null.
    copy_dialog* copy_in_progress() const { return copy_; }

    // Copies the item at `index` to the local path `destination`, as Save As does once the
    // path is chosen. False, with a message shown, when it cannot start.
    bool start_copy(const QModelIndex& index, const QString& destination);
    // Takes the disc out of, or puts it back into, the attached drive of the selected item.
    void eject();
    void insert();
    // Opens the selected file with the desktop's application for its type: a private copy is
    // made (with its progress), handed over, and removed when the window goes.
    void open_selected();
    // The selected item's path as the module's tree spells it ("D:/docs/a.txt"), put on the
    // clipboard by Copy path.
    QString selected_path() const;
    // The menu the tree shows for the item at `index`: Open, Save As…, Copy path, Eject.
    QMenu* context_menu(const QModelIndex& index);

signals:
    // A copy started from this window ended (after the window has taken its state back).
    void copy_ended(bool cancelled, const QString& error);

protected:
    void closeEvent(QCloseEvent* event) override;
    // False when a copy runs and the user would rather let it finish.
    bool may_quit();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void make_actions();
    void save_as();
    void refresh();
    void show_details();
    void update_actions();
    void update_title();
    void about();
    void fetch_in_sight();
    char selected_drive() const;
    QModelIndex selected() const;
    void copy_finished(bool cancelled, const QString& error);
    void change_disc(bool inserting);
    void drive_changed(char letter);

    drive_model& model_;
    gui_host& host_;
    host_support::drive_drawer& drives_;
    QTreeView* tree_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* drive_ = nullptr;
    QLabel* label_ = nullptr;
    QAction* save_action_ = nullptr;
    QAction* refresh_action_ = nullptr;
    QAction* eject_action_ = nullptr;
    QAction* insert_action_ = nullptr;
    QAction* open_action_ = nullptr;
    QAction* copy_path_action_ = nullptr;
    QPointer<copy_dialog> copy_;
    QString save_directory_;
    std::unique_ptr<QTemporaryDir> opened_;  // the private copies handed to other programs
    int opened_count_ = 0;
    QString open_when_copied_;  // the copy Open waits for
};

}  // namespace browser
