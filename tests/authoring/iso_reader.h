#pragma once
// A small ISO 9660 reader for tests, written from the standard's record layouts and independent
// of the builder: it checks what a reader relies on (both-endian fields agree, records stay
// inside their sector, path tables parse) and hands back the trees.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace isotest {

inline std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t Be32(const std::uint8_t* p)
{
    return p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}
inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] | p[0] << 8); }

// Both-endian 32-bit field: the two halves must agree.
inline std::uint32_t Both32(const std::uint8_t* p)
{
    EXPECT_EQ(Le32(p), Be32(p + 4)) << "both-endian field disagrees";
    return Le32(p);
}

struct Record {
    std::uint64_t offset = 0;  // byte offset in the image
    std::uint32_t extent = 0, size = 0;
    std::uint8_t flags = 0;
    std::string name;  // raw identifier bytes
    std::uint8_t date[7] = {};
    bool IsDir() const { return flags & 0x02; }
};

// Decodes a big-endian UCS-2 identifier to UTF-8.
inline std::string Ucs2ToUtf8(const std::string& be)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) {
        const unsigned c = static_cast<unsigned char>(be[i]) << 8 | static_cast<unsigned char>(be[i + 1]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline Record ParseRecord(const std::vector<std::uint8_t>& img, std::uint64_t at)
{
    const std::uint8_t* p = img.data() + at;
    Record r;
    r.offset = at;
    r.extent = Both32(p + 2);
    r.size = Both32(p + 10);
    std::memcpy(r.date, p + 18, 7);
    r.flags = p[25];
    EXPECT_EQ(Le16(p + 28), 1);
    EXPECT_EQ(Be16(p + 30), 1);
    r.name.assign(reinterpret_cast<const char*>(p + 33), p[32]);
    EXPECT_EQ(p[0], 33 + p[32] + ((33 + p[32]) & 1)) << "record length";
    return r;
}

// All records of a directory of `size` bytes at `extent`, "." and ".." first.
inline std::vector<Record> ReadDir(const std::vector<std::uint8_t>& img, std::uint32_t extent,
                                   std::uint32_t size)
{
    std::vector<Record> out;
    for (std::uint32_t s = 0; s < size / 2048; ++s) {
        const std::uint64_t base = (static_cast<std::uint64_t>(extent) + s) * 2048;
        if (base + 2048 > img.size()) {
            ADD_FAILURE() << "directory past the image end";
            return out;
        }
        std::uint32_t pos = 0;
        while (pos < 2048 && img[base + pos] != 0) {
            const std::uint8_t len = img[base + pos];
            EXPECT_LE(pos + len, 2048u) << "record crosses a sector";
            out.push_back(ParseRecord(img, base + pos));
            pos += len;
        }
    }
    return out;
}

struct PathEntry {
    std::string name;
    std::uint32_t extent = 0;
    std::uint16_t parent = 0;
};

inline std::vector<PathEntry> ReadPathTable(const std::vector<std::uint8_t>& img,
                                            std::uint32_t sector, std::uint32_t length,
                                            bool bigEndian)
{
    std::vector<PathEntry> out;
    const std::uint8_t* p = img.data() + static_cast<std::uint64_t>(sector) * 2048;
    std::uint32_t at = 0;
    while (at < length) {
        const std::uint8_t nl = p[at];
        PathEntry e;
        e.extent = bigEndian ? Be32(p + at + 2) : Le32(p + at + 2);
        e.parent = bigEndian ? Be16(p + at + 6) : Le16(p + at + 6);
        e.name.assign(reinterpret_cast<const char*>(p + at + 8), nl);
        out.push_back(e);
        at += 8 + nl + (nl & 1);
    }
    EXPECT_EQ(at, length) << "path table length";
    return out;
}

struct Volume {
    std::uint32_t size = 0;
    std::uint32_t tableLength = 0, l = 0, m = 0;
    Record root;
};

// The primary (type 1) or Joliet (type 2) descriptor at sector 16 or 17.
inline Volume ReadDescriptor(const std::vector<std::uint8_t>& img, int sector)
{
    const std::uint8_t* d = img.data() + sector * 2048;
    EXPECT_EQ(std::memcmp(d + 1, "CD001", 5), 0);
    Volume v;
    v.size = Both32(d + 80);
    v.tableLength = Both32(d + 132);
    v.l = Le32(d + 140);
    v.m = Be32(d + 148);
    v.root = ParseRecord(img, sector * 2048 + 156);
    return v;
}

}  // namespace isotest
