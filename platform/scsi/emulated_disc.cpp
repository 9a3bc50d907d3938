/*
 * Keeps an emulated disc in a folder. Its sectors live in medium.raw at LBA times the sector size,
 * and its session and track layout lives in a text file that Save writes and Load reads back.
 * Reset starts a blank or pre-pressed medium. The layout methods work out where the next lead-in,
 * pregap and track go. Export turns the closed sessions into disc.bin, disc.cue and CD-Text packs.
 * All sector I/O shares the descriptor the constructor opens; if that open failed, sector writes,
 * reads and Export fail.
 */
#include "platform/scsi/emulated_disc.h"

#include "platform/descriptors.h"
#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvane::platform {

namespace {

constexpr const char* kMediumFile = "medium.raw";
constexpr const char* kLayoutFile = "medium.layout";
constexpr const char* kLayoutMagic = "orvane-emulated-disc 1";
// Lead-out lengths in sectors: the first session's lead-out is longer than those after it, which
// OpenSessionLeadIn relies on when placing the next session.
constexpr int32_t kFirstLeadOutLength = 6750;
constexpr int32_t kLaterLeadOutLength = 2250;
constexpr int32_t kLeadInLength = 4500;
constexpr int32_t kSessionPregap = 150;
constexpr int32_t kPressedTrackLength = 600;

const char* MediaName(EmulatedMedia m)
{
    return EmulatedMediaName(m);
}

bool ParseMedia(const std::string& s, EmulatedMedia& m)
{
    return ParseEmulatedMedia(s, m);
}

// Makes `name` in `folder` afresh through `fill` and puts it in place only when everything was
// written: a reader sees the old file or the new one, never a part, and a link in its place is
// replaced, never followed.
template <typename Fill>
bool ReplaceFile(const std::filesystem::path& folder, const char* name, Fill fill)
{
    TempFile file = TempFile::Create(folder / name, 0644);
    return file.Valid() && fill(file.Fd()) && file.Commit();
}

std::string CueTime(int32_t lba)
{
    char text[16];
    // Minutes, seconds and frames at 75 frames a second. LBA 4725 gives 4725/4500 = 1, 63 % 60 = 3
    // and 0 frames, so "01:03:00".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", lba / 4500, (lba / 75) % 60, lba % 75);
    return text;
}

}  // namespace

const char* EmulatedMediaName(EmulatedMedia m)
{
    switch (m) {
    case EmulatedMedia::CdR: return "cdr";
    case EmulatedMedia::CdRw: return "cdrw";
    case EmulatedMedia::Pressed: return "pressed";
    case EmulatedMedia::DvdMinusR: return "dvd-r";
    case EmulatedMedia::DvdMinusRw: return "dvd-rw";
    case EmulatedMedia::DvdPlusR: return "dvd+r";
    case EmulatedMedia::DvdPlusRw: return "dvd+rw";
    case EmulatedMedia::DvdRom: return "dvd-rom";
    case EmulatedMedia::None: break;
    }
    return "none";
}

bool ParseEmulatedMedia(const std::string& s, EmulatedMedia& m)
{
    // Tries every value's name, so exactly the strings EmulatedMediaName produces will parse,
    // "none" included; anything else leaves m untouched and returns false.
    for (EmulatedMedia c : {EmulatedMedia::None, EmulatedMedia::CdR, EmulatedMedia::CdRw, EmulatedMedia::Pressed,
                            EmulatedMedia::DvdMinusR, EmulatedMedia::DvdMinusRw, EmulatedMedia::DvdPlusR,
                            EmulatedMedia::DvdPlusRw, EmulatedMedia::DvdRom}) {
        if (s == EmulatedMediaName(c)) {
            m = c;
            return true;
        }
    }
    return false;
}

bool IsCatalogNumber(std::string_view text)
{
    return text.size() == 13 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsIsrc(std::string_view text)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    // Twelve characters: two uppercase letters, then three uppercase letters or digits, then seven
    // digits. "ABC1D2345678" passes; any lowercase letter fails.
    if (text.size() != 12) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = i < 2 ? letter(c) : i < 5 ? letter(c) || digit(c)
                                                  : digit(c);
        if (!ok) return false;
    }
    return true;
}

