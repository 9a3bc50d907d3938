// montu-image: makes disc volumes from the shell.
//
//   montu-image plain OUT PATH...   the plain volume (2048-byte sectors)
//   montu-image raw OUT PATH...     the same volume as raw blocks with the error-correcting code
//
// Each PATH enters the volume's top level; a folder brings everything under it. Exits 0 on
// success; otherwise prints what failed and exits non-zero, leaving no OUT behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "authoring/montu/image_writer.h"
#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/source_tree.h"
#include "authoring/montu/volume_writer.h"

using namespace orvane::montu;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: montu-image plain OUT PATH...\n"
                 "       montu-image raw OUT PATH...\n");
    return 64;
}

std::string Describe(const VolumeFailure& f) {
    const std::string file = f.node ? " " + f.node->sourcePath : std::string();
    switch (f.result) {
    case kVolumeOpenFailed:
        return "cannot open" + file + ": " + std::strerror(f.error);
    case kVolumeReadFailed:
        return "failed to read" + file + (f.error ? std::string(": ") + std::strerror(f.error)
                                                  : std::string(": it is shorter than added"));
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

int MakeVolume(int mode, const char* outPath, const std::vector<const char*>& sources) {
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
    std::string tempPath = std::string(outPath) + ".XXXXXX";
    const int fd = ::mkstemp(tempPath.data());
    if (fd >= 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "montu-image: cannot create %s: %s\n", outPath, std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
            std::remove(tempPath.c_str());
        }
        return 1;
    }
    std::string failure;
    {
        ImageWriter writer(out, mode);
        VolumeOutput sink;
        sink.write = [&](const void* p, std::size_t n) { return writer.WriteBytes(p, n) == n; };
        VolumeFailure f;
        if (WriteVolume(builder, local, sink, &f) != kVolumeOk)
            failure = Describe(f);
        else if (!writer.FlushTail())
            failure = Describe({kVolumeWriteFailed, nullptr, 0});
    }
    if (std::fclose(out) != 0 && failure.empty())
        failure = std::string("failed to close the image: ") + std::strerror(errno);
    if (failure.empty() && std::rename(tempPath.c_str(), outPath) != 0)
        failure = std::string("cannot create ") + outPath + ": " + std::strerror(errno);
    if (!failure.empty()) {
        std::fprintf(stderr, "montu-image: %s\n", failure.c_str());
        std::remove(tempPath.c_str());
        return 1;
    }
    std::printf("%u\n", builder.VolumeSize());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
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
