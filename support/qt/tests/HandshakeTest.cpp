// The sign-on handshake between two processes: this test plays the control
// program, the sign-on peer (built beside the tests) plays the viewer.

#include "support/Compliance.h"
#include "support/qt/SignOnLink.h"

#include "LinkTestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using support::qt::SignOnLink;

// One running peer, with the lines it printed.
class Peer {
public:
    Peer(const QString& program, const QString& user, const QString& runtime) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromLocal8Bit(m_process.readLine()).trimmed();
        });
        m_process.start(program, {linktest::SelfProgram(), user});
    }
    ~Peer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(2000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // Waits for the line, the event loop running (this process answers meanwhile).
    bool WaitFor(const QString& line, int ms = 5000) {
        return QTest::qWaitFor([&] { return m_lines.contains(line); }, ms);
    }
    void Send(const char* command) { m_process.write(command); }
    int Count(const QString& line) const { return static_cast<int>(m_lines.count(line)); }
    void Forget() { m_lines.clear(); }

private:
    QProcess m_process;
    QStringList m_lines;
};

class Handshake : public ::testing::Test {
protected:
    void SetUp() override {
        peerProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/qm_signon_peer");
        ASSERT_TRUE(QFile::exists(peerProgram)) << peerProgram.toStdString();
        SetCurrentUserName("alice");
        control.SetPartnerProgram(peerProgram);
        ASSERT_TRUE(control.Start());
        control.SetSignedOn(true);
    }

    linktest::RuntimeFolder runtime;
    QString peerProgram;
    SignOnLink control{SignOnLink::Role::Control};
};

TEST_F(Handshake, ControlProgramAndViewerVouchForEachOther) {
    QSignalSpy answered(&control, &SignOnLink::requestAnswered);
    Peer viewer(peerProgram, QStringLiteral("alice"), runtime.Path());
    ASSERT_TRUE(viewer.WaitFor(QStringLiteral("ready")));

    // The viewer asks; the control program answers with its user.
    viewer.Send("ask\n");
    ASSERT_TRUE(viewer.WaitFor(QStringLiteral("vouched 1")));
    ASSERT_EQ(answered.count(), 1);
    EXPECT_TRUE(answered[0][0].toBool());

    // The control program asks; the viewer answers.
    int answers = 0;
    bool vouched = false;
    control.RequestVouch([&](bool v) { ++answers, vouched = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 3000));
    EXPECT_TRUE(vouched);
    EXPECT_EQ(GetComplianceFlags()->authenticatedThroughPipe, 1);
    EXPECT_TRUE(viewer.WaitFor(QStringLiteral("answered 1")));

    // The pipe is served anew after each answer: a second request is answered once more.
    viewer.Forget();
    viewer.Send("ask\n");
    ASSERT_TRUE(viewer.WaitFor(QStringLiteral("vouched 1")));
    EXPECT_EQ(answered.count(), 2);

    // The connect request reaches the viewer.
    EXPECT_EQ(control.RequestConnect(), 1);
    EXPECT_TRUE(viewer.WaitFor(QStringLiteral("connect")));
}

TEST_F(Handshake, AnotherProgramOrAnotherUserGetsNoVouch) {
    // The same peer under another file name is another program: the control
    // program drops its connection and writes its user to nobody.
    QTemporaryDir elsewhere;
    const QString impostor = elsewhere.filePath(QStringLiteral("qm_signon_impostor"));
    ASSERT_TRUE(QFile::copy(peerProgram, impostor));
    QSignalSpy refused(&control.OwnPipe(), &CNamedPipe::peerRefused);
    QSignalSpy answered(&control, &SignOnLink::requestAnswered);
    {
        Peer stranger(impostor, QStringLiteral("alice"), runtime.Path());
        ASSERT_TRUE(stranger.WaitFor(QStringLiteral("ready")));
        stranger.Send("ask\n");
        ASSERT_TRUE(stranger.WaitFor(QStringLiteral("vouched 0")));
        EXPECT_GE(refused.count(), 1);
        ASSERT_GE(answered.count(), 1);
        EXPECT_FALSE(answered[0][0].toBool());

        // Nor does the control program take the stranger's word.
        int answers = 0;
        bool vouched = true;
        control.RequestVouch([&](bool v) { ++answers, vouched = v; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 3000));
        EXPECT_FALSE(vouched);
        EXPECT_EQ(GetComplianceFlags()->authenticatedThroughPipe, 0);
    }

    // The right program for another user: the name the control program sends is not its user's.
    Peer bob(peerProgram, QStringLiteral("bob"), runtime.Path());
    ASSERT_TRUE(bob.WaitFor(QStringLiteral("ready")));
    bob.Send("ask\n");
    ASSERT_TRUE(bob.WaitFor(QStringLiteral("vouched 0")));
    int answers = 0;
    bool vouched = true;
    control.RequestVouch([&](bool v) { ++answers, vouched = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 3000));
    EXPECT_FALSE(vouched);
    EXPECT_TRUE(bob.WaitFor(QStringLiteral("answered 1")));
}

} // namespace
