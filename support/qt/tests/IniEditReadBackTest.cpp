// What the INI line editor writes, the Qt settings read back unchanged.

#include "support/IniEdit.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

TEST(IniEditReadBack, TheSettingsReadEveryValueAsItWasGiven) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("edited.conf"));
    // Each value holds something INI syntax could alter, such as separators, outer spaces, quotes
    // or a leading @. The explicit length 7 keeps the NUL inside the string, and the split
    // literals stop \0 and \x01 from swallowing the character after them.
    const std::string values[] = {
        "$y$j9T$abc/def.", "a;b,c=d", " lead and trail ", "q\"\\", "@at", "#hash",
        std::string("x\n\t\0" "1\x01" "f", 7), "caf\xC3\xA9",
    };
    for (const std::string& value : values) {
        const std::string text = support::IniSetValue(
            "# kept\n[Service]\nCode=1\n", "Service", "Password", support::IniEscapedValue(value));
        {
            // The inner block closes the file, flushing it to disk before QSettings reads it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(text.data(), static_cast<qint64>(text.size()));
        }
        QSettings settings(file, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("Service/Password")).toString(),
                  QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())))
            << text;
        // The neighbouring key must survive the edit too.
        EXPECT_EQ(settings.value(QStringLiteral("Service/Code")).toString(), QStringLiteral("1"));
    }
}
