#include "support/qt/NamedPipe.h"
#include "support/Compliance.h"
#include "support/InterProgramMessages.h"
#include "support/LocalSockets.h"
#include "support/qt/ProgramMessenger.h"
#include "support/qt/SignOnLink.h"

#include "LinkTestUtil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using linktest::RawServer;
using linktest::SelfProgram;
using support::qt::ProgramMessenger;
using support::qt::SignOnLink;
using namespace std::chrono_literals;

class NamedPipeTest : public ::testing::Test {
protected:
    // A pipe named name whose partner is this very test program.
    static void Name(CNamedPipe& pipe, const QString& name = QStringLiteral("ViewerPipe")) {
        pipe.SetName(name, QStringLiteral("."));
        pipe.SetPartnerProgram(SelfProgram());
    }
    CNamedPipe::Callback Record() {
        return [this](const std::string& text) { received.push_back(text); };
    }

    linktest::RuntimeFolder runtime;
    std::vector<std::string> received;
};

TEST_F(NamedPipeTest, NamesAndOpeningRules) {
    CNamedPipe pipe;
    Name(pipe);
    EXPECT_EQ(pipe.Path(), runtime.LinkFolder() + QStringLiteral("/ViewerPipe_OUT"));
    EXPECT_FALSE(pipe.Open(false, "QUIT", Record())); // no server yet: no waiting, no reader
    EXPECT_FALSE(pipe.IsReading());
    EXPECT_FALSE(pipe.Open(true, "QUIT", nullptr)); // a null callback fails either role
    EXPECT_FALSE(pipe.Write("alice"));              // not a server
    ASSERT_TRUE(pipe.Open(true, "QUIT", Record()));
    EXPECT_TRUE(pipe.IsListening());
    EXPECT_FALSE(pipe.Write("alice")); // nobody connected: nothing kept for later

    CNamedPipe second; // a second live server of the same name is refused
    Name(second);
    EXPECT_FALSE(second.Open(true, "QUIT", Record()));

    CNamedPipe remote;
    remote.SetName(QStringLiteral("ViewerPipe"), QStringLiteral("labpc"));
    EXPECT_EQ(remote.Path(), QString());
    EXPECT_FALSE(remote.Open(true, "QUIT", Record()));

    pipe.Close();
    EXPECT_FALSE(QFile::exists(pipe.Path()));
    {
        RawServer stale(pipe.Path()); // a socket file nobody answers on any more
        ASSERT_TRUE(stale.Ok());
    }
    EXPECT_TRUE(QFile::exists(pipe.Path()));
    EXPECT_TRUE(pipe.Open(true, "QUIT", Record()));
}

