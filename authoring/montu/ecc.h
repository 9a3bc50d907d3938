#pragma once
// The error-correcting layout of the data track: every 16 user sectors of 2048 bytes become one
// raw block of 16 sectors of 2352 bytes that carry the user bytes unchanged, a Reed-Solomon product
// code over a 208 x 182 byte matrix and a check word built from each sector's EDC.
//
// Both codes are systematic Reed-Solomon codes over GF(2^8) with the field polynomial
// x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and primitive element 2; the generator's roots are
// alpha^0 .. alpha^(parity-1). A codeword's first byte is the coefficient of its highest power,
// the parity bytes follow the data bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvane::montu {

inline constexpr std::size_t kUserSectorBytes = 2048;
inline constexpr std::size_t kRawSectorBytes = 2352;
inline constexpr std::size_t kSectorsPerBlock = 16;
inline constexpr std::size_t kBlockUserBytes = kUserSectorBytes * kSectorsPerBlock;  // 32,768
inline constexpr std::size_t kRawBlockBytes = kRawSectorBytes * kSectorsPerBlock;    // 37,632

// The 32-bit EDC of one 2048-byte user sector: the CRC with the polynomial x^32 + x^31 + x^4 + 1,
// most significant bit of each byte first, initial value 0, no final inversion (the remainder of
// the message times x^32 modulo the polynomial).
std::uint32_t ComputeEdc(const std::uint8_t* sector);

// Column code RS(208,192): 192 data bytes in, 16 parity bytes out.
class RsOuterEncoder {
public:
    static constexpr int kDataBytes = 192;
    static constexpr int kParityBytes = 16;

    RsOuterEncoder();
    virtual ~RsOuterEncoder();

    void Encode(const std::uint8_t* data, std::uint8_t* parity) const;
};

// Row code RS(182,172): 172 data bytes in, 10 parity bytes out.
class RsInnerEncoder {
public:
    static constexpr int kDataBytes = 172;
    static constexpr int kParityBytes = 10;

    RsInnerEncoder();
    virtual ~RsInnerEncoder();

    void Encode(const std::uint8_t* data, std::uint8_t* parity) const;
};

// How a block's parity is computed. Both give the same bytes; Fast uses ISA-L's SIMD GF(2^8)
// kernels, Portable is the plain C++ reference.
enum class EccEngine { Portable,
                       Fast };

// Encodes a raw block in place.
class EccBlockEncoder {
public:
    explicit EccBlockEncoder(EccEngine engine = EccEngine::Fast);
    virtual ~EccBlockEncoder();
    EccBlockEncoder(const EccBlockEncoder&) = delete;
    EccBlockEncoder& operator=(const EccBlockEncoder&) = delete;
    EccBlockEncoder(EccBlockEncoder&&) noexcept;
    EccBlockEncoder& operator=(EccBlockEncoder&&) noexcept;

    // `block` holds kRawBlockBytes bytes whose first kBlockUserBytes are the 16 user sectors in
    // order (the rest is ignored on input). On return it holds the 16 raw sectors. With `mode2`
    // the layout is the same but every parity byte and the check word are zero.
    void EncodeEccBlock(std::uint8_t* block, bool mode2);

    EccEngine Engine() const { return engine_; }

private:
    struct Work;
    EccEngine engine_;
    std::unique_ptr<Work> work_;
};

}  // namespace orvane::montu
