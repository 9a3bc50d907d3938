// disc-job: one whole disc job from the shell, the way CREATE runs it, without the GUI.
//
//   disc-job image --compat N OUTDIR PATH...       data image and cue sheet in OUTDIR
//   disc-job copy OUTDIR PATH...                   the compilation copied into OUTDIR
//   disc-job burn RECORDER --speed S --compat N PATH...
//                                                  burned on the recorder with that device node
//                                                  or at that HA:ID:LUN address
//                                                  (S: 0 slowest, 1 next, 2 the one after)
//   every command also takes --abort-after SECONDS (ABORT pressed after that long)
//
// Each PATH enters the top of the disc; a folder brings everything under it. A Qt event loop
// receives the job's window messages and prints one line for each: the message's name, wParam,
// lParam and, for a status text, "text=" and its text-table number. Message boxes print as
// "box N" ("box N WHY PATH" for one naming a path under text WHY), engine errors as
// "engine-error TEXT"; why a source was left out or the job failed goes to the standard error.
// The box of sources the job left out, which the window shows once the job has ended, prints
// just before the end message as one "box 200 WHY PATH" line a source.
// With ORVANE_TEST_LOCKS set, its locks act as test_locks.cpp says. The program ends when the job
// has ended: status
// 0 when the last status text was 117 or 109, 1 otherwise, 2 on bad use.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "authoring/disc_job.h"
#include "authoring/montu/iso_file_node.h"
#include "authoring/montu/source_tree.h"
#include "authoring/output_claim.h"
#include "authoring/recorder_manager.h"
#include "authoring/recording_engine.h"
#include "platform/app_messages.h"
#include "platform/scsi/scsi_transport.h"

namespace fs = std::filesystem;
using namespace orvane;
using authoring::CDiscJob;
using authoring::CRecorderManager;

namespace {

// The window's box of sources the disc can't take (the job's Skipped()).
constexpr int kTextLeftOut = 200;

int Usage()
{
    std::fputs("usage: disc-job image --compat N OUTDIR PATH... [--abort-after SECONDS]\n"
               "       disc-job copy OUTDIR PATH... [--abort-after SECONDS]\n"
               "       disc-job burn NODE|HA:ID:LUN --speed S --compat N PATH... [--abort-after SECONDS]\n",
               stderr);
    return 2;
}

const char* MessageName(unsigned message)
{
    switch (message) {
    case WM_TARGET_SELECTED: return "WM_TARGET_SELECTED";
    case WM_UPDATE_PROGRESS: return "WM_UPDATE_PROGRESS";
    case WM_CONVERSION_ENDED: return "WM_CONVERSION_ENDED";
    case WM_CONVERSION_STARTED: return "WM_CONVERSION_STARTED";
    case WM_CLOSE_CONVERTER: return "WM_CLOSE_CONVERTER";
    case WM_JOB_STARTED: return "WM_JOB_STARTED";
    case WM_JOB_ENDED: return "WM_JOB_ENDED";
    case WM_SET_PROGRESS_RANGE: return "WM_SET_PROGRESS_RANGE";
    case WM_SET_STATUS_TEXT: return "WM_SET_STATUS_TEXT";
    case WM_COPY_ENDED: return "WM_COPY_ENDED";
    case WM_LIST_CHANGED: return "WM_LIST_CHANGED";
    case WM_ENABLE_CONTROLS: return "WM_ENABLE_CONTROLS";
    case WM_CHOICE_CLICKED: return "WM_CHOICE_CLICKED";
    default: return "WM_UNKNOWN";
    }
}

// The main window's stand-in: prints what it receives and ends the loop with the job.
class Receiver final : public QObject, public platform::AppMessageHandler {
public:
    bool event(QEvent* e) override { return platform::DispatchAppMessage(e, *this) || QObject::event(e); }

