/*
 * Plans and runs the rendering of many inputs into one folder. planBatch checks the folder and
 * names first and fills the job list; runBatch then starts threads running work(), which take jobs
 * by a shared counter. Each worker publishes its progress through atomics in its file's slot and
 * hands its status and messages over in a locked queue. The calling thread alone empties that
 * queue, calls the display and fills the result, so neither needs a lock of its own. A stop
 * request reaches the workers through that thread, which copies it into the shared halt flag.
 */
#include "Batch.h"

#include "ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace norlrender
{
namespace
{
constexpr auto kProgressInterval = std::chrono::milliseconds (100);
// The cap on a file whose status has not been taken yet, even if all its frames are written.
constexpr double kMostOfAFile = 0.99;

enum Phase
{
    waiting,
    running,
    finished
};

/** One file's progress, written by its worker and read by the batch's own thread. */
struct FileSlot
{
    // Relaxed order is enough for these: they feed the progress figures, and measure() copes with
    // one being newer than another. Statuses and messages travel under the lock instead.
    std::atomic<std::int64_t> written { 0 }, expected { 0 };
    std::atomic<double> rate { 0.0 };
    std::atomic<int> phase { waiting };
};

/** A file's messages, kept until the batch's own thread prints them, so that lines of files
    running at once never interleave with each other or with the progress line. */
class SlotObserver final : public RenderObserver
{
public:
    SlotObserver (FileSlot& fileSlot, const RenderJob& renderJob) : slot (fileSlot), job (renderJob) {}

    void report (const std::string& line) override
    {
        // Every line names its file; most already do.
        const auto& input = *job.input;
        const bool named = line.find (input) != std::string::npos || line.find (job.output) != std::string::npos;
        messages.push_back (named ? line : input + ": " + line);
    }

    void started (std::int64_t expectedFrames, double sampleRate) override
    {
        slot.expected.store (expectedFrames, std::memory_order_relaxed);
        slot.rate.store (sampleRate, std::memory_order_relaxed);
    }

    void progressed (std::int64_t written) override { slot.written.store (written, std::memory_order_relaxed); }
    void finished (std::int64_t written) override { slot.written.store (written, std::memory_order_relaxed); }

    std::vector<std::string> messages;

private:
    FileSlot& slot;
    const RenderJob& job;
};

// A worker's result on its way to the batch's thread. The messages are moved in, so the observer
// that gathered them can go at once.
struct Finished
{
    std::size_t index;
    int status;
    std::vector<std::string> messages;
};

/** What the workers and the batch's own thread share. */
struct Shared
{
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Finished> finished; // reserved for every file: a worker's push never allocates
    // Guarded by `lock`. It is raised before a thread starts and lowered after that thread's last
    // push, so 0 means that nothing more will enter `finished`.
    int activeWorkers = 0;

    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> halt { false }; // no new file starts; running renders stop and remove their outputs
};

/** Joins every worker it holds, whichever way the batch's thread leaves, after telling them to
    stop: none outlives the jobs, settings and slots it reads. */
class Workers final
{
public:
    explicit Workers (Shared& sharedState) : shared (sharedState) {}

    ~Workers()
    {
        // After a normal end the workers have already run out of jobs and this changes nothing. It
        // matters when an exception leaves runBatch early: without it, join would wait for all the
        // remaining files.
        shared.halt.store (true);
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    std::vector<std::thread> threads;

private:
    Shared& shared;
};

void work (const std::vector<RenderJob>& jobs, const RenderSettings& settings, std::vector<FileSlot>& slots, Shared& shared)
{
    while (! shared.halt.load())
    {
        // Each call yields a different index, so no two workers share a file. With 3 jobs and 2
        // workers, 0, 1 and 2 are rendered, and 3 and 4 each end a worker.
        const auto index = shared.next.fetch_add (1);
        if (index >= jobs.size())
            break;

        auto& slot = slots[index];
        slot.phase.store (running);
        SlotObserver observer (slot, jobs[index]);
        // Stays in force when renderFile throws, since the handlers below add only a message.
        int status = kExitFailure;

        // An exception would end the program from a thread; it fails this file alone.
        const auto note = [&observer] (const std::string& line) {
            try
            {
                observer.report (line);
            }
            catch (...)
            {
            }
        };
        try
        {
            status = renderFile (settings, jobs[index], observer, shared.halt);
        }
        catch (const std::bad_alloc&)
        {
            note ("cannot render " + *jobs[index].input + ": out of memory");
        }
        catch (const std::exception& e)
        {
            note ("cannot render " + *jobs[index].input + ": " + e.what());
        }
        catch (...)
        {
            note ("cannot render " + *jobs[index].input + ": an unexpected error");
        }

        {
            // The result and the phase change under one lock, so once the batch's thread has taken
            // a result, that file no longer counts as running.
            const std::lock_guard<std::mutex> hold (shared.lock);
            shared.finished.push_back ({ index, status, std::move (observer.messages) });
            slot.phase.store (finished);
        }
        shared.wake.notify_one();
    }

    {
        // Lowered under the lock so that the change cannot fall between the batch thread's test of
        // its condition and its going to sleep, which would lose the wake-up.
        const std::lock_guard<std::mutex> hold (shared.lock);
        --shared.activeWorkers;
    }
    shared.wake.notify_one();
}

// Adds up the slots and the statuses taken so far. It reads `result` without a lock, so it belongs
// on the batch's own thread.
BatchProgress measure (const std::vector<FileSlot>& slots, const BatchResult& result, double wallSeconds)
{
    BatchProgress progress;
    progress.total = slots.size();
    progress.wallSeconds = wallSeconds;

    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        const auto& slot = slots[i];
        const auto written = slot.written.load (std::memory_order_relaxed);
        const auto expected = slot.expected.load (std::memory_order_relaxed);
        const auto rate = slot.rate.load (std::memory_order_relaxed);
        // The rate is 0 until the render reports its start, which would otherwise divide by zero.
        // For example, 96000 frames at 48000 Hz add 2 seconds.
        if (rate > 0.0)
            progress.audioSeconds += static_cast<double> (written) / rate;

        // A file counts whole only once its end is reported, so that 100 % comes with the last
        // file's messages, never before.
        const auto phase = slot.phase.load();
        const int status = result.status[i];
        // -1 means that no result has been taken yet. A failed file counts whole too, or a batch
        // with failures would never reach 100 %.
        if (status >= 0)
            progress.fraction += 1.0;
        else if (phase != waiting && expected > 0)
            progress.fraction += std::min (kMostOfAFile, static_cast<double> (written) / static_cast<double> (expected));
        progress.running += phase == running ? 1 : 0;

        progress.done += status == 0 ? 1 : 0;
        // An interrupted file is neither done nor failed, so the two need not add up to the total.
        progress.failed += status > 0 && status != kExitInterrupted ? 1 : 0;
    }

    // With two files, one finished and one half written, this is (1 + 0.5) / 2 = 0.75. An empty
    // batch is complete, which also avoids 0 / 0.
    progress.fraction = slots.empty() ? 1.0 : progress.fraction / static_cast<double> (slots.size());
    return progress;
}

std::string joinPath (const std::string& folder, const std::string& name)
{
    return (std::filesystem::path (folder) / name).string();
}
} // namespace

std::string batchOutputName (const std::string& input)
{
    const auto file = std::filesystem::path (input).filename();
    // A path ending in a slash has an empty file name. The empty result tells planBatch to refuse
    // the input.
    if (file.empty() || file == "." || file == "..")
        return {};
    return file.stem().string() + ".wav";
}

std::optional<OutputFile::Problem> planBatch (const std::vector<std::string>& inputs, const std::string& folder,
                                              std::vector<RenderJob>& jobs)
{
    const auto cannotWrite = "cannot write into " + folder + ": ";
    struct stat info = {};
    // stat follows symbolic links, so a link to a folder is accepted as one.
    if (::stat (folder.c_str(), &info) != 0)
    {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        return OutputFile::Problem { kExitFailure,
                                     cannotWrite + (error == ENOENT ? "the folder does not exist" : std::strerror (error)) };
    }
    if (! S_ISDIR (info.st_mode))
        return OutputFile::Problem { kExitFailure, cannotWrite + "it is not a folder" };

    if (const int error = ReplacingFile::probe (folder); error != 0)
        return OutputFile::Problem { kExitFailure, cannotWrite
                                                       + (error == EACCES ? std::string ("permission denied")
                                                                          : "no file can be made there ("
                                                                                + std::string (std::strerror (error)) + ")") };

    // The caller's list is untouched if the folder is refused, but a refusal further down leaves
    // it partly or wholly filled. Use it only when no problem is returned.
    jobs.clear();
    // Maps each output name to the input that claimed it first, so that the refusal can name both:
    // "a/kick.wav" and "b/kick.flac" both want "kick.wav".
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs[i];
        const auto name = batchOutputName (input);
        if (name.empty())
            return OutputFile::Problem { kExitUsage, "INPUT " + input + " names no file" };

        const auto output = joinPath (folder, name);
        if (const auto [at, added] = byName.emplace (name, i); ! added)
            return OutputFile::Problem { kExitUsage, inputs[at->second] + " and " + input + " would both be written to " + output
                                                         + "; render them into different folders" };

        jobs.push_back ({ input, output, -1 });
    }

    for (const auto& job : jobs)
    {
        if (auto problem = OutputFile::check (job.output, std::nullopt))
            return problem;

        // Any input, not only the file's own: another input may sit in the output folder.
        for (const auto& input : inputs)
        {
            // An output usually does not exist yet. With an error code the comparison then gives
            // false instead of throwing. It compares the files themselves, so links and different
            // spellings of a path are caught.
            std::error_code error;
            if (std::filesystem::equivalent (input, job.output, error))
                return OutputFile::Problem { kExitUsage, "the output " + job.output + " is the same file as INPUT " + input
                                                             + "; choose another --out-dir" };
        }
    }

    return std::nullopt;
}

