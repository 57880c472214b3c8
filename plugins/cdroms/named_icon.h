// The module's icons: shared statics, one per image, that outlive every item.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "plugins/cdroms/interfaces.h"

namespace cdroms {

class named_icon final : public icon {
public:
    explicit named_icon(const QString& image) : name_(image.toUtf8()) {}
    named_icon(const named_icon&) = delete;
    named_icon& operator=(const named_icon&) = delete;
    ~named_icon() = default;

    void release() override {}
    const char* name() override { return name_.constData(); }
    std::uint32_t reserved_2() override { return 0; }
    std::uint32_t reserved_3() override { return 0; }

private:
    QByteArray name_;
};

}  // namespace cdroms
