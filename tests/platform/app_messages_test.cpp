#include "platform/app_messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using orvane::platform::AppMessage;
using orvane::platform::AppMessageHandler;
using orvane::platform::DispatchAppMessage;
using orvane::platform::SendAppMessage;
using orvane::platform::SendStatusText;
using orvane::platform::StatusTextForDisplay;

namespace {

// A window stand-in: records every message with the thread it was handled on.
class TestReceiver : public QObject, public AppMessageHandler {
public:
    struct Handled {
        AppMessage message;
        QThread* thread = nullptr;
    };

    std::intptr_t OnAppMessage(const AppMessage& message) override
    {
        handled.push_back({message, QThread::currentThread()});
        return 0;
    }

    bool event(QEvent* e) override { return DispatchAppMessage(e, *this) || QObject::event(e); }

    std::vector<Handled> handled;
};

class AppMessagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "app_messages_test";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }

    // Runs the UI thread's event loop until the receiver has handled `count` messages; gives up
    // after a minute so that a lost message fails the test instead of hanging it.
    static void PumpUntil(const TestReceiver& receiver, std::size_t count)
    {
        QDeadlineTimer guard(60'000);
        while (receiver.handled.size() < count && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    static QCoreApplication* app_;
};

QCoreApplication* AppMessagesTest::app_ = nullptr;

TEST_F(AppMessagesTest, NumbersAreThoseOfTheProtocol)
{
    const std::pair<unsigned, unsigned> table[] = {
        // clang-format off
        {WM_TARGET_SELECTED, 32769},    {WM_UPDATE_PROGRESS, 32770},
        {WM_CONVERSION_ENDED, 32771},   {WM_CONVERSION_STARTED, 32772},
        {WM_CLOSE_CONVERTER, 32773},    {WM_JOB_STARTED, 32774},
        {WM_JOB_ENDED, 32775},          {WM_SET_PROGRESS_RANGE, 32776},
        {WM_SET_STATUS_TEXT, 32777},    {WM_COPY_ENDED, 32778},
        {WM_LIST_CHANGED, 32779},       {WM_ENABLE_CONTROLS, 32780},
        {WM_CHOICE_CLICKED, 32781},
        // clang-format on
    };
    for (const auto& [constant, value] : table)
        EXPECT_EQ(constant, value);
}

// Every message posted from a worker is handled on the UI thread, in the order sent, with its
// parameters and the status text intact. Progress posts are interleaved so that any reordering
// shows.
TEST_F(AppMessagesTest, WorkerMessagesArriveOnTheUiThreadInOrder)
{
    // Longer than the status line shows, with CJK text and a character outside the BMP.
    QString longStatus;
    for (int i = 0; i < 40; ++i)
        longStatus += QString::fromUtf8(u8"処理が完了しました 𝄞 ") + QString::number(i);
    ASSERT_GT(longStatus.size(), 255);

    std::vector<AppMessage> sent;
    // clang-format off
    const unsigned all[] = {WM_TARGET_SELECTED,  WM_UPDATE_PROGRESS, WM_CONVERSION_ENDED,
                            WM_CONVERSION_STARTED, WM_CLOSE_CONVERTER, WM_JOB_STARTED,
                            WM_JOB_ENDED,        WM_SET_PROGRESS_RANGE, WM_SET_STATUS_TEXT,
                            WM_COPY_ENDED,       WM_LIST_CHANGED,    WM_ENABLE_CONTROLS,
                            WM_CHOICE_CLICKED};
    // clang-format on
    std::intptr_t n = 0;
    for (unsigned message : all) {
        for (int percent = 0; percent <= 100; percent += 25)
            sent.push_back({WM_UPDATE_PROGRESS, std::uintptr_t(percent), 2, {}});
        AppMessage m{message, std::uintptr_t(1000 + n), -n, {}};
        if (message == WM_SET_STATUS_TEXT)
            m = {WM_SET_STATUS_TEXT, 0, 0, longStatus};
        sent.push_back(m);
        ++n;
    }
    sent.push_back({WM_SET_STATUS_TEXT, 0, 0, QString()});

    TestReceiver receiver;
    std::thread worker([&] {
        for (const AppMessage& m : sent) {
            if (m.message == WM_SET_STATUS_TEXT)
                SendStatusText(&receiver, m.text);
            else
                SendAppMessage(&receiver, m.message, m.wParam, m.lParam);
        }
    });
    worker.join();  // every message is queued: the worker never waits for the UI thread
    EXPECT_TRUE(receiver.handled.empty());

    PumpUntil(receiver, sent.size());
    ASSERT_EQ(receiver.handled.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& got = receiver.handled[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.thread, app_->thread());
        EXPECT_EQ(got.message.message, sent[i].message);
        EXPECT_EQ(got.message.wParam, sent[i].wParam);
        EXPECT_EQ(got.message.lParam, sent[i].lParam);
        EXPECT_EQ(got.message.text, sent[i].text);
    }
}

// On the receiver's own thread the handler runs before the send returns, and events that are not
// messages pass through to the receiver's base class.
TEST_F(AppMessagesTest, SendOnTheUiThreadRunsTheHandlerAtOnce)
{
    TestReceiver receiver;
    int choice = 0;
    SendAppMessage(&receiver, WM_CHOICE_CLICKED, orvane::platform::PointerParam(&choice), 2);
    ASSERT_EQ(receiver.handled.size(), 1u);
    EXPECT_EQ(orvane::platform::ParamPointer<int>(receiver.handled[0].message.wParam), &choice);
    EXPECT_EQ(receiver.handled[0].message.lParam, 2);

    SendStatusText(&receiver, QStringLiteral("abc"));
    ASSERT_EQ(receiver.handled.size(), 2u);
    EXPECT_EQ(receiver.handled[1].message.text, QStringLiteral("abc"));

    QEvent other(QEvent::User);
    EXPECT_FALSE(DispatchAppMessage(&other, receiver));
    EXPECT_EQ(receiver.handled.size(), 2u);
}

// A receiver that goes away with messages still queued for it loses them quietly (the sanitizer
// build would report a use after free).
TEST_F(AppMessagesTest, MessagesQueuedForADeletedReceiverAreDropped)
{
    auto doomed = std::make_unique<TestReceiver>();
    TestReceiver survivor;
    std::thread worker([&] {
        SendAppMessage(doomed.get(), WM_JOB_ENDED);
        SendStatusText(doomed.get(), QStringLiteral("gone"));
        SendAppMessage(&survivor, WM_COPY_ENDED);
    });
    worker.join();
    doomed.reset();
    PumpUntil(survivor, 1);
    ASSERT_EQ(survivor.handled.size(), 1u);
    EXPECT_EQ(survivor.handled[0].message.message, WM_COPY_ENDED);
}

TEST(StatusTextForDisplay, CutsTo255CodeUnitsWithoutSplittingACharacter)
{
    const QString clef = QString::fromUtf8(u8"𝄞");  // two UTF-16 code units
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QString(), QString()},
        {QString(10, u'a'), QString(10, u'a')},
        {QString(255, u'a'), QString(255, u'a')},
        {QString(256, u'a'), QString(255, u'a')},
        {QString(1000, u'処'), QString(255, u'処')},
        // The pair would straddle the limit: it goes whole.
        {QString(254, u'a') + clef + u'b', QString(254, u'a')},
        // The pair ends exactly at the limit: it stays.
        {QString(253, u'a') + clef + u'b', QString(253, u'a') + clef},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(StatusTextForDisplay(c.text), c.shown);
    }
}

}  // namespace
