#pragma once
// Engine result codes the command layer and the device classes produce by name. Every engine
// operation returns kOk (1) or a negative code; the texts are in the error table.

#include <cstdint>

namespace orvane::recording {

inline constexpr int kOk = 1;
inline constexpr int kFailed = 0;

// Transport and request outcomes.
inline constexpr int kAspiInitFailed = -1;
inline constexpr int kRequestAborted = -5;
inline constexpr int kAbortFailed = -6;
inline constexpr int kInvalidRequest = -7;
inline constexpr int kInvalidAdapter = -8;
inline constexpr int kNoDevice = -9;
inline constexpr int kInvalidRequestBlock = -10;  // first of the ten transport-level codes
inline constexpr int kManagerBusy = -15;
inline constexpr int kBufferTooBig = -16;
inline constexpr int kUnexpectedRequestError = -20;
inline constexpr int kRequestTimedOut = -21;
inline constexpr int kRequestFailed = -22;
inline constexpr int kRequestNotQueued = -23;

// Host adapter outcomes.
inline constexpr int kTransactionTimedOut = -24;
inline constexpr int kRequestExpired = -25;
inline constexpr int kMessageRejected = -26;
inline constexpr int kBusReset = -27;
inline constexpr int kParityError = -28;
inline constexpr int kSenseRequestFailed = -29;
inline constexpr int kSelectionTimeout = -30;
inline constexpr int kDataOverUnderrun = -31;
inline constexpr int kBusFree = -32;
inline constexpr int kBusFailure = -33;
inline constexpr int kUnexpectedAdapterError = -34;

// Target outcomes.
inline constexpr int kTargetBusy = -35;
inline constexpr int kReservationConflict = -36;
inline constexpr int kUnexpectedTargetError = -37;

// Sense keys.
inline constexpr int kNotReady = -39;
inline constexpr int kMediumError = -40;
inline constexpr int kHardwareError = -41;
inline constexpr int kIllegalRequest = -42;
inline constexpr int kUnitAttention = -43;
inline constexpr int kBlankCheck = -44;
inline constexpr int kDeviceBusy = -45;
inline constexpr int kCommandAborted = -46;
inline constexpr int kVolumeOverflow = -47;
inline constexpr int kEndOfMedium = -48;
inline constexpr int kUnexpectedSense = -49;

// Engine-level codes.
inline constexpr int kUserAborted = -100;
inline constexpr int kMessage = -101;
inline constexpr int kInternalError = -102;
inline constexpr int kOutOfMemory = -103;
inline constexpr int kNotImplemented = -104;
inline constexpr int kCommandFailed = -105;
inline constexpr int kCannotOpenFile = -108;
inline constexpr int kInvalidBlockLength = -143;
inline constexpr int kInvalidDataType = -144;

// A layout refused before anything is sent, by the layout and by every recorder family: a cue that
// is not sound or a cue sheet too large for the drive, and a two-part pregap too short to split.
inline constexpr int kCueSheetRejected = -314;
inline constexpr int kPregapTooShort = -315;

}  // namespace orvane::recording