TEST_F(NamedPipeTest, OneMessageToTheCheckedPartnerPerOpening) {
    CNamedPipe server, client;
    Name(server);
    Name(client);
    ASSERT_TRUE(server.Open(true, "QUIT", Record()));
    QSignalSpy ended(&client, &CNamedPipe::readerEnded);
    ASSERT_TRUE(client.Open(false, "QUIT", Record()));
    EXPECT_TRUE(client.IsReading());

    EXPECT_TRUE(server.Write("alice")); // takes in the partner that has just connected
    EXPECT_TRUE(server.HasPartner());
    server.Write("bob"); // a second message on the same opening
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.IsReading(); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(received, std::vector<std::string>{"alice"});
    EXPECT_EQ(ended.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.HasPartner(); }, 2000)); // the reader hung up

    // Opened again, the server serves the next opening.
    ASSERT_TRUE(server.Open(true, "QUIT", Record()));
    ASSERT_TRUE(client.Open(false, "QUIT", Record()));
    EXPECT_TRUE(server.Write("alice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 2000));

    // Opening the client again while its reader waits ends that reader first.
    ASSERT_TRUE(server.Open(true, "QUIT", Record()));
    ASSERT_TRUE(client.Open(false, "QUIT", Record()));
    const int before = ended.count();
    client.Open(false, "QUIT", Record());
    EXPECT_EQ(ended.count(), before + 1);
}

TEST_F(NamedPipeTest, StrangersAreDroppedAtBothEnds) {
    // The server expects another program: this program's connection is dropped and nothing is
    // written to it.
    CNamedPipe server, client;
    server.SetName(QStringLiteral("ControlPanelPipe"), QStringLiteral("."));
    server.SetPartnerProgram(QStringLiteral("/bin/sh"));
    Name(client, QStringLiteral("ControlPanelPipe"));
    ASSERT_TRUE(server.Open(true, "QUIT", Record()));
    QSignalSpy refused(&server, &CNamedPipe::peerRefused);
    ASSERT_TRUE(client.Open(false, "QUIT", Record()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.count() == 1; }, 2000));
    EXPECT_FALSE(server.Write("alice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.IsReading(); }, 2000));
    EXPECT_TRUE(received.empty());

    // The client expects another program on the server's side: it does not even connect.
    CNamedPipe picky;
    picky.SetName(QStringLiteral("ControlPanelPipe"), QStringLiteral("."));
    picky.SetPartnerProgram(QStringLiteral("/bin/sh"));
    server.SetPartnerProgram(SelfProgram());
    ASSERT_TRUE(server.Open(true, "QUIT", Record()));
    EXPECT_FALSE(picky.Open(false, "QUIT", Record()));
    EXPECT_FALSE(picky.IsReading());
    QTest::qWait(20);
    EXPECT_FALSE(server.Write("alice")); // the server saw nobody either
}

TEST_F(NamedPipeTest, TheReaderIsBoundedAndEndsAtTheEndOfTheStream) {
    ASSERT_FALSE(support::LocalLinkFolder().empty());
    CNamedPipe client;
    Name(client);
    RawServer raw(client.Path());
    ASSERT_TRUE(raw.Ok());

    struct Case {
        std::string bytes;
        bool closeAfter;
        std::vector<std::string> delivered;
    };
    const std::string long2000(2000, 'a');
    const Case cases[] = {
        {long2000, false, {std::string(1024, 'a')}},         // cut at 1024 bytes, no zero needed
        {std::string("alice\0bob\0", 10), false, {"alice"}}, // one message per opening
        {"ali", true, {}},                     // the server closed mid-message: nothing
        {"", true, {}},                        // end of the stream at once
        {std::string("QUIT\0", 5), false, {}}, // the stop word ends the reader quietly
        {std::string("\0", 1), false, {""}},   // an empty text reaches the callback...
    };
    for (const Case& c : cases) {
        received.clear();
        ASSERT_TRUE(client.Open(false, "QUIT", Record()));
        ASSERT_TRUE(raw.Accept());
        raw.Send(c.bytes);
        if (c.closeAfter)
            raw.CloseClient();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !client.IsReading(); }, 2000)) << c.bytes.size();
        raw.CloseClient();
        EXPECT_EQ(received, c.delivered) << c.bytes.size();
    }
    // ...where it never counts as a sign-on.
    SetCurrentUserName("");
    OnAuthPipeMessage("");
    EXPECT_EQ(GetComplianceFlags()->authenticatedThroughPipe, 0);
}

