// Copies out through the window, as Save As starts them: a whole file, a whole directory, and a
// file whose disc is taken out part-way, with the question answered OK once the disc is back
// (the copy is whole and identical) or Cancel (nothing is left at the destination).

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QHeaderView>
#include <QImage>

#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSortFilterProxyModel>

#include "host/browser/contents_model.h"
#include "host/browser/copy_dialog.h"
#include "host/browser/drive_model.h"
#include "host/browser/main_window.h"
#include "host/browser/private_copies.h"
#include "host/browser/thumbnails.h"
#include "host/support/tree.h"
#include "host/support/cleanup.h"
#include "platform/linux/syscalls.h"
#include "testing/disc_images.h"
#include "testing/files.h"
#include "testing/unreadable_files.h"
#include "tests/browser/suites.h"
#include "tests/browser/world.h"

namespace browser_testing {

namespace {

namespace fs = std::filesystem;
using browser::drive_model;
using testing_support::machine_world;

using testing_support::read_whole;

// The names in a directory, sorted and joined with '|': what a failed comparison shows.
QString names_in(const std::string& directory) {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(directory))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names.join('|');
}

// Takes the disc out of D: once reads of disc files have gone past `after` bytes, as a user
// would mid-copy. Reads run on the copy's thread.
struct eject_part_way {
    static inline std::atomic<long long> left{0};
    static inline ssize_t (*real)(int, void*, size_t, off_t) = nullptr;

    static ssize_t read(int fd, void* buffer, size_t count, off_t offset) {
        const ssize_t n = real(fd, buffer, count, offset);
        if (n > 0 && left > 0 && (left -= n) <= 0) platform::machine::take_disc_out('D');
        return n;
    }
    explicit eject_part_way(long long after) {
        left = after;
        real = platform::linux_calls::calls().pread;
        platform::linux_calls::calls().pread = &read;
    }
    ~eject_part_way() { platform::linux_calls::reset(); }
};

// Stands in for the desktop's application for a type: it is handed the URL Open gives.
class url_catcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

QStringList texts_of(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions())
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

class copy_test : public QObject {
    Q_OBJECT

    std::unique_ptr<world> w;
    std::unique_ptr<drive_model> model;
    std::unique_ptr<host_support::drive_drawer> drives;
    std::unique_ptr<browser::main_window> window;
    std::string disc, out, big;
    int alive_before = 0;

    QModelIndex at(const QStringList& path) {
        QModelIndex here = model->branch();
        for (const QString& step : path) {
            window->tree()->expand(here);
            here = child_named(*model, here, step);
            if (!here.isValid()) return here;
        }
        return here;
    }

    // Starts the copy of `path` to `destination` and waits for it to end.
    QList<QVariant> copy(const QStringList& path, const std::string& destination,
                         const std::function<void()>& while_running = nullptr) {
        QSignalSpy ended(window.get(), &browser::main_window::copy_ended);
        const QModelIndex source = at(path);
        if (!source.isValid() || !window->start_copy(source, QString::fromStdString(destination))) return {};
        if (while_running) while_running();
        if (!ended.wait(20000) && ended.isEmpty()) return {};
        return ended.takeFirst();
    }

private slots:
    void init() {
        w = std::make_unique<world>();
        disc = w->machine.disc("d");
        big.resize(3 * 1024 * 1024 + 12345);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
        machine_world::write_file(disc + "/data/big.bin", big);
        machine_world::write_file(disc + "/docs/a.txt", "first line\nsecond line\n");
        machine_world::write_file(disc + "/docs/notes/todo.txt", "nested\n");
        machine_world::write_file(disc + "/docs/notes/.hidden", "a directory disc hides its dot names\n");
        machine_world::write_file(disc + "/docs/empty.txt", "");
        machine_world::make_directory(disc + "/docs/nothing here");
        drives = std::make_unique<host_support::drive_drawer>();
        drives->attach('D', disc, "TESTDISC");
        out = w->machine.root() + "/out";
        fs::create_directory(out);
        model = std::make_unique<drive_model>(w->roots());
        window = std::make_unique<browser::main_window>(*model, w->host, *drives);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        alive_before = w->count.alive();
    }
    void cleanup() {
        window.reset();
        model.reset();
        drives.reset();
        QCOMPARE(w->count.alive(), 0);
        w.reset();
    }

