#pragma once
// Helpers of the application tests: one QApplication, message boxes answered from a script, a
// main window stand-in that receives the lists' window messages, scratch folders and a classifier
// that judges files by their names.

#include "app/controls_during_batch.h"
#include "app/file_list_tree.h"
#include "platform/app_messages.h"
#include "test_util.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace apptest {

// Boxes: the text-table numbers shown, each answered from the script (the safe answer when the
// script is empty).
class ScriptedBoxes final : public orvane::ui::MessageBoxService {
public:
    ScriptedBoxes() { previous_ = orvane::ui::SetMessageBoxService(this); }
    ~ScriptedBoxes() override { orvane::ui::SetMessageBoxService(previous_); }
    int Show(const QString& text, unsigned type) override
    {
        // The first entry with the text (a few entries share one).
        int number = -1;
        for (int i = 0; i < orvane::ui::kStringTableSize && number < 0; ++i)
            if (!orvane::ui::g_strTable[i].isEmpty() && orvane::ui::g_strTable[i] == text)
                number = i;
        shown.push_back(number);
        texts.push_back(text);
        if (answers.empty())
            return orvane::ui::SafeDefaultAnswer(type);
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int Count(int number) const { return static_cast<int>(std::count(shown.begin(), shown.end(), number)); }

    std::vector<int> shown;  // -1 for a text that is no table entry of its own
    // The texts shown, for boxes that are not one entry of the table.
    std::vector<QString> texts;
    std::deque<int> answers;

private:
    orvane::ui::MessageBoxService* previous_ = nullptr;
};

// The main window's part: it receives the window messages and owns the target and job state.
class FakeMainWindow final : public QWidget, public orvane::app::FileListOwner, public orvane::platform::AppMessageHandler {
public:
    FakeMainWindow() { resize(700, 500); }
    bool event(QEvent* e) override { return orvane::platform::DispatchAppMessage(e, *this) || QWidget::event(e); }
    std::intptr_t OnAppMessage(const orvane::platform::AppMessage& message) override
    {
        messages.push_back(message);
        if (message.message == WM_ENABLE_CONTROLS) {
            entriesAtEnable.push_back(list != nullptr ? list->GetEntryCount() : -1);
            if (message.wParam == 0)
                controls.Disable({list, other});
            else
                controls.Restore();
        }
        if (message.message == WM_LIST_CHANGED && list != nullptr)
            list->SetSizeChanged();
        return 0;
    }
    bool IsInCompilation(const QString& name) const override { return list != nullptr && list->IsInCompilation(name); }
    void OnListChanged() override {}
    void OnEntryConverted(orvane::conversion::CMediaItem& entry) override
    {
        if (list != nullptr)
            list->OnEntryConverted(entry);
    }
    bool HasChosenTarget() const override { return hasTarget; }
    bool ChosenTargetIsRecorder() const override { return recorder; }
    bool IsDiscJobRunning() const override { return jobRunning; }

    int Count(unsigned message) const
    {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const auto& m) { return m.message == message; }));
    }

    std::vector<orvane::platform::AppMessage> messages;
    // The list's entry count at each WM_ENABLE_CONTROLS.
    std::vector<int> entriesAtEnable;
    orvane::app::CFileListTree* list = nullptr;
    QWidget* other = nullptr;
    orvane::app::ControlsDuringBatch controls;
    bool hasTarget = false;
    bool recorder = false;
    bool jobRunning = false;
};

class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "app_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // The face the program gives its windows when none is named on its command line.
        orvane::ui::g_strDialogFont = orvane::ui::DialogFontFromArguments({});
        // The shipped texts, so boxes can be told apart by their text-table number.
        ScriptedBoxes quiet;
        orvane::ui::CStringTableLoader().LoadStringTable(QString::fromStdString(orvane::test::BinDir() + "/StringTable.dat"));
    }
};

// A path in a scratch folder: the file system's own path for the list, its text for the Qt side.
struct ScratchPath {
    std::filesystem::path path;
    operator const std::filesystem::path&() const { return path; }
    operator QString() const { return QString::fromStdString(path.string()); }
};

// A scratch folder removed with the object.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "apptest-XXXXXX").string();
        // As the system resolves it, whatever links lead to the temporary folder: a path the list
        // takes from the user has its folder resolved.
        if (mkdtemp(tmpl.data()) != nullptr)
            path_ = std::filesystem::canonical(tmpl);
    }
    ~ScratchDir()
    {
        if (!path_.empty())
            orvane::test::RemoveTree(path_);
    }
    const std::filesystem::path& Path() const { return path_; }
    ScratchPath Q(const std::string& name = {}) const { return {name.empty() ? path_ : path_ / name}; }
    // A file of `bytes` bytes; its folders are made.
    ScratchPath File(const std::string& name, size_t bytes = 10) const
    {
        const std::filesystem::path p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        return {p};
    }
    ScratchPath Folder(const std::string& name) const
    {
        std::filesystem::create_directories(path_ / name);
        return {path_ / name};
    }

private:
    std::filesystem::path path_;
};

// Judges by the name: "*.ok" a playable clip, "*.bad" a clip to convert, "*.meh" a marginal song,
// "*.jpg" a playable picture; anything else is no media.
inline orvane::conversion::MediaClass NameClassifier(const std::filesystem::path& path)
{
    using namespace orvane::conversion;
    const std::string ext = path.extension().string();
    if (ext == ".ok")
        return {MEDIA_VIDEO, MEDIA_PLAYABLE, 0};
    if (ext == ".bad")
        return {MEDIA_VIDEO, MEDIA_NEEDS_CONVERSION, 0};
    if (ext == ".meh")
        return {MEDIA_AUDIO, MEDIA_MARGINAL, 0};
    if (ext == ".jpg")
        return {MEDIA_PICTURE, MEDIA_PLAYABLE, 0};
    return {};
}

// The compilation list in the stand-in window, with the skin's pictures and the name classifier.
struct ListFixture {
    ListFixture()
    {
        list = new orvane::app::CFileListTree(nullptr, 148, 131, 131);
        list->Create(1000, &window, 0, 0);
        list->SetMainWindow(&window);
        list->SetClassifier(&NameClassifier);
        window.list = list;
    }
    FakeMainWindow window;
    orvane::app::CFileListTree* list = nullptr;
};

// Runs the event loop until `done` or `ms` have passed; whether `done` became true.
template <typename F>
bool PumpUntil(F done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

inline std::vector<QString> RowTexts(const orvane::app::CFileListTree& list)
{
    std::vector<QString> texts;
    for (orvane::ui::TreeItem* item : list.AllItems())
        texts.push_back(item->text);
    return texts;
}

}  // namespace apptest
