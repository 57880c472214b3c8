// The browser's Qt Test classes, each made by its own file.
#pragma once

#include <memory>

#include <QObject>

namespace browser_testing {

std::unique_ptr<QObject> model_suite();
std::unique_ptr<QObject> copy_suite();

}  // namespace browser_testing
