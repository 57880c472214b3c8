#include "host/browser/gui_host.h"

#include <algorithm>
#include <condition_variable>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace browser {

// A question waiting for its answer; shared by the thread that asked and the box that answers.
struct gui_host::pending {
    std::mutex lock;
    std::condition_variable answered_signal;
    bool answered = false;
    host_support::read_answer given = host_support::read_answer::cancel;
    // GUI thread only: the local event loop of a question asked there, and the box on show.
    std::function<void()> on_answer;
    std::function<void()> on_shown_answered;

    // The first answer counts. Called on the GUI thread.
    void answer(host_support::read_answer chosen) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (answered) return;
            answered = true;
            given = chosen;
        }
        answered_signal.notify_all();
        if (on_shown_answered) on_shown_answered();
        if (on_answer) on_answer();
    }
};

gui_host::gui_host() = default;

gui_host::~gui_host() {
    refuse_questions();
    delete box_.data();
}

bool gui_host::use_catalogue(const QString& path) { return texts_.use_catalogue(path.toStdString()); }

void gui_host::log(const char* text) {
    if (!text) return;
    QString line = QString::fromUtf8(text);
    while (line.endsWith(QLatin1Char('\n'))) line.chop(1);
    emit logged(line);
}

const char* gui_host::translate(const char* text) { return texts_.translate(text); }

std::shared_ptr<gui_host::pending> gui_host::enter_question() {
    std::lock_guard<std::mutex> hold(questions_lock_);
    if (refusing_) return nullptr;
    asked_.push_back(std::make_shared<pending>());
    return asked_.back();
}

void gui_host::leave_question(const std::shared_ptr<pending>& waiting) {
    std::lock_guard<std::mutex> hold(questions_lock_);
    asked_.erase(std::remove(asked_.begin(), asked_.end(), waiting), asked_.end());
}

bool gui_host::ask(const char* question) {
    using namespace host_support;
    // The GUI thread never waits on another thread's question: it answers its own in a box.
    const bool own = QThread::currentThread() == thread();
    return ask_for_read(
        drives_, [this, own](const read_question_show& show) { return own ? show() : question_.ask(show); },
        [this, question](const read_question& about) { return ask_once(question, about); });
}

