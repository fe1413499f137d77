// Feeds arbitrary bytes to the renderer's input reader, as a damaged or hostile audio file would
// reach it: every format it reads by content (WAV in its flavours, AIFF, FLAC, Ogg, MP3). Whatever
// the bytes, opening and reading must end, and an opened file must describe usable audio.

#include <InputFile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "input fuzzer: %s\n", what);
        std::abort();
    }
}

// The reader takes a path and wants a regular file: an in-memory file serves, with no disk.
int memoryFile()
{
    static const int fd = memfd_create ("tellane-input-fuzz", 0);
    check (fd >= 0, "no in-memory file");
    return fd;
}

// A render reads in blocks of this many frames.
constexpr int kBlock = 512;

// No input of a few kilobytes holds this much audio; a reader that never ends stops here.
constexpr std::int64_t kMaxFrames = std::int64_t { 1 } << 26;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const int fd = memoryFile();
    check (ftruncate (fd, 0) == 0, "cannot empty the in-memory file");
    check (pwrite (fd, data, size, 0) == static_cast<ssize_t> (size), "cannot fill the in-memory file");

    norlrender::InputFile input;
    const auto error = input.open ("/proc/self/fd/" + std::to_string (fd));
    if (! error.empty())
        return 0;

    const int channels = input.getNumChannels();
    check (channels == 1 || channels == 2, "an opened file has an unusable channel count");
    check (input.getSampleRate() >= norlrender::InputFile::kMinRate && input.getSampleRate() <= norlrender::InputFile::kMaxRate,
           "an opened file has an unusable rate");

    std::vector<float> left (kBlock), right (kBlock);
    float* const buffers[] = { left.data(), right.data() };
    std::int64_t total = 0;
    for (;;)
    {
        const int n = input.read (buffers, kBlock);
        check (n >= 0 && n <= kBlock, "a read returned more than it was asked for");
        if (n == 0)
            break;

        total += n;
        check (total <= kMaxFrames, "reading does not end");
    }

    check (input.getFramesRead() == total, "the frames read are miscounted");
    check (input.read (buffers, kBlock) == 0, "audio after the end");
    input.getEndWarning();
    return 0;
}