EmulatedDisc::EmulatedDisc(std::filesystem::path folder) : folder_(std::move(folder))
{
    // A symlink in place of medium.raw is refused rather than followed; a missing file is created
    // empty with mode 0600.
    fd_ = ::open((folder_ / kMediumFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

EmulatedDisc::~EmulatedDisc()
{
    if (fd_ >= 0) ::close(fd_);
}

void EmulatedDisc::Reset(EmulatedMedia newMedia, int32_t newLeadOutLimit)
{
    media = newMedia;
    leadInStart = kDefaultLeadInStart;
    // DVD media ignore the requested limit and always get kDvdCapacity.
    leadOutLimit = IsDvdMedia(newMedia) ? kDvdCapacity : newLeadOutLimit;
    complete = false;
    sessions.clear();
    tracks.clear();
    cdText.clear();
    catalog.clear();
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
        // A medium file that can't be emptied still reads back through the layout, which no
        // longer names any sector of it.
    }
    // Pressed and DVD-ROM media start finished: track 1 of kPressedTrackLength sectors in a closed
    // session 1, whose lead-out begins where the track ends. The pressed CD puts its pregap 150
    // sectors before 0; the DVD-ROM has none and gets its own control and block type.
    if (media == EmulatedMedia::Pressed || media == EmulatedMedia::DvdRom) {
        EmulatedTrack t;
        t.number = 1;
        t.session = 1;
        t.pregapStart = media == EmulatedMedia::DvdRom ? 0 : -150;
        t.start = 0;
        t.length = kPressedTrackLength;
        if (media == EmulatedMedia::DvdRom) {
            t.control = 4;
            t.dataBlockType = 8;
        }
        tracks.push_back(t);
        sessions.push_back({1, false, 0, kPressedTrackLength});
        complete = true;
    }
}

int EmulatedDiscLayout::OpenSessionTrackCount() const
{
    int n = 0;
    // Counts the tracks whose session equals the open session's number, so zero means the open
    // session is still empty.
    for (const EmulatedTrack& t : tracks) n += t.session == OpenSessionNumber() ? 1 : 0;
    return n;
}

int EmulatedDiscLayout::DiscStatus() const
{
    if (complete) return 2;
    return tracks.empty() ? 0 : 1;
}

int EmulatedDiscLayout::LastSessionState() const
{
    if (complete) return 3;
    return OpenSessionTrackCount() > 0 ? 1 : 0;
}

int32_t EmulatedDiscLayout::OpenSessionLeadIn() const
{
    if (sessions.empty()) return leadInStart;
    // The next lead-in follows the last closed session's lead-out. With that lead-out at 10000, it
    // is 10000 + 6750 = 16750 when only one session is closed, and 10000 + 2250 = 12250 when
    // others precede it.
    return sessions.back().leadOutStart + (sessions.size() == 1 ? kFirstLeadOutLength : kLaterLeadOutLength);
}

int32_t EmulatedDiscLayout::NextTrackPregapStart() const
{
    // Inside an open session, the pregap follows the last track directly. On an empty disc it
    // starts 150 sectors before LBA 0. A new session's first pregap comes after its lead-in, e.g.
    // 16750 + 4500 = 21250.
    if (OpenSessionTrackCount() > 0) return tracks.back().End();
    if (sessions.empty()) return -kSessionPregap;
    return OpenSessionLeadIn() + kLeadInLength;
}

int32_t EmulatedDiscLayout::NextTrackStart(int32_t pause) const
{
    // `pause` counts only for later tracks of an open session. The disc's first track starts at 0,
    // and a new session's first track gets a 150-sector pregap, e.g. 21250 + 150 = 21400.
    if (OpenSessionTrackCount() > 0) return NextTrackPregapStart() + pause;
    if (sessions.empty()) return 0;
    return NextTrackPregapStart() + kSessionPregap;
}

bool EmulatedDisc::WriteSectors(int32_t lba, const uint8_t* data, size_t count)
{
    if (fd_ < 0 || lba < 0) return false;
    size_t size = count * kSectorSize;
    off_t offset = static_cast<off_t>(lba) * static_cast<off_t>(kSectorSize);
    // pwrite may write less than asked, so the loop advances by what was written and retries after
    // EINTR; writing past the file's end grows it.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool EmulatedDisc::ReadSectors(int32_t lba, uint8_t* out, size_t count) const
{
    size_t size = count * kSectorSize;
    // Zeros go in first, so any part of the range never recorded reads back as zero. A negative
    // address returns zeros and counts as success whenever the file is open.
    std::fill(out, out + size, uint8_t{0});
    if (fd_ < 0 || lba < 0) return fd_ >= 0;
    off_t offset = static_cast<off_t>(lba) * static_cast<off_t>(kSectorSize);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, out, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;  // past the end: never recorded
        out += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool EmulatedDisc::Save() const
{
    std::ostringstream out;
    // Writes the magic line, then media, sessions and tracks in order, then ISRCs, catalog and
    // CD-Text packs. Load needs this order, since an isrc line must name a track already read.
    out << kLayoutMagic << '\n';
    out << "media " << MediaName(media) << ' ' << leadInStart << ' ' << leadOutLimit << ' ' << (complete ? 1 : 0) << '\n';
    for (const EmulatedSession& s : sessions)
        out << "session " << s.number << ' ' << (s.nextAllowed ? 1 : 0) << ' ' << int(s.format) << ' ' << s.leadOutStart << '\n';
    for (const EmulatedTrack& t : tracks)
        out << "track " << t.number << ' ' << t.session << ' ' << t.pregapStart << ' ' << t.start << ' ' << t.length << ' '
            << int(t.control) << ' ' << int(t.dataBlockType) << ' ' << (t.damaged ? 1 : 0) << '\n';
    for (const EmulatedTrack& t : tracks)
        if (!t.isrc.empty()) out << "isrc " << t.number << ' ' << t.isrc << '\n';
    if (!catalog.empty()) out << "catalog " << catalog << '\n';
    for (const auto& pack : cdText) {
        out << "cdtext ";
        for (uint8_t b : pack) {
            // Each pack byte becomes two lowercase hex digits, high nibble first: 0x8F becomes
            // "8f", giving 36 characters per 18-byte pack.
            static const char kHex[] = "0123456789abcdef";
            out << kHex[b >> 4] << kHex[b & 15];
        }
        out << '\n';
    }
    const std::string text = out.str();
    return ReplaceFile(folder_, kLayoutFile, [&](int fd) { return WriteAll(fd, text.data(), text.size()); });
}

bool EmulatedDisc::Load()
{
    std::ifstream in(folder_ / kLayoutFile);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != kLayoutMagic) return false;

    // Lines are parsed into this separate layout, which is copied into the members only after
    // every line and the final checks pass, so a bad file leaves the disc as it was.
    EmulatedDiscLayout loaded;
    bool sawMedia = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "media") {
            std::string name;
            int done = 0;
            fields >> name >> loaded.leadInStart >> loaded.leadOutLimit >> done;
            if (!fields || !ParseMedia(name, loaded.media)) return false;
            loaded.complete = done != 0;
            sawMedia = true;
        } else if (kind == "session") {
            EmulatedSession s;
            int next = 0;
            int format = 0;
            fields >> s.number >> next >> format >> s.leadOutStart;
            // Sessions must appear numbered 1, 2, 3 and so on, in order.
            if (!fields || s.number != static_cast<int>(loaded.sessions.size()) + 1) return false;
            s.nextAllowed = next != 0;
            s.format = static_cast<uint8_t>(format);
            loaded.sessions.push_back(s);
        } else if (kind == "track") {
            EmulatedTrack t;
            int control = 0;
            int blockType = 0;
            int damaged = 0;
            fields >> t.number >> t.session >> t.pregapStart >> t.start >> t.length >> control >> blockType >> damaged;
            // Tracks must come in number order up to 99, with a non-negative length, a start no
            // earlier than -150, an end within the lead-out limit read so far, and a session of at
            // least 1. A pregap may not begin before the previous track ends.
            if (!fields || t.number != loaded.NextTrackNumber() || t.number > 99 || t.length < 0 ||
                t.start < -150 || t.End() > loaded.leadOutLimit || t.session < 1)
                return false;
            if (!loaded.tracks.empty() && t.pregapStart < loaded.tracks.back().End()) return false;
            t.control = static_cast<uint8_t>(control & 0x0F);
            t.dataBlockType = static_cast<uint8_t>(blockType & 0x0F);
            t.damaged = damaged != 0;
            loaded.tracks.push_back(t);
        } else if (kind == "isrc") {
            int number = 0;
            std::string code;
            fields >> number >> code;
            auto track = std::find_if(loaded.tracks.begin(), loaded.tracks.end(),
                                      [&](const EmulatedTrack& t) { return t.number == number; });
            // An isrc line needs an already loaded track of that number and a valid code; a second
            // line for the same track overwrites the first.
            if (!fields || track == loaded.tracks.end() || !IsIsrc(code)) return false;
            track->isrc = code;
        } else if (kind == "catalog") {
            fields >> loaded.catalog;
            if (!fields || !IsCatalogNumber(loaded.catalog)) return false;
        } else if (kind == "cdtext") {
            std::string hex;
            fields >> hex;
            std::array<uint8_t, 18> pack{};
            if (!fields || hex.size() != 36) return false;
            for (size_t i = 0; i < 18; ++i) {
                const unsigned long v = std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16);
                pack[i] = static_cast<uint8_t>(v);
            }
            // At most 2048 packs (256 * 8) are accepted.
            if (loaded.cdText.size() >= 256 * 8) return false;
            loaded.cdText.push_back(pack);
        } else if (!kind.empty()) {
            return false;
        }
    }
    // A media line is required, and the lead-out limit must be positive and no larger than
    // kDvdCapacity for DVD media, or 449849 otherwise.
    if (!sawMedia || loaded.leadOutLimit <= 0 ||
        loaded.leadOutLimit > (IsDvdMedia(loaded.media) ? kDvdCapacity : 449849))
        return false;
    // No track may name a session past the open one.
    for (const EmulatedTrack& t : loaded.tracks)
        if (t.session > loaded.OpenSessionNumber()) return false;
    media = loaded.media;
    leadInStart = loaded.leadInStart;
    leadOutLimit = loaded.leadOutLimit;
    complete = loaded.complete;
    sessions = std::move(loaded.sessions);
    tracks = std::move(loaded.tracks);
    cdText = std::move(loaded.cdText);
    catalog = std::move(loaded.catalog);
    return true;
}

