/*
 * Maps a track's data mode and block length to the data form codes of MMC cue sheets, and builds
 * the 8-byte position, catalogue and ISRC entries of such a sheet. Byte 0 of each entry puts the
 * control in the high nibble and the ADR in the low nibble; bytes that aren't set stay zero.
 */
#include "recording/mmc/disc_layout.h"

#include "recording/engine_codes.h"

namespace orvane::recording {

int GeneratedDataForm(uint8_t dataMode, bool withCdText)
{
    switch (dataMode) {
    // Form of the data the recorder generates for a gap; only audio has a CD-Text variant, and
    // modes 2 and 3 share one form. A mode above 3 gives kInvalidDataType instead of a form.
    case 0: return withCdText ? kFormAudioGapCdText : kFormAudioGap;
    case 1: return kFormMode1Gap;
    case 2:
    case 3: return kFormMode2Gap;
    default: return kInvalidDataType;
    }
}

int MainDataForm(const TrackEntry& track)
{
    switch (track.dataMode) {
    // Audio with 2448-byte blocks carries subcode; mode 1 with other than 2048 and modes 2 and 3
    // with other than 2336 take the raw forms.
    case 0: return track.blockLength == 2448 ? kFormAudioWithSubcode : kFormAudio;
    case 1: return track.blockLength == 2048 ? kFormMode1 : kFormMode1Raw;
    case 2:
    case 3: return track.blockLength == 2336 ? kFormMode2 : kFormMode2Raw;
    default: return kInvalidDataType;
    }
}

CueSheetEntry PositionEntry(uint8_t control, uint8_t tno, uint8_t index, uint8_t dataForm,
                            uint8_t scms, const uint8_t* msf)
{
    // The three time bytes are copied as given, with no BCD conversion here.
    return CueSheetEntry{static_cast<uint8_t>((control << 4) | kAdrPosition), tno, index, dataForm,
                         scms, msf[0], msf[1], msf[2]};
}

namespace {

CueSheetEntry EntryOf(uint8_t control, uint8_t adr)
{
    CueSheetEntry e{};
    e[0] = static_cast<uint8_t>((control << 4) | adr);
    return e;
}

// Copies `count` characters from `from` into the entry from byte `at` on.
void PutCharacters(CueSheetEntry& e, size_t at, const char* from, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        e[at + i] = static_cast<uint8_t>(from[i]);
}

} // namespace

CueSheetEntry CatalogEntryFirst(uint8_t control, const std::array<char, 13>& catalog)
{
    // The 13 catalogue characters are split 7 and 6 over two entries from byte 1; byte 7 of the
    // second entry stays zero.
    CueSheetEntry e = EntryOf(control, kAdrCatalog);
    PutCharacters(e, 1, catalog.data(), 7);
    return e;
}

CueSheetEntry CatalogEntrySecond(uint8_t control, const std::array<char, 13>& catalog)
{
    CueSheetEntry e = EntryOf(control, kAdrCatalog);
    PutCharacters(e, 1, catalog.data() + 7, 6);
    return e;
}

CueSheetEntry IsrcEntryFirst(uint8_t control, uint8_t tno, const std::array<char, 12>& isrc)
{
    // Byte 1 is the track number as passed; the 12 ISRC characters split 6 and 6 over two entries
    // from byte 2.
    CueSheetEntry e = EntryOf(control, kAdrIsrc);
    e[1] = tno;
    PutCharacters(e, 2, isrc.data(), 6);
    return e;
}

CueSheetEntry IsrcEntrySecond(uint8_t control, uint8_t tno, const std::array<char, 12>& isrc)
{
    CueSheetEntry e = EntryOf(control, kAdrIsrc);
    e[1] = tno;
    PutCharacters(e, 2, isrc.data() + 6, 6);
    return e;
}

} // namespace orvane::recording
