#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/UByteFifo.h"
#include "engine/platform/UEngineInternal.h"
#include "engine/platform/UEngineInterrupt.h"
#include "engine/platform/UUserReadPump.h"

// The byte readers a channel's decoder reads through. Each is called by one thread at a time
// (the opener, then the decode thread) and returns within its time-out or once `interrupt` is
// aborted. `interrupt` belongs to the channel, which outlives its decoder and so the reader.

// The caller's Read through its pump: waits in short slices up to `timeout` for bytes, then
// reports the end (0); -1 once aborted or when the caller's Read failed.
[[nodiscard]] TByteReader MakePumpReader(std::shared_ptr<TUserReadPump> pump,
                                         const TInterrupt& interrupt,
                                         std::chrono::milliseconds timeout);

// StreamCreateFileUser: first the sniffed `head`, then the caller's Read; in push mode, once
// `creating` is cleared, the data put with StreamPutFileData (from `fifo`) instead.
[[nodiscard]] TByteReader MakeUserStreamReader(TByteReader pumpReader,
                                               std::shared_ptr<std::vector<std::uint8_t>> head,
                                               std::shared_ptr<const std::atomic<bool>> creating,
                                               bool push, std::shared_ptr<TByteFifo> fifo,
                                               const TInterrupt& interrupt);

// A web stream's FIFO, filled by the network thread. The end of the FIFO reads as the end of
// the stream (0). While `creating` is set, a server that sends nothing for `timeout` fails the
// read (-1), so that opening a silent stream gives up; afterwards the reader waits for data
// until the end or an abort.
[[nodiscard]] TByteReader MakeNetFifoReader(std::shared_ptr<TByteFifo> fifo,
                                            const TInterrupt& interrupt,
                                            std::shared_ptr<const std::atomic<bool>> creating,
                                            std::chrono::milliseconds timeout);
