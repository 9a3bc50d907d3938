#pragma once
// The disc job's image making: turns a compilation into the raw data image "KOL9_DATA.bin" with
// its cue sheet (a folder target), or into the work file "audio.wav" that wraps the same raw
// image for a recorder, plus "TRACK1.WAV" with the silent first track; and sizes the image in a
// dry run. The job never shows anything itself: messages go through a notifier the application
// implements.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "authoring/montu/image_writer.h"
#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/volume_writer.h"
#include "authoring/montu/iso_file_node.h"
#include "platform/event.h"
#include "platform/paths.h"

namespace orvane::authoring {

class CRecorderManager;

// Text-table entries the job shows.
inline constexpr int kTextCannotCreateFile = 105;
inline constexpr int kTextOutOfMemory = 111;
inline constexpr int kTextCannotOpenFile = 112;
inline constexpr int kTextCannotReadFile = 113;
inline constexpr int kTextCannotWrite = 114;
inline constexpr int kTextBurnInterrupted = 119;
inline constexpr int kTextProcessingInterrupted = 120;
inline constexpr int kTextFileUnreadable = 122;
inline constexpr int kTextNoWorkDisk = 176;

// What the job tells the user. Called on the thread the job runs on.
class DiscJobNotifier {
public:
    virtual ~DiscJobNotifier() = default;
    // A message box (OK) with the text of text-table entry `textNumber`.
    virtual void ShowMessage(int textNumber) = 0;
    // A source that cannot enter the disc, and why (plain text).
    virtual void SourceSkipped(const std::string& sourcePath, const std::string& reason) = 0;
};

// Byte layout around the volume.
inline constexpr int kLeadSectors = 472;  // the silent first track, 00:06:22
inline constexpr std::uint64_t kRawSectorBytes = 2352;
inline constexpr std::uint64_t kRawBlockBytes = 16 * kRawSectorBytes;
inline constexpr std::uint64_t kWaveHeaderBytes = 44;
inline constexpr std::uint64_t kSilentTrackDataBytes = kLeadSectors * kRawSectorBytes;  // 1,110,144
// Images of this many bytes of 2048-byte sectors or more do not fit a disc.
inline constexpr std::uint64_t kImageSizeLimit = 691200000;

// The preamble's length for a compatibility mode (0, 1, 2): 120, 192 or 216 bytes.
std::size_t PreambleLength(int compatibility);
// The preamble's bytes.
std::vector<std::uint8_t> MakePreamble(int compatibility);
// What the outputs really take on disk for a volume of `volumeSectors`.
std::uint64_t DataImageBytes(std::uint32_t volumeSectors, int compatibility);
std::uint64_t AudioWaveBytes(std::uint32_t volumeSectors, int compatibility);
// The 44-byte WAVE header (PCM, 2 channels, 44,100 Hz, 16 bits) for `dataBytes` bytes.
std::vector<std::uint8_t> MakeWaveHeader(std::uint32_t dataBytes);
// The cue sheet's text.
std::string CueSheetText();

class CDiscJob {
public:
    // MakeImage results.
    static constexpr int kImageMade = 0;
    static constexpr int kImageCannotCreate = -1;
    static constexpr int kImageFailed = -2;
    static constexpr int kImageAborted = -3;
    // WriteFileData results.
    static constexpr int kDataOk = 0;
    static constexpr int kDataOpenFailed = -1;
    static constexpr int kDataReadFailed = -2;
    static constexpr int kDataWriteFailed = -3;
    static constexpr int kDataAborted = -4;

    explicit CDiscJob(DiscJobNotifier* notifier = nullptr);
    ~CDiscJob();
    CDiscJob(const CDiscJob&) = delete;
    CDiscJob& operator=(const CDiscJob&) = delete;

