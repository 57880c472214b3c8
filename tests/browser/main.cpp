// The browser's tests, one Qt Test class a run: browser_tests model|copy [QTEST-OPTIONS...].
#include <cstring>

#include <QApplication>
#include <QTest>

#include "tests/browser/suites.h"

int main(int argc, char** argv) {
    // Declared before suite, so it is destroyed after it.
    QApplication app(argc, argv);
    std::unique_ptr<QObject> suite;
    if (argc >= 2 && std::strcmp(argv[1], "model") == 0) suite = browser_testing::model_suite();
    if (argc >= 2 && std::strcmp(argv[1], "copy") == 0) suite = browser_testing::copy_suite();
    if (!suite) {
        std::fprintf(stderr, "usage: browser_tests model|copy [Qt Test options]\n");
        return 2;
    }
    // Drops the suite name: "browser_tests copy -v2" reaches qExec as "browser_tests -v2", with
    // argc going from 3 to 2.
    argv[1] = argv[0];
    return QTest::qExec(suite.get(), argc - 1, argv + 1);
}
