// The main window's start-up and memory: from nothing to the first painted main window (the text
// table, the recording engine's start and its scan for recorders, the drive list, every list and
// dialog included), and the process's resident memory with the window idle and with 512 entries
// in the compilation.
//
//   main_window_bench [benchmark flags]   (runs on any Qt platform; offscreen when none is set;
//                                          media for the entries: $ORVANE_TEST_MEDIA_DIR, default
//                                          build/test-media, else plain files)
//
// Goals: start-up under 1 s; the counters rss_idle_MB and rss_512_MB say what the window costs.

#include "app/main_dlg.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orvane::app;
using namespace orvane::ui;

namespace fs = std::filesystem;

namespace {

class QuietBoxes final : public MessageBoxService {
public:
    int Show(const QString& text, unsigned type) override
    {
        std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
        return SafeDefaultAnswer(type);
    }
};

// Resident set size in MB, from the kernel's own count.
double ResidentMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// Catches the first paint of the window it watches.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            elapsedNs = timer.nsecsElapsed();
        }
        return QObject::eventFilter(watched, event);
    }
    QElapsedTimer timer;
    bool painted = false;
    qint64 elapsedNs = 0;
};

CMainDlg::Options BenchOptions()
{
    CMainDlg::Options options;
    options.watchVolumes = false;
    return options;
}

// The time to the first painted main window, the way the program starts it.
double StartOnce()
{
    FirstPaint probe;
    probe.timer.start();
    auto main = std::make_unique<CMainDlg>(BenchOptions());
    main->installEventFilter(&probe);
    main->show();
    while (!probe.painted && probe.timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    main->OnExit();
    main.reset();
    QCoreApplication::processEvents();
    return static_cast<double>(probe.elapsedNs) / 1e9;
}

void BM_StartUpToFirstPaint(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(StartOnce());
}

// 512 files for the compilation: the test media linked under new names, or plain files.
std::vector<fs::path> MakeEntries(const fs::path& root)
{
    const char* env = std::getenv("ORVANE_TEST_MEDIA_DIR");
    const fs::path media = env ? env : "build/test-media";
    std::vector<fs::path> sources;
    for (const char* name : {"a.mp3", "v640_400.avi", "pal.mpg", "pic.jpg", "pic.png"})
        if (fs::exists(media / name))
            sources.push_back(media / name);
    std::vector<fs::path> files;
    for (int i = 0; i < CFileListTree::kMaxEntries; ++i) {
        std::error_code ec;
        if (!sources.empty()) {
            const fs::path& source = sources[i % sources.size()];
            const fs::path target = root / (std::to_string(i) + "_" + source.filename().string());
            fs::create_hard_link(source, target, ec);
            if (ec)
                fs::copy_file(source, target, ec);
            files.push_back(target);
        } else {
            const fs::path target = root / ("file" + std::to_string(i) + ".dat");
            std::ofstream(target) << std::string(4096, 'x');
            files.push_back(target);
        }
    }
    return files;
}

void BM_ResidentMemory(benchmark::State& state)
{
    std::string tmpl = (fs::temp_directory_path() / "main-window-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path root = tmpl;
    const std::vector<fs::path> files = MakeEntries(root);
    double idle = 0, full = 0;
    for (auto _ : state) {
        CMainDlg main(BenchOptions());
        main.show();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        idle = ResidentMB();
        for (const fs::path& file : files)
            main.Files()->AddItem(file, false, u"", false);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        full = ResidentMB();
        state.counters["entries"] = main.Files()->GetEntryCount();
        main.OnExit();
    }
    state.counters["rss_idle_MB"] = idle;
    state.counters["rss_512_MB"] = full;
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace

BENCHMARK(BM_StartUpToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The first start-up also makes the application object and loads the platform.
    QElapsedTimer first;
    first.start();
    QApplication app(argc, argv);
    QuietBoxes boxes;
    SetMessageBoxService(&boxes);
    g_strProgramFolder = QCoreApplication::applicationDirPath();
    const double firstStart = static_cast<double>(first.nsecsElapsed()) / 1e9 + StartOnce();
    std::printf("first start-up, the application object included: %.0f ms\n", firstStart * 1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