    void SetNotifier(DiscJobNotifier* notifier) { notifier_ = notifier; }
    void SetOutputFolder(const std::filesystem::path& folder) { outputFolder_ = folder; }
    const std::filesystem::path& OutputFolder() const { return outputFolder_; }
    // The compatibility mode comes from the recorder manager when one is set.
    void SetRecorderManager(CRecorderManager* manager) { recorderManager_ = manager; }
    void SetCompatibility(int mode) { compatibility_ = mode; }
    int Compatibility() const;
    void SetBurn(bool burn) { burn_ = burn; }
    bool Burn() const { return burn_; }
    void SetTotalSectors(std::uint32_t sectors) { totalSectors_ = sectors; }
    std::uint32_t TotalSectors() const { return totalSectors_; }

    // Empties the file list.
    void ClearTree();
    // Adds one file or folder. `imageName` replaces the source's name when given; `imageFolder`
    // is the disc folder that holds it ("" for the top, else "\A\B" naming folders added
    // before by their source names or given image names). `strict` applies the disc's name
    // rules. A source that cannot enter the disc is reported through the notifier.
    void AddFile(const std::filesystem::path& sourcePath,
                 const std::optional<std::u16string>& imageName, bool moreToCome,
                 const std::u16string& imageFolder, bool strict);
    montu::IsoFileList& FileList() { return list_; }
    // Sources refused since the last ClearTree: (path, reason).
    const std::vector<std::pair<std::string, std::string>>& Skipped() const { return skipped_; }

    // Without a stream: the dry run, the volume size in sectors. With one: writes the image
    // body (preamble, system area, volume) through the job's writer and returns the volume
    // size, or -1 when it failed or was aborted (the cause already shown).
    std::int64_t WriteVolume(std::FILE* stream, const platform::ManualResetEvent* abort);

    // Makes the image: "audio.wav" in the work folder for a burn, else "KOL9_DATA.bin" and its
    // cue sheet in the output folder. Returns kImageMade, kImageCannotCreate, kImageFailed or
    // kImageAborted; no image is left under its final name unless it is complete.
    int MakeImage(std::filesystem::path& imagePath, std::filesystem::path& cuePath,
                  const platform::ManualResetEvent* abort);

    // "TRACK1.WAV": the WAVE header and 472 silent sectors. False (with the file removed) when
    // it could not be written completely.
    static bool WriteSilentTrack(const std::filesystem::path& path);
    static int WriteCueSheet(const std::filesystem::path& path);
    static int WriteWaveHeader(std::FILE* stream, std::uint32_t dataBytes);

    // The job's private work folder ("audio.wav" and "TRACK1.WAV" go there); empty, after
    // text 176, when none can be made.
    std::filesystem::path GetWorkRoot();
    // Deletes the job's own work files.
    void DeleteWorkFiles();

    double ImagePercent() const { return imagePercent_.load(std::memory_order_relaxed); }
    bool ImagePercentMode() const { return imagePercentMode_.load(std::memory_order_relaxed); }

private:
    std::int64_t WriteVolumeBody(std::FILE* stream, const platform::ManualResetEvent* abort,
                                 montu::IsoImageBuilder& builder, const std::tm& local);
    // The file data up to the volume's end; a kData result, its failure already shown.
    int WriteFileData(const montu::IsoImageBuilder& builder, montu::VolumeOutput out);
    void WriteMarkerSector();
    void Show(int textNumber);
    void Skip(const std::string& path, const std::string& reason);

    DiscJobNotifier* notifier_;
    CRecorderManager* recorderManager_ = nullptr;
    int compatibility_ = 0;
    bool burn_ = false;
    std::uint32_t totalSectors_ = 0;
    std::filesystem::path outputFolder_;
    montu::IsoFileList list_;
    // Folder nodes by the disc folder their contents name: as given, and upper-cased.
    std::unordered_map<std::u16string, montu::IsoFileNode*> folders_;
    std::vector<std::pair<std::string, std::string>> skipped_;
    std::unique_ptr<montu::ImageWriter> writer_;
    std::unique_ptr<platform::PrivateWorkDir> workDir_;
    std::atomic<double> imagePercent_{0};
    std::atomic<bool> imagePercentMode_{false};
    bool writeFailed_ = false;
};

} // namespace orvane::authoring