    std::intptr_t OnAppMessage(const platform::AppMessage& m) override
    {
        if ((m.message == WM_JOB_ENDED || m.message == WM_COPY_ENDED) && atEnd) atEnd();
        if (m.message == WM_SET_STATUS_TEXT) {
            std::printf("%s %ju %jd text=%s\n", MessageName(m.message), static_cast<std::uintmax_t>(m.wParam),
                        static_cast<std::intmax_t>(m.lParam), m.text.toUtf8().constData());
            lastStatus = m.text.toInt();
        } else {
            std::printf("%s %ju %jd\n", MessageName(m.message), static_cast<std::uintmax_t>(m.wParam),
                        static_cast<std::intmax_t>(m.lParam));
        }
        std::fflush(stdout);
        if (m.message == WM_JOB_ENDED || m.message == WM_COPY_ENDED) QCoreApplication::exit(0);
        return 0;
    }

    int lastStatus = 0;
    // Called with the end message before it is printed.
    std::function<void()> atEnd;
};

class PrintingNotifier final : public authoring::DiscJobNotifier {
public:
    void ShowMessage(int textNumber) override
    {
        std::printf("box %d\n", textNumber);
        std::fflush(stdout);
    }
    void ShowPathMessage(int textNumber, const std::string& path, int why) override
    {
        std::printf("box %d %d %s\n", textNumber, why, path.c_str());
        std::fflush(stdout);
    }
    void SourceSkipped(const std::string& path, const std::string& reason) override
    {
        std::fprintf(stderr, "disc-job: %s: %s\n", path.c_str(), reason.c_str());
    }
    void JobFailed(const std::string& reason) override { std::fprintf(stderr, "disc-job: %s\n", reason.c_str()); }
};

// Each source at the top, a folder followed by its contents (depth first, names sorted), each
// naming the disc folder that holds it, as a compilation's entries do. A folder inside itself
// through a link, or a link to a folder above the source, is left out.
void FillJob(CDiscJob& job, const std::vector<std::string>& sources, bool strict)
{
    montu::FolderIds ancestors;
    auto add = [&](auto&& self, std::string path, const std::u16string& folder) -> void {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat st {};
        const bool isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isDir && !ancestors.insert({st.st_dev, st.st_ino}).second) {
            std::fprintf(stderr, "disc-job: %s: a link back to a folder that holds it\n", path.c_str());
            return;
        }
        job.AddFile(path, std::nullopt, true, folder, strict);
        if (!isDir) return;
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().native());
        std::sort(names.begin(), names.end());
        const std::u16string inner = folder + u"\\" + montu::FromUtf8(fs::path(path).filename().native());
        for (const auto& n : names) self(self, path + "/" + n, inner);
        ancestors.erase({st.st_dev, st.st_ino});
    };
    for (const auto& s : sources) {
        ancestors = montu::FoldersAbove(s);
        add(add, s, u"");
    }
}

bool ParseAddress(std::string_view text, platform::ScsiAddress& address)
{
    unsigned parts[3];
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? text.find(':', at) : text.size();
        if (end == std::string_view::npos || end == at || end - at > 3) return false;
        unsigned value = 0;
        for (std::size_t k = at; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            value = value * 10 + static_cast<unsigned>(text[k] - '0');
        }
        if (value > 255) return false;
        parts[i] = value;
        at = end + 1;
    }
    address = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]), static_cast<uint8_t>(parts[2])};
    return true;
}

// The recorder the user named, by its device node or its address; -1 when none has it.
int FindRecorder(const CRecorderManager& manager, const std::string& where)
{
    const int byNode = manager.FindRecorderByNode(where);
    if (byNode >= 0) return byNode;
    platform::ScsiAddress address;
    if (!ParseAddress(where, address)) return -1;
    for (int i = 0; i < manager.GetRecorderCount(); ++i) {
        std::string name;
        const authoring::EngineRecorder* recorder = manager.GetRecorderName(i, name);
        if (recorder != nullptr && recorder->Address() == address) return i;
    }
    return -1;
}

