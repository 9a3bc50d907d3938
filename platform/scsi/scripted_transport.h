#pragma once
// A transport for unit tests: it answers each command with the next scripted reply (or the
// responder's, or the default), records every request it was given, and counts aborts. A reply
// that times out moves the fake clock on by the request's time limit.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/scsi_transport.h"

namespace orvane::platform {

class ScriptedTransport final : public ScsiTransport {
public:
    struct Reply {
        uint8_t requestStatus = kRequestCompleted;
        uint8_t hostStatus = kHostOk;
        uint8_t targetStatus = kTargetGood;
        std::vector<uint8_t> sense;  // fixed format; cut to 32 bytes
        std::vector<uint8_t> data;   // data in: handed to the host, cut to the request's length
        // Bytes moved: by default all of `data` (data in) or the whole request (data out).
        std::optional<size_t> transferred;
        bool timesOut = false;  // the command never completes

        static Reply Good(std::vector<uint8_t> data = {});
        // Check condition with fixed-format sense of this key, ASC and ASCQ.
        static Reply Check(uint8_t key, uint8_t asc = 0, uint8_t ascq = 0);
        static Reply Status(uint8_t requestStatus, uint8_t hostStatus, uint8_t targetStatus);
        static Reply Timeout();
    };

    // What the transport was asked to do.
    struct Recorded {
        ScsiAddress address;
        std::vector<uint8_t> cdb;  // cdbLength bytes
        DataDirection direction = DataDirection::None;
        size_t length = 0;
        std::vector<uint8_t> dataOut;  // the bytes a data-out command carried
        std::chrono::milliseconds timeout{0};
    };

    explicit ScriptedTransport(FakeClock* clock = nullptr) : clock_(clock) {}

    void Queue(Reply reply) { queue_.push_back(std::move(reply)); }
    // Answers when the queue is empty; a good completion without data unless set.
    void SetDefault(Reply reply) { default_ = std::move(reply); }
    // Consulted when the queue is empty, before the default; answers nothing by returning empty.
    void SetResponder(std::function<std::optional<Reply>(const ScsiRequest&)> responder)
    {
        responder_ = std::move(responder);
    }

    const std::vector<Recorded>& Requests() const { return requests_; }
    size_t Pending() const { return queue_.size(); }
    int Aborts() const { return aborts_; }
    void SetAbortResult(bool result) { abortResult_ = result; }

    // The bus the registry sees.
    void AddAdapter(const HostAdapterInfo& info) { adapters_.push_back(info); }
    void SetDeviceType(const ScsiAddress& address, uint8_t type, DeviceNodes nodes = {});
    void SetAdapterCount(int count) { adapterCount_ = count; }

    int AdapterCount() override;
    bool InquireAdapter(uint8_t adapter, HostAdapterInfo& info) override;
    bool GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes) override;
    ScsiResult Execute(const ScsiRequest& request) override;
    bool Abort(const ScsiAddress& address) override;

private:
    FakeClock* clock_;
    std::deque<Reply> queue_;
    Reply default_;
    std::function<std::optional<Reply>(const ScsiRequest&)> responder_;
    std::vector<Recorded> requests_;
    int aborts_ = 0;
    bool abortResult_ = true;
    std::vector<HostAdapterInfo> adapters_;
    std::optional<int> adapterCount_;
    std::map<uint32_t, std::pair<uint8_t, DeviceNodes>> deviceTypes_;
};

}  // namespace orvane::platform
