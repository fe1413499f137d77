#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norlui
{
/** The five embedded typefaces, built once from the program's own font data.

    Reach it only through juce::SharedResourcePointer<Fonts>: the first holder builds the set,
    further holders share it, and the last one to go destroys it. Fonts are made directly on
    these typeface objects, so installed system fonts never take part.
*/
class Fonts final
{
public:
    Fonts();

    /** Cancels the warm-up of this set, at once while it still waits to begin, otherwise between
        two of its draws, and joins its thread, so that no thread of ours outlives the last holder
        (a host may unload the library next). */
    ~Fonts();

    juce::Typeface::Ptr sansRegular, sansMedium, sansSemiBold, monoMedium, monoSemiBold;

    /** Starts the given warm-up body on this set's own thread; false when the thread could not
        start. At most one per set. The thread first waits at normal priority until warmUpDelayMs
        has passed, the warm-up is hurried or the set goes, whichever comes first; then it lowers
        its priority and runs the body. The body runs even when the set went during the wait, and
        must then return at once. */
    bool startWarmUpThread (std::function<void()> body);

    /** Has this set's warm-up begin now: a waiting thread stops waiting, and one started later
        does not wait. Any thread. */
    void hurryWarmUp();

    /** True once the set has begun to go: a warm-up stops at its next draw. Any thread. */
    bool isWarmUpCancelled() const noexcept { return warmUpCancelled.load(); }

    /** True while this set's warm-up thread waits to begin. Any thread. */
    bool isWarmUpWaiting() const noexcept { return warmUpWaiting.load(); }

private:
    // Returns false when the set began to go before the wait ended.
    bool waitToWarmUp();

    std::thread warmUpThread;
    std::atomic<bool> warmUpCancelled { false };
    std::atomic<bool> warmUpWaiting { false };

    // The waiting thread's wake-up: set under the mutex, so that a notification is never lost
    // between the thread's test of the flags and its wait.
    std::mutex warmUpMutex;
    std::condition_variable warmUpWake;
    bool warmUpHurried = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fonts)
};

/** Sans text: weight 1 is Medium, 2 or more SemiBold, anything else Regular. Tracking is extra
    letter spacing as a fraction of the size. */
juce::Font sans (float size, int weight, float tracking);

/** Mono text, Medium or (bold) SemiBold. Mono text is never tracked: the last argument exists
    only so that callers can pass the same arguments as to sans, and has no effect. */
juce::Font mono (float size, bool bold, float tracking = 0.0f);

/** The text with every hyphen-minus replaced by the typographic minus sign (U+2212). */
juce::String minus (juce::String text);

//==============================================================================
/** Where the font warm-up stands: 0 not started (or the set was rebuilt since), 1 waiting to
    begin or warming, 2 done. The editor waits for 2 before it shows its panel. */
extern std::atomic<int> fontWarmState;

/** Set by the first warm-up of the process, which is the only one that preloads the system
    text frameworks. */
extern std::atomic<bool> preloadStarted;

/** What the framework preload found, one entry per framework joined by ", "; empty until the
    first warm-up has done it. Read and write it only while holding preloadLock. */
extern juce::String preloadResult;
extern juce::SpinLock preloadLock;

/** How long a warm-up waits before its first draw unless something needs the fonts sooner, in
    milliseconds. A host's plug-in scan destroys its instance well within it, so that the destroy
    finds the thread waiting, wakes it and joins it at once instead of waiting for a draw on a
    busy machine. Read as each warm-up thread begins to wait; tests lengthen it. */
extern std::atomic<int> warmUpDelayMs;

/** Starts the warm-up of the current font set on the set's own thread and returns at once: the
    work begins after warmUpDelayMs, or sooner if hurried. Does nothing when this set is already
    warming or warm. Call it while holding the set: the warm-up ends, at the latest, when the last
    holder lets go. */
void warmFontsAsync();

/** warmFontsAsync with no delay, for what is about to draw panel text: starts the warm-up or
    hurries the one that waits. Call it while holding the set. */
void warmFontsNow();

/** Starts a thread running the given function; returns false when it could not. */
using ThreadLauncher = std::function<bool (std::function<void()>)>;

/** warmFontsAsync with the thread start supplied, so that the warm-up can be run in place or
    its thread be refused. A body run elsewhere than on the set's own thread must end before the
    set goes. */
void warmFontsAsync (const ThreadLauncher& launch);

/** Called by the warm-up before each of its draws, for tests that slow it down; nullptr (the
    default) for none. Set it only while no warm-up runs. */
extern std::atomic<void (*)()> warmUpStepHook;
} // namespace norlui
