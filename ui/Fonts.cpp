#include "Fonts.h"

#include "FontCompat.h"

#include <TellaneFonts.h>

#include <chrono>
#include <system_error>

#if JUCE_LINUX
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if ! JUCE_WINDOWS
#include <dlfcn.h>
#endif

namespace norlui
{
std::atomic<int> fontWarmState { 0 };
std::atomic<int> warmUpDelayMs { 300 };
std::atomic<void (*)()> warmUpStepHook { nullptr };
std::atomic<bool> preloadStarted { false };
juce::String preloadResult;
juce::SpinLock preloadLock;

namespace
{
juce::Typeface::Ptr loadTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

using Face = juce::Typeface::Ptr Fonts::*;

Face sansFace (int weight) noexcept
{
    return weight == 1 ? &Fonts::sansMedium : weight >= 2 ? &Fonts::sansSemiBold : &Fonts::sansRegular;
}

Face monoFace (bool bold) noexcept { return bold ? &Fonts::monoSemiBold : &Fonts::monoMedium; }

// The set is held for the call, so that a font asked for while nobody else holds the set
// is not built on a set destroyed under it; the font keeps its own typeface reference.
juce::Font fontOn (Face face, float size, float kerning)
{
    const juce::SharedResourcePointer<Fonts> set;
    return makeFont (set.get().*face, size, kerning);
}

// Every character that panel text may contain: printable ASCII and the few symbols and
// punctuation marks drawn beside it.
juce::String panelCharacters()
{
    juce::String characters;

    for (juce::juce_wchar c = 0x20; c < 0x7F; ++c)
        characters += juce::String::charToString (c);

    return characters + juce::String (juce::CharPointer_UTF8 (u8"\u00B7\u2013\u2014\u2212\u2026\u25BE\u00E9\u2713"));
}

//==============================================================================
// Opening these text frameworks early takes their load time off the first text field the
// user clicks. Only macOS has them; elsewhere each one is simply reported as not found.
constexpr const char* kTextFrameworks[] = {
    "/System/Library/PrivateFrameworks/WritingToolsUI.framework/WritingToolsUI",
    "/System/Library/PrivateFrameworks/WritingTools.framework/WritingTools",
    "/System/Library/Frameworks/WritingTools.framework/WritingTools",
};

void* openLibrary (const char* path)
{
#if JUCE_MAC
    return dlopen (path, RTLD_LAZY | RTLD_LOCAL);
#else
    // Nothing to open here; a failed dlopen would also leave the loader's error text allocated
    // on the warm-up thread.
    juce::ignoreUnused (path);
    return nullptr;
#endif
}

juce::String preloadTextFrameworks()
{
    juce::StringArray entries;

    for (auto* path : kTextFrameworks)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Never closed: the point is to keep the framework loaded for the whole process.
        auto* handle = openLibrary (path);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        const auto name = juce::String (path).fromLastOccurrenceOf ("/", false, false);
        entries.add (handle != nullptr ? name + " loaded in " + juce::String (elapsed, 1) + " ms" : name + " not found");
    }

    return entries.joinIntoString (", ");
}

//==============================================================================
// Every size the panel draws text at, so that the first visible paint finds the glyphs
// of each face already loaded and cached.
constexpr float kWarmSizes[] = { 8.5f,  9.0f,  9.5f,  10.0f, 10.5f, 11.0f, 12.0f, 13.0f, 14.0f,
                                 14.5f, 15.0f, 16.0f, 17.0f, 19.0f, 20.0f, 26.0f, 30.0f, 64.0f };

// Draws with the set it is given rather than through sans() and mono(): those take a hold on
// the shared set, and the set's destructor joins this thread while the framework's lock on
// the set is held.
// Returns false when the set began to go before the last draw.
bool renderSamples (const Fonts& set)
{
    const juce::String sample = juce::String ("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 "
                                              "+-.,:;%/()[]&'!?#=<>")
                                + juce::String (juce::CharPointer_UTF8 (u8" \u00B7 \u2013 \u2014 \u2212 \u2026"));
    const auto upper = sample.toUpperCase();
    const juce::String symbols (juce::CharPointer_UTF8 (u8"\u25BE \u00E9 \u2713"));

    juce::Image image (juce::Image::ARGB, 640, 48, true, juce::NativeImageType());
    const juce::Rectangle<int> area (0, 0, 640, 48);

    const auto draw = [&set, &area] (juce::Graphics& g, const juce::String& text, Face face, float size, float kerning) {
        if (auto* step = warmUpStepHook.load())
            step();

        if (set.isWarmUpCancelled())
            return false;

        g.setFont (makeFont (set.*face, size, kerning));
        g.drawText (text, area, juce::Justification::centredLeft, false);
        return true;
    };

    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        if (! draw (g, symbols, sansFace (1), 11.0f, 0.0f))
            return false;
    }

    for (auto size : kWarmSizes)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        const bool drawn = draw (g, sample, sansFace (0), size, 0.0f) && draw (g, sample, sansFace (1), size, 0.0f)
                           && draw (g, sample, sansFace (2), size, 0.0f) && draw (g, upper, sansFace (2), size, 0.08f)
                           && draw (g, sample, monoFace (true), size, 0.0f) && draw (g, sample, monoFace (false), size, 0.0f);
        if (! drawn)
            return false;
    }

    return true;
}

