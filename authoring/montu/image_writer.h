#pragma once
// Writes an image sector by sector onto an open C stream: plain 2048-byte sectors, or raw blocks
// of 16 sectors of 2352 bytes carrying the error-correcting code (see ecc.h).
//
// The blocks that one WriteBytes call completes are encoded together on several threads (blocks
// are independent) and then written in order, one fwrite per block, before the call returns.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "authoring/montu/ecc.h"

namespace orvane::montu {

class ImageWriter {
public:
    // Modes.
    static constexpr int kPlain = 0;        // 2048-byte sectors as they are
    static constexpr int kRaw = 1;          // 2352-byte sectors with parity and check word
    static constexpr int kRawNoParity = 2;  // the raw layout with parity and check word left zero

    // `stream` stays the caller's: it is neither flushed at destruction nor closed. Throws
    // std::invalid_argument for a null stream or an unknown mode.
    ImageWriter(std::FILE* stream, int mode);
    // Unwritten bytes are lost: call FlushTail first.
    virtual ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Appends user bytes to the current block; each time the block holds 32,768 user bytes it is
    // written and the next bytes start a new block. Returns `count` on success. When a block write
    // fails the call stops there and returns fewer: the bytes of this call that reached the stream
    // or still wait in the buffer (the failed block's are lost; it is not retried).
    std::size_t WriteBytes(const void* bytes, std::size_t count);

    // Writes the current block (encoded in the raw modes) as it is, then empties it. Returns 1,
    // or 0 when the stream write failed.
    int WriteBlock();

    // Completes a partly filled block with zero user bytes and writes it like a full block, then
    // flushes the stream so that a failing write shows here. An empty block writes nothing.
    // Returns 1, or 0 when the write or the flush failed or the stream holds an earlier write
    // error (its error flag is set).
    int FlushTail();

    int Mode() const { return mode_; }
    // User bytes collected in the current block (0 to 32,767 between calls).
    std::size_t Fill() const { return fill_; }
    // Bytes passed to the stream so far.
    std::uint64_t BytesWritten() const { return bytesWritten_; }

private:
    class EncoderPool;

    // Encodes (raw modes) and writes the first `blocks` full slots in order. Returns how many
    // reached the stream whole; the writing stops at the first failed block.
    std::size_t WriteSlots(std::size_t blocks);
    std::uint8_t* Slot(std::size_t i) { return slots_.get() + i * kRawBlockBytes; }

    std::FILE* stream_;
    int mode_;
    std::size_t fill_ = 0;                   // user bytes in slot 0, the block held between calls
    std::unique_ptr<std::uint8_t[]> slots_;  // kBatchBlocks blocks of kRawBlockBytes
    EccBlockEncoder encoder_;                // this thread's encoder
    std::unique_ptr<EncoderPool> pool_;      // helper threads, started by the first batch
    std::uint64_t bytesWritten_ = 0;
};

}  // namespace orvane::montu
