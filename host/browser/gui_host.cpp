#include "host/browser/gui_host.h"

#include <algorithm>
#include <condition_variable>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>

namespace browser {

// A question waiting for its answer; shared by the thread that asked and the box that answers.
struct gui_host::pending {
    std::mutex lock;
    std::condition_variable answered_signal;
    bool answered = false;
    bool ok = false;
    // GUI thread only: the local event loop of a question asked there, and the box on show.
    std::function<void()> on_answer;
    std::function<void()> on_shown_answered;

    // The first answer counts. Called on the GUI thread.
    void answer(bool yes) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (answered) return;
            answered = true;
            ok = yes;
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
    // The GUI thread never waits on another thread's question: it answers its own in a box.
    if (QThread::currentThread() != thread()) return question_.ask([this, question] { return ask_once(question); });
    return ask_once(question);
}

bool gui_host::ask_once(const char* question) {
    const QString text = QString::fromUtf8(question ? question : "");
    const std::shared_ptr<pending> waiting = enter_question();
    if (!waiting) return false;
    if (QThread::currentThread() == thread()) {
        QEventLoop loop;
        waiting->on_answer = [&loop] { loop.quit(); };
        show_question(waiting, text);
        if (!waiting->answered) loop.exec();
        waiting->on_answer = nullptr;
    } else {
        // The box is made on the GUI thread; this thread waits for its answer, which
        // cancel_questions() and refuse_questions() give without the box if need be.
        QMetaObject::invokeMethod(
            this, [this, waiting, text] { show_question(waiting, text); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> hold(waiting->lock);
        waiting->answered_signal.wait(hold, [&] { return waiting->answered; });
    }
    leave_question(waiting);
    return waiting->ok;
}

void gui_host::show_question(const std::shared_ptr<pending>& waiting, const QString& question) {
    {
        std::lock_guard<std::mutex> hold(waiting->lock);
        if (waiting->answered) return;  // cancelled on its way to the screen
    }
    delete box_.data();  // one question at a time: an earlier box has been answered by now
    auto* box = new QMessageBox(QMessageBox::Question, QCoreApplication::translate("browser", "Insert disc"), question,
                                QMessageBox::Ok | QMessageBox::Cancel, question_parent_);
    box->setDefaultButton(QMessageBox::Ok);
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
        if (first) emit question_answered(result == QMessageBox::Ok);
        waiting->answer(result == QMessageBox::Ok);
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

void gui_host::answer_question(bool ok) {
    if (box_) box_->done(ok ? QMessageBox::Ok : QMessageBox::Cancel);
}

void gui_host::cancel_questions() {
    std::vector<std::shared_ptr<pending>> all;
    {
        std::lock_guard<std::mutex> hold(questions_lock_);
        all = asked_;
    }
    for (const auto& waiting : all) waiting->answer(false);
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
