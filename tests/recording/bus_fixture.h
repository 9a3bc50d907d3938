#pragma once
// A scripted SCSI bus for registry and engine tests: adapters with names, and drives that answer
// INQUIRY at their addresses; every other address answers "no device".

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/scsi/scripted_transport.h"

namespace orvane::testing {

inline std::array<uint8_t, 36> InquiryAnswer(uint8_t type, const std::string& product,
                                             const std::string& vendor = "VENDOR")
{
    std::array<uint8_t, 36> a{};
    a[0] = type;
    std::memset(&a[8], ' ', 28);
    std::memcpy(&a[8], vendor.data(), std::min<size_t>(vendor.size(), 8));
    std::memcpy(&a[16], product.data(), std::min<size_t>(product.size(), 16));
    std::memcpy(&a[32], "1.00", 4);
    return a;
}

class Bus {
public:
    Bus() : transport_(std::make_unique<platform::ScriptedTransport>())
    {
        transport_->SetResponder([this](const platform::ScsiRequest& r)
                                     -> std::optional<platform::ScriptedTransport::Reply> {
            const auto it = drives_.find({r.address.adapter, r.address.target, r.address.lun});
            if (r.cdb[0] != 0x12 || it == drives_.end()) {
                return platform::ScriptedTransport::Reply::Status(platform::kRequestNoDevice, 0, 0);
            }
            return platform::ScriptedTransport::Reply::Good({it->second.begin(), it->second.end()});
        });
    }

    // Adds an adapter; its number is the count of adapters added before it.
    int Adapter(const std::string& adapterId)
    {
        platform::HostAdapterInfo info;
        info.managerId = "  TEST BUS\t";
        info.adapterId = adapterId;
        transport_->AddAdapter(info);
        return adapters_++;
    }
    void Drive(int adapter, int target, int lun, uint8_t type, const std::string& product,
               const std::string& vendor = "VENDOR")
    {
        drives_[{adapter, target, lun}] = InquiryAnswer(type, product, vendor);
    }

    platform::ScriptedTransport& Transport() { return *transport_; }
    // Hands the transport over (to an engine); the bus keeps answering through it.
    std::unique_ptr<platform::ScriptedTransport> Take() { return std::move(transport_); }

    size_t Inquiries(const platform::ScriptedTransport& t) const
    {
        size_t n = 0;
        for (const auto& r : t.Requests()) n += (!r.cdb.empty() && r.cdb[0] == 0x12);
        return n;
    }

private:
    std::unique_ptr<platform::ScriptedTransport> transport_;
    std::map<std::tuple<int, int, int>, std::array<uint8_t, 36>> drives_;
    int adapters_ = 0;
};

}  // namespace orvane::testing
