#pragma once
// The engine's error texts: one row per code, searched first to last.

#include <cstdint>
#include <span>

#include "recording/scsi/engine_codes.h"

namespace orvane::recording {

struct ErrorTextEntry {
    int32_t code;
    int32_t argCount;  // descriptive only: how many main arguments the text takes
    const char* text;  // printf-style format
};

// In table order (not sorted by code); one code has two rows and the first one wins.
extern const std::span<const ErrorTextEntry> ErrorTextTable;

// The first row holding `code`, or null.
const ErrorTextEntry* FindErrorEntry(int32_t code);

// The format text of `code`; "" (never null) when no row holds it.
const char* GetEngineErrorText(int32_t code);

}  // namespace orvane::recording