host_support::read_answer gui_host::ask_once(const char* question, const host_support::read_question& about) {
    const QString text = QString::fromUtf8(question ? question : "");
    const std::shared_ptr<pending> waiting = enter_question();
    if (!waiting) return host_support::read_answer::cancel;
    if (QThread::currentThread() == thread()) {
        QEventLoop loop;
        waiting->on_answer = [&loop] { loop.quit(); };
        show_question(waiting, text, about);
        if (!waiting->answered) loop.exec();
        waiting->on_answer = nullptr;
    } else {
        // The box is made on the GUI thread; this thread waits for its answer, which
        // cancel_questions() and refuse_questions() give without the box if need be.
        QMetaObject::invokeMethod(
            this, [this, waiting, text, about] { show_question(waiting, text, about); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> hold(waiting->lock);
        waiting->answered_signal.wait(hold, [&] { return waiting->answered; });
    }
    leave_question(waiting);
    return waiting->given;
}

namespace {

host_support::read_answer answer_of(int button) {
    switch (button) {
        case QMessageBox::Ok:
        case QMessageBox::Retry: return host_support::read_answer::retry;
        case QMessageBox::Ignore: return host_support::read_answer::skip;
        case QMessageBox::NoToAll: return host_support::read_answer::skip_all;
        default: return host_support::read_answer::cancel;
    }
}

// A box for a disc in its drive whose file cannot be read: the host's words, the module's
// question below them, and the choices a copy has.
QMessageBox* unreadable_box(const QString& question, const host_support::read_question& about, QWidget* parent) {
    QMessageBox::StandardButtons buttons = QMessageBox::Retry | QMessageBox::Cancel;
    if (about.skippable) buttons |= QMessageBox::Ignore | QMessageBox::NoToAll;
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("browser", "Disc cannot be read"),
                                QString::fromStdString(about.heading), buttons, parent);
    box->setInformativeText(question);
    box->button(QMessageBox::Retry)->setText(QCoreApplication::translate("browser", "&Retry"));
    box->button(QMessageBox::Cancel)->setText(QCoreApplication::translate("browser", "Cancel"));
    if (about.skippable) {
        box->button(QMessageBox::Ignore)->setText(QCoreApplication::translate("browser", "&Skip"));
        box->button(QMessageBox::Ignore)->setToolTip(QCoreApplication::translate("browser", "Go on without this file"));
        box->button(QMessageBox::NoToAll)->setText(QCoreApplication::translate("browser", "Skip &all"));
        box->button(QMessageBox::NoToAll)
            ->setToolTip(QCoreApplication::translate("browser", "Go on without every file of this copy that cannot be read"));
    }
    box->setDefaultButton(QMessageBox::Retry);
    return box;
}

}  // namespace

void gui_host::show_question(const std::shared_ptr<pending>& waiting, const QString& question,
                             const host_support::read_question& about) {
    {
        std::lock_guard<std::mutex> hold(waiting->lock);
        if (waiting->answered) return;  // cancelled on its way to the screen
    }
    delete box_.data();  // one question at a time: an earlier box has been answered by now
    QMessageBox* box = nullptr;
    if (about.unreadable) {
        box = unreadable_box(question, about, question_parent_);
    } else {
        box = new QMessageBox(QMessageBox::Question, QCoreApplication::translate("browser", "Insert disc"), question,
                              QMessageBox::Ok | QMessageBox::Cancel, question_parent_);
        box->setDefaultButton(QMessageBox::Ok);
    }
    box->setEscapeButton(QMessageBox::Cancel);
    // Not modal: the user may put the disc in with the window's Insert while the box shows.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box_ = box;
    connect(box, &QMessageBox::finished, this, [this, waiting, box](int result) {
        if (box_ == box) box_ = nullptr;
        bool first;
        {
            std::lock_guard<std::mutex> hold(waiting->lock);
            first = !waiting->answered;
        }
        // Told before the asking thread wakes: a copy that hears Cancel must know it was cancelled
        // by the time its read gives up.
        if (first) emit question_answered(answer_of(result));
        waiting->answer(answer_of(result));
    });
    // Answered some other way: the box goes.
    waiting->on_shown_answered = [box = QPointer<QMessageBox>(box)] {
        if (box) box->close();
    };
    box->show();
    box->raise();
    box->activateWindow();
    emit question_shown();
}

void gui_host::answer_question(host_support::read_answer answer) {
    if (!box_) return;
    const bool unreadable = box_->button(QMessageBox::Retry) != nullptr;
    switch (answer) {
        case host_support::read_answer::retry: box_->done(unreadable ? QMessageBox::Retry : QMessageBox::Ok); break;
        case host_support::read_answer::skip: box_->done(QMessageBox::Ignore); break;
        case host_support::read_answer::skip_all: box_->done(QMessageBox::NoToAll); break;
        case host_support::read_answer::cancel: box_->done(QMessageBox::Cancel); break;
    }
}

void gui_host::cancel_questions() {
    std::vector<std::shared_ptr<pending>> all;
    {
        std::lock_guard<std::mutex> hold(questions_lock_);
        all = asked_;
    }
    for (const auto& waiting : all) waiting->answer(host_support::read_answer::cancel);
}

void gui_host::refuse_questions() {
    {
        std::lock_guard<std::mutex> hold(questions_lock_);
        refusing_ = true;
    }
    cancel_questions();
}

void gui_host::accept_questions() {
    std::lock_guard<std::mutex> hold(questions_lock_);
    refusing_ = false;
}

}  // namespace browser
