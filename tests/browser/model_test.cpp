// The model against the module over a world of attached drives: what the rows say, in which
// order, with which icons; listing a batch at a time; and nothing of the module's left alive
// once a branch is closed or the tree refreshed.

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "host/browser/drive_model.h"
#include "host/browser/icons.h"
#include "host/browser/main_window.h"
#include "host/browser/save_names.h"
#include "host/support/drive_drawer.h"
#include "testing/disc_images.h"
#include "testing/requirements.h"
#include "tests/browser/suites.h"
#include "tests/browser/world.h"

namespace browser_testing {

namespace {

using browser::drive_model;
using browser::node_kind;
using testing_support::machine_world;

QStringList names_below(const drive_model& model, const QModelIndex& parent) {
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row) names << model.index(row, 0, parent).data().toString();
    return names;
}

class model_test : public QObject {
    Q_OBJECT

    std::unique_ptr<world> w;
    std::string disc;

private slots:
    // D: and F: are CD-ROM drives, E: a fixed disk; G: has its disc out.
    void init() {
        w = std::make_unique<world>();
        disc = w->machine.disc("d");
        machine_world::write_file(disc + "/b.txt", "b");
        machine_world::write_file(disc + "/A.txt", "a");
        machine_world::write_file(disc + "/c/inner.txt", "inner");
        machine_world::write_file(disc + "/.hidden", "not listed");
        w->machine.cdrom('D', disc, std::string("TESTDISC"));
        w->machine.fixed_disk('E');
        w->machine.cdrom('F', w->machine.disc("f"));
        w->machine.cdrom('G', w->machine.disc("g"));
        platform::machine::take_disc_out('G');
    }
    void cleanup() {
        QCOMPARE(w->count.alive(), 0);
        w.reset();
    }

    void rows_in_the_modules_order_with_its_images() {
        {
            drive_model model(w->roots());
            const QModelIndex branch = model.branch();
            QCOMPARE(branch.data().toString(), QString("CD/DVD Drives"));
            QCOMPARE(branch.data(drive_model::image_role).toString(), QString("comp.png"));
            QCOMPARE(model.kind(branch), node_kind::branch);
            model.fetchMore(branch);
            QCOMPARE(names_below(model, branch),
                     QStringList({"CD/DVD Drive D:", "CD/DVD Drive F:", "CD/DVD Drive G:"}));
            const QModelIndex d = child_named(model, branch, "CD/DVD Drive D:");
            QCOMPARE(d.data(drive_model::image_role).toString(), QString("cddrive.png"));
            QCOMPARE(d.data(drive_model::drive_role).toString(), QString("D"));
            QCOMPARE(model.kind(d), node_kind::drive);
            model.fetchMore(d);
            // Case does not decide the order; directories and files are mixed; hidden files stay out.
            QCOMPARE(names_below(model, d), QStringList({"A.txt", "b.txt", "c"}));
            const struct {
                const char* name;
                const char* image;
                node_kind kind;
                bool children;
            } rows[] = {
                {"A.txt", "file.png", node_kind::file, false},
                {"c", "dir.png", node_kind::directory, true},
            };
            for (const auto& r : rows) {
                const QModelIndex at = child_named(model, d, r.name);
                QCOMPARE(at.data(drive_model::image_role).toString(), QString(r.image));
                QCOMPARE(model.kind(at), r.kind);
                QCOMPARE(model.hasChildren(at), r.children);
                QVERIFY(!at.data(Qt::DecorationRole).value<QIcon>().isNull());
                QCOMPARE(at.data(drive_model::drive_role).toString(), QString("D"));
            }
        }
    }

    void every_image_name_gets_an_icon() {
        const QStyle& style = *QApplication::style();
        for (const char* name : {"comp.png", "cddrive.png", "dir.png", "file.png", "nothing-known.png", ""}) {
            const QIcon icon = browser::icon_for(name, style);
            QVERIFY2(!icon.isNull(), name);
            QVERIFY2(!icon.pixmap(16, 16).isNull(), name);
        }
        // The four the module names are four different images.
        QCOMPARE(browser::icon_for("dir.png", style).pixmap(16).toImage(),
                 style.standardIcon(QStyle::SP_DirIcon).pixmap(16).toImage());
        QVERIFY(browser::icon_for("file.png", style).pixmap(16).toImage() !=
                browser::icon_for("dir.png", style).pixmap(16).toImage());
    }

