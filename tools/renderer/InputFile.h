#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norlrender
{
/** An audio file read by its content, whatever its name: WAV (with RF64 and the extensible and
    64-bit float formats), AIFF and AIFF-C, FLAC, Ogg and MP3, among the others libsndfile knows.

    Nothing in the header is believed without a check: the rate and channel count must be usable,
    a data size of 0xFFFFFFFF (or of 0 with audio behind it, as a streaming recorder leaves an
    unfinished file) means "to the end of the file", a file shorter than its header says is read
    as far as it goes with a warning, and samples are read in blocks, so no buffer is ever sized
    from the header. */
class InputFile final
{
public:
    InputFile();
    ~InputFile();

    /** Rates outside this range are refused as damaged or not audio. */
    static constexpr double kMinRate = 8000.0, kMaxRate = 768000.0;

    /** Opens and checks the file, which must be a regular file: a FIFO, a device or a socket is
        refused at once, without waiting for a writer. Returns an empty string, or the one-line
        reason it cannot be rendered (starting "cannot read PATH: " or "cannot render PATH: "). */
    std::string open (const std::string& path);

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The number of frames the header announces (checked against the file's size where the
        format allows); -1 when it is unknown. Only for progress: the file may hold fewer. */
    std::int64_t getExpectedFrames() const noexcept { return expectedFrames; }

    /** Reads up to `count` frames into one buffer per channel; returns how many were read, fewer
        only at the end of the audio (0 after it). */
    int read (float* const* channels, int count);

    /** After the last read: a warning about audio missing at the end (a truncated or damaged
        file), or an empty string. */
    std::string getEndWarning() const;

    /** Frames read so far. */
    std::int64_t getFramesRead() const noexcept { return framesRead; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream;
    std::string name;
    int numChannels = 0;
    double sampleRate = 0.0;
    std::int64_t expectedFrames = -1;
    std::int64_t framesRead = 0;
    std::string truncation;           // from the header check, before any audio was read
    std::int64_t promisedFrames = -1; // where the header counts frames exactly
    bool ended = false;
    std::vector<float> interleaved;
};
} // namespace norlrender
