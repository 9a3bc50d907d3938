// Wraps an MPEG-1 program stream into a video-CD ".DAT" file: a RIFF/CDXA file holding raw
// 2352-byte Mode 2 Form 2 sectors, each carrying 2324 bytes of the stream, with all-zero sectors
// before and after the way a disc's track has them.
//
//   cdxa-wrap IN.mpg OUT.DAT [LEADING_ZERO_SECTORS [TRAILING_ZERO_SECTORS]]
//
// The input's length must be a whole number of 2324-byte packs (what `ffmpeg -target pal-vcd`
// writes); a shorter last pack is padded with zeros.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kSector = 2352;
constexpr size_t kPayload = 2324;

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void PutId(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

uint8_t Bcd(unsigned x) { return static_cast<uint8_t>(((x / 10) << 4) | (x % 10)); }

void AppendSector(std::vector<uint8_t>& out, unsigned lba, const uint8_t* payload)
{
    std::array<uint8_t, kSector> s{};
    s[0] = 0x00;
    for (int i = 1; i <= 10; ++i)
        s[i] = 0xFF;
    s[11] = 0x00;
    const unsigned a = lba + 150;  // addresses start at 00:02:00
    s[12] = Bcd(a / 4500);
    s[13] = Bcd(a / 75 % 60);
    s[14] = Bcd(a % 75);
    s[15] = 0x02;                                     // mode 2
    const uint8_t sub[4] = {0x01, 0x01, 0x62, 0x0F};  // file 1, channel 1, form 2 real-time video
    for (int i = 0; i < 8; ++i)
        s[16 + i] = sub[i % 4];
    if (payload)
        std::copy(payload, payload + kPayload, s.begin() + 24);
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: cdxa-wrap IN.mpg OUT.DAT [LEAD [TRAIL]]\n");
        return 2;
    }
    const unsigned lead = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 10;
    const unsigned trail = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 5;

    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> mpeg;
    std::array<uint8_t, 65536> buf;
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;)
        mpeg.insert(mpeg.end(), buf.begin(), buf.begin() + n);
    std::fclose(in);
    mpeg.resize((mpeg.size() + kPayload - 1) / kPayload * kPayload, 0);

    std::vector<uint8_t> sectors;
    unsigned lba = 0;
    for (unsigned i = 0; i < lead; ++i)
        AppendSector(sectors, lba++, nullptr);
    for (size_t off = 0; off < mpeg.size(); off += kPayload)
        AppendSector(sectors, lba++, mpeg.data() + off);
    for (unsigned i = 0; i < trail; ++i)
        AppendSector(sectors, lba++, nullptr);

    std::vector<uint8_t> file;
    PutId(file, "RIFF");
    Put32(file, static_cast<uint32_t>(4 + 8 + 16 + 8 + sectors.size()));
    PutId(file, "CDXA");
    PutId(file, "fmt ");
    Put32(file, 16);
    const uint8_t fmtBody[16] = {0, 0, 0, 0, 0x11, 0x15, 'X', 'A', 1, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), fmtBody, fmtBody + 16);
    PutId(file, "data");
    Put32(file, static_cast<uint32_t>(sectors.size()));
    file.insert(file.end(), sectors.begin(), sectors.end());

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
