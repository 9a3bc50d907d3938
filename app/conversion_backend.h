#pragma once
// What the conversion dialog converts with: the three converters over the program's one
// conversion core, behind an interface so the dialog and its worker can be driven by a stand-in.
//
// The conversions and the checks run on the dialog's worker thread; GetProgress and Cancel are
// called on the user-interface thread while a conversion runs, so they must be thread-safe.

#include "conversion/media_item.h"
#include "conversion/probe_types.h"

#include <filesystem>

namespace orvane::conversion {
class CConvCore;
class ConverterNotifier;
}  // namespace orvane::conversion

namespace orvane::app {

class ConversionBackend {
public:
    virtual ~ConversionBackend() = default;

    // Each returns true when `destination` holds the converted file. The converters tell the user
    // about their own failures through `notifier`; the audio and video ones announce the run
    // with ConversionStarted first.
    virtual bool ConvertPicture(const std::filesystem::path& source, const std::filesystem::path& destination,
                                orvane::conversion::ConverterNotifier& notifier) = 0;
    virtual bool ConvertAudio(int preset, const std::filesystem::path& source,
                              const std::filesystem::path& destination,
                              orvane::conversion::ConverterNotifier& notifier) = 0;
    virtual bool ConvertVideo(int cbrIndex, int vbrIndex, int sizeIndex, const std::filesystem::path& source,
                              const std::filesystem::path& destination,
                              orvane::conversion::ConverterNotifier& notifier) = 0;
    // The verdict of the check of `kind` on `path`.
    virtual orvane::conversion::MediaStatus CheckFile(orvane::conversion::MediaKind kind,
                                                      const std::filesystem::path& path) = 0;

    // Percentage of the running conversion's input read so far; 0 when none runs.
    virtual float GetProgress() const = 0;
    // Asks the running conversion to stop.
    virtual void Cancel() = 0;
};

// The real converters over `core` (the program's one core unless told otherwise).
class MediaConverterBackend final : public ConversionBackend {
public:
    MediaConverterBackend();
    explicit MediaConverterBackend(orvane::conversion::CConvCore& core) : core_(core) {}

    bool ConvertPicture(const std::filesystem::path& source, const std::filesystem::path& destination,
                        orvane::conversion::ConverterNotifier& notifier) override;
    bool ConvertAudio(int preset, const std::filesystem::path& source, const std::filesystem::path& destination,
                      orvane::conversion::ConverterNotifier& notifier) override;
    bool ConvertVideo(int cbrIndex, int vbrIndex, int sizeIndex, const std::filesystem::path& source,
                      const std::filesystem::path& destination,
                      orvane::conversion::ConverterNotifier& notifier) override;
    orvane::conversion::MediaStatus CheckFile(orvane::conversion::MediaKind kind,
                                              const std::filesystem::path& path) override;
    float GetProgress() const override;
    void Cancel() override;

private:
    orvane::conversion::CConvCore& core_;
};

}  // namespace orvane::app
