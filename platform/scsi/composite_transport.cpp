/*
 * Presents several transports as one by numbering their adapters in a row and forwarding each call
 * to the part that owns the adapter. The constructor reads each part's adapter count once and
 * records where its numbers begin. Locate turns a composite adapter number into that part and the
 * part's own number. Every forwarding method then swaps in that number before calling the part. An
 * unknown number gets a failure result, and no part is called.
 */
#include "platform/scsi/composite_transport.h"

#include <algorithm>

#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/sg_transport.h"

namespace orvane::platform {

CompositeTransport::CompositeTransport(std::vector<std::unique_ptr<ScsiTransport>> parts)
{
    for (auto& part : parts) {
        if (!part) continue;
        Entry entry;
        const int count = part->AdapterCount();
        if (count >= 0) anyCounted_ = true;
        // A negative count (the part can't count) becomes zero adapters, so Locate never routes to
        // that part. The clamp keeps the total at 255 or below, so every composite number fits in
        // uint8_t. Example: counts 2 and 1 give firsts 0 and 2 and a total of 3, and adapter 2
        // maps to the second part's adapter 0.
        entry.count = std::clamp(count, 0, 255 - total_);
        entry.first = total_;
        entry.transport = std::move(part);
        total_ += entry.count;
        parts_.push_back(std::move(entry));
    }
}

int CompositeTransport::AdapterCount()
{
    return anyCounted_ ? total_ : -1;
}

CompositeTransport::Entry* CompositeTransport::Locate(uint8_t adapter, uint8_t& local)
{
    for (Entry& e : parts_) {
        if (adapter >= e.first && adapter < e.first + e.count) {
            local = static_cast<uint8_t>(adapter - e.first);
            return &e;
        }
    }
    return nullptr;
}

bool CompositeTransport::InquireAdapter(uint8_t adapter, HostAdapterInfo& info)
{
    uint8_t local = 0;
    Entry* e = Locate(adapter, local);
    return e != nullptr && e->transport->InquireAdapter(local, info);
}

bool CompositeTransport::GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes)
{
    uint8_t local = 0;
    Entry* e = Locate(address.adapter, local);
    if (e == nullptr) {
        // For an unknown adapter, type is set to 31 and nodes are emptied alongside the false
        // result.
        type = 31;
        nodes = {};
        return false;
    }
    return e->transport->GetDeviceType({local, address.target, address.lun}, type, nodes);
}

ScsiResult CompositeTransport::Execute(const ScsiRequest& request)
{
    uint8_t local = 0;
    Entry* e = Locate(request.address.adapter, local);
    if (e == nullptr) {
        ScsiResult result;
        result.requestStatus = kRequestInvalidAdapter;
        return result;
    }
    // Only the adapter field changes; target, LUN and the rest of the request pass through as
    // given.
    ScsiRequest forwarded = request;
    forwarded.address.adapter = local;
    return e->transport->Execute(forwarded);
}

bool CompositeTransport::Abort(const ScsiAddress& address)
{
    uint8_t local = 0;
    Entry* e = Locate(address.adapter, local);
    return e != nullptr && e->transport->Abort({local, address.target, address.lun});
}

bool CompositeTransport::Claim(const ScsiAddress& address, std::string& reason)
{
    uint8_t local = 0;
    Entry* e = Locate(address.adapter, local);
    if (e == nullptr) {
        reason = "no such device";
        return false;
    }
    return e->transport->Claim({local, address.target, address.lun}, reason);
}

void CompositeTransport::Release(const ScsiAddress& address)
{
    uint8_t local = 0;
    if (Entry* e = Locate(address.adapter, local)) e->transport->Release({local, address.target, address.lun});
}

void CompositeTransport::SetDiagnosticSink(DiagnosticSink sink)
{
    for (Entry& e : parts_) e.transport->SetDiagnosticSink(sink);
}

std::unique_ptr<ScsiTransport> CreateSystemTransport(Clock& clock, const EmulatedIdentityLookup& lookup)
{
    std::vector<std::unique_ptr<ScsiTransport>> parts;
    // The machine's drives come first and keep the low adapter numbers; the emulated recorder
    // follows, and the constructor drops it if it is null.
    parts.push_back(std::make_unique<SgTransport>());
    parts.push_back(CreateEmulatedRecorderFromEnvironment(clock, lookup));
    return std::make_unique<CompositeTransport>(std::move(parts));
}

}  // namespace orvane::platform