std::string EmulatedDisc::CueText() const
{
    std::string cue = catalog.empty() ? "" : "CATALOG " + catalog + "\n";
    cue += "FILE \"disc.bin\" BINARY\n";
    if (!cdText.empty()) cue += "CDTEXTFILE \"disc.cdt\"\n";
    for (const EmulatedTrack& t : tracks) {
        if (t.session > static_cast<int>(sessions.size())) break;  // only closed sessions
        const char* mode = "AUDIO";
        // Data tracks default to MODE1, and block types 9 to 13 mean MODE2. For block types up to
        // 3, the first recorded sector decides: byte 15 equal to 2 gives MODE2. A track of length
        // 0 skips that read.
        if (t.IsData()) {
            mode = "MODE1/2352";
            if (t.dataBlockType >= 9 && t.dataBlockType <= 13) {
                mode = "MODE2/2352";
            } else if (t.dataBlockType <= 3 && t.length > 0) {
                uint8_t first[kSectorSize];
                if (ReadSectors(t.start, first, 1) && first[15] == 2) mode = "MODE2/2352";
            }
        }
        char head[64];
        std::snprintf(head, sizeof head, "  TRACK %02d %s\n", t.number, mode);
        cue += head;
        std::string flags;
        // Control bits 2, 8 and 1 become DCP, 4CH and PRE in that order: control 0x0A gives "FLAGS
        // DCP 4CH".
        if (t.control & 2) flags += " DCP";
        if (t.control & 8) flags += " 4CH";
        if (t.control & 1) flags += " PRE";
        if (!flags.empty()) cue += "    FLAGS" + flags + "\n";
        if (!t.isrc.empty()) cue += "    ISRC " + t.isrc + "\n";
        // INDEX 00 is written only for a pregap at or after LBA 0 that precedes the track, so a
        // first-track pregap at -150 never appears.
        if (t.pregapStart >= 0 && t.pregapStart < t.start) cue += "    INDEX 00 " + CueTime(t.pregapStart) + "\n";
        cue += "    INDEX 01 " + CueTime(t.start) + "\n";
    }
    return cue;
}