bool ParseInt(const std::string& text, int low, int high, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    if (command != "image" && command != "copy" && command != "burn") return Usage();

    int compat = -1, speed = -1;
    double abortAfter = -1;
    std::vector<std::string> positional;
    bool optionsEnd = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (arg == "--compat" || arg == "--speed" || arg == "--abort-after")) {
            if (i + 1 >= argc) return Usage();
            const std::string value = argv[++i];
            if (arg == "--compat" && !ParseInt(value, 0, 2, compat)) return Usage();
            if (arg == "--speed" && !ParseInt(value, 0, 2, speed)) return Usage();
            if (arg == "--abort-after") {
                char* end = nullptr;
                abortAfter = std::strtod(value.c_str(), &end);
                if (value.empty() || *end || !(abortAfter >= 0)) return Usage();
            }
        } else {
            positional.push_back(arg);
        }
    }
    const bool copy = command == "copy";
    const bool burn = command == "burn";
    if (positional.size() < 2 || (copy && compat >= 0) || (!copy && compat < 0) || (burn != (speed >= 0)))
        return Usage();

    Receiver receiver;
    PrintingNotifier notifier;
    std::unique_ptr<CRecorderManager> manager;
    {
        // The job lives inside this scope so that its threads are stopped before the manager goes.
        CDiscJob job(&notifier);
        job.SetNotifyWindow(&receiver);
        job.SetTextLookup([](int n) { return QString::number(n); });
        receiver.atEnd = [&job] {
            for (const authoring::SkippedSource& source : job.Skipped())
                std::printf("box %d %d %s\n", kTextLeftOut, source.reason, source.path.c_str());
        };
        const std::vector<std::string> sources(positional.begin() + 1, positional.end());

        if (burn) {
            manager = std::make_unique<CRecorderManager>(authoring::CreateSystemRecordingEngine(), [](const std::string& t) {
                std::printf("engine-error %s\n", t.c_str());
                std::fflush(stdout);
            });
            if (manager->Init() != CRecorderManager::kStateRunning) {
                std::fputs("disc-job: the recording engine is not available\n", stderr);
                return 1;
            }
            const int recorder = FindRecorder(*manager, positional[0]);
            std::string name;
            if (recorder < 0 || manager->GetRecorderName(recorder, name) == nullptr) {
                std::fprintf(stderr, "disc-job: no recorder at %s\n", positional[0].c_str());
                return 1;
            }
            job.SetRecorderManager(manager.get());
            manager->SetCompatibility(compat);
            job.SetRecorderName(name);
            job.SetBurn(true);
            if (!job.CheckRecorderMedium()) {
                std::fputs("disc-job: the recorder holds no blank disc, or is not a recorder\n", stderr);
                return 1;
            }
            job.SelectRecorderSpeed(speed);
        } else {
            job.SetOutputFolder(positional[0]);
            if (compat >= 0) job.SetCompatibility(compat);
        }
        FillJob(job, sources, !copy);

        // What killed jobs left where this one writes goes first, as CREATE clears it: the job
        // itself does not. The folder is claimed before, as CREATE claims it.
        if (!burn && !job.ClaimOutputFolder()) return 1;
        if (!burn)
            authoring::ClearOutputFolder(positional[0], copy ? authoring::FoldersWrittenInto(job.FileList())
                                                             : std::vector<platform::FolderPath>{});
        if (copy) {
            job.SetCopyMode(true);
        } else {
            const std::int64_t sectors = job.WriteVolume(nullptr, nullptr);
            if (sectors < 0) return 1;
            job.SetTotalSectors(static_cast<std::uint32_t>(sectors));
        }
        if (abortAfter >= 0)
            QTimer::singleShot(static_cast<int>(abortAfter * 1000), &receiver, [&job] { job.Abort(); });
        if (!job.Start()) return 1;
        app.exec();
        receiver.atEnd = nullptr;
        job.Shutdown();
    }
    return receiver.lastStatus == authoring::kTextImageCreated ||
                   receiver.lastStatus == authoring::kTextProcessingCompleted
               ? 0
               : 1;
}
