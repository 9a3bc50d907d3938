/*
 * Runs SCSI commands for one drive or for a chain of recorders that write together, and turns
 * transport outcomes into engine codes. ExecuteCommand logs the CDB, then sends it either to this
 * device alone (ExecuteCommandSync) or along the group chain (ExecuteCommandGroup). Both paths
 * take each device through the same three steps in order: BuildRequest resets the per-command
 * state and prepares the request, SubmitOnce hands it to the transport, and FinishCommand keeps
 * the sense data, the bytes moved and the failure status. request_, result_ and sense_ belong to
 * one command, so FinishCommand must read them before that device builds its next request. The
 * status bytes kept from failures feed the error records and the records thrown on failure.
 */
#include "recording/scsi/scsi_device.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "recording/engine_context.h"
#include "recording/scsi/command_log.h"

namespace orvane::recording {

using platform::DataDirection;
using platform::ScsiRequest;
using platform::ScsiResult;

namespace {

// Busy outcomes are the only ones ExecuteCommandSync submits again; the group path never retries.
bool IsBusy(int code)
{
    return code == kManagerBusy || code == kTargetBusy || code == kDeviceBusy;
}

// Reached only when the request failed but the target reported good status, so the host adapter
// status has to explain the failure. A host status of OK therefore contradicts the request status
// and is treated as unexpected. An over- or underrun counts as OK here; MapCommandStatus then
// fails data-out commands that moved too little.
int MapHostStatus(uint8_t hostStatus)
{
    switch (hostStatus) {
    case platform::kHostTimeout: return kTransactionTimedOut;
    case platform::kHostCommandTimeout: return kRequestExpired;
    case platform::kHostMessageRejected: return kMessageRejected;
    case platform::kHostBusReset: return kBusReset;
    case platform::kHostParityError: return kParityError;
    case platform::kHostRequestSenseFailed: return kSenseRequestFailed;
    case platform::kHostSelectionTimeout: return kSelectionTimeout;
    case platform::kHostDataOverUnderrun: return kOk;  // data in: the bytes received count
    case platform::kHostUnexpectedBusFree: return kBusFree;
    case platform::kHostPhaseSequenceFailure: return kBusFailure;
    case platform::kHostOk: return kUnexpectedRequestError;
    default: return kUnexpectedAdapterError;
    }
}

// The low nibble of sense byte 2 is the sense key and bit 6 (0x40) is the end-of-medium flag. For
// example, 0x40 gives key 0 with the flag set, so kEndOfMedium. 0x42 gives key 2, so kNotReady,
// because listed keys return before the flag is looked at.
int MapSense(const ScsiResult& r)
{
    // A check condition whose sense data never arrived says nothing about success.
    if (r.senseLength < 3)
        return kSenseRequestFailed;
    const uint8_t key = r.sense[2] & 0x0F;
    const bool endOfMedium = (r.sense[2] & 0x40) != 0;
    switch (key) {
    case 0x0: return endOfMedium ? kEndOfMedium : kOk;
    case 0x1: return kOk;  // recovered error
    case 0x2: return kNotReady;
    case 0x3: return kMediumError;
    case 0x4: return kHardwareError;
    case 0x5: return kIllegalRequest;
    case 0x6: return kUnitAttention;
    case 0x8: return kBlankCheck;
    case 0x9: return kDeviceBusy;
    case 0xB: return kCommandAborted;
    case 0xD: return kVolumeOverflow;
    // Data protect, copy aborted, miscompare and the reserved keys are failures all the same.
    default: return endOfMedium ? kEndOfMedium : kUnexpectedSense;
    }
}

}  // namespace

int MapCommandStatus(const ScsiResult& r, const ScsiRequest& request)
{
    int code;
    switch (r.requestStatus) {
    case platform::kRequestCompleted: code = kOk; break;
    case platform::kRequestAborted: code = kRequestAborted; break;
    case platform::kRequestAbortFailed: code = kAbortFailed; break;
    case platform::kRequestInvalidCommand: code = kInvalidRequest; break;
    case platform::kRequestInvalidAdapter: code = kInvalidAdapter; break;
    case platform::kRequestNoDevice: code = kNoDevice; break;
    case platform::kRequestError:
        switch (r.targetStatus) {
        case platform::kTargetGood: code = MapHostStatus(r.hostStatus); break;
        case platform::kTargetCheckCondition: code = MapSense(r); break;
        case platform::kTargetBusy: code = kTargetBusy; break;
        case platform::kTargetReservationConflict: code = kReservationConflict; break;
        default: code = kUnexpectedTargetError; break;
        }
        break;
    default:
        // A status in this range picks a code that far below kInvalidRequestBlock: 0xE3 yields
        // kInvalidRequestBlock - 3.
        if (r.requestStatus >= 0xE0 && r.requestStatus <= 0xE9)
            code = kInvalidRequestBlock - (r.requestStatus - 0xE0);
        else
            code = kUnexpectedRequestError;
        break;
    }
    // Data the drive did not take is not written, whatever else the status says.
    if (code == kOk && request.direction == DataDirection::Out && r.transferred < request.length)
        code = kDataOverUnderrun;
    return code;
}

// The identity fields are copied from the description. A missing clock falls back to the system
// clock, so clock_ is never null.
ScsiDevice::ScsiDevice(const DeviceContext& context, const DeviceDescription& description)
    : vendor(description.vendor),
      product(description.product),
      revision(description.revision),
      nodes(description.nodes),
      driverId(description.driverId),
      deviceClass(description.deviceClass),
      adapter(description.adapter),
      target(description.target),
      lun(description.lun),
      transport_(context.transport),
      clock_(context.clock ? context.clock : &platform::Clock::System()),
      groupLink_(context.groupLink),
      log_(context.log),
      engine_(context.engine)
{
}

ScsiDevice::~ScsiDevice() = default;

// Without an engine every report counts as accepted, so writing code needs no null checks.
int ScsiDevice::ReportProgress(int32_t code, std::initializer_list<int32_t> args) const
{
    return engine_ != nullptr ? engine_->ReportProgress(code, args) : kOk;
}

bool ScsiDevice::IsAbortRequested() const
{
    return engine_ != nullptr && engine_->IsAbortRequested();
}

void ScsiDevice::BeepDone() const
{
    if (engine_ != nullptr)
        engine_->Beep();
}

ReadCacheSettings ScsiDevice::CacheSettings() const
{
    return engine_ != nullptr ? engine_->GetReadCacheSettings() : ReadCacheSettings{};
}

// The base class uses the six-byte mode form; subclasses that need the ten-byte form call the
// ...In bodies directly.
int ScsiDevice::SetErrorRecovery(uint8_t recoveryFlags, uint8_t retryCount)
{
    return SetErrorRecoveryIn(ModeForm::Six, recoveryFlags, retryCount);
}

int ScsiDevice::SetBlockDescriptor(uint8_t density, uint16_t blockLength, uint32_t blockCount)
{
    return SetBlockDescriptorIn(ModeForm::Six, density, blockLength, blockCount);
}

int ScsiDevice::SetInactivityTimer(uint8_t multiplier)
{
    return SetInactivityTimerIn(ModeForm::Six, multiplier);
}

void ScsiDevice::ClaimForWriting()
{
    // With no transport, BuildRequest refuses every command with kInternalError, so there is
    // nothing to claim.
    if (transport_ == nullptr)
        return;  // every command fails on its own
    std::string reason;
    if (!transport_->Claim(Address(), reason))
        ThrowError(kMessage, {"Recorder " + std::to_string(adapter) + ":" + std::to_string(target) + ":" +
                              std::to_string(lun) + " can't be used for writing: " + reason});
}

void ScsiDevice::ReleaseClaim()
{
    if (transport_ != nullptr)
        transport_->Release(Address());
}

// The CDB is logged, cut to the size of the request's CDB array, before it is checked, so even a
// command that BuildRequest refuses shows up in the log. kCmdNoGroup sends the command to this
// device alone.
int ScsiDevice::ExecuteCommand(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength, void* data,
                               uint32_t length)
{
    if (log_ && log_->IsOpen() && cdb)
        log_->LogCommand(Address(), {cdb, std::min<size_t>(cdbLength, request_.cdb.size())});
    if (groupLink_ != nullptr && (flags & kCmdNoGroup) == 0)
        return ExecuteCommandGroup(flags, cdb, cdbLength, data, length);
    return ExecuteCommandSync(flags, cdb, cdbLength, data, length);
}

int ScsiDevice::BuildRequest(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength, void* data,
                             uint32_t length)
{
    // The state is cleared before the checks, so a refused command leaves no sense data or byte
    // count from the previous command behind.
    request_ = ScsiRequest{};
    result_ = ScsiResult{};
    sense_.fill(0);
    senseLength_ = 0;
    lastTransferred_ = 0;

    // A data flag counts only with a buffer and a nonzero length. When both data flags are set,
    // the direction becomes In.
    const bool dataIn = data && length && (flags & kCmdDataIn);
    const bool dataOut = data && length && (flags & kCmdDataOut);
    const bool direct = (flags & kCmdDirect) != 0;

    if (!transport_ || !cdb || cdbLength == 0 || cdbLength > request_.cdb.size())
        return kInternalError;
    // Only bounced transfers are capped: 70000 bytes without kCmdDirect gives kBufferTooBig, while
    // the same length with kCmdDirect goes through.
    if ((dataIn || dataOut) && !direct && length > kBounceBufferSize)
        return kBufferTooBig;

    request_.address = Address();
    std::memcpy(request_.cdb.data(), cdb, cdbLength);
    request_.cdbLength = cdbLength;
    request_.timeout = (flags & kCmdNoTimeLimit) ? kLongCommandTimeout : kCommandTimeout;
    if (dataIn || dataOut) {
        request_.direction = dataIn ? DataDirection::In : DataDirection::Out;
        request_.length = length;
        if (dataIn)  // an answer never shows bytes of an earlier one
            std::memset(data, 0, length);
        if (direct) {
            request_.data = static_cast<uint8_t*>(data);
        } else {
            // The bounce buffer is allocated once per device at its full size and reused by later
            // commands.
            if (!bounce_)
                bounce_ = std::make_unique<uint8_t[]>(kBounceBufferSize);
            if (dataOut)
                std::memcpy(bounce_.get(), data, length);
            else
                std::memset(bounce_.get(), 0, length);
            request_.data = bounce_.get();
        }
    }
    return kOk;
}

int ScsiDevice::SubmitOnce()
{
    // commandsSent_ counts every submission, busy resubmissions included.
    result_ = transport_->Execute(request_);
    ++commandsSent_;
    if (result_.timedOut) {
        // The request is aborted before returning, so a timed-out command is not left pending at
        // the transport.
        AbortCommand();
        return kRequestTimedOut;
    }
    if (result_.requestStatus == platform::kRequestPending)
        return kRequestFailed;  // the transport gave up without an outcome
    return recording::MapCommandStatus(result_, request_);
}

StatusBytes ScsiDevice::FinishCommand(int code, uint32_t flags, void* data, uint32_t length,
                                      bool deliver)
{
    // Sense data longer than sense_ is cut: 40 reported bytes keep 32.
    senseLength_ = static_cast<uint8_t>(std::min<size_t>(result_.senseLength, sense_.size()));
    std::copy_n(result_.sense.begin(), senseLength_, sense_.begin());
    const bool completed =
        code != kRequestTimedOut && code != kRequestFailed && code != kRequestNotQueued;
    // A timed-out, failed or unqueued request has no trustworthy byte count, so lastTransferred_
    // stays at the 0 that BuildRequest set.
    if (completed)
        lastTransferred_ = std::min<size_t>(result_.transferred, request_.length);
    const bool dataIn = data && length && (flags & kCmdDataIn);
    const bool direct = (flags & kCmdDirect) != 0;
    // Only the bytes the drive sent are copied; the rest of `data` keeps the zeros from
    // BuildRequest.
    if (deliver && code == kOk && dataIn && !direct && bounce_)
        std::memcpy(data, bounce_.get(), lastTransferred_);
    else if (deliver && code != kOk && dataIn && direct)
        std::memset(data, 0, length);  // a failed read hands nothing on either

    const StatusBytes status = {result_.requestStatus, result_.hostStatus, result_.targetStatus,
                                GetSenseKey(), GetAsc(), GetAscq()};
    // lastErrorCode_ and statusBytes_ change only on failure, so they still describe the last
    // failed command after later successes.
    lastResult_ = code;
    if (code != kOk) {
        lastErrorCode_ = code;
        statusBytes_ = status;
    }
    return status;
}

int ScsiDevice::ExecuteCommandSync(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength,
                                   void* data, uint32_t length)
{
    int code = BuildRequest(flags, cdb, cdbLength, data, length);
    if (code == kOk) {
        // At most kMaxSubmissions submissions with a kBusyRetryDelay pause between them: 10 tries
        // and 9 pauses, 0.9 s of waiting at most.
        for (int submission = 1;; ++submission) {
            code = SubmitOnce();
            if (!IsBusy(code) || submission == kMaxSubmissions)
                break;
            clock_->SleepFor(kBusyRetryDelay);
        }
    }
    const StatusBytes status = FinishCommand(code, flags, data, length, true);
    if (log_ && log_->IsOpen())
        log_->LogStatus(status);
    return code;
}

int ScsiDevice::ExecuteCommandGroup(uint32_t flags, const uint8_t* cdb, uint8_t cdbLength,
                                    void* data, uint32_t length)
{
    // A pass-through command on this system blocks until the drive is done with it, so the
    // devices of the chain take the command one after the other rather than all at once. Each
    // gets the time the shared wait would have left it had all started together: the full
    // limit, or, once a device has taken a write, as long as that device took plus the
    // straggler allowance. The codes are those of the shared wait.
    const bool writing = (flags & kCmdWriting) != 0;
    const bool dataIn = data && length && (flags & kCmdDataIn);
    const bool direct = (flags & kCmdDirect) != 0;
    platform::Clock::Duration limit =
        (flags & kCmdNoTimeLimit) ? kLongCommandTimeout : kCommandTimeout;

    int outstanding = 0;
    const ScsiDevice* firstSuccess = nullptr;
    int firstFailure = kOk;
    StatusBytes ownStatus{};
    // Only submissions the transport accepted count toward kMaxGroupDevices. Refused ones do not,
    // so the walk can pass more than 32 devices.
    for (ScsiDevice* d = this; d != nullptr && outstanding < kMaxGroupDevices; d = d->groupLink_) {
        // For a write, devices already marked failed are skipped. With kCmdFailedOnly it is the
        // other way round: only the marked devices are addressed.
        if (writing && ((flags & kCmdFailedOnly) ? !d->errorFlag_ : d->errorFlag_))
            continue;

        int code = d->BuildRequest(flags, cdb, cdbLength, data, length);
        if (code == kOk) {
            d->request_.timeout = limit;
            const auto start = d->clock_->Now();
            code = d->SubmitOnce();
            // Refused by the transport before the drive saw it: nothing is outstanding.
            if (code != kRequestTimedOut && code != kRequestFailed &&
                d->result_.requestStatus >= platform::kRequestInvalidCommand)
                code = kRequestNotQueued;
            else
                ++outstanding;
            // The first device that takes a write sets the limit for the rest. If it needed 3000
            // ms, later devices get min(full limit, 4000 ms).
            if (code == kOk && writing && firstSuccess == nullptr)
                limit = std::min(limit, d->clock_->Now() - start + kGroupStragglerLimit);
        }
        // Data is not handed over per device; after the loop it is delivered once, from the first
        // device that succeeded.
        const StatusBytes status = d->FinishCommand(code, flags, data, length, false);
        if (d == this)
            ownStatus = status;

        if (code == kOk) {
            if (firstSuccess == nullptr)
                firstSuccess = d;
        } else {
            if (firstFailure == kOk)
                firstFailure = code;
            // Marking a failed writer sets its errorFlag_, so later writing commands skip it.
            if (writing) {
                if (code == kRequestNotQueued)
                    d->SetDeviceError(kRequestNotQueued);
                else
                    d->SetDeviceErrorFromStatus();
            }
        }
    }

    int code;
    // A write succeeds if any device took it; any other command fails on the first failure.
    // Example with three readers where the second gets kMediumError: the read returns
    // kMediumError. The same outcome on a write returns kOk and marks the second device.
    if (firstSuccess != nullptr && (writing || firstFailure == kOk))
        code = kOk;
    else if (firstFailure != kOk)
        code = firstFailure;
    else
        code = kRequestNotQueued;  // no device of the group was addressed

    // Every device bounced into its own buffer, so the caller's data comes from firstSuccess. It
    // is non-null whenever code is kOk.
    if (dataIn && code == kOk && !direct)
        std::memcpy(data, firstSuccess->bounce_.get(), firstSuccess->lastTransferred_);
    else if (dataIn && code != kOk)
        std::memset(data, 0, length);
    // Only this device's status reaches the log, even though the whole chain was addressed.
    if (log_ && log_->IsOpen())
        log_->LogStatus(ownStatus);
    return code;
}

// The outcome is mapped again from the kept result and request. This can differ from LastResult,
// which after a timeout holds kRequestTimedOut, a code SubmitOnce returns without mapping.
int ScsiDevice::MapCommandStatus() const
{
    return recording::MapCommandStatus(result_, request_);
}

bool ScsiDevice::AbortCommand()
{
    return transport_ && transport_->Abort(Address());
}

int ScsiDevice::WaitUntilReady(uint8_t tries)
{
    // A drive that is already ready costs one TEST UNIT READY and no waiting.
    if (TestUnitReady() == kOk)
        return kOk;
    // With tries = 3 this sends at most five TEST UNIT READY commands (first, three in the loop,
    // final) and sleeps at most 3 s. It stops early once no device in the chain last reported
    // sense 2/04.
    for (unsigned retries = 0; retries < tries; ++retries) {
        // Only "becoming ready" is worth waiting for, in any recorder of the group.
        if (!AnyInGroup([](const ScsiDevice& d) { return d.SenseIs(0x2, 0x04); }))
            break;
        clock_->SleepFor(std::chrono::seconds(1));
        TestUnitReady();
    }
    const int code = TestUnitReady();
    // The final TEST UNIT READY decides who failed. Each device with a failing last result gets an
    // error record built from its own kept status bytes.
    if (groupLink_ != nullptr) {
        for (ScsiDevice* d = this; d != nullptr; d = d->groupLink_)
            if (d->lastResult_ != kOk)
                d->SetDeviceErrorFromStatus();
    }
    return code;
}

void ScsiDevice::ClearGroupErrors()
{
    for (ScsiDevice* d = this; d != nullptr; d = d->groupLink_)
        d->ClearDeviceError();
}

// errorFlag_ is what ExecuteCommandGroup checks to leave a device out of writing commands or, with
// kCmdFailedOnly, to address only it.
void ScsiDevice::SetDeviceError(int32_t code, std::initializer_list<MsgArg> args)
{
    errorFlag_ = true;
    errorRecord_ = MakeError(code, args);
}

// This uses the last failure's code and status bytes. Before any failure they are kOk and zeros.
void ScsiDevice::SetDeviceErrorFromStatus()
{
    const StatusBytes& s = statusBytes_;
    SetDeviceError(lastErrorCode_, {s[0], s[1], s[2], s[3], s[4], s[5]});
}

void ScsiDevice::ClearDeviceError()
{
    errorFlag_ = false;
    errorRecord_ = MSGVEC{};
}

// The status bytes come from the last failed command, which need not be the operation that
// produced `code`.
MSGVEC ScsiDevice::CommandError(const char* label, int code) const
{
    const StatusBytes& s = statusBytes_;
    return MakeError(kCommandFailed, {label, adapter, target, lun}, code,
                     {s[0], s[1], s[2], s[3], s[4], s[5]});
}

void ScsiDevice::ThrowCommandError(const char* label, int code) const
{
    throw CommandError(label, code);
}

// A success, or a failure with throwOnFailure unset, is returned unchanged.
int ScsiDevice::CheckResult(int code, const char* label, bool throwOnFailure) const
{
    if (code != kOk && throwOnFailure)
        ThrowCommandError(label, code);
    return code;
}

}  // namespace orvane::recording