BatchResult runBatch (const std::vector<RenderJob>& jobs, const RenderSettings& settings, int workers, BatchDisplay& display,
                      const std::atomic<bool>& stop)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto elapsed = [start] { return std::chrono::duration<double> (Clock::now() - start).count(); };

    BatchResult result;
    // Stays -1 for a file that no worker takes, which is how the caller recognises one never
    // started.
    result.status.assign (jobs.size(), -1);
    // Sized once and never grown: workers hold references into it, and atomics cannot be moved.
    std::vector<FileSlot> slots (jobs.size());
    Shared shared;
    shared.finished.reserve (jobs.size());

    if (stop.load())
        shared.halt.store (true); // interrupted while the batch was planned: nothing starts

    {
        // Declared after the slots and the shared state, so it is destroyed, and its threads
        // joined, before they are.
        Workers pool (shared);
        // Never more threads than files and never fewer than one: 8 workers for 3 files gives 3,
        // and 0 workers gives 1. With no files, the one worker ends at once.
        const auto count = std::min (static_cast<std::size_t> (std::max (workers, 1)), std::max<std::size_t> (jobs.size(), 1));
        pool.threads.reserve (count);
        for (std::size_t i = 0; i < count; ++i)
        {
            {
                // Counted before the thread exists. Counted afterwards, a quick worker could lower
                // the number first, or the loop below could see 0 and end too early.
                const std::lock_guard<std::mutex> hold (shared.lock);
                ++shared.activeWorkers;
            }
            try
            {
                pool.threads.emplace_back (work, std::cref (jobs), std::cref (settings), std::ref (slots), std::ref (shared));
            }
            catch (const std::system_error&)
            {
                {
                    // Takes back the count for the thread that did not start; otherwise the loop
                    // below would wait for it for ever.
                    const std::lock_guard<std::mutex> hold (shared.lock);
                    --shared.activeWorkers;
                }
                if (pool.threads.empty())
                    throw;
                break; // fewer workers than asked for still render every file
            }
        }

        std::vector<Finished> taken;
        // Room for every file, so moving results across while holding the lock never allocates.
        taken.reserve (jobs.size());
        for (bool more = true; more;)
        {
            {
                std::unique_lock<std::mutex> hold (shared.lock);
                // Wakes for a result or the last worker's exit, and otherwise after the interval,
                // so the progress line keeps moving during long renders.
                shared.wake.wait_for (hold, kProgressInterval,
                                      [&shared] { return ! shared.finished.empty() || shared.activeWorkers == 0; });
                std::move (shared.finished.begin(), shared.finished.end(), std::back_inserter (taken));
                shared.finished.clear();
                // Decided under the same lock as the taking. A pass that took results is followed
                // by another, so the loop ends with an update made after the last file was
                // reported.
                more = shared.activeWorkers > 0 || ! taken.empty();
            }

            // Raising `stop` does not wake this thread; it is noticed on the next pass, normally
            // within the progress interval.
            if (stop.load())
                shared.halt.store (true);

            for (auto& file : taken)
            {
                // Recorded before the update below, so that its figures include the files just
                // reported.
                result.status[file.index] = file.status;
                display.fileFinished (file.index, file.status, file.messages);
            }
            taken.clear();
            display.update (measure (slots, result, elapsed()));
        }

        // Must be read inside this block: the pool's destructor raises halt on every exit, and
        // afterwards each batch would look interrupted.
        result.interrupted = shared.halt.load();
    }

    // Measured once more after the join, when the counters can no longer change.
    const auto last = measure (slots, result, elapsed());
    result.audioSeconds = last.audioSeconds;
    result.wallSeconds = last.wallSeconds;
    return result;
}

int availableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    // The affinity mask counts only the processors this process is allowed, which may be fewer
    // than the machine has. If the call fails, the hardware count is used, and since that may be 0
    // for unknown, at least 1 is returned.
    if (::sched_getaffinity (0, sizeof (set), &set) == 0 && CPU_COUNT (&set) > 0)
        return CPU_COUNT (&set);
    return static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
}
} // namespace norlrender
