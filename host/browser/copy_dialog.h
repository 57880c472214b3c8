// The progress of one copy out of a disc: bytes, rate, time left and Cancel. The copy runs on a
// thread of its own, so the window stays responsive while it reads, and while it waits for the
// user to answer the module's question.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include "host/browser/copy_job.h"
#include "host/loader/module.h"
#include "host/support/tree_path.h"

class QLabel;
class QProgressBar;
class QThread;

namespace browser {

class gui_host;

// "1.5 MiB of 4.0 MiB, 12.3 MiB/s, 3 s left" from the state of a copy; `seconds` is the time it
// has taken so far.
QString progress_text(std::uint64_t done, std::uint64_t total, double seconds);

class copy_dialog final : public QDialog {
    Q_OBJECT

public:
    // Copies `source` (an item no one else uses from now on) to the local path `destination`.
    // `shown` is how the source is named to the user.
    copy_dialog(module_loader::item_ptr source, const QString& shown, const QString& destination, gui_host& host,
                QWidget* parent = nullptr);
    // Copies every part, whole or not at all; `shown` and `destination` are what the heading says.
    copy_dialog(std::vector<copy_part> parts, const QString& shown, const QString& destination, gui_host& host,
                QWidget* parent = nullptr);
    // Cancels a copy still running and waits for its thread.
    ~copy_dialog() override;
    // Before start(): every file made durable before it takes its place.
    void set_sync(bool every_file);
    // Before start(): how many files are copied at once (0: the copy's own choice).
    void set_jobs(unsigned jobs);

    // Where the source lies in the tree, before start(): see copy_job::set_place.
    void set_place(host_support::location where);

    // Before start(): see copy_job::set_piece_hook.
    void set_piece_hook(copy_job::piece_hook hook);
    void start();
    bool running() const { return running_; }
    std::size_t hidden_left_out() const { return job_ ? job_->hidden_left_out() : 0; }
    // After ended(): see copy_job::skipped.
    std::vector<std::string> skipped() const { return job_ ? job_->skipped() : std::vector<std::string>(); }
    QString stats_text() const;

public slots:
    // Cancel: the copy stops, and a question it is waiting on is answered Cancel.
    void reject() override;

signals:
    // The copy ended: in place (`error` empty and not `cancelled`), cancelled, or failed.
    void ended(bool cancelled, const QString& error);

private:
    void make(const QString& shown, const QString& destination);
    void on_sized(quint64 total);
    void on_progressed(quint64 done, quint64 total);
    void on_finished(bool cancelled, const QString& error);
    void show_progress(bool now);

    gui_host& host_;
    std::unique_ptr<copy_job> job_;
    QThread* thread_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* stats_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QElapsedTimer clock_;
    qint64 last_shown_ms_ = -1;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    bool running_ = false;
};

}  // namespace browser
