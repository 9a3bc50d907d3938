#pragma once
// The disc in the emulated recorder: its media kind, sessions and tracks, and its sectors, which
// live in a file of the disc's folder so that a whole disc never has to sit in memory. The folder
// also keeps the disc's layout, so a disc left appendable by one run can be appended to by the
// next, and receives an export of the disc after every closed session: disc.bin (the 2352-byte
// sectors from LBA 0 on) and disc.cue (with the disc's catalogue number and its tracks' ISRCs),
// and disc.cdt (the CD-TEXT packs, 18 bytes each) when the lead-in carries CD-TEXT.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class EmulatedMedia : uint8_t {
    None,  // no disc in the drive
    CdR,
    CdRw,
    Pressed,  // a finished disc without ATIP (not recordable)
    // DVD media (emulated_dvd.cpp): their recorded sectors are kept in the same 2352-byte slots,
    // each 2048-byte block in the form of a mode-1 sector.
    DvdMinusR,
    DvdMinusRw,
    DvdPlusR,
    DvdPlusRw,
    DvdRom,  // a finished read-only DVD
};

inline bool IsDvdMedia(EmulatedMedia m)
{
    return m >= EmulatedMedia::DvdMinusR && m <= EmulatedMedia::DvdRom;
}

// The names the disc folder and ORVANE_EMULATED_RECORDER_MEDIA use: "none", "cdr", "cdrw",
// "pressed", "dvd-r", "dvd-rw", "dvd+r", "dvd+rw", "dvd-rom".
const char* EmulatedMediaName(EmulatedMedia m);
bool ParseEmulatedMedia(const std::string& name, EmulatedMedia& m);

// What the Q subcode can carry as a media catalogue number (13 digits) and as an ISRC (country: 2
// letters, owner: 3 letters or digits, year: 2 digits, designation: 5 digits).
bool IsCatalogNumber(std::string_view text);
bool IsIsrc(std::string_view text);

struct EmulatedTrack {
    int number = 0;
    int session = 0;
    int32_t pregapStart = 0;  // index 00: where the pause before the track begins
    int32_t start = 0;        // index 01
    int32_t length = 0;       // sectors from `start`
    uint8_t control = 0;      // 4 data track, 2 copy permitted, 1 pre-emphasis, 8 four channels
    uint8_t dataBlockType = 0;
    bool damaged = false;
    std::string isrc;  // the 12 characters its subcode carries, empty when none

    int32_t End() const { return start + length; }
    bool IsData() const { return (control & 4) != 0; }
};

struct EmulatedSession {
    int number = 0;
    bool nextAllowed = false;  // closed with "next session allowed"
    uint8_t format = 0;        // 00h CD-DA/CD-ROM, 10h CD-I, 20h CD-ROM XA
    int32_t leadOutStart = 0;
};

// What is recorded on a disc: its media kind, closed sessions and recorded tracks.
struct EmulatedDiscLayout {
    static constexpr int32_t kDefaultLeadInStart = -11634;   // 97:26:66
    static constexpr int32_t kDefaultLeadOutLimit = 359849;  // 79:59:74, an 80-minute disc
    static constexpr int32_t kDvdCapacity = 2295104;         // a single-layer DVD's 2048-byte blocks

    EmulatedMedia media = EmulatedMedia::None;
    int32_t leadInStart = kDefaultLeadInStart;
    int32_t leadOutLimit = kDefaultLeadOutLimit;
    bool complete = false;
    std::vector<EmulatedSession> sessions;        // closed sessions, in order
    std::vector<EmulatedTrack> tracks;            // recorded (closed) tracks, in order
    std::vector<std::array<uint8_t, 18>> cdText;  // the packs a lead-in carried
    std::string catalog;                          // the media catalogue number (13 digits) the subcode carries, or empty

    // A CD the drive can record (DVD media go their own way).
    bool Recordable() const { return media == EmulatedMedia::CdR || media == EmulatedMedia::CdRw; }
    bool IsDvd() const { return IsDvdMedia(media); }
    int OpenSessionNumber() const { return static_cast<int>(sessions.size()) + 1; }
    int OpenSessionTrackCount() const;
    // 0 empty, 1 incomplete (appendable), 2 complete.
    int DiscStatus() const;
    // 0 empty, 1 incomplete, 3 complete.
    int LastSessionState() const;
    // Where the lead-in of the open session begins.
    int32_t OpenSessionLeadIn() const;
    // Index 00 and index 01 of the next track, given the pause the drive puts before a track that
    // follows another in the same session.
    int32_t NextTrackPregapStart() const;
    int32_t NextTrackStart(int32_t pause) const;
    int NextTrackNumber() const { return tracks.empty() ? 1 : tracks.back().number + 1; }
    // The end of the last closed session's program area (its lead-out start), 0 when none.
    int32_t ClosedEnd() const { return sessions.empty() ? 0 : sessions.back().leadOutStart; }
};

class EmulatedDisc : public EmulatedDiscLayout {
public:
    static constexpr size_t kSectorSize = 2352;

    // Opens (creating when missing) the medium file in `folder`. Check Valid().
    explicit EmulatedDisc(std::filesystem::path folder);
    ~EmulatedDisc();
    EmulatedDisc(const EmulatedDisc&) = delete;
    EmulatedDisc& operator=(const EmulatedDisc&) = delete;

    bool Valid() const { return fd_ >= 0; }
    const std::filesystem::path& Folder() const { return folder_; }

    // A fresh disc: blank for CD-R, CD-RW and the recordable DVDs (whose capacity is always
    // kDvdCapacity), for pressed media a finished disc holding one silent audio track, for a
    // read-only DVD one holding a data track; None leaves the drive empty. Forgets every
    // recorded sector.
    void Reset(EmulatedMedia media, int32_t leadOutLimit = kDefaultLeadOutLimit);
    // Reads the layout the folder keeps; false (and nothing changed) when there is none or it is
    // not sound.
    bool Load();
    bool Save() const;
    // Writes disc.bin and disc.cue for the closed sessions, and disc.cdt when the disc has
    // CD-TEXT. False when the files can't be written.
    bool Export() const;
    std::string CueText() const;

    bool WriteSectors(int32_t lba, const uint8_t* data, size_t count);
    // Unrecorded sectors read as zeros.
    bool ReadSectors(int32_t lba, uint8_t* out, size_t count) const;

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

}  // namespace orvane::platform
