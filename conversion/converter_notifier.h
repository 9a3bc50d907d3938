#pragma once
// How a converter tells its caller what happens. The engine shows nothing itself: the conversion
// dialog implements this on the user-interface side, tests record the calls, and the
// command-line driver prints them. The calls come on the conversion's worker and only tell: an
// implementation queues what it shows (a window message, a posted box) and returns without
// waiting for the user-interface thread, which may be closing the dialog and joining the worker.
// A question the worker must wait for is asked through the dialog's question channel, which the
// dialog closes before it joins (platform/ui_handover.h in the application's platform layer).

#include <filesystem>
#include <string_view>

#include "platform/write_out.h"
#include "platform/write_out_text.h"

namespace orvane::conversion {

class CConvCore;

class ConverterNotifier {
public:
    virtual ~ConverterNotifier() = default;

    // A run of `core` is about to start: the receiver may follow its progress and cancel it.
    virtual void ConversionStarted(CConvCore& core) = 0;
    // That run is over, with this ConvResult; progress reads from the core are meaningless now.
    virtual void ConversionEnded(int result) = 0;
    // A message box with one OK button showing the user-interface text numbered `textNumber`.
    virtual void ShowText(int textNumber) = 0;
    // A message box with one OK button showing a text of the engine's own.
    virtual void ShowMessage(std::string_view text) = 0;
    // The same as ShowText naming `path` under it, with the text numbered `why` (0: none); a
    // receiver that names no paths shows the text alone.
    virtual void ShowPathText(int textNumber, const std::filesystem::path& /*path*/, int /*why*/)
    {
        ShowText(textNumber);
    }

    // The converted file could not be put at `path`: "could not create the file", and under it,
    // naming the file, why, in the words the jobs use.
    void ShowNotPlaced(const std::filesystem::path& path, const platform::WriteOut::Failure& failure)
    {
        ShowPathText(platform::kTextCannotCreateFile, path, platform::TextUnderCannotCreate(failure));
    }
};

}  // namespace orvane::conversion
