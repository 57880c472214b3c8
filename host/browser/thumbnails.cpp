#include "host/browser/thumbnails.h"

#include <cstdio>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include "host/support/tree.h"

namespace browser {

namespace {

// Pictures larger than this are left as icons: a thumbnail is not worth reading them whole.
constexpr std::int64_t largest_picture = 32 * 1024 * 1024;

}  // namespace

bool is_picture_name(const QString& name) {
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    return !suffix.isEmpty() && formats.contains(suffix);
}

thumbnails::thumbnails(finder find, std::string scratch, int size, QObject* parent)
    : QObject(parent), find_(std::move(find)), scratch_(std::move(scratch)), size_(size) {
    thread_ = std::thread([this] { work(); });
}

thumbnails::~thumbnails() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        ++generation_;
    }
    wake_.notify_all();
    thread_.join();
}

QIcon thumbnails::icon(const host_support::location& where) {
    if (where.empty() || where[0].empty()) return QIcon();
    const auto drive = made_.find(where[0][0]);
    if (drive != made_.end()) {
        const auto found = drive->second.find(where);
        if (found != drive->second.end()) return found->second;
    }
    if (asked_.insert(where).second) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            jobs_.push_back({generation_, where});
        }
        wake_.notify_all();
    }
    return QIcon();
}

bool thumbnails::known(const host_support::location& where) const {
    if (where.empty() || where[0].empty()) return false;
    const auto drive = made_.find(where[0][0]);
    return drive != made_.end() && drive->second.count(where);
}

void thumbnails::forget_drive(char letter) {
    made_.erase(letter);
    stop();
}

void thumbnails::stop() {
    std::deque<job> dropped;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++generation_;
        dropped.swap(jobs_);
    }
    asked_.clear();
}

bool thumbnails::current(std::uint64_t generation) {
    std::lock_guard<std::mutex> hold(lock_);
    return generation == generation_;
}

void thumbnails::work() {
    for (;;) {
        job next;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            next = std::move(jobs_.front());
            jobs_.pop_front();
            if (next.generation != generation_) continue;
        }
        const QImage image = make(next.where, next.generation);
        QMetaObject::invokeMethod(
            this, [this, g = next.generation, where = next.where, image] { arrived(g, where, image); },
            Qt::QueuedConnection);
    }
}

QImage thumbnails::make(const host_support::location& where, std::uint64_t generation) {
    module_loader::item_ptr file = find_(where);
    if (!file || file->is_container()) return QImage();
    const std::optional<std::int64_t> size = host_support::content_size(*file);
    if (!size || *size > largest_picture) return QImage();
    // The private copy, whole, is what the decoder reads; it goes once read.
    const std::string copy = scratch_ + "/thumbnail";
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    if (!out) return QImage();
    host_support::content_reader reader;
    reader.sink = [out](const char* data, std::size_t n) { return std::fwrite(data, 1, n, out) == n; };
    reader.cancelled = [this, generation] { return !current(generation); };
    const bool read = host_support::read_content(*file, reader).done();
    file.reset();
    const bool written = std::fclose(out) == 0;
    QImage image;
    if (read && written) {
        QImageReader decoder(QFile::decodeName(QByteArray::fromStdString(copy)));
        decoder.setAutoTransform(true);
        const QSize full = decoder.size();
        const QSize small = full.isValid() && !full.isEmpty() ? full.scaled(size_, size_, Qt::KeepAspectRatio) : QSize();
        // JPEG decodes straight to the small size; other decoders scale indexed pictures badly
        // (two colours come out black), so those are read whole and scaled here.
        const bool straight = decoder.format() == "jpeg";
        if (straight && small.isValid()) decoder.setScaledSize(small);
        image = decoder.read();
        if (!image.isNull() && !straight && small.isValid())
            image = image.convertToFormat(QImage::Format_ARGB32).scaled(small, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    std::remove(copy.c_str());
    return image;
}

void thumbnails::arrived(std::uint64_t generation, const host_support::location& where, const QImage& image) {
    if (!current(generation)) return;
    asked_.erase(where);
    QIcon icon;
    if (!image.isNull()) {
        // The picture as it is when selected too: the view marks the selection around it.
        const QPixmap picture = QPixmap::fromImage(image);
        icon.addPixmap(picture, QIcon::Normal);
        icon.addPixmap(picture, QIcon::Selected);
    }
    made_[where[0][0]][where] = icon;
    emit made(where);
}

}  // namespace browser