    // --disc D:=IMAGE in the browser: the image, mounted, is a drive like the others.
    void a_disc_image_is_a_drive_with_its_files() {
        const std::string missing = testing_support::fuse_missing();
        if (!missing.empty()) {
            if (testing_support::everything_required()) QFAIL(missing.c_str());
            QSKIP(missing.c_str());
        }
        const std::string content = w->machine.disc("image content");
        machine_world::write_file(content + "/caf\xC3\xA9/chanson.txt", "la chanson");
        const std::string image = w->machine.root() + "/disc.iso";
        testing_support::make_iso(content, image, "IMAGE_01");
        host_support::drive_drawer drawer;
        QCOMPARE(drawer.attach_disc('H', image, std::nullopt).text(), std::string());
        {
            drive_model model(w->roots());
            model.fetchMore(model.branch());
            const QModelIndex h = child_named(model, model.branch(), "CD/DVD Drive H:");
            QVERIFY(h.isValid());
            model.fetchMore(h);
            QCOMPARE(names_below(model, h), QStringList({"caf\u00e9"}));
            const QModelIndex dir = child_named(model, h, "caf\u00e9");
            model.fetchMore(dir);
            QCOMPARE(names_below(model, dir), QStringList({"chanson.txt"}));
        }
        platform::machine::detach_drive('H');
    }

    void a_drive_without_its_disc_lists_nothing_and_the_log_says_why() {
        QSignalSpy logged(&w->host, &browser::gui_host::logged);
        drive_model model(w->roots());
        model.fetchMore(model.branch());
        const QModelIndex g = child_named(model, model.branch(), "CD/DVD Drive G:");
        QVERIFY(model.hasChildren(g));
        model.fetchMore(g);
        QCOMPARE(model.rowCount(g), 0);
        QVERIFY(!model.hasChildren(g));
        QVERIFY(!model.canFetchMore(g));
        QCOMPARE(logged.count(), 1);
        QVERIFY(logged.at(0).at(0).toString().startsWith("Exception in plugins/cdroms/item_impl"));
        QCOMPARE(w->count.enumerators.load(), 0);
    }

    void a_large_directory_is_listed_a_batch_at_a_time() {
        for (int i = 0; i < 1050; ++i) machine_world::write_file(disc + "/many/" + std::to_string(10000 + i), "");
        drive_model model(w->roots(), 100);
        QCOMPARE(w->count.alive(), 1);  // the root item only: nothing is listed before it is opened
        model.fetchMore(model.branch());
        const QModelIndex d = child_named(model, model.branch(), "CD/DVD Drive D:");
        model.fetchMore(d);
        const QModelIndex many = child_named(model, d, "many");
        QVERIFY(model.canFetchMore(many));
        QCOMPARE(model.rowCount(many), 0);
        const int before = w->count.items;
        model.fetchMore(many);
        QCOMPARE(model.rowCount(many), 100);
        QCOMPARE(w->count.items - before, 100);
        QCOMPARE(w->count.enumerators.load(), 1);  // part-way through "many"
        QVERIFY(model.canFetchMore(many));
        int rounds = 1;
        while (model.canFetchMore(many)) {
            model.fetchMore(many);
            ++rounds;
        }
        QCOMPARE(model.rowCount(many), 1050);
        QCOMPARE(rounds, 11);
        QCOMPARE(model.index(1049, 0, many).data().toString(), QString("11049"));
        QCOMPARE(w->count.enumerators.load(), 0);  // let go of as soon as the last entry came
    }

    void closing_or_refreshing_a_branch_lets_go_of_what_it_listed() {
        drive_model model(w->roots());
        QTreeView view;
        view.setModel(&model);
        QObject::connect(&view, &QTreeView::collapsed, &model, &drive_model::release);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.expand(model.branch());
        const QModelIndex d = child_named(model, model.branch(), "CD/DVD Drive D:");
        QVERIFY(d.isValid());
        const int with_drives = w->count.alive();
        QCOMPARE(with_drives, 4);  // the root and three drives
        view.expand(d);
        QCOMPARE(model.rowCount(d), 3);
        const QModelIndex c = child_named(model, d, "c");
        view.expand(c);
        QCOMPARE(names_below(model, c), QStringList({"inner.txt"}));
        QCOMPARE(w->count.alive(), with_drives + 4);

        view.collapse(d);
        QCOMPARE(model.rowCount(d), 0);
        QCOMPARE(w->count.alive(), with_drives);
        // Opened again, the branch lists itself anew, and sees what changed on the disc.
        machine_world::write_file(disc + "/new.txt", "");
        view.expand(d);
        QCOMPARE(names_below(model, d), QStringList({"A.txt", "b.txt", "c", "new.txt"}));

        model.refresh_all();
        QCOMPARE(w->count.alive(), 1);
        QCOMPARE(model.rowCount(QModelIndex()), 1);
    }