bool EmulatedDisc::Export() const
{
    // Needs the medium file and at least one closed session; the image covers sectors from 0 up to
    // ClosedEnd().
    if (fd_ < 0 || sessions.empty()) return false;
    const off_t total = static_cast<off_t>(ClosedEnd()) * static_cast<off_t>(kSectorSize);
    const bool binOk = ReplaceFile(folder_, "disc.bin", [&](int out) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return false;
        // Copies in 1 MiB pieces no more than both the file holds and the closed sessions cover,
        // retrying after EINTR; an early end of file fails the copy.
        const off_t available = std::min<off_t>(st.st_size, total);
        std::vector<char> buffer(1 << 20);
        for (off_t at = 0; at < available;) {
            const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), available - at));
            const ssize_t n = ::pread(fd_, buffer.data(), want, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) return false;
            at += n;
        }
        // ftruncate then sets the image to exactly the closed size, cutting anything past it and
        // padding never-written sectors with zeros.
        return ::ftruncate(out, total) == 0;
    });
    // Files are replaced in the order bin, cue, cdt; a failure stops there, so the later files
    // keep their previous content.
    if (!binOk) return false;
    const std::string cue = CueText();
    if (!ReplaceFile(folder_, "disc.cue", [&](int out) { return WriteAll(out, cue.data(), cue.size()); }))
        return false;
    if (cdText.empty()) {
        ::unlink((folder_ / "disc.cdt").c_str());
        return true;
    }
    return ReplaceFile(folder_, "disc.cdt", [&](int out) {
        for (const auto& pack : cdText)
            if (!WriteAll(out, pack.data(), pack.size())) return false;
        return true;
    });
}

}  // namespace orvane::platform
