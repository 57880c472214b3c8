// The browser's Save As as a whole process, for the command benchmarks: the program's start (the
// drive namespace, the discs, the module, the window, on the toolkit's offscreen platform), the
// copy Save As makes once its path is chosen, and the program's end once the copy has ended. No
// person is needed: the path the dialog would ask for is given on the command line.
//
//   browser_save [OPTION]... D:/PATH DEST
//
// OPTION: those of cdroms-browser (--disc, --no-machine-drives, --module, ...). D:/PATH names a
// drive's item by the names the tree shows ("D:/" is the whole disc, as Save As of the drive).
// Exit status: 0 the copy is whole, 1 it failed or was cancelled, 2 bad usage, 3 no start.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTreeView>

#include "host/browser/drive_model.h"
#include "host/browser/gui_host.h"
#include "host/browser/main_window.h"
#include "host/support/options.h"
#include "host/support/program_start.h"
#include "host/support/status.h"

namespace {

using browser::drive_model;

int error_out(const std::string& message, int status) {
    std::fprintf(stderr, "browser_save: %s\n", message.c_str());
    return status;
}

// The row of `path` ("D:/data/big.bin"), each branch on the way opened as the user opens it;
// invalid when a name is not there.
QModelIndex row_of(drive_model& model, QTreeView& tree, const std::string& path) {
    const char letter = host_support::parse_drive_letter(path.substr(0, 2));
    if (!letter) return QModelIndex();
    QModelIndex here = model.branch();
    const auto child = [&](const std::function<bool(const QModelIndex&)>& wanted) {
        tree.expand(here);
        while (model.canFetchMore(here)) model.fetchMore(here);
        for (int row = 0; row < model.rowCount(here); ++row)
            if (const QModelIndex at = model.index(row, 0, here); wanted(at)) return at;
        return QModelIndex();
    };
    here = child([&](const QModelIndex& at) { return at.data(drive_model::drive_role).toString() == QChar(letter); });
    for (std::size_t start = 3; here.isValid() && start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const QString name = QString::fromStdString(path.substr(start, end - start));
        if (!name.isEmpty()) here = child([&](const QModelIndex& at) { return at.data().toString() == name; });
        start = end + 1;
    }
    return here;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    host_support::options opts;
    std::string error;
    if (!host_support::parse_options(args, opts, error) || opts.command.size() != 2)
        return error_out(error.empty() ? "usage: browser_save [OPTION]... D:/PATH DEST" : error,
                         host_support::status_usage);
    if (opts.module.empty()) opts.module = CDROMS_MODULE_PATH;
    // From where the program starts: its working directory becomes the drive namespace.
    const std::string destination = std::filesystem::absolute(opts.command[1]).string();
    const host_support::program who{"cdroms-browser", {"cdroms", "cdroms-browser"},
                                    host_support::ctrl_c::ends_the_program};
    // Save As would ask whether to replace it, or refuse a directory's copy, in a box nobody sees.
    if (std::filesystem::exists(destination)) return error_out(destination + " is there already", 1);
    host_support::start_plan plan;
    if (const host_support::outcome planned = host_support::plan_start(who, opts, plan); !planned.done())
        return error_out(planned.text(), host_support::status_of(planned));

    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // whatever display the session has
    int toolkit_argc = 1;
    char* toolkit_argv[] = {argv[0], nullptr};
    QApplication app(toolkit_argc, toolkit_argv);
    browser::gui_host host;
    try {
        host_support::started_host started(who, opts, plan);
        drive_model model([&] { return started.module().root(&host); });
        browser::main_window window(model, host, started.drawer());
        window.show();
        const QModelIndex source = row_of(model, *window.tree(), opts.command[0]);
        if (!source.isValid()) return error_out(opts.command[0] + ": not in the tree", 1);
        int status = 1;
        QObject::connect(&window, &browser::main_window::copy_ended, &app, [&](bool cancelled, const QString& failure) {
            if (cancelled) std::fprintf(stderr, "browser_save: the copy was cancelled\n");
            if (!failure.isEmpty()) std::fprintf(stderr, "browser_save: %s\n", failure.toLocal8Bit().constData());
            status = cancelled || !failure.isEmpty() ? 1 : 0;
            app.quit();
        });
        if (!window.start_copy(source, QString::fromStdString(destination)))
            return error_out("the copy did not start", 1);
        app.exec();
        return status;
    } catch (const std::exception& e) {
        return error_out(e.what(), host_support::status_setup);
    }
}