    // A disc image opened from the File menu is mounted in a drive of its own and shown there;
    // the same image again is the same drive; Insert Image puts one into an empty drive; a
    // file that is no image says why, and no drive comes of it.
    void a_disc_image_opens_in_a_drive_of_its_own() {
        if (const std::string missing = testing_support::fuse_missing(); !missing.empty()) QSKIP(missing.c_str());
        const std::string photos = w->machine.root() + "/photos";
        machine_world::write_file(photos + "/p.txt", "p\n");
        const std::string image = w->machine.root() + "/photos.iso";
        testing_support::make_iso(photos, image, "PHOTOS");
        QVERIFY(window->open_image_file(QString::fromStdString(image)));
        const QModelIndex e = window->tree()->currentIndex();
        QCOMPARE(e.data().toString(), QString("CD/DVD Drive E:"));
        QVERIFY(window->tree()->isExpanded(e));
        QVERIFY(child_named(*model, e, "p.txt").isValid());
        QCOMPARE(drives->label('E'), std::optional<std::string>("PHOTOS"));
        QVERIFY(window->log_pane()->toPlainText().contains("photos.iso is in drive E: now."));
        QVERIFY(window->open_image_file(QString::fromStdString(image)));
        QCOMPARE(window->tree()->currentIndex().data().toString(), QString("CD/DVD Drive E:"));
        QCOMPARE(drives->free_letter(), 'F');

        QVERIFY(drives->take_out('D').done());
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:"}));
        QVERIFY(window->insert_image_file(QString::fromStdString(image)));
        QCOMPARE(drives->label('D'), std::optional<std::string>("PHOTOS"));
        QVERIFY(child_named(*model, at({"CD/DVD Drive D:"}), "p.txt").isValid());

        const std::string plain = w->machine.root() + "/not.iso";
        machine_world::write_file(plain, "plain text, no disc");
        QVERIFY(!window->open_image_file(QString::fromStdString(plain)));
        QTRY_VERIFY(window->findChild<QMessageBox*>("warning"));
        QVERIFY(window->log_pane()->toPlainText().contains("not.iso cannot be opened"));
        QCOMPARE(drives->free_letter(), 'F');
    }

    void a_file_is_copied_whole() {
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin");
        QCOMPARE(result.size(), 2);
        QCOMPARE(result.at(0).toBool(), false);
        QCOMPARE(result.at(1).toString(), QString());
        QVERIFY(read_whole(out + "/big.bin") == big);
        QCOMPARE(names_in(out), QString("big.bin"));
        // The copy's own items are gone; the tree takes the module again.
        QCOMPARE(w->count.alive(), alive_before + 3);  // data, docs and big.bin, the rows the tree shows
        QVERIFY(window->tree()->isEnabled());
        QVERIFY(!model->busy());
    }

