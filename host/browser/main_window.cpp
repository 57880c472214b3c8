#include "host/browser/main_window.h"

#include <utility>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QTreeView>
#include <QVBoxLayout>

#include "host/browser/copy_dialog.h"
#include "host/browser/drive_model.h"
#include "host/browser/gui_host.h"
#include "host/support/tree.h"

namespace browser {

namespace {

QString kind_text(node_kind kind) {
    switch (kind) {
        case node_kind::branch: return main_window::tr("Branch");
        case node_kind::drive: return main_window::tr("CD/DVD drive");
        case node_kind::directory: return main_window::tr("Directory");
        default: return main_window::tr("File");
    }
}

QLabel* detail_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

// Where Save As first looks: the user's Downloads folder (XDG), or home where there is none.
QString downloads_directory() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

}  // namespace

QString folder_name_for_disc(const std::optional<std::string>& label, char letter) {
    const QString fallback = QStringLiteral("disc-") + QLatin1Char(letter);
    if (!label) return fallback;
    QString name;
    for (const QChar c : QString::fromUtf8(label->data(), static_cast<int>(label->size()))) {
        // A separator or a character that is no text would make another path, or none.
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 ||
                            (c.unicode() >= 0x7F && c.unicode() < 0xA0) || c == QChar(QChar::ReplacementCharacter);
        name += unsafe ? QLatin1Char('_') : c;
    }
    name = name.trimmed();
    // Nothing left of the label but what stands for the unsafe: no name to give.
    if (name.count(QLatin1Char('_')) == name.size()) return fallback;
    if (name == QLatin1String(".") || name == QLatin1String("..") ||
        name == QLatin1String("No label") || name.startsWith(QLatin1Char('.')))
        return fallback;
    return name;
}

main_window::main_window(drive_model& model, gui_host& host, host_support::drive_drawer& drives, QWidget* parent)
    : QMainWindow(parent), model_(model), host_(host), drives_(drives) {
    setWindowTitle(tr("CD/DVD drives browser"));

    tree_ = new QTreeView(this);
    tree_->setModel(&model_);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->installEventFilter(this);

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
    log_->setMaximumBlockCount(10000);
    auto* log_layout = new QVBoxLayout(log_box);
    log_layout->addWidget(log_);

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(details);
    right->addWidget(log_box);
    right->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(tree_);
    split->addWidget(right);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);

    make_actions();
    statusBar();

    // The menu of the item under the pointer, or of the current one from the keyboard (Menu key,
    // Shift+F10).
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = tree_->indexAt(at);
        if (index.isValid()) tree_->setCurrentIndex(index);
        if (QMenu* menu = context_menu(tree_->currentIndex())) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(tree_->viewport()->mapToGlobal(index.isValid() ? at : tree_->visualRect(tree_->currentIndex()).center()));
        }
    });
    connect(&host_, &gui_host::logged, log_, &QPlainTextEdit::appendPlainText);
    // The disc went out: Insert may now put it back, from the menu or its key.
    connect(&host_, &gui_host::question_shown, this, &main_window::update_actions);
    connect(tree_, &QTreeView::collapsed, &model_, &drive_model::release);
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, this, &main_window::fetch_in_sight);
    connect(tree_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &main_window::fetch_in_sight);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        show_details();
        update_actions();
        update_title();
    });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        tree_->expand(model_.branch());
        tree_->setCurrentIndex(model_.branch());
    });
    host_.set_question_parent(this);
    model_.set_disc_check([this](char letter) { return drives_.disc_in(letter); });

    // As large as it was made to be, but never larger than the screen it opens on, at any scale.
    QSize size(900, 560);
    if (const QScreen* on = screen()) size = size.boundedTo(on->availableGeometry().size() * 9 / 10);
    resize(size);
    tree_->expand(model_.branch());
    tree_->setCurrentIndex(model_.branch());
    tree_->setFocus();
    show_details();
    update_actions();
}

main_window::~main_window() {
    // A copy still running ends before the widgets it reports to.
    delete copy_.data();
    host_.set_question_parent(nullptr);
}

