#pragma once

#include "ReplacingFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace norlrender
{
/** Where the rendered stereo audio goes, as WAV: a new file in OUTPUT's folder renamed over OUTPUT
    only when complete, or standard output when OUTPUT is "-".

    The file is written by libsndfile as RF64 that falls back to a plain WAV while it stays below
    4 GB. Standard output may be a pipe, which cannot be rewound to fill in the sizes, so it gets a
    WAV header with the streamed sizes 0xFFFFFFFF (filled in at the end when it is a file). Either
    way the bytes depend on the samples, rate and format alone: no time stamp, so a render can be
    compared with another byte for byte. */
class OutputFile final
{
public:
    OutputFile() = default;
    ~OutputFile();

    /** A refusal: the exit status and the one-line message. */
    struct Problem
    {
        int code;
        std::string message;
    };

    /** Checks OUTPUT before any work is done: it must not name INPUT (exit 2), and what it names
        must be a regular file or nothing, in a folder that exists (exit 1). A device, a pipe or a
        socket is refused rather than replaced. "-" means standard output, always accepted here. */
    static std::optional<Problem> check (const std::string& output, const std::optional<std::string>& input);

    /** Starts the output; `standardOutput` is the descriptor to use for "-". Returns an empty
        string, or the one-line reason it failed. */
    std::string begin (const std::string& output, double sampleRate, bool asFloat, int standardOutput);

    /** Appends frames; returns an empty string, or the one-line reason it failed. */
    std::string write (const float* left, const float* right, int count);

    /** Completes the output: closes the file, flushes it to the disk and renames it into place.
        Returns an empty string, or the one-line reason it failed. */
    std::string finish();

    /** The 24-bit sample for x: clipped to [-1, 1], then rounded to the nearest step of 1 / 8388607. */
    static std::int32_t toPcm24 (float x) noexcept;

private:
    std::string failure (const std::string& why) const;
    std::string writeBytes (const unsigned char* data, size_t size);

    std::string name;
    bool toStandardOutput = false, asFloat = false;
    ReplacingFile file; // OUTPUT's, unless it is standard output
    int fd = -1;        // standard output's
    SNDFILE* sound = nullptr;
    std::int64_t streamStart = -1; // standard output's offset at the header, when it is a file
    std::uint64_t dataBytes = 0;
    std::vector<std::int32_t> integers;
    std::vector<float> floats;
    std::vector<unsigned char> bytes;
};
} // namespace norlrender