void warmUp (const Fonts& set)
{
    // A set that went before its warm-up began leaves everything, the preload too, to the
    // next set's warm-up.
    if (set.isWarmUpCancelled())
    {
        auto warming = 1;
        fontWarmState.compare_exchange_strong (warming, 0);
        return;
    }

    if (! preloadStarted.exchange (true))
    {
        auto result = preloadTextFrameworks();
        const juce::SpinLock::ScopedLockType lock (preloadLock);
        preloadResult = std::move (result);
    }

    // A cancelled warm-up leaves the state as "not started": its set is going, and the next
    // set starts from 0 anyway. A set rebuilt meanwhile has reset the state to 0 and must be
    // warmed again.
    auto warming = 1;
    fontWarmState.compare_exchange_strong (warming, renderSamples (set) ? 2 : 0);
}
} // namespace

//==============================================================================
Fonts::Fonts()
{
    // A set built after every holder had gone has not been warmed yet.
    fontWarmState.exchange (0);

    sansRegular = loadTypeface (TellaneFonts::IBMPlexSansRegular_ttf, TellaneFonts::IBMPlexSansRegular_ttfSize);
    sansMedium = loadTypeface (TellaneFonts::IBMPlexSansMedium_ttf, TellaneFonts::IBMPlexSansMedium_ttfSize);
    sansSemiBold = loadTypeface (TellaneFonts::IBMPlexSansSemiBold_ttf, TellaneFonts::IBMPlexSansSemiBold_ttfSize);
    monoMedium = loadTypeface (TellaneFonts::IBMPlexMonoMedium_ttf, TellaneFonts::IBMPlexMonoMedium_ttfSize);
    monoSemiBold = loadTypeface (TellaneFonts::IBMPlexMonoSemiBold_ttf, TellaneFonts::IBMPlexMonoSemiBold_ttfSize);

    // JUCE 7's FreeType typefaces load a glyph's outline the first time it is measured or drawn,
    // with no lock, and two threads loading at once corrupt the typeface. The warm-up draws on
    // its own thread while the message thread may already measure or draw, so every character
    // the panel uses is loaded here, before any other thread can reach the set; afterwards both
    // threads only read.
    const auto characters = panelCharacters();

    for (auto* face : { &sansRegular, &sansMedium, &sansSemiBold, &monoMedium, &monoSemiBold })
        if (*face != nullptr)
            (*face)->getStringWidth (characters);
}

Fonts::~Fonts()
{
    {
        const std::lock_guard<std::mutex> lock (warmUpMutex);
        warmUpCancelled.store (true);
    }
    warmUpWake.notify_all();

    // A join, not a wait for a flag: it returns only once the thread has left the library's code
    // altogether, which a host unloading the library right after relies on.
    if (warmUpThread.joinable())
        warmUpThread.join();
}

bool Fonts::startWarmUpThread (std::function<void()> body)
{
    if (warmUpThread.joinable())
        return false;

    try
    {
        warmUpThread = std::thread ([this, run = std::move (body)] {
#if JUCE_LINUX
            pthread_setname_np (pthread_self(), "font warm-up");
#endif
            // The wait runs at normal priority: on a busy machine a low-priority thread may take
            // long to wake, and the set's destroy joins it. Only the work runs at low priority.
            if (waitToWarmUp())
            {
#if JUCE_LINUX
                // The warm-up must not compete with the audio or the message thread.
                setpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)), 10);
#endif
            }
            run();
        });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

bool Fonts::waitToWarmUp()
{
    std::unique_lock<std::mutex> lock (warmUpMutex);
    warmUpWaiting.store (true);
    warmUpWake.wait_for (lock, std::chrono::milliseconds (warmUpDelayMs.load()),
                         [this] { return warmUpHurried || warmUpCancelled.load(); });
    warmUpWaiting.store (false);
    return ! warmUpCancelled.load();
}

void Fonts::hurryWarmUp()
{
    {
        const std::lock_guard<std::mutex> lock (warmUpMutex);
        warmUpHurried = true;
    }
    warmUpWake.notify_all();
}

juce::Font sans (float size, int weight, float tracking) { return fontOn (sansFace (weight), size, tracking); }

juce::Font mono (float size, bool bold, float) { return fontOn (monoFace (bold), size, 0.0f); }

juce::String minus (juce::String text)
{
    return text.replace ("-", juce::String::charToString (static_cast<juce::juce_wchar> (0x2212)));
}

//==============================================================================
void warmFontsAsync()
{
    const juce::SharedResourcePointer<Fonts> set;
    warmFontsAsync ([&set] (std::function<void()> body) { return set->startWarmUpThread (std::move (body)); });
}

void warmFontsNow()
{
    // Hurried first, so that a warm-up started next does not wait at all.
    const juce::SharedResourcePointer<Fonts> set;
    set->hurryWarmUp();
    warmFontsAsync();
}

void warmFontsAsync (const ThreadLauncher& launch)
{
    // The caller holds the set, so this hold neither builds nor destroys it.
    const juce::SharedResourcePointer<Fonts> set;
    auto notStarted = 0;

    if (! fontWarmState.compare_exchange_strong (notStarted, 1))
        return;

    // Nobody may wait for a warm-up that never runs.
    if (! launch ([&fonts = set.get()] { warmUp (fonts); }))
    {
        auto warming = 1;
        fontWarmState.compare_exchange_strong (warming, 2);
    }
}
} // namespace norlui
