// montu-image: makes disc volumes and disc images from the shell.
//
//   montu-image plain OUT PATH...               the plain volume (2048-byte sectors)
//   montu-image raw OUT PATH...                 the same volume as raw blocks with the code
//   montu-image bin --compat N OUTDIR PATH...   OUTDIR/KOL9_DATA.bin and its cue sheet
//   montu-image wav --compat N OUTDIR PATH...   OUTDIR/audio.wav and OUTDIR/TRACK1.WAV
//   montu-image size PATH...                    the volume size in sectors (the dry run)
//
// Each PATH enters the volume's top level; a folder brings everything under it. Exits 0 on
// success; otherwise prints what failed and exits non-zero, leaving no output behind. A source
// that cannot enter the disc is reported and nothing is made (exit 2); a volume too large for a
// disc is refused by `size` (exit 3).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "authoring/disc_job.h"
#include "authoring/montu/async_stream.h"
#include "authoring/montu/image_writer.h"
#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/source_tree.h"
#include "authoring/montu/volume_writer.h"
#include "platform/descriptors.h"
#include "platform/temp_file.h"

using namespace orvane::montu;
using orvane::authoring::CDiscJob;
namespace fs = std::filesystem;

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: montu-image plain OUT PATH...\n"
                 "       montu-image raw OUT PATH...\n"
                 "       montu-image bin --compat N OUTDIR PATH...\n"
                 "       montu-image wav --compat N OUTDIR PATH...\n"
                 "       montu-image size PATH...\n");
    return 64;
}

std::string Describe(const VolumeFailure& f)
{
    const std::string file = f.node ? " " + f.node->sourcePath : std::string();
    switch (f.result) {
    case kVolumeOpenFailed:
        return "cannot open" + file + ": " + std::strerror(f.error);
    case kVolumeReadFailed:
        return "failed to read" + file + (f.error ? std::string(": ") + std::strerror(f.error) : std::string(": it is shorter than added"));
    case kVolumeWriteFailed:
        return "failed to write the image (check the room on the destination)";
    case kVolumeAborted:
        return "aborted";
    case kVolumeSizeMismatch:
        return "the sectors written differ from the volume size";
    default:
        return "failed";
    }
}

int MakeVolume(int mode, const char* outPath, const std::vector<const char*>& sources)
{
    IsoFileList list;
    std::vector<SourceProblem> problems;
    for (const char* source : sources) AddSourceTree(list, nullptr, source, problems);
    if (!problems.empty()) {
        for (const auto& p : problems)
            std::fprintf(stderr, "montu-image: %s: %s\n", p.path.c_str(), p.reason.c_str());
        std::fprintf(stderr, "montu-image: %zu source(s) cannot enter the volume; nothing written\n",
                     problems.size());
        return 2;
    }

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    IsoImageBuilder builder;
    builder.Reset();
    builder.BuildFileSystem(list.Head(), local);
    if (builder.Error()) {
        std::fprintf(stderr, "montu-image: out of memory laying out the volume\n");
        return 1;
    }
    for (const IsoFileNode* n : builder.Unplaced())
        std::fprintf(stderr, "montu-image: %s: not reached by the layout\n", n->sourcePath.c_str());
    if (!builder.Unplaced().empty()) return 2;

    // Written under a temporary name beside OUT and renamed when complete.
    orvane::platform::TempFile temp = orvane::platform::TempFile::Create(outPath);
    std::FILE* out = temp.Valid() ? OpenAsyncStream(temp.TakeFd()) : nullptr;
    if (!out) {
        std::fprintf(stderr, "montu-image: cannot create %s: %s\n", outPath, std::strerror(errno));
        return 1;
    }
    std::string failure;
    {
        ImageWriter writer(out, mode);
        VolumeOutput sink;
        sink.write = [&](const void* p, std::size_t n) { return writer.WriteBytes(p, n) == n; };
        // The sources are read here while another thread encodes and writes.
        PipelinedSink pipe(sink.write);
        VolumeOutput piped = sink;
        piped.write = [&pipe](const void* p, std::size_t n) { return pipe.Write(p, n); };
        VolumeFailure f;
        const int result = WriteVolume(builder, local, piped, &f);
        const bool pipeOk = result == kVolumeOk ? pipe.Finish() : (pipe.Cancel(), false);
        if (result != kVolumeOk)
            failure = Describe(f);
        else if (!pipeOk || !writer.FlushTail())
            failure = Describe({kVolumeWriteFailed, nullptr, 0});
    }
    if (std::fclose(out) != 0 && failure.empty())
        failure = std::string("failed to close the image: ") + std::strerror(errno);
    if (failure.empty() && !temp.Commit())
        failure = std::string("cannot create ") + outPath + ": " + std::strerror(errno);
    if (!failure.empty()) {
        std::fprintf(stderr, "montu-image: %s\n", failure.c_str());
        return 1;
    }
    std::printf("%u\n", builder.VolumeSize());
    return 0;
}

// What the job would show in a message box, for the shell.
class PrintingNotifier : public orvane::authoring::DiscJobNotifier {
public:
    void ShowMessage(int number) override
    {
        const char* gloss = "";
        switch (number) {
        case 105: gloss = "the file cannot be created"; break;
        case 111: gloss = "out of memory"; break;
        case 112: gloss = "cannot open a source file"; break;
        case 113: gloss = "failed to read a source file"; break;
        case 114: gloss = "failed to write; check the room on the destination"; break;
        case 119: gloss = "writing to the CD was interrupted"; break;
        case 120: gloss = "processing interrupted"; break;
        case 122: gloss = "a source file cannot be read"; break;
        case 176: gloss = "no place for the work files"; break;
        }
        std::fprintf(stderr, "montu-image: message %d: %s\n", number, gloss);
        ++messages;
    }
    void SourceSkipped(const std::string& path, const std::string& reason) override
    {
        std::fprintf(stderr, "montu-image: %s: %s\n", path.c_str(), reason.c_str());
    }
    int messages = 0;
};

