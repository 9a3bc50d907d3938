// The emulated recorder with DVD media: the DVD structure, profiles and format capacities that
// tell the media apart, DVD-R and DVD-RW recorded as one reserved track that closes the disc once
// it is complete and flushed, DVD+R tracks closed one by one and the disc finalised on request,
// DVD+RW written anywhere, and formatting of rewritable media (CD-RW as well).

#include <algorithm>
#include <cstring>

#include "platform/scsi/emulated_mmc.h"

namespace orvane::platform {

namespace {

// The host's block size on DVD media; each block is stored as the user data of a mode-1 sector in
// one 2352-byte slot.
constexpr size_t kDvdBlock = 2048;
constexpr uint8_t kDvdBlockType = 8;         // mode-1 sectors hold the 2048-byte blocks
constexpr uint32_t kDvdDataStart = 0x30000;  // physical sector number of LBA 0
// A DVD ECC block spans 16 sectors. DVD-R/RW report it as their fixed packet size, and it is the
// parameter their format types 10h and 15h must carry.
constexpr uint32_t kEccBlockSize = 16;

// DVD-R and DVD-RW share one model: a single track reserved by RESERVE TRACK, written from its
// start, that closes the disc once written to its end.
bool IsMinus(EmulatedMedia m)
{
    return m == EmulatedMedia::DvdMinusR || m == EmulatedMedia::DvdMinusRw;
}

// The book type of the physical format information.
uint8_t BookType(EmulatedMedia m)
{
    // The value goes into the upper nibble of byte 0 of the physical format information; DVD-ROM,
    // and any other kind, gives 0.
    switch (m) {
    case EmulatedMedia::DvdMinusR: return 0x2;
    case EmulatedMedia::DvdMinusRw: return 0x3;
    case EmulatedMedia::DvdPlusRw: return 0x9;
    case EmulatedMedia::DvdPlusR: return 0xA;
    default: return 0x0;
    }
}

// Byte 2 of the physical format information: 04h for the rewritable kinds, 01h for DVD-ROM, 02h
// for everything else, DVD-R and DVD+R included.
uint8_t LayerType(EmulatedMedia m)
{
    switch (m) {
    case EmulatedMedia::DvdRom: return 0x01;  // embossed
    case EmulatedMedia::DvdMinusRw:
    case EmulatedMedia::DvdPlusRw: return 0x04;
    default: return 0x02;  // recordable
    }
}

// The MMC profile GET CONFIGURATION reports as current. None yields 0, meaning no current profile;
// the caller also uses 0 while the tray is open.
uint16_t ProfileOf(EmulatedMedia m)
{
    switch (m) {
    case EmulatedMedia::CdR: return 0x09;
    case EmulatedMedia::CdRw: return 0x0A;
    case EmulatedMedia::Pressed: return 0x08;
    case EmulatedMedia::DvdRom: return 0x10;
    case EmulatedMedia::DvdMinusR: return 0x11;
    case EmulatedMedia::DvdMinusRw: return 0x14;
    case EmulatedMedia::DvdPlusRw: return 0x1A;
    case EmulatedMedia::DvdPlusR: return 0x1B;
    case EmulatedMedia::None: break;
    }
    return 0;
}

}  // namespace

// Called by Run before its CD switch, so whatever is handled here never reaches the CD handlers.
// The first four commands check the medium themselves and run for any media. The rest are taken
// only with the tray closed and a DVD loaded; returning false hands the command to the CD code.
bool EmulatedCommands::RunDvd(Reply& r)
{
    switch (cdb_[0]) {
    case kReadDvdStructure: ReadDvdStructure(r); return true;
    case kGetConfiguration: GetConfiguration(r); return true;
    case kFormatUnit: FormatUnit(r); return true;
    case kReserveTrack: ReserveTrack(r); return true;
    default: break;
    }
    if (s_.trayOpen || !s_.disc.IsDvd()) return false;
    switch (cdb_[0]) {
    case kReadDiscInformation: DvdDiscInformation(r); return true;
    case kReadTrackInformation: DvdTrackInformation(r); return true;
    case kReadFormatCapacities: DvdFormatCapacities(r); return true;
    case kWrite10: DvdWrite(r); return true;
    case kSynchronizeCache: DvdSynchronizeCache(r); return true;
    case kCloseTrackSession: DvdCloseTrackSession(r); return true;
    default: return false;  // READ TOC, READ CAPACITY and the rest read the layout as for a CD
    }
}

void EmulatedCommands::ReadDvdStructure(Reply& r)
{
    if (!NeedMedium(r)) return;
    if (!s_.disc.IsDvd()) {
        Fail(r, kIncompatibleFormat);
        return;
    }
    // Byte 6 is the layer number and byte 7 the structure format; only layer 0, format 0 is
    // answered.
    if (cdb_[7] != 0 || cdb_[6] != 0) {
        Fail(r, kInvalidFieldInCdb);  // the physical format of layer 0 only
        return;
    }
    r.allocation = Be16(cdb_ + 8);
    // A 4-byte header plus 2048 bytes of structure. The length field excludes its own two bytes,
    // hence 2048 + 2.
    r.data.assign(4 + 2048, 0);
    PutBe16(&r.data[0], 2048 + 2);
    uint8_t* p = &r.data[4];
    const EmulatedMedia m = s_.disc.media;
    p[0] = static_cast<uint8_t>(BookType(m) << 4 | 0x01);
    p[1] = 0x0F;  // 120 mm, no maximum rate given
    p[2] = LayerType(m);
    PutBe32(p + 4, kDvdDataStart);
    // The last physical sector of the data area. After Reset a recordable DVD has a leadOutLimit
    // of kDvdCapacity, so 0x30000 + 2295104 - 1 = 0x26053F.
    PutBe32(p + 8, kDvdDataStart + static_cast<uint32_t>(s_.disc.leadOutLimit) - 1);
}

void EmulatedCommands::GetConfiguration(Reply& r)
{
    static constexpr uint16_t kProfiles[] = {0x08, 0x09, 0x0A, 0x10, 0x11, 0x14, 0x1A, 0x1B};
    // With RT 3, or a starting feature other than 0, the reply is just the 8-byte header carrying
    // the current profile.
    const uint8_t rt = cdb_[1] & 0x03;
    const uint16_t start = Be16(cdb_ + 2);
    r.allocation = Be16(cdb_ + 7);
    const uint16_t current = s_.trayOpen ? 0 : ProfileOf(s_.disc.media);
    r.data.assign(8, 0);
    PutBe16(&r.data[6], current);
    if (start == 0 && rt != 3) {
        // Feature 0000h (profile list) with the current and persistent bits set, plus 4 bytes per
        // descriptor: 8 profiles give 32.
        const uint8_t head[4] = {0, 0, 0x03, static_cast<uint8_t>(4 * std::size(kProfiles))};
        r.data.insert(r.data.end(), head, head + 4);
        for (uint16_t profile : kProfiles) {
            // A profile descriptor whose byte 2 bit 0 flags the profile currently loaded.
            const uint8_t d[4] = {static_cast<uint8_t>(profile >> 8), static_cast<uint8_t>(profile),
                                  static_cast<uint8_t>(profile == current ? 1 : 0), 0};
            r.data.insert(r.data.end(), d, d + 4);
        }
    }
    // The data length excludes its own 4 bytes. With the profile list the reply is 8 + 4 + 32 = 44
    // bytes, so the field holds 40.
    PutBe32(&r.data[0], static_cast<uint32_t>(r.data.size() - 4));
}

// FORMAT UNIT for CD-RW, DVD-RW and DVD+RW. The FmtData bit must be set, and the list must hold a
// 4-byte header whose length field is 8, then a format descriptor. A valid request wipes the disc
// back to blank media of the same kind and limit, saves it, and starts a long operation.
void EmulatedCommands::FormatUnit(Reply& r)
{
    if (!NeedMedium(r)) return;
    const uint8_t code = cdb_[1] & 0x07;
    if ((cdb_[1] & 0x10) == 0) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    // 12 bytes is the smallest list: the header plus one 8-byte descriptor.
    if (rq_.direction != DataDirection::Out || rq_.data == nullptr || rq_.length < 12) {
        Fail(r, kParameterListLength);
        return;
    }
    const uint8_t* p = rq_.data;
    // The immediate bit is byte 1 of the list header, not a CDB bit.
    const bool immediate = (p[1] & 0x02) != 0;
    if (Be16(p + 2) != 8) {
        Fail(r, kInvalidFieldInParameters);
        return;
    }
    EmulatedDisc& d = s_.disc;
    const EmulatedMedia m = d.media;
    // The minimal blanking time applies only to the DVD-RW quick format, type 15h. Every other
    // accepted format uses the full blanking time.
    Clock::Duration duration = o_.minimalBlankTime;
    if (m == EmulatedMedia::CdRw) {
        // Packet formatting of the whole disc: a list of 12 or 16 bytes ending in the block count.
        if (code != 7 || (rq_.length != 12 && rq_.length != 16)) {
            Fail(r, kInvalidFieldInParameters);
            return;
        }
        // The block count is the list's last four bytes: at offset 8 in a 12-byte list, at offset
        // 12 in a 16-byte one.
        const uint32_t blocks = Be32(p + rq_.length - 4);
        if (blocks == 0 || blocks > static_cast<uint32_t>(d.leadOutLimit)) {
            Fail(r, kInvalidFieldInParameters);
            return;
        }
        duration = o_.fullBlankTime;
    } else if (m == EmulatedMedia::DvdMinusRw || m == EmulatedMedia::DvdPlusRw) {
        const uint32_t blocks = Be32(p + 4);
        // The format type is the upper six bits of descriptor byte 4; for example, p[8] = 0x54
        // gives type 15h.
        const uint8_t type = p[8] >> 2;
        // A 24-bit type-dependent parameter from p[9..11]; for example, 00 00 10 gives 16.
        const uint32_t parameter = (static_cast<uint32_t>(p[9]) << 16) | Be16(p + 10);
        bool valid = code == 1 && rq_.length == 12 && blocks > 0 &&
                     blocks <= static_cast<uint32_t>(d.leadOutLimit);
        // These are the same combinations DvdFormatCapacities offers: DVD-RW full format with
        // 2048, types 10h or 15h with 16, and DVD+RW type 26h with 0.
        if (m == EmulatedMedia::DvdMinusRw)
            valid = valid && ((type == 0x00 && parameter == kDvdBlock) ||
                              ((type == 0x10 || type == 0x15) && parameter == kEccBlockSize));
        else
            valid = valid && type == 0x26 && parameter == 0;
        if (!valid) {
            Fail(r, kInvalidFieldInParameters);
            return;
        }
        if (type != 0x15) duration = o_.fullBlankTime;
    } else {
        Fail(r, kIncompatibleMedium);
        return;
    }
    // Formatting drops all writing state, the reservation included, so a DVD-RW must be reserved
    // again before it is written.
    s_.cache.clear();
    s_.trackOpen = false;
    s_.trackSimulated = false;
    s_.written = 0;
    s_.dvdReserved = 0;
    d.Reset(m, d.leadOutLimit);
    d.Save();
    LongOperation(r, immediate, duration, kOperationInProgress);
}

// Only a blank DVD-R/RW with no reservation and no open track can be reserved. The size in CDB
// bytes 5 to 8 is a block count of at least 1 and at most leadOutLimit. DvdWrite requires the
// reservation and uses it as its bound; EndDvdTrack and FormatUnit clear it.
void EmulatedCommands::ReserveTrack(Reply& r)
{
    if (!NeedMedium(r)) return;
    if (!IsMinus(s_.disc.media)) {
        Fail(r, kIncompatibleMedium);
        return;
    }
    if (s_.disc.DiscStatus() != 0 || s_.dvdReserved != 0 || s_.trackOpen) {
        Fail(r, kCommandSequenceError);
        return;
    }
    const uint32_t size = Be32(cdb_ + 5);
    if (size == 0 || size > static_cast<uint32_t>(s_.disc.leadOutLimit)) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    s_.dvdReserved = static_cast<int32_t>(size);
}

void EmulatedCommands::DvdDiscInformation(Reply& r)
{
    if (!NeedMedium(r)) return;
    if (cdb_[1] & 0x07) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    r.allocation = Be16(cdb_ + 7);
    const EmulatedDisc& d = s_.disc;
    // A reservation counts as started even before any data is written. A simulated track does not
    // count, so a blank disc then still reads as empty.
    const bool started = (s_.trackOpen && !s_.trackSimulated) || s_.dvdReserved != 0;
    int status = d.DiscStatus();
    int sessionState = d.LastSessionState();
    if (started && status == 0) status = 1;
    if (started && sessionState == 0) sessionState = 1;
    const bool erasable = d.media == EmulatedMedia::DvdMinusRw || d.media == EmulatedMedia::DvdPlusRw;
    r.data.assign(34, 0);
    PutBe16(&r.data[0], 32);
    r.data[2] = static_cast<uint8_t>((erasable ? 0x10 : 0) | (sessionState << 2) | status);
    r.data[3] = 1;
    // An incomplete disc also counts its open session. Just after a reservation on a blank DVD-R
    // this gives 1 session, with first and last track number 1.
    const int sessions = static_cast<int>(d.sessions.size()) + (d.complete ? 0 : 1);
    const int last = d.complete ? (d.tracks.empty() ? 1 : d.tracks.back().number)
                                : (s_.trackOpen ? s_.track.number : d.NextTrackNumber());
    r.data[4] = static_cast<uint8_t>(sessions);
    // On a complete disc the first track is the first recorded one; otherwise it is the open or
    // next (invisible) track.
    r.data[5] = static_cast<uint8_t>(d.complete && !d.tracks.empty() ? d.tracks.front().number : last);
    r.data[6] = static_cast<uint8_t>(last);
    r.data[7] = 0x20;                                                    // unrestricted use
    std::fill(r.data.begin() + 16, r.data.begin() + 24, uint8_t{0xFF});  // no CD lead-in times
}

// Only addressing by LBA (type 0) or by track number (type 1) is answered; type 2 fails as an
// invalid field. The invisible track is the open track, or the next one, on any incomplete medium
// except DVD-ROM.
void EmulatedCommands::DvdTrackInformation(Reply& r)
{
    if (!NeedMedium(r)) return;
    r.allocation = Be16(cdb_ + 7);
    const EmulatedDisc& d = s_.disc;
    const uint8_t type = cdb_[1] & 0x03;
    const uint32_t number = Be32(cdb_ + 2);
    const int invisibleNumber = s_.trackOpen ? s_.track.number : d.NextTrackNumber();
    const bool hasInvisible = !d.complete && d.media != EmulatedMedia::DvdRom;
    // DVD tracks have no pregap, so the next track starts where the last recorded one ends.
    const int32_t nextStart = s_.trackOpen ? s_.track.start : (d.tracks.empty() ? 0 : d.tracks.back().End());

    const EmulatedTrack* track = nullptr;
    bool invisible = false;
    if (type == 1) {
        // Number FFh, or the invisible track's number, picks the invisible track. When it also
        // matches a recorded track, the invisible one is described, because the recorded branch
        // below requires !invisible.
        if (number == 0xFF || number == static_cast<uint32_t>(invisibleNumber))
            invisible = hasInvisible;
        for (const EmulatedTrack& t : d.tracks)
            if (static_cast<uint32_t>(t.number) == number) track = &t;
    } else if (type == 0) {
        const int32_t lba = static_cast<int32_t>(number);
        for (const EmulatedTrack& t : d.tracks)
            if (lba >= t.start && lba < t.End()) track = &t;
        // An LBA in the free space from nextStart up to leadOutLimit names the invisible track.
        invisible = !track && hasInvisible && lba >= nextStart && lba < d.leadOutLimit;
    }
    if (!track && !invisible) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    r.data.assign(36, 0);
    PutBe16(&r.data[0], 34);
    if (track && !invisible) {
        r.data[2] = static_cast<uint8_t>(track->number);
        r.data[3] = static_cast<uint8_t>(track->session);
        r.data[5] = static_cast<uint8_t>((track->damaged ? 0x20 : 0) | track->control);
        r.data[6] = 0x01;
        r.data[7] = 0x02;
        PutBe32(&r.data[8], static_cast<uint32_t>(track->start));
        PutBe32(&r.data[24], static_cast<uint32_t>(track->length));
        PutBe32(&r.data[28], static_cast<uint32_t>(track->End() - 1));
        return;
    }
    // The reserved size if there is one, otherwise the room left. For example, a DVD+R whose last
    // track ends at 1000 gives 2295104 - 1000 = 2294104.
    const int32_t size = s_.dvdReserved != 0 ? s_.dvdReserved : d.leadOutLimit - nextStart;
    const int32_t written = s_.trackOpen ? s_.written : 0;
    r.data[2] = static_cast<uint8_t>(invisibleNumber);
    r.data[3] = static_cast<uint8_t>(d.OpenSessionNumber());
    r.data[5] = 0x04;
    // Bit 7 marks a reserved track, bit 6 a blank one (nothing written), and data mode 1.
    r.data[6] = static_cast<uint8_t>((s_.dvdReserved != 0 ? 0x80 : 0) | (written == 0 ? 0x40 : 0) | 0x01);
    // The next writable address is always valid; the last recorded address only once something was
    // written.
    r.data[7] = static_cast<uint8_t>(0x01 | (written > 0 ? 0x02 : 0));
    PutBe32(&r.data[8], static_cast<uint32_t>(nextStart));
    PutBe32(&r.data[12], static_cast<uint32_t>(nextStart + written));
    PutBe32(&r.data[16], static_cast<uint32_t>(std::max(0, size - written)));
    if (IsMinus(d.media)) PutBe32(&r.data[20], kEccBlockSize);
    PutBe32(&r.data[24], static_cast<uint32_t>(size));
    if (written > 0) PutBe32(&r.data[28], static_cast<uint32_t>(nextStart + written - 1));
}

// No medium check is needed: RunDvd reaches this only with the tray closed and a DVD loaded. The
// reply is a 4-byte header, the current-capacity descriptor, then one descriptor per format type
// FormatUnit accepts. Byte 3 ends up as 8 per descriptor, for example 32 for DVD-RW.
void EmulatedCommands::DvdFormatCapacities(Reply& r)
{
    r.allocation = Be16(cdb_ + 7);
    const EmulatedDisc& d = s_.disc;
    const uint32_t capacity = static_cast<uint32_t>(d.leadOutLimit);
    r.data.assign(4, 0);
    auto add = [&](uint32_t blocks, uint8_t typeByte, uint32_t parameter) {
        uint8_t e[8];
        PutBe32(e, blocks);
        e[4] = typeByte;
        e[5] = static_cast<uint8_t>(parameter >> 16);
        PutBe16(e + 6, parameter);
        r.data.insert(r.data.end(), e, e + 8);
    };
    // The current capacity: unformatted while blank (a DVD+RW until it was written once).
    add(capacity, d.DiscStatus() == 0 ? 0x01 : 0x02, kDvdBlock);
    if (d.media == EmulatedMedia::DvdMinusRw) {
        // For formattable descriptors, byte 4 holds the format type shifted left by two, the form
        // FormatUnit reads back with p[8] >> 2.
        add(capacity, 0x00 << 2, kDvdBlock);
        add(capacity, 0x10 << 2, kEccBlockSize);
        add(capacity, 0x15 << 2, kEccBlockSize);
    } else if (d.media == EmulatedMedia::DvdPlusRw) {
        add(capacity, 0x26 << 2, 0);
    }
    r.data[3] = static_cast<uint8_t>(r.data.size() - 4);
}

// Writes 2048-byte blocks. DVD+RW takes any start address; the other kinds write sequentially
// after the last track. The first write opens a track, and each block is turned into a mode-1 raw
// sector and appended to the cache. Sectors beyond cacheBlocks are committed to the disc file,
// oldest first.
void EmulatedCommands::DvdWrite(Reply& r)
{
    if (!NeedMedium(r)) return;
    EmulatedDisc& d = s_.disc;
    const EmulatedMedia m = d.media;
    const bool minus = IsMinus(m);
    const bool plusRw = m == EmulatedMedia::DvdPlusRw;
    if (m == EmulatedMedia::DvdRom) {
        Fail(r, kWriteProtected);
        return;
    }
    if (d.complete && !plusRw) {
        Fail(r, kInvalidWriteAddress);
        return;
    }
    // DVD-R and DVD-RW are written at once into the reserved track; the DVD+ kinds take no
    // write parameters.
    if (minus && ((s_.page05[2] & 0x0F) != 2 || (s_.page05[4] & 0x0F) != kDvdBlockType)) {
        Fail(r, kIllegalModeForTrack);
        return;
    }
    if (minus && s_.dvdReserved == 0) {
        Fail(r, kCommandSequenceError);
        return;
    }
    const int32_t lba = static_cast<int32_t>(Be32(cdb_ + 2));
    const int32_t count = Be16(cdb_ + 7);
    const size_t bytes = static_cast<size_t>(count) * kDvdBlock;
    // The transfer must be exactly count × 2048 bytes, sent to the drive.
    if (rq_.direction != DataDirection::Out || rq_.length != bytes || (bytes > 0 && rq_.data == nullptr)) {
        Fail(r, kDataPhaseError);
        return;
    }
    // A zero-block write succeeds without opening a track.
    if (count == 0) return;
    const int32_t nextStart = d.tracks.empty() || plusRw ? 0 : d.tracks.back().End();
    // An open track continues at start + written. DVD+RW starts a track at whatever LBA comes
    // first; other media must start at nextStart.
    const int32_t expected = s_.trackOpen ? s_.track.start + s_.written : plusRw ? lba
                                                                                 : nextStart;
    if (lba != expected || lba < 0) {
        Fail(r, kInvalidWriteAddress);
        return;
    }
    // For DVD-R/RW the limit is the end of the reservation: a 1000-block reservation at 0 rejects
    // any write past block 999. The sum is taken in 64 bits so that lba + count can't overflow.
    const int64_t limit = minus ? int64_t{nextStart} + s_.dvdReserved : d.leadOutLimit;
    if (int64_t{lba} + count > limit) {
        Fail(r, kAddressOutOfRange);
        return;
    }
    if (!s_.trackOpen) {
        s_.trackOpen = true;
        // Test writing applies only to DVD-R/RW. A simulated track stores nothing but still counts
        // its blocks.
        s_.trackSimulated = minus && TestWrite();
        s_.written = 0;
        s_.track = EmulatedTrack{};
        // DVD+RW is always track 1 of session 1, because EndDvdTrack folds every write into one
        // track.
        s_.track.number = plusRw ? 1 : d.NextTrackNumber();
        s_.track.session = plusRw ? 1 : d.OpenSessionNumber();
        s_.track.pregapStart = lba;
        s_.track.start = lba;
        s_.track.control = 0x04;
        s_.track.dataBlockType = kDvdBlockType;
        s_.cache.clear();
        // cacheLba is the LBA of the first cached sector; Commit advances it.
        s_.cacheLba = lba;
    }
    if (!s_.trackSimulated) {
        std::vector<uint8_t> sector(EmulatedDisc::kSectorSize);
        for (int32_t i = 0; i < count; ++i) {
            ToRawSector(rq_.data + static_cast<size_t>(i) * kDvdBlock, kDvdBlockType, lba + i, &s_.page05[48],
                        sector.data());
            s_.cache.insert(s_.cache.end(), sector.begin(), sector.end());
        }
        const size_t cached = s_.cache.size() / EmulatedDisc::kSectorSize;
        // Keeps at most cacheBlocks sectors cached. For example, with 1024 allowed and 1040
        // cached, the oldest 16 go to the disc.
        if (cached > o_.cacheBlocks && !Commit(cached - o_.cacheBlocks)) {
            Fail(r, kWriteError);
            return;
        }
    }
    // Counts simulated blocks too, so the next address and the end-of-reservation check behave as
    // on a real write.
    s_.written += count;
}

// Flushes the cache, then records the track unless it was simulated, and clears the track and the
// reservation either way. The layout is saved even when the flush failed; the return value only
// reports the flush. With close set, the track's session is closed and the disc marked complete.
bool EmulatedCommands::EndDvdTrack(bool close)
{
    EmulatedDisc& d = s_.disc;
    const bool ok = Flush();
    if (!s_.trackSimulated) {
        s_.track.length = s_.written;
        if (d.media == EmulatedMedia::DvdPlusRw) {
            // One track from the start of the disc to the furthest block ever written.
            const int32_t end = std::max(s_.track.End(), d.tracks.empty() ? 0 : d.tracks.front().End());
            EmulatedTrack whole = s_.track;
            whole.pregapStart = whole.start = 0;
            whole.length = end;
            d.tracks = {whole};
            // The disc becomes one complete session. DvdWrite and DvdCloseTrackSession still
            // accept DVD+RW when complete, so it stays writable.
            d.sessions = {EmulatedSession{1, false, 0, end}};
            d.complete = true;
        } else {
            d.tracks.push_back(s_.track);
            if (close) {
                d.sessions.push_back(EmulatedSession{d.OpenSessionNumber(), false, 0, s_.track.End()});
                d.complete = true;
            }
        }
        d.Save();
    }
    s_.trackOpen = false;
    s_.trackSimulated = false;
    s_.written = 0;
    s_.dvdReserved = 0;
    return ok;
}

// Flushes the cache. A DVD-R/RW track written to the end of its reservation is then ended with the
// disc closed, and the fixation time is simulated. Otherwise the flush time is simulated only if
// data was cached.
void EmulatedCommands::DvdSynchronizeCache(Reply& r)
{
    if (!NeedMedium(r)) return;
    const bool immediate = (cdb_[1] & 0x02) != 0;
    const bool hadData = !s_.cache.empty();
    if (!Flush()) {
        Fail(r, kWriteError);
        return;
    }
    // A reserved track written to its end closes the disc with the flush.
    if (IsMinus(s_.disc.media) && s_.trackOpen && s_.written == s_.dvdReserved) {
        if (!EndDvdTrack(true)) {
            Fail(r, kWriteError);
            return;
        }
        LongOperation(r, immediate, o_.fixationTime, kLongWriteInProgress);
        return;
    }
    if (hadData) LongOperation(r, immediate, o_.flushTime, kLongWriteInProgress);
}

// Function 1 closes the open track, 2 closes the session, and 5 finalises a DVD+R. A complete disc
// refuses all of them except on DVD+RW.
void EmulatedCommands::DvdCloseTrackSession(Reply& r)
{
    if (!NeedMedium(r)) return;
    EmulatedDisc& d = s_.disc;
    const bool immediate = (cdb_[1] & 1) != 0;
    const uint8_t function = cdb_[2] & 0x07;
    const uint16_t number = Be16(cdb_ + 4);
    const EmulatedMedia m = d.media;
    if (m == EmulatedMedia::DvdRom || (d.complete && m != EmulatedMedia::DvdPlusRw)) {
        Fail(r, kCommandSequenceError);
        return;
    }
    if (function == 1) {
        if (!s_.trackOpen) {
            Fail(r, kCommandSequenceError);
            return;
        }
        // Unlike the CD path, FFh does not stand for the open track here.
        if (number != s_.track.number) {
            Fail(r, kInvalidFieldInCdb);
            return;
        }
        // A reserved track that is not complete can't be closed.
        if (IsMinus(m) && s_.written != s_.dvdReserved) {
            Fail(r, kCommandSequenceError);
            return;
        }
        // On DVD-R/RW, closing the full reserved track also closes the disc.
        if (!EndDvdTrack(IsMinus(m))) Fail(r, kWriteError);
        return;
    }
    if (function != 2 && !(function == 5 && m == EmulatedMedia::DvdPlusR)) {
        Fail(r, kInvalidFieldInCdb);
        return;
    }
    // DVD+RW has no sessions to close: ending the open track already makes the disc one complete
    // session.
    if (m == EmulatedMedia::DvdPlusRw) {
        if (s_.trackOpen && !EndDvdTrack(false)) Fail(r, kWriteError);
        return;
    }
    if (IsMinus(m)) {
        Fail(r, kCommandSequenceError);  // the reserved track closes the disc by itself
        return;
    }
    if (s_.trackOpen && !EndDvdTrack(false)) {
        Fail(r, kWriteError);
        return;
    }
    // Counts the track ended just above, so a DVD+R session needs at least one closed track.
    if (d.OpenSessionTrackCount() == 0) {
        Fail(r, kCommandSequenceError);
        return;
    }
    // Function 2 leaves the next session allowed and the disc appendable; function 5 adds no next
    // session and completes the disc.
    d.sessions.push_back(EmulatedSession{d.OpenSessionNumber(), function == 2, 0, d.tracks.back().End()});
    d.complete = function == 5;
    d.Save();
    LongOperation(r, immediate, o_.fixationTime, kOperationInProgress);
}

}  // namespace orvane::platform
