#pragma once
// The command log: every command the engine sends, with its CDB and the resulting status bytes,
// in a private log file ("aspi.log" in the program's state folder) that each engine start empties.
//
// The six status bytes of a line are: request status, host adapter status, target status, sense
// key, additional sense code and its qualifier. The first three are the transport's values (for
// the Linux transport: synthesised from the SG_IO outcome), the last three come from the sense
// data.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "platform/scsi/scsi_transport.h"

namespace orvane::recording {

class CommandLog {
public:
    CommandLog() = default;
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    // Opens (and empties) "aspi.log" in the state folder; false when that can't be done, in which
    // case the engine runs without a log. An open log is closed first.
    bool Open();
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // "a:t:l - NAME", then the CDB bytes.
    void LogCommand(const platform::ScsiAddress& address, std::span<const uint8_t> cdb);
    // The status line and an empty line; flushed so the log survives a crash.
    void LogStatus(std::span<const uint8_t, 6> status);
    // A line of the transport's own: why a device could not be used. Flushed.
    void LogNote(std::string_view text);

private:
    std::FILE* file_ = nullptr;
};

// The log name of a SCSI opcode; "UNKNOWN" for opcodes without one (vendor opcodes included).
const char* ScsiOpcodeName(uint8_t opcode);

}  // namespace orvane::recording
