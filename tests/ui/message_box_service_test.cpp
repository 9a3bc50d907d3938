// The message-box service: boxes asked for on any thread are shown on the UI thread, texts come
// from the table by number, and the plain stand-in box shows text as text.

#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace orvane::ui;

namespace {

class ScriptedMessageBox : public MessageBoxService {
public:
    struct Call {
        QString text;
        unsigned type;
        QThread* thread;
    };
    int Show(const QString& text, unsigned type) override
    {
        calls.push_back({text, type, QThread::currentThread()});
        return answer;
    }
    int answer = IDOK;
    std::vector<Call> calls;
};

class MessageBoxServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "message_box_service_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }
    void TearDown() override { SetMessageBoxService(nullptr); }

    // Runs `work` on a worker thread while the UI thread keeps its event loop going.
    static void RunOnWorker(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        QDeadlineTimer guard(60'000);
        while (!done && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
    }

    // Answers the next modal box by `act` once it is showing, and records what it showed.
    struct PlainBoxSeen {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        std::set<QMessageBox::StandardButton> buttons;
    };
    static void AnswerNextBox(PlainBoxSeen& seen, const std::function<void(QMessageBox&)>& act)
    {
        QTimer::singleShot(0, [&seen, act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.text = box->text();
            seen.format = box->textFormat();
            for (QAbstractButton* button : box->buttons())
                seen.buttons.insert(box->standardButton(button));
            act(*box);
        });
    }

    static QApplication* app_;
};

QApplication* MessageBoxServiceTest::app_ = nullptr;

// A worker's box is shown by the UI thread, and the worker gets the answer.
TEST_F(MessageBoxServiceTest, WorkerBoxIsShownOnTheUiThread)
{
    ScriptedMessageBox service;
    SetMessageBoxService(&service);
    const int answers[] = {IDYES, IDNO, IDCANCEL};
    for (int answer : answers) {
        service.answer = answer;
        int got = 0;
        RunOnWorker([&] { got = AppMessageBox(QStringLiteral("continue?"), MB_YESNO); });
        EXPECT_EQ(got, answer);
    }
    ASSERT_EQ(service.calls.size(), 3u);
    for (const auto& call : service.calls) {
        EXPECT_EQ(call.thread, app_->thread());
        EXPECT_EQ(call.text, QStringLiteral("continue?"));
        EXPECT_EQ(call.type, MB_YESNO);
    }

    // On the UI thread the service runs directly.
    service.answer = IDOK;
    EXPECT_EQ(AppMessageBox(QStringLiteral("here"), MB_OK), IDOK);
    EXPECT_EQ(service.calls.back().thread, app_->thread());
}

TEST_F(MessageBoxServiceTest, TextsByNumberComeFromTheTable)
{
    ScriptedMessageBox service;
    SetMessageBoxService(&service);
    g_strTable[123] = QString::fromUtf8(u8"選択したファイルをリストから削除します。 よろしいですか？");
    AppMessageBoxText(123, MB_YESNO);
    AppMessageBoxText(1000, MB_OK);
    AppMessageBoxText(-1, MB_OK);
    g_strTable[123].clear();
    ASSERT_EQ(service.calls.size(), 3u);
    EXPECT_EQ(service.calls[0].text, QString::fromUtf8(u8"選択したファイルをリストから削除します。 よろしいですか？"));
    EXPECT_EQ(service.calls[0].type, MB_YESNO);
    EXPECT_TRUE(service.calls[1].text.isEmpty());
    EXPECT_TRUE(service.calls[2].text.isEmpty());
}

// The stand-in box: buttons per type, the answer of each button, markup shown literally, and
// Escape answering the safe way.
TEST_F(MessageBoxServiceTest, PlainBoxButtonsAndAnswers)
{
    using SB = QMessageBox::StandardButton;
    const struct {
        unsigned type;
        std::set<SB> buttons;
        SB press;
        int answer;
    } cases[] = {
        {MB_OK, {SB::Ok}, SB::Ok, IDOK},
        {MB_OKCANCEL, {SB::Ok, SB::Cancel}, SB::Ok, IDOK},
        {MB_OKCANCEL, {SB::Ok, SB::Cancel}, SB::Cancel, IDCANCEL},
        {MB_YESNO, {SB::Yes, SB::No}, SB::Yes, IDYES},
        {MB_YESNO, {SB::Yes, SB::No}, SB::No, IDNO},
        {MB_YESNO | 0x20, {SB::Yes, SB::No}, SB::No, IDNO},  // icon bits don't change the buttons
        {0x40, {SB::Ok}, SB::Ok, IDOK},
    };
    const QString markup = QStringLiteral("<b>file</b> &amp; %s");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PlainBoxSeen seen;
        AnswerNextBox(seen, [&c](QMessageBox& box) { box.button(c.press)->click(); });
        EXPECT_EQ(AppMessageBox(markup, c.type), c.answer);
        EXPECT_EQ(seen.text, markup);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.buttons, c.buttons);
    }

    const struct {
        unsigned type;
        int answer;
    } escapes[] = {{MB_YESNO, IDNO}, {MB_OKCANCEL, IDCANCEL}, {MB_OK, IDOK}};
    for (const auto& e : escapes) {
        SCOPED_TRACE(e.type);
        PlainBoxSeen seen;
        AnswerNextBox(seen, [](QMessageBox& box) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&box, &escape);
        });
        EXPECT_EQ(AppMessageBox(QStringLiteral("?"), e.type), e.answer);
    }
}

TEST(SafeDefaultAnswer, NeverSaysYes)
{
    EXPECT_EQ(SafeDefaultAnswer(MB_OK), IDOK);
    EXPECT_EQ(SafeDefaultAnswer(MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(SafeDefaultAnswer(MB_YESNO), IDNO);
    EXPECT_EQ(SafeDefaultAnswer(MB_YESNO | 0x20), IDNO);
}

}  // namespace