TEST_F(NamedPipeTest, MessagesReachEveryOtherProgramOfTheUser) {
    ProgramMessenger a, b, c;
    ASSERT_TRUE(a.Listen(QStringLiteral("A")));
    ASSERT_TRUE(b.Listen(QStringLiteral("B")));
    ASSERT_TRUE(c.Listen(QStringLiteral("C")));
    std::vector<std::string> atB, atC;
    b.SetHandler(WM_OPEN_WINDOW, [&](const std::string& text) { atB.push_back(text); });
    c.SetHandler(WM_OPEN_WINDOW, [&](const std::string& text) { atC.push_back(text); });
    {
        RawServer dead(runtime.LinkFolder() +
                       QStringLiteral("/Gone.99.msg")); // left by a program that ended
        ASSERT_TRUE(dead.Ok());
    }

    const std::string path = "/data/My Data/Spec00001.dsx";
    EXPECT_EQ(a.Broadcast(WM_OPEN_WINDOW, path), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return atB.size() == 1 && atC.size() == 1; }, 2000));
    EXPECT_EQ(atB[0], path);

    // A path longer than the system takes reaches nobody; unknown names are ignored.
    EXPECT_EQ(a.Broadcast(WM_OPEN_WINDOW, std::string(support::kMaxMessageText + 1, 'p')), 0);
    QSignalSpy known(&b, &ProgramMessenger::received);
    EXPECT_EQ(a.Broadcast("WM_SOMETHING_ELSE"), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return known.count() == 1; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(atB.size(), 1u);

    // Too much, or too slow: dropped.
    QSignalSpy refused(&b, &ProgramMessenger::refused);
    std::string flood;
    support::EncodeProgramMessage(WM_OPEN_WINDOW, "x", flood);
    flood += std::string(support::kMaxMessageBytes, 'x');
    support::SendToLocalSocket(QFile::encodeName(b.SocketPath()).toStdString(), flood, 50ms);
    const int slow = support::ConnectLocalSocket(QFile::encodeName(b.SocketPath()).toStdString());
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.count() == 2; }, 3000));
    ::close(slow);
    EXPECT_EQ(atB.size(), 1u);
}

TEST_F(NamedPipeTest, TheAskerWaitsForTheAnswerWithoutBlocking) {
    SetCurrentUserName("alice");
    SignOnLink control(SignOnLink::Role::Control);
    control.SetPartnerProgram(SelfProgram());
    ASSERT_TRUE(control.Start());

    // Nobody serves the viewer's pipe: answered false, but only after returning.
    int answers = 0;
    bool vouched = true;
    control.RequestVouch([&](bool v) { ++answers, vouched = v; });
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 2000));
    EXPECT_FALSE(vouched);

    // A viewer that serves its pipe but never answers: the asker gives up after its wait, the loop
    // running.
    CNamedPipe silent;
    silent.SetName(QStringLiteral("ViewerPipe"), QStringLiteral("."));
    silent.SetPartnerProgram(SelfProgram());
    ASSERT_TRUE(silent.Open(true, "QUIT", [](const std::string&) {}));
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    control.RequestVouch([&](bool v) { ++answers, vouched = v; });
    EXPECT_LT(clock.elapsed(), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 2; }, 3000));
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_GT(ticks, 10); // the event loop kept running while the asker waited
    EXPECT_FALSE(vouched);
    EXPECT_EQ(GetComplianceFlags()->authenticatedThroughPipe, 0);
}

TEST_F(NamedPipeTest, BothHandshakesInOneProcessAndNoVouchBeforeSignOn) {
    SetCurrentUserName("alice");
    SignOnLink control(SignOnLink::Role::Control), viewer(SignOnLink::Role::Viewer);
    control.SetPartnerProgram(SelfProgram());
    viewer.SetPartnerProgram(SelfProgram());
    ASSERT_TRUE(control.Start());
    ASSERT_TRUE(viewer.Start());
    QSignalSpy controlAnswers(&control, &SignOnLink::requestAnswered);

    // The control program has not signed on yet: it does not vouch.
    int answers = 0;
    bool vouched = true;
    viewer.RequestVouch([&](bool v) { ++answers, vouched = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 3000));
    EXPECT_FALSE(vouched);
    ASSERT_EQ(controlAnswers.count(), 1);
    EXPECT_FALSE(controlAnswers[0][0].toBool());

    control.SetSignedOn(true);
    viewer.RequestVouch([&](bool v) { ++answers, vouched = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 2; }, 3000));
    EXPECT_TRUE(vouched);
    EXPECT_TRUE(controlAnswers[1][0].toBool());

    viewer.SetSignedOn(true);
    GetComplianceFlags()->authenticatedThroughPipe = 0; // both ends share this process's flag
    QSignalSpy connectRequests(&viewer, &SignOnLink::connectRequested);
    control.RequestVouch([&](bool v) { ++answers, vouched = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 3; }, 3000));
    EXPECT_TRUE(vouched);
    EXPECT_EQ(control.RequestConnect(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectRequests.count() == 1; }, 2000));
}

} // namespace
