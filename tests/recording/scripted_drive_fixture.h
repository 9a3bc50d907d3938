#pragma once
// Scripted drives of the pre-MMC recorder families: a scripted transport whose answers come from
// a small model of the drive, every command recorded, failures injected by opcode. Also the WAVE
// files the program records and the helpers that compare command sequences written by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/scripted_transport.h"

namespace orvane::recording::testing {

using Reply = platform::ScriptedTransport::Reply;

// Bytes as "2A 00 FF ..." (upper-case hex, one blank between bytes).
inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

inline std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

// The sample bytes of a test track: a pattern that starts at `seed`.
inline std::vector<uint8_t> Samples(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + i / 2352);
    return data;
}

// A WAVE file (44-byte header, 16-bit stereo at 44.1 kHz) holding `samples`.
inline void WriteWave(const std::filesystem::path& path, const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0,
                              16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    auto le32 = [&](uint32_t v, size_t at) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    le32(static_cast<uint32_t>(samples.size() + 36), 4);
    le32(static_cast<uint32_t>(samples.size()), 40);
    f.insert(f.end(), samples.begin(), samples.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// Expects the command blocks `actual` to equal `expected`, reporting the first place they part
// with a few commands of context on each side.
inline void ExpectCommands(const std::vector<std::string>& actual,
                           const std::vector<std::string>& expected)
{
    const size_t n = std::min(actual.size(), expected.size());
    size_t at = 0;
    while (at < n && actual[at] == expected[at]) ++at;
    if (at == n && actual.size() == expected.size())
        return;
    std::string text = "command sequences part at command " + std::to_string(at) + " (" +
                       std::to_string(actual.size()) + " sent, " +
                       std::to_string(expected.size()) + " expected)\n";
    const size_t from = at >= 3 ? at - 3 : 0;
    for (size_t i = from; i < at + 4 && (i < actual.size() || i < expected.size()); ++i) {
        text += (i == at ? "> " : "  ") + std::to_string(i) + "  sent: " +
                (i < actual.size() ? actual[i] : "-") +
                "\n      expected: " + (i < expected.size() ? expected[i] : "-") + "\n";
    }
    ADD_FAILURE() << text;
}

// A drive behind a scripted transport. The family's drive model answers each command; a failure
// queued for an opcode answers in its place.
class ScriptedDrive {
public:
    explicit ScriptedDrive(platform::FakeClock& clock) : transport_(&clock)
    {
        transport_.SetResponder([this](const platform::ScsiRequest& r) -> std::optional<Reply> {
            const uint8_t opcode = r.cdb[0];
            auto it = failures_.find(opcode);
            if (it != failures_.end() && !it->second.empty()) {
                auto& [skip, reply] = it->second.front();
                if (skip == 0) {
                    Reply answer = reply;
                    it->second.erase(it->second.begin());
                    return answer;
                }
                --skip;
            }
            if (hook_)
                hook_(r);
            return Answer(r);
        });
    }
    virtual ~ScriptedDrive() = default;

    platform::ScriptedTransport& Transport() { return transport_; }

    // The `nth` command with `opcode` from now on (1 the next one) gets `reply`.
    void Fail(uint8_t opcode, Reply reply, int nth = 1)
    {
        int skip = nth - 1;
        for (const auto& queued : failures_[opcode]) skip -= queued.first + 1;
        failures_[opcode].push_back({skip < 0 ? 0 : skip, std::move(reply)});
    }
    // Called with every command before the drive answers it.
    void OnCommand(std::function<void(const platform::ScsiRequest&)> hook) { hook_ = std::move(hook); }

    // Every command block sent so far, in order.
    std::vector<std::string> Commands(size_t from = 0) const
    {
        std::vector<std::string> out;
        const auto& all = transport_.Requests();
        for (size_t i = from; i < all.size(); ++i) out.push_back(Hex(all[i].cdb));
        return out;
    }
    size_t CommandCount() const { return transport_.Requests().size(); }
    const platform::ScriptedTransport::Recorded& Command(size_t i) const
    {
        return transport_.Requests().at(i);
    }
    // The data-out bytes of every command with `opcode`, in order.
    std::vector<std::vector<uint8_t>> Payloads(uint8_t opcode) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : transport_.Requests())
            if (!r.cdb.empty() && r.cdb[0] == opcode) out.push_back(r.dataOut);
        return out;
    }

protected:
    virtual Reply Answer(const platform::ScsiRequest& request) = 0;

    platform::ScriptedTransport transport_;

private:
    std::map<uint8_t, std::vector<std::pair<int, Reply>>> failures_;
    std::function<void(const platform::ScsiRequest&)> hook_;
};

// Big-endian fields of a command block.
inline uint32_t Be32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace orvane::recording::testing