    void a_directory_is_copied_with_everything_below_it() {
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "docs"}, out + "/docs copy");
        QCOMPARE(result.value(1).toString(), QString());
        QCOMPARE(names_in(out), QString("docs copy"));
        QCOMPARE(names_in(out + "/docs copy"), QString("a.txt|empty.txt|notes|nothing here"));
        QCOMPARE(read_whole(out + "/docs copy/a.txt"), std::string("first line\nsecond line\n"));
        QCOMPARE(read_whole(out + "/docs copy/notes/todo.txt"), std::string("nested\n"));
        QVERIFY(fs::is_directory(out + "/docs copy/nothing here"));
        QCOMPARE(names_in(out + "/docs copy/nothing here"), QString());
    }

    // A link back up on the disc leads to a directory already on the way down: it is copied
    // once, as cp -r copies it, and the copy does not fail.
    void a_link_back_up_is_copied_once() {
        machine_world::make_directory(disc + "/docs/sub");
        fs::create_directory_symlink("..", disc + "/docs/sub/up");
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "docs"}, out + "/docs copy");
        QCOMPARE(result.value(1).toString(), QString());
        QCOMPARE(names_in(out + "/docs copy"), QString("a.txt|empty.txt|notes|nothing here|sub"));
        QCOMPARE(names_in(out + "/docs copy/sub"), QString());
    }

    void an_existing_file_is_replaced_only_by_a_whole_copy() {
        machine_world::write_file(out + "/a.txt", "the user's own text");
        {
            eject_part_way eject(1);
            const QList<QVariant> result = copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/a.txt", [&] {
                QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
                w->host.question_box()->button(QMessageBox::Cancel)->click();
            });
            QCOMPARE(result.size(), 2);
        }
        QCOMPARE(read_whole(out + "/a.txt"), std::string("the user's own text"));
        QCOMPARE(names_in(out), QString("a.txt"));
        platform::machine::put_disc_back('D');
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "docs", "a.txt"}, out + "/a.txt");
        QCOMPARE(result.value(1).toString(), QString());
        QCOMPARE(read_whole(out + "/a.txt"), std::string("first line\nsecond line\n"));
    }

    void disc_out_part_way_then_back_and_ok_gives_an_identical_file() {
        QString asked;
        eject_part_way eject(1024 * 1024);
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin", [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
            QMessageBox* box = w->host.question_box();
            asked = box->text();
            // The window is not blocked by the question: the user puts the disc in from there.
            QVERIFY(window->isEnabled());
            window->tree()->setCurrentIndex(model->index(0, 0, model->branch()));
            window->insert();
            QVERIFY(platform::machine::disc_in('D'));
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(asked, QString("Please, insert disc labeled 'TESTDISC' into drive 'D:' and click OK."));
        QCOMPARE(result.value(0).toBool(), false);
        QCOMPARE(result.value(1).toString(), QString());
        QVERIFY(read_whole(out + "/big.bin") == big);
        QCOMPARE(names_in(out), QString("big.bin"));
    }

    // The keyboard alone: Ctrl+I typed in the question's box puts the disc back, and Return then
    // answers OK.
    void at_the_question_ctrl_i_puts_the_disc_back_and_return_answers_ok() {
        eject_part_way eject(1024 * 1024);
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "data", "big.bin"}));
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin", [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
            QMessageBox* box = w->host.question_box();
            QVERIFY(QTest::qWaitForWindowActive(box));
            QTest::keyClick(box, Qt::Key_I, Qt::ControlModifier);
            QVERIFY(platform::machine::disc_in('D'));
            QTRY_VERIFY(box->focusWidget() == box->button(QMessageBox::Ok));
            QTest::keyClick(box->focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(result.value(0).toBool(), false);
        QCOMPARE(result.value(1).toString(), QString());
        QVERIFY(read_whole(out + "/big.bin") == big);
    }

    // The tree's menu: what each kind of item offers; Copy path puts the module's path on the
    // clipboard; Open hands the desktop a private copy that exists then and goes with the window.
    void the_context_menu_opens_copies_and_names_the_path() {
        // The menus are the window's; each is let go of here once read.
        QMenu* menu = window->context_menu(at({"CD/DVD Drive D:", "docs", "a.txt"})).release();
        QCOMPARE(texts_of(*menu), (QStringList{"&Open", "&Save As…", "Copy &Path"}));
        delete menu;
        menu = window->context_menu(at({"CD/DVD Drive D:"})).release();
        QCOMPARE(texts_of(*menu), (QStringList{"&Save As…", "Copy &Path", "&Eject"}));
        delete menu;
        QVERIFY(window->context_menu(model->branch()) == nullptr);

        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs", "notes", "todo.txt"}));
        QCOMPARE(window->selected_path(), QString("D:/docs/notes/todo.txt"));
        menu = window->context_menu(window->tree()->currentIndex()).release();
        menu->actions().at(2)->trigger();
        delete menu;
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("D:/docs/notes/todo.txt"));

        url_catcher handler;
        QDesktopServices::setUrlHandler("file", &handler, "open");
        QSignalSpy ended(window.get(), &browser::main_window::copy_ended);
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs", "a.txt"}));
        window->open_selected();
        QVERIFY(ended.wait(20000) || !ended.isEmpty());
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(handler.urls.size(), 1);
        const std::string opened = handler.urls.at(0).toLocalFile().toStdString();
        QCOMPARE(read_whole(opened), std::string("first line\nsecond line\n"));
        QVERIFY(opened.find(out) == std::string::npos);
        // The private copies go with the window.
        window.reset();
        QVERIFY(!fs::exists(opened));
        QVERIFY(!fs::exists(fs::path(opened).parent_path().parent_path()));
    }

    void cancel_at_the_question_leaves_nothing_behind_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("destination");
        QTest::newRow("a file") << QStringList{"CD/DVD Drive D:", "data", "big.bin"} << "big.bin";
        QTest::newRow("a directory") << QStringList{"CD/DVD Drive D:", "data"} << "data";
    }
    void cancel_at_the_question_leaves_nothing_behind() {
        QFETCH(QStringList, path);
        QFETCH(QString, destination);
        eject_part_way eject(1024 * 1024);
        const QList<QVariant> result = copy(path, out + "/" + destination.toStdString(), [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
            w->host.question_box()->button(QMessageBox::Cancel)->click();
        });
        QCOMPARE(result.value(0).toBool(), true);  // told as cancelled, not as a failure
        QCOMPARE(names_in(out), QString());
        QVERIFY(!w->host.question_box());
    }

    // Files of a disc in its drive that cannot be read: the box says so above the module's own
    // question and offers Retry, Skip, Skip all and Cancel. Skip gives up the file asked about,
    // Skip all every one of the copy from then on, unasked; the copy is put in place without
    // them, and a box and the log list them. Cancel gives up the copy: nothing is left.
    void a_disc_that_cannot_be_read_is_asked_once_data() {
        QTest::addColumn<QList<int>>("buttons");  // clicked at the questions, in turn
        QTest::addColumn<unsigned>("jobs");
        QTest::newRow("Skip at each question") << QList<int>{QMessageBox::Ignore, QMessageBox::Ignore, QMessageBox::Ignore} << 1u;
        QTest::newRow("Skip all once") << QList<int>{QMessageBox::NoToAll} << 4u;
        QTest::newRow("Retry, then Cancel") << QList<int>{QMessageBox::Retry, QMessageBox::Cancel} << 1u;
    }
    void a_disc_that_cannot_be_read_is_asked_once() {
        QFETCH(QList<int>, buttons);
        QFETCH(unsigned, jobs);
        for (const char* name : {"p1.png", "p2.png", "p3.png"})
            machine_world::write_file(disc + "/photos/" + name, std::string(200 * 1024, 'p'));
        machine_world::write_file(disc + "/photos/readme.txt", "three pictures\n");
        window->set_jobs(jobs);
        testing_support::unreadable_files damaged(".png");
        QSignalSpy shown(&w->host, &browser::gui_host::question_shown);
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "photos"}, out + "/photos", [&] {
            for (int i = 0; i < buttons.size(); ++i) {
                QTRY_VERIFY_WITH_TIMEOUT(shown.size() == i + 1 && w->host.question_box(), 10000);
                QMessageBox* box = w->host.question_box();
                QCOMPARE(box->windowTitle(), QString("Disc cannot be read"));
                QVERIFY2(box->text().endsWith(".png cannot be read from the disc in drive D:."), qPrintable(box->text()));
                QCOMPARE(box->informativeText(),
                         QString("Please, insert disc labeled 'TESTDISC' into drive 'D:' and click OK."));
                for (const auto button : {QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::NoToAll, QMessageBox::Cancel})
                    QVERIFY(box->button(button));
                QCOMPARE(box->button(QMessageBox::NoToAll)->text(), QString("Skip &all"));
                box->button(static_cast<QMessageBox::StandardButton>(buttons[i]))->click();
            }
        });
        QCOMPARE(result.size(), 2);
        QCOMPARE(shown.size(), buttons.size());
        if (buttons.back() == QMessageBox::Cancel) {
            QCOMPARE(result.at(0).toBool(), true);
            QCOMPARE(names_in(out), QString());
            QVERIFY(!window->skipped_box());
            return;
        }
        QCOMPARE(result.at(0).toBool(), false);
        QCOMPARE(result.at(1).toString(), QString());
        QCOMPARE(names_in(out + "/photos"), QString("readme.txt"));
        QTRY_VERIFY(window->skipped_box());
        QCOMPARE(window->skipped_box()->informativeText(), QString("D:/photos/p1.png\nD:/photos/p2.png\nD:/photos/p3.png"));
        QVERIFY(window->skipped_box()->text().endsWith("without 3 files that could not be read."));
        QVERIFY(window->log_pane()->toPlainText().contains("Skipped: D:/photos/p2.png"));
    }

    // A disc taken out in a copy of several files is still asked for, with OK and Cancel alone,
    // and OK once it is back reads on: the copy is whole. (One file after another: a file of the
    // pool opened while the disc is out cannot be opened, and opening asks nothing.)
    void a_disc_taken_out_from_a_copy_of_several_files_is_asked_for() {
        window->set_jobs(1);
        eject_part_way eject(1024 * 1024);
        const QList<QVariant> result = copy({"CD/DVD Drive D:"}, out + "/whole", [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
            QMessageBox* box = w->host.question_box();
            QCOMPARE(box->windowTitle(), QString("Insert disc"));
            QVERIFY(!box->button(QMessageBox::Ignore));
            QVERIFY(!box->button(QMessageBox::NoToAll));
            window->tree()->setCurrentIndex(model->index(0, 0, model->branch()));
            window->insert();
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(result.value(0).toBool(), false);
        QCOMPARE(result.value(1).toString(), QString());
        QVERIFY(read_whole(out + "/whole/data/big.bin") == big);
        QCOMPARE(read_whole(out + "/whole/docs/notes/todo.txt"), std::string("nested\n"));
        QVERIFY(!window->skipped_box());
    }

    void cancel_in_the_progress_dialog_answers_the_question_too() {
        eject_part_way eject(1024 * 1024);
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin", [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
            QVERIFY(window->copy_in_progress());
            window->copy_in_progress()->reject();
        });
        QCOMPARE(result.value(0).toBool(), true);
        QCOMPARE(names_in(out), QString());
        QTRY_VERIFY(!w->host.question_box());
    }

    // Quit during a copy asks first: going on keeps the copy, stopping removes what it wrote.
    void quit_mid_copy_asks_and_stopping_removes_what_was_written() {
        eject_part_way eject(1024 * 1024);
        const QModelIndex source = at({"CD/DVD Drive D:", "data", "big.bin"});
        QVERIFY(window->start_copy(source, QString::fromStdString(out + "/big.bin")));
        QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
        QVERIFY(!window->close());
        QVERIFY(window->quit_question());
        QVERIFY(window->copy_in_progress());
        // The safe answer is the default one: Return goes on copying.
        QTest::keyClick(window->quit_question(), Qt::Key_Return);
        QTRY_VERIFY(!window->quit_question());
        QVERIFY(window->copy_in_progress() && window->isVisible());
        QVERIFY(!window->close());
        QMessageBox* asked = window->quit_question();
        QVERIFY(asked);
        for (QAbstractButton* b : asked->buttons())
            if (asked->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(!window->copy_in_progress());
        QCOMPARE(names_in(out), QString());
    }

    void a_directory_is_never_copied_over_an_existing_one() {
        fs::create_directory(out + "/docs");
        QTimer::singleShot(0, [] {
            // The warning is a box of its own: it is closed as the user would.
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->accept();
        });
        QVERIFY(!window->start_copy(at({"CD/DVD Drive D:", "docs"}), QString::fromStdString(out + "/docs")));
        QCOMPARE(names_in(out + "/docs"), QString());
    }

    // After the disc went out and the question was answered Cancel, the drive's branch is
    // empty and the details say so; the log holds no raw report of the module's.
    void after_an_eject_and_cancel_the_drive_shows_no_disc() {
        {
            eject_part_way eject(1024 * 1024);
            copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin", [&] {
                QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
                w->host.question_box()->button(QMessageBox::Cancel)->click();
            });
        }
        const QModelIndex d = child_named(*model, model->branch(), "CD/DVD Drive D:");
        QCOMPARE(model->rowCount(d), 0);
        QVERIFY(!model->hasChildren(d));
        window->tree()->setCurrentIndex(d);
        window->tree()->expand(d);
        QCOMPARE(model->rowCount(d), 0);
        QVERIFY2(window->details_text().contains("No disc"), qPrintable(window->details_text()));
        QVERIFY(window->windowTitle().startsWith("D: No disc"));
        QVERIFY2(!window->log_pane()->toPlainText().contains("Exception"), qPrintable(window->log_pane()->toPlainText()));
        // Put back, the branch lists the disc again.
        window->insert();
        QVERIFY(window->tree()->isExpanded(d) || (window->tree()->expand(d), true));
        QCOMPARE(model->rowCount(d), 2);
        QVERIFY(window->windowTitle().startsWith("D: TESTDISC"));
    }

    // Saving a directory leaves its branch as it was.
    void saving_a_directory_keeps_its_branch_open() {
        const QModelIndex docs = at({"CD/DVD Drive D:", "docs"});
        window->tree()->expand(docs);
        window->tree()->setCurrentIndex(docs);
        QCOMPARE(copy({"CD/DVD Drive D:", "docs"}, out + "/docs").value(1).toString(), QString());
        QVERIFY(window->tree()->isExpanded(docs));
        QCOMPARE(model->rowCount(docs), 4);
    }

    // Closing a drive while one of its folders is selected: the drive becomes the place, and
    // the list shows its rows under its headings, as before the folder was opened.
    void closing_a_drive_from_inside_lists_the_drive() {
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs", "notes"}));
        const QModelIndex d = at({"CD/DVD Drive D:"});
        window->tree()->collapse(d);
        QCOMPARE(window->tree()->currentIndex(), d);
        QCOMPARE(window->list_model()->rowCount(), 2);  // data, docs
        QCOMPARE(window->list_model()->columnCount(), 3);
        QVERIFY(!window->list()->header()->isHidden());
        QCOMPARE(window->path_bar_texts(), QStringList({"CD/DVD Drives", "CD/DVD Drive D: — TESTDISC"}));
    }

    // The tree names each drive's disc beside it; the path bar leads back up; the status bar
    // counts what the list shows and what is selected in it.
    void drives_show_their_labels_and_the_path_bar_leads_up() {
        const QModelIndex d = at({"CD/DVD Drive D:"});
        QCOMPARE(window->tree_text(d), QString("CD/DVD Drive D: — TESTDISC"));
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs", "notes"}));
        QCOMPARE(window->path_bar_texts(),
                 QStringList({"CD/DVD Drives", "CD/DVD Drive D: — TESTDISC", "docs", "notes"}));
        QCOMPARE(window->counts_text(), QString("1 item"));
        const QList<QToolButton*> steps = window->path_bar()->findChildren<QToolButton*>();
        steps.at(2)->click();
        QCOMPARE(window->tree()->currentIndex(), at({"CD/DVD Drive D:", "docs"}));
        QCOMPARE(window->counts_text(), QString("4 items"));
        window->list()->selectAll();
        QTRY_COMPARE(window->counts_text(), QString("4 of 4 items selected (23 bytes)"));
        window->tree()->setCurrentIndex(d);
        window->eject();
        QCOMPARE(window->tree_text(at({"CD/DVD Drive D:"})), QString("CD/DVD Drive D: — No disc"));
        QVERIFY(window->log_pane()->toPlainText().contains("The disc is out of drive D:."));
    }

    // Several rows selected in the list (Ctrl+A) are saved into one folder, each under its
    // name, and opened each with its application; a name taken there refuses the whole copy.
    void several_rows_are_saved_and_opened_at_once() {
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs"}));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->list()->setFocus();
        QTRY_VERIFY(window->list()->hasFocus());
        QTest::keyClick(window->list(), Qt::Key_A, Qt::ControlModifier);
        const QModelIndexList rows = window->selected_rows();
        QCOMPARE(rows.size(), 4);
        QSignalSpy ended(window.get(), &browser::main_window::copy_ended);
        QVERIFY(window->start_copy_into(rows, QString::fromStdString(out)));
        QVERIFY(ended.wait(20000));
        QCOMPARE(ended.takeFirst().at(1).toString(), QString());
        QCOMPARE(names_in(out), QString("a.txt|empty.txt|notes|nothing here"));
        QCOMPARE(read_whole(out + "/notes/todo.txt"), std::string("nested\n"));
        QVERIFY(window->log_pane()->toPlainText().contains("Copied 4 items to " + QString::fromStdString(out)));
        QVERIFY(window->log_pane()->toPlainText().contains("1 entry the disc hides was not copied."));
        QVERIFY(!fs::exists(out + "/notes/.hidden"));
        // Again into the same folder: every name is taken, nothing is copied.
        QVERIFY(!window->start_copy_into(rows, QString::fromStdString(out)));
        QTRY_VERIFY(window->findChild<QMessageBox*>("warning"));

        url_catcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        window->open_files(rows);  // the two files; the directories are left alone
        QTRY_VERIFY2_WITH_TIMEOUT(catcher.urls.size() == 2, qPrintable(window->log_pane()->toPlainText()), 20000);
        QDesktopServices::unsetUrlHandler("file");
        for (const QUrl& url : catcher.urls)
            QVERIFY2(fs::exists(url.toLocalFile().toStdString()),
                     qPrintable(url.toLocalFile() + " is gone; its folder holds " +
                                names_in(url.adjusted(QUrl::RemoveFilename).toLocalFile().toStdString())));
        QCOMPARE(read_whole(catcher.urls.at(0).toLocalFile().toStdString()), std::string("first line\nsecond line\n"));
        QCOMPARE(catcher.urls.at(1).fileName(), QString("empty.txt"));
    }

    // The icon view shows pictures as thumbnails, made off the window's thread from private
    // copies and kept; a read that fails there is answered Cancel at once, with no question.
    void pictures_get_thumbnails_and_a_failed_read_asks_nothing() {
        QImage picture(320, 160, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(QString::fromStdString(disc + "/docs/wide.png")));
        // One read of many blocks, so that the disc can go out between two of them.
        QImage noise(800, 800, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x + y * 31) % 255));
        QVERIFY(noise.save(QString::fromStdString(disc + "/data/second.png")));  // in no view
        browser::quiet_host quiet(w->host);
        host_support::tree quiet_tree(w->module, &quiet);
        window->set_thumbnail_source([&quiet_tree](const host_support::location& where) {
            std::string error;
            return quiet_tree.find(where, error);
        });
        QSignalSpy asked(&w->host, &browser::gui_host::question_shown);
        window->show_icons(true);
        QVERIFY(window->shows_icons());
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs", "wide.png"}));
        browser::thumbnails& made = *window->thumbnail_maker();
        const host_support::location wide{"D:", "docs", "wide.png"};
        made.icon(wide);
        QTRY_VERIFY(made.known(wide));
        const QSize size = made.icon(wide).availableSizes().value(0);
        QCOMPARE(size, QSize(96, 48));
        const QModelIndex row = window->list_model()->index(window->list()->currentIndex().row(), 0);
        QCOMPARE(row.data(Qt::DecorationRole).value<QIcon>().availableSizes().value(0), QSize(96, 48));
        {
            eject_part_way out_mid_read(100);
            const host_support::location second{"D:", "data", "second.png"};
            made.icon(second);
            QTRY_VERIFY(made.known(second));
            QVERIFY(made.icon(second).isNull());
        }
        QCOMPARE(asked.count(), 0);
        QVERIFY(!w->host.question_box());
        // No copy is left behind in the private place.
        for (const auto& e : fs::recursive_directory_iterator(window->private_directory()))
            QVERIFY2(!e.is_regular_file(), e.path().c_str());
        window->show_icons(false);
        QVERIFY(!window->shows_icons());
        window->set_thumbnail_source(nullptr);
    }

    // The list beside the tree: the module's order first, sizes filled in from the streams,
    // people's units, and sorting by a column.
    void the_list_shows_the_directory_with_sizes_and_sorts() {
        machine_world::write_file(disc + "/docs/Zeta.txt", std::string(2048, 'z'));
        const QModelIndex docs = at({"CD/DVD Drive D:", "docs"});
        window->tree()->setCurrentIndex(docs);
        QAbstractItemModel& list = *window->list_model();
        auto column = [&](int c) {
            QStringList texts;
            for (int row = 0; row < list.rowCount(); ++row) texts << list.index(row, c).data().toString();
            return texts;
        };
        QCOMPARE(column(0), QStringList({"a.txt", "empty.txt", "notes", "nothing here", "Zeta.txt"}));
        QTRY_COMPARE(column(1), QStringList({"23 bytes", "0 bytes", "", "", "2.0 KiB"}));
        QCOMPARE(column(2).at(2), QString("Directory"));
        QCOMPARE(list.headerData(1, Qt::Horizontal).toString(), QString("Size"));
        window->list()->sortByColumn(1, Qt::DescendingOrder);
        QCOMPARE(column(0), QStringList({"Zeta.txt", "a.txt", "empty.txt", "notes", "nothing here"}));
        window->list()->sortByColumn(0, Qt::DescendingOrder);
        QCOMPARE(column(0).first(), QString("Zeta.txt"));
        QCOMPARE(column(0).last(), QString("a.txt"));
        // A file selected in the tree is the list's current row; its details read the size.
        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs", "Zeta.txt"}));
        QCOMPARE(window->list()->currentIndex().data().toString(), QString("Zeta.txt"));
        QVERIFY2(window->details_text().contains("2.0 KiB (2,048 bytes)"), qPrintable(window->details_text()));
    }

    void the_context_menu_acts_on_its_row() {
        auto texts = [](QMenu& menu) {
            QStringList shown;
            for (QAction* a : menu.actions())
                if (!a->isSeparator()) shown << a->text() + (a->isEnabled() ? "" : " (off)");
            return shown;
        };
        const QModelIndex file = at({"CD/DVD Drive D:", "docs", "a.txt"});
        window->tree()->setCurrentIndex(file);
        std::unique_ptr<QMenu> menu = window->context_menu(file);
        QCOMPARE(texts(*menu), QStringList({"&Open", "&Save As…", "Copy &Path"}));
        menu->actions().at(2)->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("D:/docs/a.txt"));
        const QModelIndex d = child_named(*model, model->branch(), "CD/DVD Drive D:");
        window->tree()->setCurrentIndex(d);
        menu = window->context_menu(d);
        QCOMPARE(texts(*menu), QStringList({"&Save As…", "Copy &Path", "&Eject"}));
        menu->actions().at(3)->trigger();  // after the separator
        QVERIFY(!platform::machine::disc_in('D'));
        QVERIFY(window->details_text().contains("No disc"));
    }

    // A drag hands over copies that exist when it starts, whole, in a private directory that
    // goes with the program.
    void dragged_rows_are_copies_that_exist() {
        const QModelIndex file = at({"CD/DVD Drive D:", "docs", "a.txt"});
        const QModelIndex dir = at({"CD/DVD Drive D:", "docs", "notes"});
        std::unique_ptr<QMimeData> data(model->mimeData({file, dir}));
        QVERIFY(data);
        const QList<QUrl> urls = data->urls();
        QCOMPARE(urls.size(), 2);
        QCOMPARE(read_whole(urls.at(0).toLocalFile().toStdString()), std::string("first line\nsecond line\n"));
        QCOMPARE(read_whole(urls.at(1).toLocalFile().toStdString() + "/todo.txt"), std::string("nested\n"));
        const std::string private_dir = window->private_directory();
        QVERIFY(urls.at(0).toLocalFile().startsWith(QString::fromStdString(private_dir) + "/"));
        struct stat st {};
        QCOMPARE(::stat(private_dir.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // Dragged again, the same names do not meet.
        std::unique_ptr<QMimeData> again(model->mimeData({file}));
        QVERIFY(again && again->urls().at(0) != urls.at(0));
        window.reset();
        QVERIFY(!fs::exists(private_dir));
    }

    // A signal that ends the program takes the private copies with it: the clean-up registry
    // knows of their directory.
    void a_signal_removes_the_private_copies() {
        int pipe_ends[2];
        QCOMPARE(::pipe(pipe_ends), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            host_support::install_signal_handlers(host_support::ctrl_c::ends_the_program);
            browser::private_copies copies;
            std::string error;
            const std::optional<std::string> place = copies.new_place(error);
            if (place) machine_world::write_file(*place + "/a.txt", "copy");
            const std::string said = copies.directory() + "\n";
            if (::write(pipe_ends[1], said.data(), said.size()) < 0) ::_exit(2);
            ::raise(SIGTERM);
            ::_exit(1);
        }
        ::close(pipe_ends[1]);
        std::string said;
        char c;
        while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') said += c;
        ::close(pipe_ends[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        QVERIFY(!said.empty());
        QVERIFY2(!fs::exists(said), said.c_str());
    }

    // Save As offers the Downloads folder and, for a drive, its disc's label made safe.
    void save_as_offers_downloads_and_the_label() {
        const QByteArray home = qgetenv("HOME");
        const std::string fake_home = w->machine.root() + "/home";
        fs::create_directories(fake_home + "/Downloads");
        qputenv("HOME", fake_home.c_str());
        qunsetenv("XDG_CONFIG_HOME");
        host_support::drive_drawer hostile;
        hostile.attach('H', w->machine.disc("h"), "disc/../../etc\n\x01");
        window.reset();
        window = std::make_unique<browser::main_window>(*model, w->host, *drives);
        qputenv("HOME", home);
        model->refresh_all();
        const QModelIndex d = child_named(*model, model->branch(), "CD/DVD Drive D:");
        QCOMPARE(window->suggested_destination(d), QString::fromStdString(fake_home + "/Downloads/TESTDISC"));
        const QModelIndex h = child_named(*model, model->branch(), "CD/DVD Drive H:");
        QCOMPARE(window->suggested_destination(h), QString::fromStdString(fake_home + "/Downloads/disc_.._.._etc__"));
        window.reset();
        platform::machine::detach_drive('H');
    }

    void the_question_in_french() {
        QVERIFY(w->host.use_catalogue(CDROMS_FRENCH_CATALOGUE));
        eject_part_way eject(1024 * 1024);
        QString asked;
        copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin", [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
            asked = w->host.question_box()->text();
            w->host.question_box()->button(QMessageBox::Cancel)->click();
        });
        QCOMPARE(asked, QString("Veuillez insérer le disque nommé « TESTDISC » dans le lecteur « D: » puis cliquer sur OK."));
    }
};

}  // namespace

std::unique_ptr<QObject> copy_suite() { return std::make_unique<copy_test>(); }

}  // namespace browser_testing

#include "copy_test.moc"
