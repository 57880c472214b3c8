// Copies out through the window, as Save As starts them: a whole file, a whole directory, and a
// file whose disc is taken out part-way, with the question answered OK once the disc is back
// (the copy is whole and identical) or Cancel (nothing is left at the destination).

#include <sys/stat.h>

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
#include <QTreeView>

#include "host/browser/copy_dialog.h"
#include "host/browser/drive_model.h"
#include "host/browser/main_window.h"
#include "platform/linux/syscalls.h"
#include "tests/browser/suites.h"
#include "tests/browser/world.h"

namespace browser_testing {

namespace {

namespace fs = std::filesystem;
using browser::drive_model;
using testing_support::machine_world;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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

    void a_file_is_copied_whole() {
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin");
        QCOMPARE(result.size(), 2);
        QCOMPARE(result.at(0).toBool(), false);
        QCOMPARE(result.at(1).toString(), QString());
        QVERIFY(read_all(out + "/big.bin") == big);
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
        QCOMPARE(read_all(out + "/docs copy/a.txt"), std::string("first line\nsecond line\n"));
        QCOMPARE(read_all(out + "/docs copy/notes/todo.txt"), std::string("nested\n"));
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
        QCOMPARE(read_all(out + "/a.txt"), std::string("the user's own text"));
        QCOMPARE(names_in(out), QString("a.txt"));
        platform::machine::put_disc_back('D');
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "docs", "a.txt"}, out + "/a.txt");
        QCOMPARE(result.value(1).toString(), QString());
        QCOMPARE(read_all(out + "/a.txt"), std::string("first line\nsecond line\n"));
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
        QVERIFY(read_all(out + "/big.bin") == big);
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
        QVERIFY(read_all(out + "/big.bin") == big);
    }

    // Cancel at the question with the disc still out: the drive's branch lists nothing any more.
    void after_cancel_with_the_disc_out_the_drive_shows_empty() {
        eject_part_way eject(1024 * 1024);
        const QModelIndex d = at({"CD/DVD Drive D:"});
        window->tree()->expand(d);
        QVERIFY(model->rowCount(d) > 0);
        const QList<QVariant> result = copy({"CD/DVD Drive D:", "data", "big.bin"}, out + "/big.bin", [&] {
            QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
            w->host.question_box()->button(QMessageBox::Cancel)->click();
        });
        QCOMPARE(result.value(0).toBool(), true);
        QVERIFY(!platform::machine::disc_in('D'));
        const QModelIndex after = at({"CD/DVD Drive D:"});
        QCOMPARE(model->rowCount(after), 0);
    }

    // The tree's menu: what each kind of item offers; Copy path puts the module's path on the
    // clipboard; Open hands the desktop a private copy that exists then and goes with the window.
    void the_context_menu_opens_copies_and_names_the_path() {
        // The menus are the window's; each is let go of here once read.
        QMenu* menu = window->context_menu(at({"CD/DVD Drive D:", "docs", "a.txt"}));
        QCOMPARE(texts_of(*menu), (QStringList{"&Open", "&Save As…", "Copy &Path"}));
        delete menu;
        menu = window->context_menu(at({"CD/DVD Drive D:"}));
        QCOMPARE(texts_of(*menu), (QStringList{"&Save As…", "Copy &Path", "&Eject"}));
        delete menu;
        QVERIFY(window->context_menu(model->branch()) == nullptr);

        window->tree()->setCurrentIndex(at({"CD/DVD Drive D:", "docs", "notes", "todo.txt"}));
        QCOMPARE(window->selected_path(), QString("D:/docs/notes/todo.txt"));
        menu = window->context_menu(window->tree()->currentIndex());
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
        QCOMPARE(read_all(opened), std::string("first line\nsecond line\n"));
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

    void closing_the_window_mid_copy_removes_what_was_written() {
        eject_part_way eject(1024 * 1024);
        const QModelIndex source = at({"CD/DVD Drive D:", "data", "big.bin"});
        QVERIFY(window->start_copy(source, QString::fromStdString(out + "/big.bin")));
        QTRY_VERIFY_WITH_TIMEOUT(w->host.question_box() != nullptr, 10000);
        window->close();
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
