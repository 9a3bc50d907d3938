/*
 * A test transport that logs each request, then answers it from a queue of scripted replies, else
 * from the responder, else from the default reply. Execute turns the chosen Reply into a
 * ScsiResult and cuts sense and data to fit the caller's buffers. A reply that times out advances
 * the optional fake clock instead of completing. Adapters and device types come from what the test
 * registered, with device types keyed by the packed address. Aborts are counted and answered with
 * a fixed result.
 */
#include "platform/scsi/scripted_transport.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvane::platform {

namespace {

// Packs the three one-byte fields into separate bits, so each address gets its own key: adapter 1,
// target 2, lun 0 gives 0x010200.
uint32_t Key(const ScsiAddress& a)
{
    return uint32_t{a.adapter} << 16 | uint32_t{a.target} << 8 | a.lun;
}

}  // namespace

ScriptedTransport::Reply ScriptedTransport::Reply::Good(std::vector<uint8_t> data)
{
    Reply r;
    r.data = std::move(data);
    return r;
}

ScriptedTransport::Reply ScriptedTransport::Reply::Check(uint8_t key, uint8_t asc, uint8_t ascq)
{
    Reply r;
    r.requestStatus = kRequestError;
    r.targetStatus = kTargetCheckCondition;
    // Fixed-format sense of 18 bytes: response code 70h, the key in byte 2, additional length 10
    // in byte 7, and ASC and ASCQ in bytes 12 and 13.
    r.sense.assign(18, 0);
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    return r;
}

ScriptedTransport::Reply ScriptedTransport::Reply::Status(uint8_t requestStatus,
                                                          uint8_t hostStatus,
                                                          uint8_t targetStatus)
{
    Reply r;
    r.requestStatus = requestStatus;
    r.hostStatus = hostStatus;
    r.targetStatus = targetStatus;
    return r;
}

ScriptedTransport::Reply ScriptedTransport::Reply::Timeout()
{
    Reply r;
    r.requestStatus = kRequestPending;
    r.timesOut = true;
    return r;
}

void ScriptedTransport::SetDeviceType(const ScsiAddress& address, uint8_t type, DeviceNodes nodes)
{
    deviceTypes_[Key(address)] = {type, std::move(nodes)};
}

int ScriptedTransport::AdapterCount()
{
    // A count set with SetAdapterCount takes precedence over the registered adapters, so a test
    // can report a negative (unusable) count, or more adapters than InquireAdapter knows.
    return adapterCount_.value_or(static_cast<int>(adapters_.size()));
}

bool ScriptedTransport::InquireAdapter(uint8_t adapter, HostAdapterInfo& info)
{
    if (adapter >= adapters_.size())
        return false;
    info = adapters_[adapter];
    return true;
}

bool ScriptedTransport::GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes)
{
    auto it = deviceTypes_.find(Key(address));
    if (it == deviceTypes_.end()) {
        type = 31;
        nodes = {};
        return false;
    }
    type = it->second.first;
    nodes = it->second.second;
    return true;
}

ScsiResult ScriptedTransport::Execute(const ScsiRequest& request)
{
    Recorded rec;
    rec.address = request.address;
    rec.cdb.assign(request.cdb.begin(), request.cdb.begin() + std::min<size_t>(request.cdbLength, 16));
    rec.direction = request.direction;
    rec.length = request.length;
    rec.timeout = request.timeout;
    // The request is recorded before a reply is chosen, so it is logged even when its reply then
    // times out.
    if (request.direction == DataDirection::Out && request.data)
        rec.dataOut.assign(request.data, request.data + request.length);
    requests_.push_back(std::move(rec));

    Reply reply;
    // The responder is consulted only once the queue is empty, and the default is used only when
    // the responder also answers nothing.
    if (!queue_.empty()) {
        reply = std::move(queue_.front());
        queue_.pop_front();
    } else if (auto answer = responder_ ? responder_(request) : std::nullopt) {
        reply = std::move(*answer);
    } else {
        reply = default_;
    }

    ScsiResult result;
    // No data or status is taken from a timed-out reply. The clock moves on by the request's
    // limit, which is zero when no limit is set.
    if (reply.timesOut) {
        if (clock_)
            clock_->Advance(request.timeout);
        result.requestStatus = kRequestPending;
        result.timedOut = true;
        return result;
    }
    result.requestStatus = reply.requestStatus;
    result.hostStatus = reply.hostStatus;
    result.targetStatus = reply.targetStatus;
    result.senseLength = static_cast<uint8_t>(std::min(reply.sense.size(), result.sense.size()));
    std::copy_n(reply.sense.begin(), result.senseLength, result.sense.begin());
    if (request.direction == DataDirection::In && request.data) {
        // Example: an 8-byte read answered with 12 reply bytes copies 8 and reports 8; a reply
        // claiming 20 bytes transferred is also capped at 8.
        const size_t n = std::min(reply.data.size(), request.length);
        if (n)
            std::memcpy(request.data, reply.data.data(), n);
        result.transferred = std::min(reply.transferred.value_or(n), request.length);
    } else if (request.direction == DataDirection::Out) {
        // Data out reports the whole request as moved unless the reply says otherwise; a request
        // with no data direction reports 0.
        result.transferred = std::min(reply.transferred.value_or(request.length), request.length);
    }
    return result;
}

bool ScriptedTransport::Abort(const ScsiAddress&)
{
    // Every call is counted, whatever the address, and returns the result set by SetAbortResult
    // (true by default).
    ++aborts_;
    return abortResult_;
}

}  // namespace orvane::platform
