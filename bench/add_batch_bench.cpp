// A drop of 512 media files on the compilation list (clips, songs and pictures, four folders of
// them among the dropped paths) against the playability check alone over the same files, with
// the longest time the UI thread went without answering while the batch ran. The window paints
// all along: a timer repaints it every 2 ms and measures how late each tick comes.
//
//   add_batch_bench [benchmark flags]     (media: $ORVANE_TEST_MEDIA_DIR, default build/test-media)
//
// Goals: the batch at most 1.2 x the check alone; the longest stall under 50 ms.

#include "app/file_list_tree.h"
#include "ui/message_box_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace orvane::ui;

namespace fs = std::filesystem;

namespace {

class PrintedBoxes final : public MessageBoxService {
public:
    int Show(const QString& text, unsigned type) override
    {
        std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
        return SafeDefaultAnswer(type);
    }
};

struct DropSet {
    fs::path root;
    DropPaths dropped;            // what the drop carries: files and four folders
    std::vector<fs::path> files;  // every file the batch classifies
};

// 108 files at the top and four folders of 100: 512 entries.
DropSet MakeDropSet()
{
    const char* env = std::getenv("ORVANE_TEST_MEDIA_DIR");
    const fs::path media = env ? env : "build/test-media";
    std::vector<fs::path> sources;
    for (const char* name : {"a.mp3", "a.wav", "a.m4a", "v640_400.avi", "v640_1100.avi", "s_320x200.avi",
                             "pal.mpg", "w.wmv", "h264.avi", "pic.png", "pic.jpg", "pic.bmp"})
        if (fs::exists(media / name))
            sources.push_back(media / name);
    DropSet set;
    if (sources.empty())
        return set;
    std::string tmpl = (fs::temp_directory_path() / "add-batch-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return set;
    set.root = tmpl;
    int made = 0;
    auto place = [&](const fs::path& folder) {
        const fs::path& source = sources[made % sources.size()];
        const fs::path target = folder / (std::to_string(made++) + "_" + source.filename().string());
        std::error_code ec;
        fs::create_hard_link(source, target, ec);
        if (ec)
            fs::copy_file(source, target, ec);
        set.files.push_back(target);
        return target;
    };
    for (int i = 0; i < 108; ++i)
        set.dropped.push_back(place(set.root));
    for (int folder = 0; folder < 4; ++folder) {
        const fs::path dir = set.root / ("folder" + std::to_string(folder));
        fs::create_directory(dir);
        set.dropped.push_back(dir);
        for (int i = 0; i < 100; ++i)
            place(dir);
    }
    return set;
}

const DropSet& Set()
{
    static const DropSet set = MakeDropSet();
    return set;
}

double g_checkSeconds = 0;
double g_batchSeconds = 0;
double g_longestStallMs = 0;
double g_longestBusyMs = 0;

// The UI thread's own CPU time: a gap between ticks that the thread spent working is a stall of
// ours, a gap it spent waiting for a CPU is the machine's load.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void BM_CheckAlone(benchmark::State& state)
{
    if (Set().files.empty()) {
        state.SkipWithError("no media: set ORVANE_TEST_MEDIA_DIR");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const fs::path& file : Set().files)
            benchmark::DoNotOptimize(orvane::conversion::ClassifyFile(file));
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_checkSeconds = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Set().files.size()));
}

void BM_DropBatch(benchmark::State& state)
{
    if (Set().files.empty()) {
        state.SkipWithError("no media: set ORVANE_TEST_MEDIA_DIR");
        return;
    }
    QWidget window;
    window.resize(700, 500);
    auto* list = new orvane::app::CFileListTree(nullptr, 148, 131, 131);
    list->Create(1000, &window, 0, 0);
    window.show();
    double total = 0;
    double longest = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        list->DeleteAll(true);
        QElapsedTimer sinceTick;
        double stall = 0;
        double busy = 0;
        double cpuAtTick = ThreadCpuMs();
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            const double cpu = ThreadCpuMs();
            busy = std::max(busy, cpu - cpuAtTick);
            cpuAtTick = cpu;
            list->update();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        cpuAtTick = ThreadCpuMs();
        ticker.start();
        list->OnDrop(list, Set().dropped, DROPEFFECT_COPY, QPoint());
        while (list->BatchRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        const double seconds = timer.nsecsElapsed() / 1e9;
        ticker.stop();
        if (list->GetEntryCount() != 512)
            state.SkipWithError("the drop did not give 512 entries");
        state.SetIterationTime(seconds);
        total += seconds;
        longest = std::max(longest, stall);
        longestBusy = std::max(longestBusy, busy);
    }
    g_batchSeconds = total / static_cast<double>(state.iterations());
    g_longestStallMs = longest;
    g_longestBusyMs = longestBusy;
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_busy_ms"] = longestBusy;
    state.SetItemsProcessed(state.iterations() * 512);
}

}  // namespace

BENCHMARK(BM_CheckAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DropBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintedBoxes boxes;
    SetMessageBoxService(&boxes);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_checkSeconds > 0 && g_batchSeconds > 0) {
        const double ratio = g_batchSeconds / g_checkSeconds;
        std::printf("batch / check alone: %.2f (goal at most 1.2): %s\n", ratio, ratio <= 1.2 ? "met" : "missed");
        std::printf("longest UI stall: %.1f ms (goal under 50): %s\n", g_longestStallMs,
                    g_longestStallMs < 50 ? "met" : "missed");
        std::printf("of it working on the UI thread: %.1f ms (the rest was waiting for a CPU)\n", g_longestBusyMs);
    }
    std::error_code ec;
    if (!Set().root.empty())
        fs::remove_all(Set().root, ec);
    return 0;
}