void main_window::make_actions() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    save_action_ = file->addAction(tr("&Save As…"), this, &main_window::save_as);
    save_action_->setShortcut(QKeySequence::Save);
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, [this] {
        if (may_quit()) close();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    open_action_ = new QAction(tr("&Open"), this);
    connect(open_action_, &QAction::triggered, this, &main_window::open_selected);
    copy_path_action_ = new QAction(tr("Copy &Path"), this);
    connect(copy_path_action_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(selected_path()); });

    QMenu* view = menuBar()->addMenu(tr("&View"));
    refresh_action_ = view->addAction(tr("&Refresh"), this, &main_window::refresh);
    refresh_action_->setShortcut(QKeySequence(Qt::Key_F5));

    QMenu* drive = menuBar()->addMenu(tr("&Drive"));
    eject_action_ = drive->addAction(tr("&Eject"), this, &main_window::eject);
    eject_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    insert_action_ = drive->addAction(tr("&Insert"), this, &main_window::insert);
    insert_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&About"), this, &main_window::about);
}

QMenu* main_window::context_menu(const QModelIndex& index) {
    if (!index.isValid() || model_.kind(index) == node_kind::branch) return nullptr;
    tree_->setCurrentIndex(index);
    update_actions();
    auto* menu = new QMenu(this);
    if (model_.kind(index) == node_kind::file) menu->addAction(open_action_);
    menu->addAction(save_action_);
    menu->addAction(copy_path_action_);
    if (model_.kind(index) == node_kind::drive) {
        menu->addSeparator();
        menu->addAction(eject_action_);
    }
    return menu;
}

QString main_window::selected_path() const {
    const QModelIndex at = selected();
    const char letter = selected_drive();
    if (!at.isValid() || !letter) return QString();
    QStringList steps;
    for (QModelIndex i = at; i.isValid() && model_.kind(i) != node_kind::drive; i = i.parent())
        steps.prepend(i.data(Qt::DisplayRole).toString());
    return QString(QLatin1Char(letter)) + QStringLiteral(":/") + steps.join(QLatin1Char('/'));
}

void main_window::open_selected() {
    const QModelIndex at = selected();
    if (!at.isValid() || copy_ || model_.kind(at) != node_kind::file) return;
    if (!opened_) {
        opened_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cdroms-browser-open-XXXXXX"));
        if (!opened_->isValid()) {
            opened_.reset();
            statusBar()->showMessage(tr("No room for a private copy to open."), 10000);
            return;
        }
    }
    // A folder of its own for each copy: files of the same name never meet.
    const QString folder = opened_->path() + QLatin1Char('/') + QString::number(++opened_count_);
    if (!QDir().mkpath(folder)) return;
    const QString name = QFileInfo(at.data(Qt::DisplayRole).toString()).fileName();
    const QString destination = folder + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("file") : name);
    if (start_copy(at, destination)) open_when_copied_ = destination;
}

void main_window::about() {
    QMessageBox::about(this, tr("About cdroms-browser"),
                       tr("cdroms-browser %1\n\nThe CD/DVD drives and the files on their discs, through the module "
                          "that contributes the \"CD/DVD Drives\" branch.")
                           .arg(QStringLiteral(CDROMS_VERSION)));
}

void main_window::update_title() {
    const char letter = selected_drive();
    QString title = tr("CD/DVD drives browser");
    if (letter) {
        QString drive = QString(QLatin1Char(letter)) + QLatin1Char(':');
        if (drives_.disc_in(letter)) {
            const std::optional<std::string> label = drives_.label(letter);
            if (label && !label->empty()) drive += QLatin1Char(' ') + QString::fromStdString(*label);
        } else {
            drive += QLatin1Char(' ') + tr("(no disc)");
        }
        title = drive + QStringLiteral(" \u2014 ") + title;
    }
    setWindowTitle(title);
}

