#pragma once

#include <Clock.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace tracetest
{
/** A clock that moves only when told to; ticks are microseconds. */
class ManualClock final : public norldiag::Clock
{
public:
    explicit ManualClock (double startMs = 1000.0) { advanceMs (startMs); }

    juce::int64 getTicks() const noexcept override { return ticks.load(); }
    double getTicksPerSecond() const noexcept override { return 1.0e6; }

    void advanceMs (double ms) { ticks += static_cast<juce::int64> (std::llround (ms * 1000.0)); }

private:
    std::atomic<juce::int64> ticks { 0 };
};

/** What a trace wrote, readable by the test while another thread may still be writing. */
struct Capture
{
    juce::StringArray lines()
    {
        const auto all = juce::String::fromUTF8 (raw().c_str()).trimCharactersAtEnd ("\n");
        return all.isEmpty() ? juce::StringArray() : juce::StringArray::fromLines (all);
    }

    bool contains (const juce::String& fragment) { return juce::String::fromUTF8 (raw().c_str()).contains (fragment); }

    std::string raw()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return text;
    }

    std::mutex lock;
    std::string text;
    std::atomic<bool> closed { false };
};

/** An output stream for a trace that appends to a Capture the test keeps. */
class CaptureStream final : public juce::OutputStream
{
public:
    explicit CaptureStream (std::shared_ptr<Capture> target) : capture (std::move (target)) {}
    ~CaptureStream() override { capture->closed = true; }

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        const std::lock_guard<std::mutex> hold (capture->lock);
        capture->text.append (static_cast<const char*> (data), numBytes);
        position += static_cast<juce::int64> (numBytes);
        return true;
    }

private:
    std::shared_ptr<Capture> capture;
    juce::int64 position = 0;
};

} // namespace tracetest
