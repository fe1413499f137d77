/*
 * Writes stereo frames as WAV along one of two routes that begin() picks and the later calls
 * follow: a header and samples packed here for standard output, or libsndfile working on the
 * descriptor of a ReplacingFile for a named path. Calls go begin(), then write() as often as
 * needed, then finish(), which settles the sizes and, for a named path, puts the file in place.
 * Without a successful finish() nothing replaces an existing OUTPUT. Each failing step returns its
 * message, and an empty string means success.
 */
#include "OutputFile.h"

#include "ExitCodes.h"
#include "ReplacingFile.h"
#include "SndfileLock.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace norlrender
{
namespace
{
constexpr int kChannels = 2;
constexpr std::uint32_t kStreamedSize = 0xffffffffu;
// 12 bytes of RIFF and WAVE, 24 of "fmt " (8 + 16) and the 8 that open "data"; finish() depends on
// this layout for its offsets.
constexpr size_t kStreamHeaderSize = 44;
constexpr std::uint16_t kWavePcm = 1, kWaveFloat = 3;

// Stores the low `size` bytes, least significant first on any machine. A negative 24-bit sample
// keeps its two's complement form: -1 arrives as 0xffffffff and leaves as ff ff ff.
void putLittle (unsigned char* p, std::uint32_t value, int size) noexcept
{
    for (int i = 0; i < size; ++i, value >>= 8)
        p[i] = static_cast<unsigned char> (value & 0xff);
}

std::string folderOf (const std::string& path)
{
    // A bare "out.wav" has an empty parent, which stat() would reject, so it becomes ".".
    const auto parent = std::filesystem::path (path).parent_path();
    return parent.empty() ? std::string (".") : parent.string();
}

/** libsndfile gives every float file a PEAK chunk stamped with the second it was closed, and
    ignores the request for none in an RF64 file (which is what it writes, falling back to WAV),
    so two renders of one input would differ in those 4 bytes. Sets the stamp to 0; the peak
    values stay. Returns an empty string, or the reason it failed. */
std::string clearPeakTime (int fd)
{
    unsigned char header[1024]; // the chunks libsndfile writes before the audio take under 200 bytes
    const auto got = static_cast<std::int64_t> (::pread (fd, header, sizeof (header), 0));
    // Chunks start after the 12 bytes of RIFF id, size and WAVE. The bound keeps the time stamp,
    // at + 12 to at + 15, within the bytes that were read.
    for (std::int64_t at = 12; at + 16 <= got;)
    {
        const auto* chunk = header + at;
        if (std::memcmp (chunk, "data", 4) == 0)
            break;

        const auto size = static_cast<std::uint32_t> (chunk[4]) | static_cast<std::uint32_t> (chunk[5]) << 8
                          | static_cast<std::uint32_t> (chunk[6]) << 16 | static_cast<std::uint32_t> (chunk[7]) << 24;
        if (std::memcmp (chunk, "PEAK", 4) == 0 && size >= 8)
        {
            const unsigned char zero[4] {}; // after the chunk's version: the time stamp
            return ::pwrite (fd, zero, 4, static_cast<off_t> (at + 12)) == 4 ? std::string() : std::strerror (errno);
        }
        // An odd-sized chunk is followed by a pad byte that its size leaves out: size 5 advances 8
        // + 5 + 1 = 14.
        at += 8 + static_cast<std::int64_t> (size) + (size & 1);
    }
    return {};
}
} // namespace

std::optional<OutputFile::Problem> OutputFile::check (const std::string& output, const std::optional<std::string>& input)
{
    if (output == "-")
        return std::nullopt; // the caller checks standard output before it moves it aside

    const auto cannotWrite = "cannot write " + output + ": ";
    struct stat info = {};
    if (::stat (output.c_str(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return Problem { kExitFailure, cannotWrite + "it is a folder" };

        // Renaming a file over a device node or a pipe would destroy it for everyone else.
        if (! S_ISREG (info.st_mode))
            return Problem { kExitFailure, cannotWrite
                                               + "it is not a regular file (a device, pipe or socket); "
                                                 "name a file, or - for standard output" };

        std::error_code error;
        // Compares the files themselves, not the spelling of the paths, so a link to INPUT is
        // caught too. With `error` passed, a failed comparison gives false instead of throwing.
        if (input && std::filesystem::equivalent (*input, output, error))
            return Problem { kExitUsage, "OUTPUT names the same file as INPUT: " + output };

        return std::nullopt;
    }

    const int error = errno;
    // ENOENT covers a missing folder as well as a missing file, which is why the folder is looked
    // at next; any other error ends the check here.
    if (error != ENOENT)
        return Problem { kExitFailure, cannotWrite + std::strerror (error) };

    struct stat folder = {};
    if (::stat (folderOf (output).c_str(), &folder) != 0 || ! S_ISDIR (folder.st_mode))
        return Problem { kExitFailure, cannotWrite + "the folder does not exist" };

    return std::nullopt;
}

OutputFile::~OutputFile()
{
    // Done with the descriptor before `file` closes it (and removes it, unless it replaced OUTPUT).
    if (sound != nullptr)
        sf_close (sound);
}

std::string OutputFile::failure (const std::string& why) const
{
    return "cannot write " + (toStandardOutput ? std::string ("standard output") : name) + ": " + why;
}

std::string OutputFile::begin (const std::string& output, double sampleRate, bool writeFloat, int standardOutput)
{
    name = output;
    asFloat = writeFloat;
    const auto rate = static_cast<std::uint32_t> (std::lround (sampleRate));

    if (output == "-")
    {
        toStandardOutput = true;
        fd = standardOutput;

        struct stat info = {};
        // Append mode is excluded because Linux makes pwrite() add at the end there, whatever the
        // offset, so finish() would append the sizes instead of filling them in.
        const bool rewindable = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (::fcntl (fd, F_GETFL) & O_APPEND) == 0;
        // The offset need not be 0: a script may already have written to the same file. -1 tells
        // finish() to leave the sizes alone.
        streamStart = rewindable ? static_cast<std::int64_t> (::lseek (fd, 0, SEEK_CUR)) : -1;

        const std::uint16_t bits = asFloat ? 32 : 24;
        // Bytes per stereo frame: 2 * 24 / 8 = 6, or 8 for float.
        const std::uint16_t blockAlign = kChannels * bits / 8;
        unsigned char header[kStreamHeaderSize] = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' };
        putLittle (header + 4, kStreamedSize, 4);
        putLittle (header + 16, 16, 4);
        putLittle (header + 20, asFloat ? kWaveFloat : kWavePcm, 2);
        putLittle (header + 22, kChannels, 2);
        putLittle (header + 24, rate, 4);
        putLittle (header + 28, rate * blockAlign, 4);
        putLittle (header + 32, blockAlign, 2);
        putLittle (header + 34, bits, 2);
        std::memcpy (header + 36, "data", 4);
        putLittle (header + 40, kStreamedSize, 4);
        return writeBytes (header, sizeof (header));
    }

    if (const auto problem = file.create (output); ! problem.empty())
        return failure (problem);

    SF_INFO format {};
    format.samplerate = static_cast<int> (rate);
    format.channels = kChannels;
    format.format = SF_FORMAT_RF64 | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    // Held until the function returns, because sf_strerror (nullptr) reads an error shared by the
    // whole library, which another open could overwrite before the message is copied.
    const std::lock_guard<std::mutex> hold (sndfileOpenLock());
    // SF_FALSE keeps the descriptor open after sf_close(), as finish() still needs it for the time
    // stamp and the rename.
    sound = sf_open_fd (file.descriptor(), SFM_WRITE, &format, SF_FALSE);
    if (sound == nullptr)
        return failure (sf_strerror (nullptr));

    // Takes effect only before the first audio is written.
    sf_command (sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command (sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE); // kept by RF64 all the same: see clearPeakTime
    return {};
}

// The scale is symmetric, so -1 gives -8388607 and -8388608 never occurs. x must not be NaN: clamp
// passes it on and lrint has no defined result for it; renderFile() zeroes such samples first.
std::int32_t OutputFile::toPcm24 (float x) noexcept
{
    const double clipped = std::clamp (static_cast<double> (x), -1.0, 1.0);
    return static_cast<std::int32_t> (std::lrint (clipped * 8388607.0));
}

std::string OutputFile::writeBytes (const unsigned char* data, size_t size)
{
    const auto problem = ReplacingFile::writeFully (fd, data, size);
    return problem.empty() ? problem : failure (problem);
}

std::string OutputFile::write (const float* left, const float* right, int count)
{
    if (count <= 0)
        return {};

    const auto frames = static_cast<size_t> (count);
    const float* channels[kChannels] = { left, right };

    if (toStandardOutput)
    {
        const size_t width = asFloat ? 4 : 3;
        bytes.resize (frames * kChannels * width);
        auto* p = bytes.data();
        for (size_t i = 0; i < frames; ++i)
        {
            for (const auto* channel : channels)
            {
                if (asFloat)
                {
                    std::uint32_t bits;
                    std::memcpy (&bits, channel + i, 4);
                    putLittle (p, bits, 4);
                }
                else
                {
                    putLittle (p, static_cast<std::uint32_t> (toPcm24 (channel[i])), 3);
                }
                p += width;
            }
        }

        // 64 bits wide, so it does not wrap past 4 GB and finish() can tell whether the sizes fit.
        dataBytes += bytes.size();
        return writeBytes (bytes.data(), bytes.size());
    }

    sf_count_t written = 0;
    if (asFloat)
    {
        floats.resize (frames * kChannels);
        for (size_t i = 0; i < frames; ++i)
            for (size_t ch = 0; ch < kChannels; ++ch)
                floats[i * kChannels + ch] = channels[ch][i];
        written = sf_writef_float (sound, floats.data(), count);
    }
    else
    {
        // libsndfile keeps the top 24 bits of each integer, so these arrive exactly as toPcm24 made them.
        integers.resize (frames * kChannels);
        // The shift is done unsigned because shifting a negative value left was undefined before
        // C++20: -1 becomes 0xffffff00, which is -256.
        for (size_t i = 0; i < frames; ++i)
            for (size_t ch = 0; ch < kChannels; ++ch)
                integers[i * kChannels + ch] =
                    static_cast<std::int32_t> (static_cast<std::uint32_t> (toPcm24 (channels[ch][i])) << 8);
        written = sf_writef_int (sound, integers.data(), count);
    }

    // libsndfile counts frames here, not samples: a full write of 256 stereo frames returns 256.
    if (written != count)
        return failure (sf_strerror (sound));
    return {};
}

std::string OutputFile::finish()
{
    if (toStandardOutput)
    {
        // A file can be given its sizes after all; a pipe keeps the streamed ones.
        if (streamStart >= 0 && dataBytes <= kStreamedSize - (kStreamHeaderSize - 8))
        {
            // The RIFF size leaves out its own first 8 bytes: 100 frames of 24 bits make 600 data
            // bytes and a RIFF size of 636. pwrite() does not move the descriptor's offset, so it
            // stays at the end of the audio.
            unsigned char riff[4], data[4];
            putLittle (riff, static_cast<std::uint32_t> (dataBytes + kStreamHeaderSize - 8), 4);
            putLittle (data, static_cast<std::uint32_t> (dataBytes), 4);
            if (::pwrite (fd, riff, 4, static_cast<off_t> (streamStart + 4)) != 4
                || ::pwrite (fd, data, 4, static_cast<off_t> (streamStart + 40)) != 4)
                return failure (std::strerror (errno));
        }
        return {};
    }

    // Read before closing, since the handle is gone afterwards; the earlier error is the one
    // reported.
    const int soundError = sf_error (sound);
    const int closeError = sf_close (sound);
    // Keeps the destructor from closing it a second time.
    sound = nullptr;
    if (soundError != SF_ERR_NO_ERROR || closeError != SF_ERR_NO_ERROR)
        return failure (sf_error_number (soundError != SF_ERR_NO_ERROR ? soundError : closeError));

    // Has to follow sf_close(), which writes the header a last time, and precede replace(), so
    // that OUTPUT never appears with the stamp in it.
    if (auto problem = clearPeakTime (file.descriptor()); ! problem.empty())
        return failure (problem);
    if (auto problem = file.replace(); ! problem.empty())
        return failure (problem);
    return {};
}
} // namespace norlrender
