// Runs one conversion the way the conversion dialog's worker runs it (app/convert_worker.h): the
// output asked for first, the converter into the run's work folder, the result put in place, and
// every box the dialog would show printed.
//
//   conv-run KIND SOURCE OUTPUT
//
// KIND is audio, video or picture, with the dialog's first presets. Each box goes to the standard
// error as "text N", or "text N WHY PATH" for one that names a file under the text numbered WHY (0:
// none); a question is answered Yes and printed as "ask N". Prints "converted" or "failed" and
// exits 0 or 1; 2 on a usage error.

#include "app/conversion_backend.h"
#include "app/convert_worker.h"

#include <cstdio>
#include <cstring>

using namespace orvane::app;
using namespace orvane::conversion;

namespace {

class PrintingHost final : public ConversionWorkerHost {
public:
    void ConversionStarted(CConvCore&) override {}
    void ConversionEnded(int) override {}
    void ShowText(int number) override { std::fprintf(stderr, "text %d\n", number); }
    void ShowPathText(int number, const std::filesystem::path& path, int why) override
    {
        std::fprintf(stderr, "text %d %d %s\n", number, why, path.c_str());
    }
    void ShowMessage(std::string_view text) override
    {
        std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
    }
    bool AskYesNo(int number) override
    {
        std::fprintf(stderr, "ask %d\n", number);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: conv-run audio|video|picture SOURCE OUTPUT\n", stderr);
        return 2;
    }
    ConversionRequest request;
    if (std::strcmp(argv[1], "audio") == 0)
        request.mode = MEDIA_AUDIO;
    else if (std::strcmp(argv[1], "picture") == 0)
        request.mode = MEDIA_PICTURE;
    else if (std::strcmp(argv[1], "video") != 0)
        return 2;
    request.source = argv[2];
    request.output = argv[3];
    MediaConverterBackend backend;
    PrintingHost host;
    const bool converted = ConvertThreadProc(request, backend, host).switched;
    std::printf("%s\n", converted ? "converted" : "failed");
    return converted ? 0 : 1;
}
