#include "host/browser/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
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
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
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

}  // namespace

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

    connect(&host_, &gui_host::logged, log_, &QPlainTextEdit::appendPlainText);
    connect(tree_, &QTreeView::collapsed, &model_, &drive_model::release);
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, this, &main_window::fetch_in_sight);
    connect(tree_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &main_window::fetch_in_sight);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        show_details();
        update_actions();
    });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        tree_->expand(model_.branch());
        tree_->setCurrentIndex(model_.branch());
    });
    host_.set_question_parent(this);

    resize(900, 560);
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
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    refresh_action_ = view->addAction(tr("&Refresh"), this, &main_window::refresh);
    refresh_action_->setShortcut(QKeySequence(Qt::Key_F5));

    QMenu* drive = menuBar()->addMenu(tr("&Drive"));
    eject_action_ = drive->addAction(tr("&Eject"), this, &main_window::eject);
    eject_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    insert_action_ = drive->addAction(tr("&Insert"), this, &main_window::insert);
    insert_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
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
    if (model_.kind(at) == node_kind::drive) name = QStringLiteral("disc-") + QString(QLatin1Char(selected_drive()));
    const QString start = save_directory_.isEmpty() ? QDir::homePath() : save_directory_;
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
    connect(copy_, &copy_dialog::ended, this, &main_window::copy_finished);
    update_actions();
    copy_->show();
    copy_->start();
    return true;
}

void main_window::copy_finished(bool cancelled, const QString& error) {
    if (copy_) copy_->deleteLater();
    copy_ = nullptr;
    model_.set_busy(false);
    tree_->setEnabled(true);
    tree_->setFocus();
    update_actions();
    show_details();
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
}

void main_window::closeEvent(QCloseEvent* event) {
    if (copy_) {
        // The copy stops, its question is answered Cancel, and what it wrote is removed.
        host_.refuse_questions();
        delete copy_.data();
    }
    event->accept();
}

}  // namespace browser
