#include "host/browser/copy_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "host/browser/copy_job.h"
#include "host/browser/gui_host.h"

namespace browser {

namespace {

QString duration_text(double seconds) {
    const qint64 s = static_cast<qint64>(seconds + 0.5);
    if (s < 60) return copy_dialog::tr("%1 s").arg(s);
    if (s < 3600) return copy_dialog::tr("%1 min %2 s").arg(s / 60).arg(s % 60);
    return copy_dialog::tr("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
}

}  // namespace

QString progress_text(std::uint64_t done, std::uint64_t total, double seconds) {
    const QLocale locale;
    const QString amount = copy_dialog::tr("%1 of %2")
                               .arg(locale.formattedDataSize(static_cast<qint64>(done)),
                                    locale.formattedDataSize(static_cast<qint64>(total)));
    if (seconds <= 0.05 || done == 0) return amount;
    const double rate = static_cast<double>(done) / seconds;
    const QString speed = copy_dialog::tr("%1/s").arg(locale.formattedDataSize(static_cast<qint64>(rate)));
    const double left = done < total ? static_cast<double>(total - done) / rate : 0.0;
    return copy_dialog::tr("%1, %2, %3 left").arg(amount, speed, duration_text(left));
}

copy_dialog::copy_dialog(module_loader::item_ptr source, const QString& shown, const QString& destination, gui_host& host,
                         QWidget* parent)
    : QDialog(parent), host_(host),
      job_(std::make_unique<copy_job>(std::move(source), QFile::encodeName(destination).toStdString())) {
    make(shown, destination);
}

copy_dialog::copy_dialog(std::vector<copy_part> parts, const QString& shown, const QString& destination, gui_host& host,
                         QWidget* parent)
    : QDialog(parent), host_(host), job_(std::make_unique<copy_job>(std::move(parts))) {
    make(shown, destination);
}

void copy_dialog::make(const QString& shown, const QString& destination) {
    job_->set_question(&host_.question());
    setWindowTitle(tr("Copying"));
    heading_ = new QLabel(tr("Copying %1\nto %2").arg(shown, destination), this);
    heading_->setTextFormat(Qt::PlainText);
    stats_ = new QLabel(tr("Looking over what to copy…"), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &copy_dialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(bar_);
    layout->addWidget(stats_);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    thread_ = new QThread(this);
    job_->moveToThread(thread_);
    connect(thread_, &QThread::started, job_.get(), &copy_job::run);
    connect(job_.get(), &copy_job::sized, this, &copy_dialog::on_sized);
    connect(job_.get(), &copy_job::progressed, this, &copy_dialog::on_progressed);
    connect(job_.get(), &copy_job::finished, this, &copy_dialog::on_finished);
    // Cancel at the question for the disc ends the copy as Cancel here does.
    connect(&host_, &gui_host::question_answered, this, [this](host_support::read_answer answer) {
        if (answer == host_support::read_answer::cancel && running_) job_->cancel();
    });
}

void copy_dialog::set_place(host_support::location where) { job_->set_place(std::move(where)); }

copy_dialog::~copy_dialog() {
    if (running_) {
        // Whatever the copy asks from now on is answered Cancel, so its thread can be waited for.
        job_->cancel();
        host_.refuse_questions();
        thread_->quit();
        thread_->wait();
        host_.accept_questions();
    }
    thread_->quit();
    thread_->wait();
}

void copy_dialog::set_sync(bool every_file) { job_->set_sync(every_file); }

void copy_dialog::set_jobs(unsigned jobs) { job_->set_jobs(jobs); }

void copy_dialog::set_piece_hook(copy_job::piece_hook hook) { job_->set_piece_hook(std::move(hook)); }

void copy_dialog::start() {
    running_ = true;
    clock_.start();
    thread_->start();
}

QString copy_dialog::stats_text() const { return stats_->text(); }

void copy_dialog::reject() {
    if (!running_) {
        QDialog::reject();
        return;
    }
    job_->cancel();
    // The copy may be waiting on the question for its disc: that is answered now.
    host_.cancel_questions();
    stats_->setText(tr("Cancelling…"));
}

void copy_dialog::on_sized(quint64 total) {
    total_ = total;
    bar_->setRange(0, 1000);
    show_progress(true);
}

void copy_dialog::on_progressed(quint64 done, quint64 total) {
    done_ = done;
    total_ = total;
    show_progress(false);
}

void copy_dialog::show_progress(bool now) {
    bar_->setValue(total_ ? static_cast<int>(done_ * 1000 / total_) : 1000);
    // The text changes ten times a second at most, so it can be read.
    const qint64 ms = clock_.elapsed();
    if (!now && last_shown_ms_ >= 0 && ms - last_shown_ms_ < 100 && done_ < total_) return;
    last_shown_ms_ = ms;
    stats_->setText(progress_text(done_, total_, static_cast<double>(ms) / 1000.0));
}

void copy_dialog::on_finished(bool cancelled, const QString& error) {
    thread_->quit();
    thread_->wait();
    running_ = false;
    emit ended(cancelled, error);
    if (cancelled || !error.isEmpty()) {
        QDialog::reject();
    } else {
        accept();
    }
}

}  // namespace browser