    void a_busy_model_calls_the_module_for_nothing() {
        drive_model model(w->roots());
        model.set_busy(true);
        QVERIFY(!model.canFetchMore(model.branch()));
        model.fetchMore(model.branch());
        QCOMPARE(model.rowCount(model.branch()), 0);
        QVERIFY(model.item(model.branch()) == nullptr);
        model.set_busy(false);
        model.fetchMore(model.branch());
        QCOMPARE(model.rowCount(model.branch()), 3);
        model.set_busy(true);
        model.release(model.branch());
        QCOMPARE(model.rowCount(model.branch()), 3);
    }

    void scrolling_to_the_end_of_a_part_listed_branch_lists_the_next_batch() {
        for (int i = 0; i < 400; ++i) machine_world::write_file(disc + "/many/" + std::to_string(1000 + i), "");
        drive_model model(w->roots(), 50);
        host_support::drive_drawer drives;
        browser::main_window window(model, w->host, drives);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTreeView& tree = *window.tree();
        const QModelIndex d = child_named(model, model.branch(), "CD/DVD Drive D:");
        tree.expand(d);
        const QModelIndex many = child_named(model, d, "many");
        tree.expand(many);
        QTRY_VERIFY(model.rowCount(many) >= 50);
        const int listed = model.rowCount(many);
        QVERIFY(model.canFetchMore(many));
        for (int turn = 0; turn < 20 && model.canFetchMore(many); ++turn) {
            tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        QVERIFY(model.rowCount(many) > listed);
        QCOMPARE(model.rowCount(many), 400);
    }

    void the_keyboard_reaches_everything() {
        drive_model model(w->roots());
        host_support::drive_drawer drives;
        const std::string h = w->machine.disc("h");
        machine_world::write_file(h + "/on-h.txt", "h");
        drives.attach('H', h, "HDISC");
        browser::main_window window(model, w->host, drives);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTreeView& tree = *window.tree();
        QVERIFY(tree.hasFocus());
        QCOMPARE(tree.currentIndex(), model.branch());
        // Down to D:, Enter opens it and Enter again closes it; the list beside still shows
        // its contents, which are let go of once the list shows another place.
        QTest::keyClick(&tree, Qt::Key_Down);
        const QModelIndex d = tree.currentIndex();
        QCOMPARE(d.data().toString(), QString("CD/DVD Drive D:"));
        QCOMPARE(window.list_model()->rowCount(), 3);
        QTest::keyClick(&tree, Qt::Key_Return);
        QVERIFY(tree.isExpanded(d));
        QCOMPARE(model.rowCount(d), 3);
        QTest::keyClick(&tree, Qt::Key_Return);
        QVERIFY(!tree.isExpanded(d));
        QCOMPARE(window.list_model()->rowCount(), 3);
        QTest::keyClick(&tree, Qt::Key_Up);
        QCOMPARE(model.rowCount(d), 0);
        QTest::keyClick(&tree, Qt::Key_Down);
        // Ctrl+E and Ctrl+I take an attached disc out and put it back; D: is not one of those.
        tree.setCurrentIndex(child_named(model, model.branch(), "CD/DVD Drive H:"));
        QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(!platform::machine::disc_in('H'));
        QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(platform::machine::disc_in('H'));
        tree.setCurrentIndex(d);
        QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(platform::machine::disc_in('D'));
        // F5 on the branch lists the drives anew: one attached since shows up.
        w->machine.cdrom('J', w->machine.disc("j"));
        tree.setCurrentIndex(model.branch());
        QTest::keyClick(&window, Qt::Key_F5);
        QVERIFY(child_named(model, model.branch(), "CD/DVD Drive J:").isValid());
    }

    // Save As names a drive's folder by its disc's label, made one safe name whatever the label
    // holds; where there is no name to give, disc-D.
    void a_drives_folder_is_named_by_its_label_made_safe() {
        const struct {
            std::optional<std::string> label;
            QString name;
        } cases[] = {
            {std::string("HOLIDAY 2026"), "HOLIDAY 2026"},
            {std::string("Été 日本"), QString::fromUtf8("Été 日本")},
            {std::string("../../etc/passwd"), "disc-D"},  // would be hidden: a dot first
            {std::string("disc/../../etc"), "disc_.._.._etc"},
            {std::string("a/b\\c"), "a_b_c"},
            {std::string("line\nfeed\x1b[31m"), "line_feed_[31m"},
            {std::string("nul\0byte", 8), "nul_byte"},
            {std::string("\xff\xfe"), "disc-D"},  // not UTF-8: no character to keep
            {std::string(""), "disc-D"},
            {std::string("  "), "disc-D"},
            {std::string("."), "disc-D"},
            {std::string(".."), "disc-D"},
            {std::string(".hidden"), "disc-D"},
            {std::string("No label"), "disc-D"},
            {std::nullopt, "disc-D"},
            {std::string("Pas de nom"), "disc-D"},  // the translation of "No label"
            {std::string("c1\xC2\x85" "del\x7f"), "c1_del_"},
            {std::string(300, 'x'), QString(255, 'x')},  // cut to what a file name holds
        };
        for (const auto& c : cases) {
            const QString name = browser::folder_name_for_disc(c.label, 'D', "Pas de nom");
            QCOMPARE(name, c.name);
            QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QChar(0)));
        }
    }

