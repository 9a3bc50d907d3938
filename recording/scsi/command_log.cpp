#include "recording/scsi/command_log.h"

#include "platform/paths.h"

namespace orvane::recording {

// Writes one text record per SCSI command to a log file that stays closed until Open succeeds.
// Each write method does nothing while no file is open, so callers may log whether or not the log
// could be opened. A command gives one LogCommand line followed by its LogStatus line. LogNote
// adds free text between them. Only LogStatus and LogNote flush, so a command's line reaches the
// disk once its status or a note follows it. ScsiOpcodeName supplies the name printed in each
// command line.
CommandLog::~CommandLog()
{
    // Closing here releases the handle even if the owner never calls Close.
    Close();
}

bool CommandLog::Open()
{
    // Closing first means a second Open does not leak the handle of the earlier one.
    Close();
    file_ = platform::OpenLogFile("aspi.log");
    return file_ != nullptr;
}

void CommandLog::Close()
{
    if (file_) {
        std::fclose(file_);
        // Nulling the pointer makes Close idempotent, so a later Close or the destructor finds
        // nothing to close.
        file_ = nullptr;
    }
}

void CommandLog::LogCommand(const platform::ScsiAddress& address, std::span<const uint8_t> cdb)
{
    // An empty CDB is skipped because the name lookup below needs cdb[0].
    if (!file_ || cdb.empty())
        return;
    // Each uint8_t is widened to unsigned to match %u; adapter 1, target 3, LUN 0 with opcode 0x12
    // prints "1:3:0 - INQUIRY".
    std::fprintf(file_, "%u:%u:%u - %s\n", unsigned{address.adapter}, unsigned{address.target},
                 unsigned{address.lun}, ScsiOpcodeName(cdb[0]));
    std::fputs("  CDB Contents: ", file_);
    // Each byte prints as two hex digits plus "h ", so a 6-byte INQUIRY CDB gives "12h 00h 00h 00h
    // 24h 00h ".
    for (uint8_t b : cdb)
        std::fprintf(file_, "%02Xh ", unsigned{b});
    std::fputc('\n', file_);
}

void CommandLog::LogStatus(std::span<const uint8_t, 6> s)
{
    if (!file_)
        return;
    // The bytes print in the order the header lists them, from request status down to the
    // qualifier.
    std::fprintf(file_, "  ASPI Status : %02Xh %02Xh %02Xh %02Xh %02Xh %02Xh\n\n", unsigned{s[0]},
                 unsigned{s[1]}, unsigned{s[2]}, unsigned{s[3]}, unsigned{s[4]}, unsigned{s[5]});
    std::fflush(file_);
}

void CommandLog::LogNote(std::string_view text)
{
    if (!file_)
        return;
    std::fputs("  Note: ", file_);
    // Control characters and DEL become '?', so a note cannot break the one-line-per-note layout;
    // bytes of 0x80 and above pass through unchanged.
    for (char c : text)
        std::fputc(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c, file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

const char* ScsiOpcodeName(uint8_t opcode)
{
    // The result is always a string literal, so callers may keep the pointer for as long as they
    // need it.
    switch (opcode) {
    case 0x00: return "TEST UNIT READY";
    case 0x01: return "REZERO UNIT";
    case 0x03: return "REQUEST SENSE";
    case 0x04: return "FORMAT UNIT";
    case 0x08: return "READ 6";
    case 0x0A: return "WRITE 6";
    case 0x0B: return "SEEK 6";
    case 0x0D: return "NO OPERATION";
    case 0x12: return "INQUIRY";
    case 0x15: return "MODE SELECT 6";
    case 0x16: return "RESERVE";
    case 0x17: return "RELEASE";
    case 0x18: return "COPY";
    case 0x1A: return "MODE SENSE 6";
    case 0x1B: return "START STOP UNIT";
    case 0x1C: return "RECEIVE DIAGNOSTICS";
    case 0x1D: return "SEND DIAGNOSTICS";
    case 0x1E: return "PREVENT/ALLOW MEDIUM REMOVAL";
    case 0x23: return "READ FORMAT CAPACITIES";
    case 0x25: return "READ CAPACITY";
    case 0x28: return "READ 10";
    case 0x2A: return "WRITE 10";
    case 0x2B: return "SEEK 10";
    case 0x2E: return "WRITE AND VERIFY";
    case 0x2F: return "VERIFY 10";
    case 0x33: return "SET LIMITS 10";
    case 0x34: return "PREFETCH";
    case 0x35: return "SYNCHRONIZE CACHE";
    case 0x3B: return "WRITE BUFFER";
    case 0x3C: return "READ BUFFER";
    case 0x42: return "READ SUBCHANNEL";
    case 0x43: return "READ TOC";
    case 0x44: return "READ HEADER";
    case 0x45: return "PLAY AUDIO 10";
    case 0x46: return "GET CONFIGURATION";
    case 0x47: return "PLAY AUDIO MSF";
    case 0x48: return "PLAY TRACK/INDEX";
    case 0x49: return "PLAY TRACK RELATIVE 10";
    case 0x4B: return "PAUSE/RESUME";
    case 0x4E: return "STOP PLAY/SCAN";
    case 0x51: return "READ DISC INFORMATION";
    case 0x52: return "READ TRACK INFORMATION";
    case 0x53: return "RESERVE TRACK";
    case 0x54: return "SEND OPC INFORMATION";
    case 0x55: return "MODE SELECT 10";
    case 0x56: return "RESERVE 10";
    case 0x57: return "RELEASE 10";
    case 0x58: return "REPAIR TRACK";
    case 0x59: return "READ MASTER CUE";
    case 0x5A: return "MODE SENSE 10";
    case 0x5B: return "CLOSE TRACK/SESSION";
    case 0x5C: return "READ BUFFER CAPACITY";
    case 0x5D: return "SEND CUE SHEET";
    case 0xA0: return "REPORT LUNS";
    case 0xA1: return "BLANK";
    case 0xA2: return "SEND EVENT";
    case 0xA3: return "SEND KEY";
    case 0xA4: return "REPORT KEY";
    case 0xA5: return "PLAY AUDIO 12";
    case 0xA6: return "EXCHANGE MEDIUM";
    case 0xA7: return "SET READ AHEAD";
    case 0xA8: return "READ 12";
    case 0xA9: return "PLAY TRACK RELATIVE 12";
    case 0xAC: return "GET PERFORMANCE";
    case 0xAD: return "READ DVD STRUCTURE";
    case 0xB3: return "SET LIMITS 12";
    case 0xB6: return "SET STREAMING";
    case 0xB9: return "READ CD MSF";
    case 0xBA: return "SCAN CD";
    case 0xBB: return "SET CD SPEED";
    case 0xBC: return "PLAY CD";
    case 0xBD: return "MECHANISM STATUS";
    case 0xBE: return "READ CD";
    case 0xBF: return "SEND DVD STRUCTURE";
    case 0xD8: return "READ CDDA";
    case 0xD9: return "READ CDDA MSF";
    default: return "UNKNOWN";
    }
}

}  // namespace orvane::recording
