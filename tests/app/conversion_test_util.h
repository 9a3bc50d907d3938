#pragma once
// Helpers of the conversion dialog's tests: a scratch folder that is also the cache folder the
// runs' private work folders go to, a message-box service that records what it is asked, the
// text table's entries as recognisable texts, and waiting for a run to end.

#include "app/convert_video_dlg.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace convdlgtest {

namespace fs = std::filesystem;

// A scratch folder removed with the object; $XDG_CACHE_HOME points into it meanwhile.
class Scratch {
public:
    Scratch()
    {
        std::string tmpl = (fs::temp_directory_path() / "convdlg-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
        fs::create_directories(path_ / "cache");
        setenv("XDG_CACHE_HOME", (path_ / "cache").c_str(), 1);
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Everything left in the cache folder: the runs' work folders and files.
    std::vector<fs::path> CacheLeftovers() const
    {
        std::vector<fs::path> left;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_ / "cache", ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // The program's cache folder itself may stay; nothing in it may.
            if (it->path().filename() != "orvane-creator")
                left.push_back(it->path());
        }
        return left;
    }

private:
    fs::path path_;
};

inline void WriteFile(const fs::path& path, std::size_t bytes, char fill = 'x')
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records every box; answers questions from a script (No when the script is empty).
class RecordedBoxes final : public orvane::ui::MessageBoxService {
public:
    RecordedBoxes() { previous_ = orvane::ui::SetMessageBoxService(this); }
    ~RecordedBoxes() override { orvane::ui::SetMessageBoxService(previous_); }
    int Show(const QString& text, unsigned type) override
    {
        texts.push_back(text);
        if ((type & orvane::ui::MB_TYPEMASK) == orvane::ui::MB_YESNO) {
            if (answers.empty())
                return orvane::ui::IDNO;
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return orvane::ui::IDOK;
    }
    std::vector<QString> texts;
    std::deque<int> answers;

private:
    orvane::ui::MessageBoxService* previous_ = nullptr;
};

// Entries of the text table the dialog shows, as "T<number>", so a box tells which it was.
inline void FillTextTable()
{
    for (int n : {102, 194, 104, 105, 106, 107, 108, 114, 164, 165, 166, 208, 211, 223})
        orvane::ui::g_strTable[n] = QStringLiteral("T%1").arg(n);
}

inline QString T(int n)
{
    return QStringLiteral("T%1").arg(n);
}

// Keeps the event loop going until `done` holds or `ms` have passed; true when it held.
template <typename Done>
bool PumpUntil(Done done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline bool WaitIdle(const orvane::app::CConvertVideoDlg& dlg, int ms = 10000)
{
    return PumpUntil([&] { return !dlg.IsBusy(); }, ms);
}

// The compilation the dialog asks about: a set of taken names, and a count of list changes.
class FakeOwner final : public orvane::app::CompilationOwner {
public:
    bool IsInCompilation(const QString& fileName) const override { return taken.contains(fileName); }
    void OnListChanged() override { ++listChanged; }
    void OnEntryConverted(orvane::conversion::CMediaItem& entry) override { converted.push_back(entry.sourcePath); }
    QStringList taken;
    int listChanged = 0;
    // The entry's path at each switch the owner heard of.
    std::vector<fs::path> converted;
};

}  // namespace convdlgtest
