#pragma once
// The viewer benchmarks' application: offscreen, with settings in a
// temporary folder of its own, made once for the process.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace bench {

inline QApplication& OffscreenApp() {
    static int argc = 1;
    static char name[] = "QuellmarkBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings.path() + "/system");
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace bench