    // The title names the selected drive and its disc's label; the window is never larger than
    // its screen.
    void the_title_names_the_drive_and_the_window_fits_its_screen() {
        drive_model model(w->roots());
        host_support::drive_drawer drives;
        const std::string h = w->machine.disc("h");
        drives.attach('H', h, "HDISC");
        browser::main_window window(model, w->host, drives);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize room = window.screen()->availableGeometry().size();
        QVERIFY2(window.width() <= room.width() && window.height() <= room.height(),
                 qPrintable(QString("%1x%2 on %3x%4").arg(window.width()).arg(window.height()).arg(room.width()).arg(room.height())));
        window.tree()->setCurrentIndex(child_named(model, model.branch(), "CD/DVD Drive H:"));
        QVERIFY2(window.windowTitle().startsWith(QStringLiteral("H: HDISC \u2014 ")), qPrintable(window.windowTitle()));
        QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
        QVERIFY2(window.windowTitle().startsWith(QStringLiteral("H: No disc \u2014 ")), qPrintable(window.windowTitle()));
        window.tree()->setCurrentIndex(model.branch());
        QVERIFY(!window.windowTitle().contains(QStringLiteral("H:")));
        // The empty drive is not asked to list itself: it shows empty, and the log stays clean.
        QSignalSpy logged(&w->host, &browser::gui_host::logged);
        const QModelIndex h_drive = child_named(model, model.branch(), "CD/DVD Drive H:");
        window.tree()->expand(h_drive);
        QCOMPARE(model.rowCount(h_drive), 0);
        QVERIFY(!model.hasChildren(h_drive));
        QCOMPARE(logged.count(), 0);
    }

    // A machine without a drive: the window says so where the list is, and how to add one.
    void a_window_without_drives_says_how_to_add_one() {
        w.reset();
        w = std::make_unique<world>();
        drive_model model(w->roots());
        host_support::drive_drawer drives;
        browser::main_window window(model, w->host, drives);
        QVERIFY(window.shows_no_drives());
        QVERIFY(window.no_drives_text().contains(QStringLiteral("Open Disc Image")));
        w->machine.cdrom('D', w->machine.disc("d"));
        window.refresh();
        QVERIFY(!window.shows_no_drives());
    }

    // The window's own texts in French, from the catalogue the program installs.
    void the_window_speaks_french() {
        QTranslator french;
        QVERIFY(french.load(QStringLiteral(CDROMS_BROWSER_FRENCH_CATALOGUE)));
        QCoreApplication::installTranslator(&french);
        drive_model model(w->roots());
        host_support::drive_drawer drives;
        {
            browser::main_window window(model, w->host, drives);
            QStringList texts;
            for (const QAction* action : window.findChildren<QAction*>()) texts << action->text();
            QVERIFY2(texts.contains(QString::fromUtf8("\xC3\x89&jecter")), qPrintable(texts.join('|')));
            QVERIFY2(texts.contains(QString::fromUtf8("&Enregistrer sous\xE2\x80\xA6")), qPrintable(texts.join('|')));
            QVERIFY2(texts.contains(QString::fromUtf8("\xC3\x80 &propos")), qPrintable(texts.join('|')));
            QVERIFY2(texts.contains("&Ouvrir") && texts.contains("Copier le &chemin"), qPrintable(texts.join('|')));
            QCOMPARE(window.list_model()->headerData(1, Qt::Horizontal).toString(), QString("Taille"));
        }
        QCoreApplication::removeTranslator(&french);
    }

    void fresh_items_stand_for_the_same_place_and_depend_on_nothing_held() {
        drive_model model(w->roots());
        model.fetchMore(model.branch());
        const QModelIndex d = child_named(model, model.branch(), "CD/DVD Drive D:");
        model.fetchMore(d);
        const QModelIndex c = child_named(model, d, "c");
        module_loader::item_ptr drive = model.fresh_item(d);
        module_loader::item_ptr dir = model.fresh_item(c);
        QVERIFY(drive && dir);
        QCOMPARE(QString(drive->name()), QString("CD/DVD Drive D:"));
        QCOMPARE(QString(dir->name()), QString("c"));
        QVERIFY(!model.fresh_item(model.branch()));
        model.refresh_all();
        QVERIFY(dir->is_container());
    }
};

}  // namespace

std::unique_ptr<QObject> model_suite() { return std::make_unique<model_test>(); }

}  // namespace browser_testing

#include "model_test.moc"