bool main_window::may_quit() {
    if (!copy_) return true;
    return QMessageBox::question(this, tr("Quit"),
                                 tr("A copy is still running. Quit, and remove what it has written?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QModelIndex main_window::selected() const { return tree_->currentIndex(); }

char main_window::selected_drive() const {
    const QString letter = selected().data(drive_model::drive_role).toString();
    return letter.size() == 1 ? letter.at(0).toLatin1() : 0;
}

void main_window::update_actions() {
    const QModelIndex at = selected();
    const bool idle = !copy_;
    const node_kind kind = at.isValid() ? model_.kind(at) : node_kind::branch;
    save_action_->setEnabled(idle && at.isValid() && kind != node_kind::branch);
    open_action_->setEnabled(idle && at.isValid() && kind == node_kind::file);
    copy_path_action_->setEnabled(at.isValid() && kind != node_kind::branch);
    refresh_action_->setEnabled(idle);
    const char letter = selected_drive();
    eject_action_->setEnabled(letter && drives_.refusal(letter, false).done());
    insert_action_->setEnabled(letter && drives_.refusal(letter, true).done());
}

void main_window::show_details() {
    const QModelIndex at = selected();
    if (!at.isValid()) {
        for (QLabel* l : {name_, kind_, size_, drive_, label_}) l->clear();
        return;
    }
    const node_kind kind = model_.kind(at);
    name_->setText(at.data(Qt::DisplayRole).toString());
    kind_->setText(kind_text(kind));
    if (kind != node_kind::file) {
        size_->clear();
    } else if (!model_.busy()) {  // while a copy runs the module is its own: the size shown stays
        cdroms::item* it = model_.item(at);
        const std::optional<std::int64_t> size = it ? host_support::content_size(*it) : std::nullopt;
        size_->setText(size ? tr("%1 bytes").arg(QLocale().toString(static_cast<qlonglong>(*size)))
                            : tr("cannot be opened"));
    }
    const char letter = selected_drive();
    drive_->setText(letter ? QString(QLatin1Char(letter)) + QLatin1Char(':') : QString());
    label_->clear();
    if (kind == node_kind::drive && letter) {
        if (!drives_.disc_in(letter)) {
            label_->setText(tr("(no disc)"));
        } else {
            const std::optional<std::string> label = drives_.label(letter);
            label_->setText(!label ? QString::fromUtf8(host_.translate("No label"))
                                   : label->empty() ? tr("(empty)") : QString::fromStdString(*label));
        }
    }
}

void main_window::fetch_in_sight() {
    if (model_.busy()) return;
    // A part-listed branch whose last listed row is in sight lists its next batch; the rows that
    // come move the scroll bar's range, which brings the view back here until it is full.
    const int bottom = tree_->viewport()->height();
    for (QModelIndex i = tree_->indexAt(QPoint(1, 1)); i.isValid(); i = tree_->indexBelow(i)) {
        if (tree_->visualRect(i).top() > bottom) break;
        const QModelIndex parent = i.parent();
        if (tree_->isExpanded(parent) || !parent.isValid()) {
            if (i.row() + 1 == model_.rowCount(parent) && model_.canFetchMore(parent)) {
                model_.fetchMore(parent);
                return;
            }
        }
    }
}

bool main_window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            const QModelIndex at = selected();
            if (!at.isValid()) return true;
            if (model_.kind(at) == node_kind::file) {
                if (save_action_->isEnabled()) save_as();
            } else {
                tree_->setExpanded(at, !tree_->isExpanded(at));
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void main_window::save_as() {
    const QModelIndex at = selected();
    if (!at.isValid() || copy_ || model_.kind(at) == node_kind::branch) return;
    const bool directory = model_.kind(at) != node_kind::file;
    QString name = at.data(Qt::DisplayRole).toString();
    if (model_.kind(at) == node_kind::drive) {
        const char letter = selected_drive();
        name = folder_name_for_disc(drives_.disc_in(letter) ? drives_.label(letter) : std::nullopt, letter);
    }
    const QString start = save_directory_.isEmpty() ? downloads_directory() : save_directory_;
    const QString destination = QFileDialog::getSaveFileName(
        this, directory ? tr("Save the directory as") : tr("Save the file as"), start + QLatin1Char('/') + name,
        QString(), nullptr, directory ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    if (destination.isEmpty()) return;
    save_directory_ = QFileInfo(destination).absolutePath();
    start_copy(at, destination);
}

bool main_window::start_copy(const QModelIndex& index, const QString& destination) {
    if (copy_ || !index.isValid()) return false;
    const bool directory = model_.kind(index) != node_kind::file;
    const QFileInfo dest(destination);
    if (directory && dest.exists()) {
        QMessageBox::warning(this, tr("Save As"),
                             tr("%1 already exists. Choose a new name for the copy of the directory.").arg(destination));
        return false;
    }
    module_loader::item_ptr source = model_.fresh_item(index);
    if (!source) {
        QMessageBox::warning(this, tr("Save As"),
                             tr("%1 cannot be found on the disc any more.").arg(index.data().toString()));
        return false;
    }
    // From here on the copy's thread is the module's only user: the tree waits for it.
    model_.set_busy(true);
    tree_->setEnabled(false);
    copy_ = new copy_dialog(std::move(source), index.data().toString(), dest.absoluteFilePath(), host_, this);
    copy_->set_place(model_.place(index));
    // While the copy's dialog or its question has the focus, Eject and Insert still answer
    // their keys: the disc is put back from the keyboard before OK.
    for (QAction* a : {eject_action_, insert_action_}) a->setShortcutContext(Qt::ApplicationShortcut);
    connect(copy_, &copy_dialog::ended, this, &main_window::copy_finished);
    update_actions();
    copy_->show();
    copy_->start();
    return true;
}

void main_window::copy_finished(bool cancelled, const QString& error) {
    if (copy_) copy_->deleteLater();
    copy_ = nullptr;
    for (QAction* a : {eject_action_, insert_action_}) a->setShortcutContext(Qt::WindowShortcut);
    model_.set_busy(false);
    tree_->setEnabled(true);
    tree_->setFocus();
    // A disc that went out while the tree waited for the copy: its branch lists nothing now.
    const QModelIndex branch = model_.branch();
    for (int row = 0; row < model_.rowCount(branch); ++row) {
        const QString letter = model_.index(row, 0, branch).data(drive_model::drive_role).toString();
        if (letter.size() == 1 && !drives_.disc_in(letter.at(0).toLatin1())) drive_changed(letter.at(0).toLatin1());
    }
    update_actions();
    show_details();
    const QString to_open = std::exchange(open_when_copied_, QString());
    if (!to_open.isEmpty() && !cancelled && error.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(to_open)))
            statusBar()->showMessage(tr("No application opens %1.").arg(QFileInfo(to_open).fileName()), 10000);
        emit copy_ended(cancelled, error);
        return;
    }
    if (cancelled) {
        statusBar()->showMessage(tr("The copy was cancelled; nothing was written."), 10000);
    } else if (!error.isEmpty()) {
        statusBar()->showMessage(tr("The copy failed."), 10000);
        log_->appendPlainText(tr("Copy failed: %1").arg(error));
    } else {
        statusBar()->showMessage(tr("Copied."), 10000);
    }
    emit copy_ended(cancelled, error);
}

void main_window::refresh() {
    if (copy_) return;
    const QModelIndex at = selected();
    if (!at.isValid() || model_.kind(at) == node_kind::branch) {
        model_.refresh_all();
        return;
    }
    // The selected branch, or the one the selected file is in, lists itself anew.
    const QModelIndex branch = model_.kind(at) == node_kind::file ? at.parent() : at;
    const bool open = tree_->isExpanded(branch);
    tree_->setCurrentIndex(branch);
    tree_->collapse(branch);
    model_.release(branch);
    if (open) tree_->expand(branch);
}

void main_window::eject() { change_disc(false); }

void main_window::insert() { change_disc(true); }

void main_window::change_disc(bool inserting) {
    const char letter = selected_drive();
    if (!letter) return;
    const host_support::outcome changed = inserting ? drives_.put_back(letter) : drives_.take_out(letter);
    if (!changed.done()) {
        statusBar()->showMessage(QString::fromStdString(changed.text()), 10000);
        return;
    }
    statusBar()->showMessage((inserting ? tr("The disc is back in drive %1:.") : tr("The disc is out of drive %1:."))
                                 .arg(QLatin1Char(letter)),
                             10000);
    drive_changed(letter);
    // Back to the question, if one waits: Return then answers OK.
    if (QMessageBox* box = host_.question_box()) {
        box->raise();
        box->activateWindow();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setFocus();
    }
}

void main_window::drive_changed(char letter) {
    // What was listed of the old disc is let go of; while a copy runs, the tree waits.
    if (!copy_) {
        const QModelIndex branch = model_.branch();
        for (int row = 0; row < model_.rowCount(branch); ++row) {
            const QModelIndex drive = model_.index(row, 0, branch);
            if (drive.data(drive_model::drive_role).toString() != QString(QLatin1Char(letter))) continue;
            const QModelIndex at = selected();
            if (at.isValid() && at != drive && at.data(drive_model::drive_role) == drive.data(drive_model::drive_role))
                tree_->setCurrentIndex(drive);
            tree_->collapse(drive);
            model_.release(drive);
        }
    }
    show_details();
    update_actions();
    update_title();
}

void main_window::closeEvent(QCloseEvent* event) {
    // The window manager's close asks as Quit does; an ending signal closes without a question.
    if (event->spontaneous() && !may_quit()) {
        event->ignore();
        return;
    }
    if (copy_) {
        // The copy stops, its question is answered Cancel, and what it wrote is removed.
        host_.refuse_questions();
        delete copy_.data();
    }
    event->accept();
}

}  // namespace browser
