// The host's services for the module in a desktop program: log lines go to the window's log
// pane, texts come from the module's catalogue, and questions appear as a box on the GUI thread,
// whichever thread asked: OK and Cancel for a disc taken out; Retry, Skip, Skip all and Cancel
// for a disc in its drive whose file cannot be read (failed_read.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "host/support/drive_drawer.h"
#include "host/support/failed_read.h"
#include "host/support/module_texts.h"
#include "host/support/shared_question.h"
#include "plugins/cdroms/interfaces.h"

class QMessageBox;
class QWidget;

namespace browser {

class gui_host final : public QObject, public cdroms::host {
    Q_OBJECT

public:
    // Lives on the GUI thread, and must be made there.
    gui_host();
    ~gui_host() override;
    gui_host(const gui_host&) = delete;
    gui_host& operator=(const gui_host&) = delete;

    // Serves the module's texts from the compiled catalogue (.qm) at `path`. False when it cannot
    // be read; the earlier one, if any, stays.
    bool use_catalogue(const QString& path);

    // The window the question boxes belong to (none: they stand alone).
    void set_question_parent(QWidget* parent) { question_parent_ = parent; }

    // The drives whose state the question of a failed read is worded from (not owned; null: every
    // failed read is asked as a disc taken out).
    void set_drives(const host_support::drive_drawer* drives) { drives_ = drives; }

    // Answers the question on show, if any, as the user would, and closes its box.
    void answer_question(host_support::read_answer answer);
    // Answers Cancel to every question asked so far, shown or still on its way to the screen.
    void cancel_questions();
    // Until accept_questions(), every question is answered Cancel at once, so that a thread
    // asking one can always be waited for.
    void refuse_questions();
    void accept_questions();
    // The box of the question on show, or null.
    QMessageBox* question_box() const { return box_; }

    void log(const char* text) override;
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    // The text in the catalogue's language, or the text itself; the pointer stays valid as long
    // as this host lives. Safe from any thread.
    const char* translate(const char* text) override;
    // Shows the question and waits for the answer: on the GUI thread in a local event loop, on
    // any other thread by blocking until the GUI thread has the answer.
    bool ask(const char* question) override;
    // The one question of the reads that ask from other threads at once (a copy of several
    // files): one box, its answer for all of them.
    host_support::shared_question& question() { return question_; }

signals:
    // One log line, without its line feed. Emitted on the thread that logged; connections to
    // the window are queued.
    void logged(const QString& line);
    // A question's box is on show (on the GUI thread): the disc it asks for is out.
    void question_shown();
    // The user answered a question in its box (on the GUI thread).
    void question_answered(host_support::read_answer answer);

private:
    struct pending;
    void show_question(const std::shared_ptr<pending>& waiting, const QString& question,
                       const host_support::read_question& about);

    host_support::read_answer ask_once(const char* question, const host_support::read_question& about);
    std::shared_ptr<pending> enter_question();
    void leave_question(const std::shared_ptr<pending>& waiting);

    host_support::module_texts texts_;

    std::mutex questions_lock_;  // refusing_ and asked_: asked from any thread
    bool refusing_ = false;
    std::vector<std::shared_ptr<pending>> asked_;

    QPointer<QWidget> question_parent_;  // GUI thread only, as is the box
    QPointer<QMessageBox> box_;
    host_support::shared_question question_;
    const host_support::drive_drawer* drives_ = nullptr;
};

}  // namespace browser
