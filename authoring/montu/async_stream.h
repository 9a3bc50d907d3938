#pragma once
// A C stream whose writes are passed to the file by a thread of its own, so that making the next
// bytes (encoding the image) and the kernel taking the last ones happen at the same time. As the
// file grows the disk is also asked to start writing what it holds, so the image does not all
// wait in memory for the end.
//
// A failed write shows on a later write to the stream or, at the latest, when it is closed:
// fclose returns EOF unless every byte reached the file and the file closed cleanly.

#include <cstdio>

namespace orvane::montu {

// Takes over `fd` (opened for writing); closing the stream closes it. Null on failure (the fd
// is then closed too).
std::FILE* OpenAsyncStream(int fd);

}  // namespace orvane::montu
