// Without a window system nobody can answer a box: the stand-in writes the text to standard error
// and answers the safe way, on the UI thread or from a worker.

#include "ui/message_box_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orvane::ui;

namespace {

TEST(HeadlessMessageBox, AnswersSafelyWithoutAWindowSystem)
{
    const struct {
        unsigned type;
        int answer;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}, {MB_YESNO | 0x20, IDNO}};

    // No application object at all.
    for (const auto& c : cases)
        EXPECT_EQ(AppMessageBox(QStringLiteral("no application"), c.type), c.answer);

    int argc = 1;
    char name[] = "message_box_headless_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(AppMessageBox(QStringLiteral("core application"), c.type), c.answer);

        std::atomic<int> fromWorker{0};
        std::thread worker([&] { fromWorker = AppMessageBox(QStringLiteral("from a worker"), c.type); });
        QDeadlineTimer guard(60'000);
        while (fromWorker == 0 && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        EXPECT_EQ(fromWorker, c.answer);
    }
}

}  // namespace