// Fills the job the way a compilation does: each PATH at the top, a folder followed by its
// contents (depth first, names sorted), each naming the disc folder that holds it.
bool FillJob(CDiscJob& job, const std::vector<const char*>& sources)
{
    struct Pending {
        std::string path;
        std::u16string folder;
    };
    std::vector<Pending> all;
    bool ok = true;
    std::set<std::pair<dev_t, ino_t>> ancestors;
    auto scan = [&](auto&& self, const std::string& path, const std::u16string& folder) -> void {
        all.push_back({path, folder});
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        if (!ancestors.insert(id).second) {
            all.pop_back();
            std::fprintf(stderr, "montu-image: %s: a link back to a folder that holds it (a folder loop)\n",
                         path.c_str());
            ok = false;
            return;
        }
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().native());
        if (ec) {
            std::fprintf(stderr, "montu-image: %s: cannot be read: %s\n", path.c_str(), ec.message().c_str());
            ok = false;
        }
        std::sort(names.begin(), names.end());
        std::string base = path;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        const std::u16string inner = folder + u"\\" + FromUtf8(fs::path(base).filename().native());
        for (const auto& n : names) self(self, base + "/" + n, inner);
        ancestors.erase(id);
    };
    for (const char* source : sources) {
        std::string path = source;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        std::error_code ec;
        const fs::path canon = fs::canonical(path, ec);
        if (!ec) {
            // The folders above count too: a link inside back to one of them would loop.
            for (fs::path p = canon.parent_path();; p = p.parent_path()) {
                struct stat st {};
                if (::stat(p.c_str(), &st) == 0) ancestors.insert({st.st_dev, st.st_ino});
                if (p == p.root_path() || p.empty()) break;
            }
        }
        scan(scan, path, u"");
        ancestors.clear();
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        job.AddFile(all[i].path, std::nullopt, i + 1 < all.size(), all[i].folder, true);
    return ok && job.Skipped().empty();
}

int MakeJobImage(bool burn, int compat, const char* outDir, const std::vector<const char*>& sources)
{
    PrintingNotifier notifier;
    CDiscJob job(&notifier);
    if (!FillJob(job, sources)) {
        std::fprintf(stderr, "montu-image: some sources cannot enter the disc; nothing written\n");
        return 2;
    }
    job.SetCompatibility(compat);
    job.SetBurn(burn);
    job.SetOutputFolder(outDir);
    const std::int64_t v = job.WriteVolume(nullptr, nullptr);
    if (v < 0) return 1;
    job.SetTotalSectors(static_cast<std::uint32_t>(v));
    fs::path image, cue;
    if (job.MakeImage(image, cue, nullptr) != CDiscJob::kImageMade) return 1;
    if (!burn) {
        std::printf("%lld\n", static_cast<long long>(v));
        return 0;
    }
    // For a recorder the work files live in the job's private folder; hand copies to OUTDIR.
    const fs::path out = outDir;
    std::error_code ec;
    bool moved = CDiscJob::WriteSilentTrack(out / "TRACK1.WAV");
    if (moved) {
        fs::rename(image, out / "audio.wav", ec);
        if (ec) {  // another file system
            ec.clear();
            fs::copy_file(image, out / "audio.wav", fs::copy_options::overwrite_existing, ec);
        }
        moved = !ec;
    }
    job.DeleteWorkFiles();
    if (!moved) {
        std::fprintf(stderr, "montu-image: cannot write the WAVE files into %s\n", outDir);
        fs::remove(out / "TRACK1.WAV", ec);
        fs::remove(out / "audio.wav", ec);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(v));
    return 0;
}

int PrintSize(const std::vector<const char*>& sources)
{
    PrintingNotifier notifier;
    CDiscJob job(&notifier);
    if (!FillJob(job, sources)) return 2;
    const std::int64_t v = job.WriteVolume(nullptr, nullptr);
    if (v < 0) return 1;
    std::printf("%lld\n", static_cast<long long>(v));
    if (static_cast<std::uint64_t>(v) * 2048 >= orvane::authoring::kImageSizeLimit) {
        std::fprintf(stderr, "montu-image: the image is too large for a disc (%llu bytes, limit %llu)\n",
                     static_cast<unsigned long long>(v) * 2048,
                     static_cast<unsigned long long>(orvane::authoring::kImageSizeLimit));
        return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    if (command == "size") return PrintSize(std::vector<const char*>(argv + 2, argv + argc));
    if (command == "bin" || command == "wav") {
        if (argc < 6 || std::string(argv[2]) != "--compat") return Usage();
        const std::string compat = argv[3];
        if (compat != "0" && compat != "1" && compat != "2") return Usage();
        return MakeJobImage(command == "wav", compat[0] - '0', argv[4],
                            std::vector<const char*>(argv + 5, argv + argc));
    }
    int mode;
    if (command == "plain")
        mode = ImageWriter::kPlain;
    else if (command == "raw")
        mode = ImageWriter::kRaw;
    else
        return Usage();
    std::vector<const char*> sources(argv + 3, argv + argc);
    return MakeVolume(mode, argv[2], sources);
}
