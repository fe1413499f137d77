#pragma once

#include "OutputFile.h"
#include "Render.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace norlrender
{
/** The name a batch gives INPUT's output in its folder: INPUT's base name with its last
    extension replaced by ".wav", the format every render writes ("kick.flac" gives "kick.wav",
    "take.1" gives "take.wav", "notes" gives "notes.wav"). */
std::string batchOutputName (const std::string& input);

/** Plans a batch into `folder` and refuses it, before any work starts, when the folder does not
    exist or cannot be written (exit 1), when two inputs would be written to the same output
    (exit 2), when an output names any of the inputs (exit 2), or when an output exists but is a
    folder, device, pipe or socket (exit 1, as for a single render). On success fills `jobs`, one
    per input in order. */
std::optional<OutputFile::Problem> planBatch (const std::vector<std::string>& inputs, const std::string& folder,
                                              std::vector<RenderJob>& jobs);

/** How far a batch has come, for its one progress line. */
struct BatchProgress
{
    double fraction = 0.0;     ///< 0 to 1; each file counts equally, by the part of it written
    double audioSeconds = 0.0; ///< output audio written so far, all files together
    double wallSeconds = 0.0;  ///< since the batch started
    std::size_t done = 0, failed = 0, running = 0, total = 0;
};

/** Hears a batch as it goes. Called on the thread that runs the batch only, never at once. */
class BatchDisplay
{
public:
    virtual ~BatchDisplay() = default;

    /** About every 100 ms, and once more at the end. */
    virtual void update (const BatchProgress& progress) = 0;

    /** A file has finished (status as renderFile returns it) with these messages, each naming
        its file. */
    virtual void fileFinished (std::size_t index, int status, const std::vector<std::string>& messages) = 0;
};

/** What became of a batch. */
struct BatchResult
{
    std::vector<int> status;   ///< per file: renderFile's exit status, or -1 when never started
    bool interrupted = false;  ///< `stop` was raised
    double audioSeconds = 0.0; ///< output audio written, all files together
    double wallSeconds = 0.0;
};

/** Renders the jobs on up to `workers` threads, each file with a processor of its own, while the
    calling thread reports progress and finished files to the display. One file failing does not
    stop the others. Once `stop` is raised no further file starts and the running ones are
    abandoned, leaving no partial output. Every worker is joined before this returns or throws. */
BatchResult runBatch (const std::vector<RenderJob>& jobs, const RenderSettings& settings, int workers, BatchDisplay& display,
                      const std::atomic<bool>& stop);

/** The number of processors this program may run on: the default number of workers. */
int availableCores();
} // namespace norlrender
