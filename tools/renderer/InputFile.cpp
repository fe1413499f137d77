// Reading the input without trusting its header: libsndfile decodes, and the checks here walk the
// WAV, RF64 and AIFF headers themselves first (sizes that contradict each other, streamed sizes,
// chunks appended after the audio), which is most of this file's length.

#include "InputFile.h"

#include "SndfileLock.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace norlrender
{
namespace
{
// A WAV file's chunks before its audio: a real file has a handful, so a long walk means damage.
constexpr int kMaxChunks = 4096;
constexpr std::uint32_t kStreamedSize = 0xffffffffu;
constexpr std::int64_t kMaxFrames = std::int64_t (1) << 48;

// WAV format tags whose frames are the channels' samples side by side, each in whole bytes.
constexpr std::uint16_t kWavePcm = 1, kWaveFloat = 3, kWaveALaw = 6, kWaveMuLaw = 7, kWaveExtensible = 0xfffe;

// Chunks a recorder appends after audio it never sized: tags, cue points, broadcast and sampler data.
constexpr const char* kTrailingChunkIds[] = { "LIST", "id3 ", "ID3 ", "cue ", "bext", "iXML", "smpl", "inst",
                                              "acid", "cart", "axml", "_PMX", "DISP", "umid", "PEAK", "fact",
                                              "JUNK", "junk", "PAD ", "FLLR", "plst", "levl" };

// How far from the end such chunks are looked for: they hold kilobytes, cover art a few megabytes.
constexpr std::int64_t kTrailingChunkWindow = std::int64_t (16) << 20;

std::uint32_t little32 (const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t> (p[0]) | static_cast<std::uint32_t> (p[1]) << 8 | static_cast<std::uint32_t> (p[2]) << 16
           | static_cast<std::uint32_t> (p[3]) << 24;
}

std::uint64_t little64 (const unsigned char* p) noexcept
{
    return static_cast<std::uint64_t> (little32 (p)) | static_cast<std::uint64_t> (little32 (p + 4)) << 32;
}

bool isChunkId (const unsigned char* p) noexcept
{
    return std::all_of (p, p + 4, [] (unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

std::string formatSeconds (double seconds)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3f", seconds);
    return text;
}
} // namespace

namespace
{
/** The file's bytes as the reader sees them: through a patch of a few bytes, so that the header
    check can correct a field libsndfile would take at its word without touching the file. */
struct Bytes
{
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t patchAt = -1;
    unsigned char patch[8] {};
    int patchLength = 0;

    /** Reads what is there at `offset`, up to `count` bytes; returns how many. */
    std::int64_t readAt (void* destination, std::int64_t count, std::int64_t offset) const
    {
        auto* bytes = static_cast<unsigned char*> (destination);
        std::int64_t done = 0;
        while (done < count)
        {
            const auto n = ::pread (fd, bytes + done, static_cast<size_t> (count - done), static_cast<off_t> (offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }

        for (int i = 0; i < patchLength; ++i)
        {
            const auto at = patchAt + i - offset;
            if (at >= 0 && at < done)
                bytes[at] = patch[i];
        }
        return done;
    }
};
} // namespace

/** The open file, read by libsndfile through its virtual I/O. */
struct InputFile::Stream
{
    Bytes bytes;
    std::int64_t position = 0;
    SNDFILE* sound = nullptr;

    ~Stream()
    {
        if (sound != nullptr)
            sf_close (sound);
        if (bytes.fd >= 0)
            ::close (bytes.fd);
    }

    static sf_count_t getLength (void* user) { return static_cast<Stream*> (user)->bytes.size; }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& s = *static_cast<Stream*> (user);
        const std::int64_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.bytes.size : 0;
        if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base)
            return -1;
        s.position = base + offset;
        return s.position;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* user)
    {
        auto& s = *static_cast<Stream*> (user);
        if (count <= 0 || s.position >= s.bytes.size)
            return 0;
        const auto n = s.bytes.readAt (destination, std::min<std::int64_t> (count, s.bytes.size - s.position), s.position);
        s.position += n;
        return n;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return static_cast<Stream*> (user)->position; }
};

namespace
{
/** Where a WAV file's audio lies by its header, and whether the file holds it all. */
struct WavLayout
{
    bool found = false; // a RIFF or RF64 WAVE file with a data chunk
    bool rf64 = false;
    bool hasFormat = false; // a fmt chunk before the data, with these fields:
    std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::uint32_t sizeField = 0; // the data chunk's own 32-bit size
    std::uint64_t declared = 0;  // the audio's size as the header gives it
    std::int64_t sizeFieldAt = 0, ds64DataAt = -1, dataStart = 0;
};

/** True when the bytes from `position` to the end of the file are whole chunks: what follows an
    empty data chunk in a finished file, rather than audio a streaming writer never sized. */
bool endsInWholeChunks (const Bytes& s, std::int64_t position)
{
    for (int i = 0; i < kMaxChunks && position < s.size; ++i)
    {
        unsigned char header[8];
        if (s.readAt (header, 8, position) != 8 || ! isChunkId (header))
            return false;
        position += 8 + static_cast<std::int64_t> (little32 (header + 4));
        position += (position & 1) != 0 && position < s.size ? 1 : 0;
    }
    return position == s.size;
}

WavLayout probeWav (const Bytes& s)
{
    WavLayout layout;
    unsigned char header[12];
    if (s.readAt (header, 12, 0) != 12 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return layout;

    layout.rf64 = std::memcmp (header, "RF64", 4) == 0 || std::memcmp (header, "BW64", 4) == 0;
    if (! layout.rf64 && std::memcmp (header, "RIFF", 4) != 0)
        return layout;

    std::uint64_t ds64Data = 0;
    std::int64_t position = 12;
    for (int i = 0; i < kMaxChunks && position + 8 <= s.size; ++i)
    {
        unsigned char chunk[8];
        if (s.readAt (chunk, 8, position) != 8)
            break;

        const auto size = little32 (chunk + 4);
        if (layout.rf64 && std::memcmp (chunk, "ds64", 4) == 0 && size >= 16)
        {
            unsigned char sizes[16];
            if (s.readAt (sizes, 16, position + 8) == 16)
            {
                ds64Data = little64 (sizes + 8);
                layout.ds64DataAt = position + 16;
            }
        }
        else if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            unsigned char format[26];
            const auto got = s.readAt (format, std::min<std::int64_t> (size, sizeof (format)), position + 8);
            if (got >= 16)
            {
                const auto little16 = [&format] (int at) {
                    return static_cast<std::uint16_t> (format[at] | format[at + 1] << 8);
                };
                layout.hasFormat = true;
                layout.formatTag = little16 (0);
                layout.channels = little16 (2);
                layout.blockAlign = little16 (12);
                layout.bitsPerSample = little16 (14);
                if (layout.formatTag == kWaveExtensible && got >= 26)
                    layout.formatTag = little16 (24); // the sub-format's tag, in its GUID's first bytes
            }
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            layout.found = true;
            layout.sizeField = size;
            layout.sizeFieldAt = position + 4;
            layout.dataStart = position + 8;
            layout.declared = layout.rf64 && size == kStreamedSize ? ds64Data : size;
            return layout;
        }

        position += 8 + static_cast<std::int64_t> (size) + (size & 1);
    }
    return layout;
}
/** Where the audio of a streamed WAV file ends when whole chunks follow it (a recorder that never
    sized its data chunk may still append a LIST or an id3 chunk): the first position in the
    file's last kTrailingChunkWindow bytes, on a frame boundary or on the pad byte after an odd
    one, where a chunk of a known id starts a run of whole chunks that ends exactly with the file.
    -1 when there is none. */
std::int64_t findTrailingChunks (const Bytes& s, std::int64_t dataStart, int blockAlign)
{
    if (blockAlign <= 0)
        return -1;

    const auto isKnown = [] (const unsigned char* p) {
        return std::any_of (std::begin (kTrailingChunkIds), std::end (kTrailingChunkIds),
                            [p] (const char* id) { return std::memcmp (p, id, 4) == 0; });
    };

    constexpr std::int64_t kBlock = 65536;
    std::vector<unsigned char> block (static_cast<size_t> (kBlock));
    for (auto start = std::max (dataStart, s.size - kTrailingChunkWindow); start + 8 <= s.size; start += kBlock - 7)
    {
        const auto got = s.readAt (block.data(), kBlock, start);
        for (std::int64_t i = 0; i + 8 <= got; ++i)
        {
            const auto audio = start + i - dataStart;
            const bool onFrame = audio % blockAlign == 0 || (audio % 2 == 1 && (audio - 1) % blockAlign == 0);
            if (onFrame && isKnown (block.data() + i) && endsInWholeChunks (s, start + i))
                return start + i;
        }
        if (got < kBlock)
            break;
    }
    return -1;
}

std::uint32_t big32 (const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t> (p[0]) << 24 | static_cast<std::uint32_t> (p[1]) << 16
           | static_cast<std::uint32_t> (p[2]) << 8 | static_cast<std::uint32_t> (p[3]);
}

/** The number of frames an AIFF or AIFF-C file's COMM chunk announces, or -1 when it is not one.
    libsndfile counts the frames the file really holds, so fewer than this means a cut-off file. */
std::int64_t probeAiffFrames (const Bytes& s)
{
    unsigned char header[12];
    if (s.readAt (header, 12, 0) != 12 || std::memcmp (header, "FORM", 4) != 0
        || (std::memcmp (header + 8, "AIFF", 4) != 0 && std::memcmp (header + 8, "AIFC", 4) != 0))
        return -1;

    std::int64_t position = 12;
    for (int i = 0; i < kMaxChunks && position + 8 <= s.size; ++i)
    {
        unsigned char chunk[14];
        if (s.readAt (chunk, 14, position) != 14)
            break;

        const auto size = big32 (chunk + 4);
        if (std::memcmp (chunk, "COMM", 4) == 0 && size >= 6)
            return static_cast<std::int64_t> (big32 (chunk + 10));

        position += 8 + static_cast<std::int64_t> (size) + (size & 1);
    }
    return -1;
}
} // namespace

InputFile::InputFile() = default;
InputFile::~InputFile() = default;

std::string InputFile::open (const std::string& path)
{
    name = path;
    const auto cannotRead = "cannot read " + path + ": ";
    const auto cannotRender = "cannot render " + path + ": ";

    // As OUTPUT, "-" would mean standard output; the reader needs to seek, so INPUT is always a
    // file (a file named "-" is still ./-).
    if (path == "-")
        return cannotRead + "standard input is not read; name a file";

    stream = std::make_unique<Stream>();
    auto& bytes = stream->bytes;
    // Without O_NONBLOCK, opening a FIFO waits for a writer (and the signal handlers let the wait
    // resume), so the check for a regular file below would never be reached. A regular file's
    // reads do not block either way.
    bytes.fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (bytes.fd < 0)
    {
        const int error = errno;
        return cannotRead + (error == ENOENT ? "no such file" : error == EACCES ? "permission denied" : std::strerror (error));
    }

    struct stat info = {};
    if (::fstat (bytes.fd, &info) != 0)
        return cannotRead + std::strerror (errno);
    if (S_ISDIR (info.st_mode))
        return cannotRead + "it is a folder";
    if (! S_ISREG (info.st_mode))
        return cannotRead + "it is not a regular file (a device, pipe or socket)";
    bytes.size = static_cast<std::int64_t> (info.st_size);

    const auto wav = probeWav (bytes);

    // libsndfile takes the sample width from bitsPerSample alone, so a header whose blockAlign
    // says otherwise would be read as noise, frames out of step with the file.
    const bool sideBySide =
        wav.formatTag == kWavePcm || wav.formatTag == kWaveFloat || wav.formatTag == kWaveALaw || wav.formatTag == kWaveMuLaw;
    const auto frameBytes = static_cast<int> (wav.channels) * ((static_cast<int> (wav.bitsPerSample) + 7) / 8);
    if (wav.hasFormat && sideBySide && wav.blockAlign != frameBytes)
        return cannotRead + "its header contradicts itself: " + std::to_string (wav.bitsPerSample) + " bits per sample in "
               + std::to_string (wav.channels) + (wav.channels == 1 ? " channel" : " channels") + " but "
               + std::to_string (wav.blockAlign) + " bytes a frame (damaged?)";

    const auto available = wav.found ? static_cast<std::uint64_t> (bytes.size - wav.dataStart) : 0;
    const bool streamed = wav.found
                          && ((! wav.rf64 && wav.sizeField == kStreamedSize)
                              || (wav.declared == 0 && available > 0 && ! endsInWholeChunks (bytes, wav.dataStart)));

    // Streamed audio runs to the end of the file, or to the chunks a recorder appended after it.
    auto audio = available;
    if (streamed)
        if (const auto end = findTrailingChunks (bytes, wav.dataStart, wav.blockAlign); end >= 0)
            audio = static_cast<std::uint64_t> (end - wav.dataStart);

    if (streamed && (wav.declared == 0 || audio < available))
    {
        // libsndfile reads a size of 0 as an empty file, and 0xFFFFFFFF as audio to the end of the
        // file; give it the audio's own size instead, in the size field it reads.
        std::uint64_t size = wav.rf64 ? audio : std::min<std::uint64_t> (audio, kStreamedSize);
        bytes.patchAt = wav.rf64 ? wav.ds64DataAt : wav.sizeFieldAt;
        bytes.patchLength = wav.rf64 ? 8 : 4;
        for (int i = 0; i < bytes.patchLength; ++i, size >>= 8)
            bytes.patch[i] = static_cast<unsigned char> (size & 0xff);
        if (bytes.patchAt < 0)
            bytes.patchLength = 0; // an RF64 file without a ds64 chunk: libsndfile refuses it anyway
    }
    else if (wav.found && ! streamed && wav.declared > available)
    {
        truncation = "warning: " + path + " is cut short: its header promises " + std::to_string (wav.declared)
                     + " bytes of audio, the file holds " + std::to_string (available);
    }

    SF_VIRTUAL_IO io { Stream::getLength, Stream::seek, Stream::read, Stream::write, Stream::tell };
    SF_INFO format {};
    {
        const std::lock_guard<std::mutex> hold (sndfileOpenLock());
        stream->sound = sf_open_virtual (&io, SFM_READ, &format, stream.get());
    }

    // A virtual stream has no name, so libsndfile cannot fall back on one: a file it takes is one
    // it recognised by content. Raw data never has a header to recognise.
    if (stream->sound == nullptr || (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
        return cannotRead + "not a WAV, AIFF, FLAC, Ogg or MP3 file, or damaged";

    numChannels = format.channels;
    if (numChannels < 1 || numChannels > 2)
        return cannotRender + "it has " + std::to_string (numChannels) + " channels; only mono and stereo files are supported";

    sampleRate = static_cast<double> (format.samplerate);
    if (! (sampleRate >= kMinRate && sampleRate <= kMaxRate))
        return cannotRender + "its sample rate of " + std::to_string (format.samplerate)
               + " Hz is outside 8000 to 768000 Hz (damaged?)";

    // Only a guide for progress and the cut-off check; a count past 2^48 frames (over 10 years at
    // 768 kHz) is damage, and would overflow the sums it goes into.
    expectedFrames = format.frames >= 0 && format.frames < kMaxFrames ? format.frames : -1;

    // Where the header counts the frames itself, fewer frames than it says means a cut-off file.
    // libsndfile trims an AIFF's count to the file, so that one comes from the header itself; an
    // MP3's count is an estimate, and a WAV's size was checked above.
    const int major = format.format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_AIFF)
        promisedFrames = probeAiffFrames (bytes);
    else if (major != SF_FORMAT_MPEG && ! wav.found)
        promisedFrames = expectedFrames;
    return {};
}

int InputFile::read (float* const* channels, int count)
{
    if (ended || count <= 0)
        return 0;

    interleaved.resize (static_cast<size_t> (count) * static_cast<size_t> (numChannels));
    int done = 0;
    while (done < count)
    {
        const auto n =
            sf_readf_float (stream->sound, interleaved.data() + static_cast<size_t> (done * numChannels), count - done);
        if (n <= 0)
        {
            ended = true;
            break;
        }
        done += static_cast<int> (n);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < done; ++i)
            channels[ch][i] = interleaved[static_cast<size_t> (i * numChannels + ch)];

    framesRead += done;
    return done;
}

std::string InputFile::getEndWarning() const
{
    const auto heldSeconds = formatSeconds (static_cast<double> (framesRead) / sampleRate);

    if (stream != nullptr && stream->sound != nullptr && sf_error (stream->sound) != SF_ERR_NO_ERROR)
        return "warning: " + name + " is damaged after " + heldSeconds + " s (" + sf_strerror (stream->sound)
               + "); rendered what came before";

    if (! truncation.empty())
        return truncation + "; rendered the " + heldSeconds + " s that are there";

    if (promisedFrames >= 0 && framesRead < promisedFrames)
        return "warning: " + name + " is cut short: its header promises " + std::to_string (promisedFrames)
               + " frames, the file holds " + std::to_string (framesRead) + "; rendered the " + heldSeconds + " s that are there";

    return {};
}
} // namespace norlrender
