#include "support/qt/RuntimeFolderNotice.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

QStringList g_seen;

void Record(QtMsgType, const QMessageLogContext&, const QString& text) { g_seen << text; }

// The runtime folder Qt is asked for under each XDG_RUNTIME_DIR a session
// may leave: what Qt would say of it reaches nobody, every other message
// reaches the handler installed before, and a second installation changes
// nothing.
TEST(RuntimeFolderNotice, QtsOwnWordsOnItsRuntimeFolderAreKeptOffAndNothingElse) {
    const char* had = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = had ? had : "";
    // Qt makes a runtime folder of its own in the temporary folder when it
    // has none: in one of this test's, which goes with what Qt made.
    const char* hadTemp = std::getenv("TMPDIR");
    const std::string savedTemp = hadTemp ? hadTemp : "";
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    setenv("TMPDIR", QFile::encodeName(temp.path()).constData(), 1);
    const QtMessageHandler before = qInstallMessageHandler(Record);
    g_seen.clear();
    support::qt::KeepQtRuntimeFolderNoticesOff();
    support::qt::KeepQtRuntimeFolderNoticesOff();
    const char* values[] = {nullptr, "relative/run", "/proc/1/no-such-folder", "/"};
    for (const char* value : values) {
        SCOPED_TRACE(value ? value : "not set");
        if (value)
            setenv("XDG_RUNTIME_DIR", value, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        (void)QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    qWarning("a message of the program's own");
    qInstallMessageHandler(before);
    if (had)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    if (hadTemp)
        setenv("TMPDIR", savedTemp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(g_seen.join(QLatin1Char('\n')).toStdString(), "a message of the program's own");

    EXPECT_TRUE(support::qt::IsQtRuntimeFolderNotice(
        QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'")));
    EXPECT_FALSE(support::qt::IsQtRuntimeFolderNotice(
        QStringLiteral("the runtime folder /run/user/1 is not the user's own")));
}

} // namespace
