// End-to-end tests of the tellane-render command: real files in, real files out, exit codes.

#include <PluginProcessor.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "../../ScratchFolder.h"
#include "RenderProcess.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// Runs the built renderer as a separate process and judges it by exit code, printed text, decoded
// samples and the names left in the folder. Test signals are pure functions of channel and index,
// written through JUCE or byte by byte through WavBytes, so an expected sample can be recomputed
// instead of stored. Output is decoded with libsndfile, a different library from the one that
// writes the inputs. The tests share no state: each fixture has its own scratch folder, and an
// input has to be written there before the command that names it is run.
extern char** environ;

namespace
{
using namespace renderprocess;

// -90 dBFS as a linear amplitude, 10^(-4.5), about 3.16e-5, so that it can be compared directly
// with sample magnitudes.
const float kMinus90dB = std::pow (10.0f, -90.0f / 20.0f);

/** Little-endian bytes of a WAV file with 32-bit float samples f(channel, index), whose header
    can be damaged on purpose. */
struct WavBytes
{
    // The tag 3 means IEEE float in a WAV header. These fields only steer the header: make()
    // writes four-byte floats whatever tag and bits say, so changing them alone yields a header
    // that disagrees with its audio.
    std::uint16_t tag = 3, channels = 1, bits = 32;
    std::uint32_t rate = 48000;
    int frames = 1000;
    // Left unset, both sizes are computed from the real content. A set value is written as it is,
    // even 0, which is why these are optionals and not numbers with a special default.
    std::optional<std::uint32_t> dataSize, riffSize;
    // Left unset, it follows from the format: 2 channels of 32 bits give 2 * 32 / 8 = 8 bytes a
    // frame.
    std::optional<std::uint16_t> blockAlign;
    std::optional<size_t> keep; // bytes to keep: a cut-off file
    std::string after;          // bytes after the audio

    // Lays out the audio first, because the data size and then the RIFF size depend on the length
    // of what they enclose. The samples are interleaved frame by frame, and f is called once per
    // sample. With channels at 0 no audio is written and only a header remains.
    std::string make (const std::function<float (int, int)>& f) const
    {
        std::string audio;
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
            {
                const float x = f (ch, i);
                char bytes[4];
                std::memcpy (bytes, &x, 4);
                audio.append (bytes, 4);
            }

        // Low byte first, whatever the byte order of the host: 48000 is 0xBB80 and becomes 80 BB
        // 00 00.
        const auto u32 = [] (std::uint32_t v) {
            return std::string { char (v & 0xff), char ((v >> 8) & 0xff), char ((v >> 16) & 0xff), char (v >> 24) };
        };
        const auto u16 = [] (std::uint16_t v) { return std::string { char (v & 0xff), char (v >> 8) }; };

        const std::uint16_t align = blockAlign.value_or (static_cast<std::uint16_t> (channels * bits / 8));
        // The fmt body is 16 bytes: tag 2, channels 2, rate 4, bytes per second 4, align 2, bits
        // 2. The product rate * align is unsigned, so for an absurd rate it wraps around instead
        // of being undefined. The bytes in after lie behind the data chunk and are not counted in
        // its default size.
        const auto body = "WAVE" + std::string ("fmt ") + u32 (16) + u16 (tag) + u16 (channels) + u32 (rate) + u32 (rate * align)
                          + u16 (align) + u16 (bits) + "data"
                          + u32 (dataSize.value_or (static_cast<std::uint32_t> (audio.size()))) + audio + after;
        // The RIFF size counts everything after its own eight bytes. For 1000 stereo frames that
        // is 4 + 24 + 8 + 8000 = 8036, in a file of 8044 bytes.
        auto file = "RIFF" + u32 (riffSize.value_or (static_cast<std::uint32_t> (body.size()))) + body;
        if (keep)
            file.resize (*keep);
        return file;
    }
};

/** A scratch folder per test, removed afterwards. */
class RenderTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder; TearDown is still called.
    void SetUp() override
    {
        folder = makeScratchFolder ("tellane-render-test");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Gives an absolute path, so the child process finds the file whatever its working directory.
    // The file need not exist.
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    /** Writes a WAV file of the given channels, rate and bit depth, filled by f(channel, index). */
    juce::String writeWav (const char* name, int channels, double rate, int length, int bits,
                           const std::function<float (int, int)>& f) const
    {
        return writeWith (juce::WavAudioFormat(), name, channels, rate, length, bits, f);
    }

    // Takes the format by rvalue reference so that callers can pass a temporary; it is needed only
    // while the writer is created. The buffer is filled completely first, then written in one
    // call. On failure the result is an empty string, not a test failure, so a caller that cares
    // has to check it.
    juce::String writeWith (juce::AudioFormat&& format, const char* name, int channels, double rate, int length, int bits,
                            const std::function<float (int, int)>& f) const
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, f (ch, i));

        const auto file = folder.getChildFile (name);
        file.deleteFile(); // a file stream appends to what is there
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels), bits, {}, 0));
        // When no writer is made, the stream still belongs to the unique_ptr above and is closed
        // by it.
        if (writer == nullptr)
            return {};
        // The writer owns the stream from here on. Releasing it before the null check would leak
        // it on failure, and not releasing it would delete it twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        // The writer is destroyed as the function returns, which completes the header and closes
        // the file, so the caller can hand the path to another process at once.
        return file.getFullPathName();
    }

    juce::String writeBytes (const char* name, const std::string& bytes) const
    {
        // Replaces whatever an earlier case left under this name. The check is EXPECT and not
        // ASSERT because GoogleTest's fatal assertions can only be used in functions that return
        // void.
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file.getFullPathName();
    }

    // Decoded output. The defaults double as the sign of a file that could not be opened: no
    // samples, rate 0 and bits 0.
    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0;
        int bits = 0;

        int length() const { return buffer.getNumSamples(); }

        // The peak of the first two channels over a stretch of frames, so the buffer has to have
        // at least two channels.
        float level (int start, int count) const
        {
            // The start is clamped before the count, as the room left depends on it. In 1000
            // frames, start 950 with count 100 is cut to 50 frames; a start beyond the end gives
            // an empty stretch.
            start = juce::jlimit (0, length(), start);
            count = juce::jlimit (0, length() - start, count);
            return std::max (buffer.getMagnitude (0, start, count), buffer.getMagnitude (1, start, count));
        }
    };

    /** Reads a WAV file (also one with the streamed sizes, read to its end) with libsndfile. */
    static Audio read (const juce::String& file)
    {
        Audio audio;
        SF_INFO info {};
        SNDFILE* sound = sf_open (file.toRawUTF8(), SFM_READ, &info);
        if (sound == nullptr)
            return audio;

        // Holds all channels interleaved, hence frames times channels. The count actually read,
        // not the one announced, then sets the length of the buffer, so no unread zeros pass for
        // audio.
        std::vector<float> interleaved (static_cast<size_t> (info.frames * info.channels));
        const auto frames = static_cast<int> (sf_readf_float (sound, interleaved.data(), info.frames));
        audio.buffer.setSize (info.channels, frames);
        // Sample ch of frame i sits at i * channels + ch: in stereo, the right channel of frame 3
        // is element 7.
        for (int ch = 0; ch < info.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.buffer.setSample (ch, i, interleaved[static_cast<size_t> (i * info.channels + ch)]);

        audio.rate = info.samplerate;
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        // A subtype other than these three gives 0, which matches none of the depths the tests
        // expect.
        audio.bits = subtype == SF_FORMAT_PCM_24 ? 24 : subtype == SF_FORMAT_FLOAT ? 32 : subtype == SF_FORMAT_PCM_16 ? 16 : 0;
        sf_close (sound);
        return audio;
    }

    // Lists hidden files too, so a temporary output left behind shows up, but not subfolders. The
    // order in which a directory is read is unspecified, so the names are sorted before they are
    // compared with a literal list, which has to be in case-sensitive order as well.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // A steady sine in bursts: 4000 samples on, 4000 off. The phase differs by one radian per
    // channel, so swapped or merged channels would be noticed. An input of 24000 samples ends in a
    // silent stretch, as 20000 / 4000 = 5 is odd; one of 10000 ends while sounding.
    static float noise (int ch, int i)
    {
        return 0.3f * std::sin (0.37f * float (i) + float (ch)) * ((i / 4000) % 2 == 0 ? 1.0f : 0.0f);
    }

    juce::File folder;
};
} // namespace

TEST_F (RenderTest, FixedTailAndFormat)
{
    const auto in = writeWav ("in.wav", 2, 44100.0, 44100, 16, noise);
    const auto result = render ({ "--quiet", "--tail", "1.5", "--program", "plate", "--set", "time=3.5", in, path ("out.wav") });
    ASSERT_EQ (result.code, 0) << result.output;

    const auto out = read (path ("out.wav"));
    EXPECT_EQ (out.buffer.getNumChannels(), 2);
    EXPECT_EQ (out.rate, 44100.0);
    EXPECT_EQ (out.bits, 24);
    // The tail is rounded up to whole frames: 1.5 * 44100 = 66150, so 110250 in all.
    EXPECT_EQ (out.buffer.getNumSamples(), 44100 + int (std::ceil (1.5 * 44100.0)));
    EXPECT_GT (out.buffer.getMagnitude (0, 44100, 22050), 1e-3f); // the tail carries the reverb
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", "out.wav" }));

    // A plain WAV file, the header a 24-bit file below 4 GB needs.
    const auto bytes = folder.getChildFile ("out.wav").loadFileAsString().substring (0, 4);
    EXPECT_EQ (bytes, "RIFF");
}

TEST_F (RenderTest, DefaultTailEndsAfterTheQuietWindow)
{
    // Written as float, so that the samples read back are those the renderer measured: in 24 bits
    // the last one above -90 dBFS may round to just below it.
    const auto in = writeWav ("in.wav", 2, 48000.0, 24000, 24, noise);
    const auto result = render ({ "--quiet", "--float", "--set", "time=1", in, path ("out.wav") });
    ASSERT_EQ (result.code, 0) << result.output;

    const auto out = read (path ("out.wav"));
    const int length = out.buffer.getNumSamples();
    const int quiet = 30240; // half a second past HALL's longest delay: 30 ms predelay + 0.1 s, at 48 kHz
    // Fatal, because the positions below are counted back from the end by quiet samples and have
    // to stay inside the buffer.
    ASSERT_GT (length, 24000 + quiet);
    EXPECT_LE (length, 24000 + 12 * 48000);

    // Quiet means quiet in both channels, while one channel above the threshold is enough to keep
    // the tail going. That is why this loop checks each channel and the check after it takes the
    // louder of the two.
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_LT (out.buffer.getMagnitude (ch, length - quiet, quiet), kMinus90dB);
    }
    // ...and no sooner: the sample before the quiet stretch is still above -90 dBFS.
    EXPECT_GE (std::max (std::abs (out.buffer.getSample (0, length - quiet - 1)),
                         std::abs (out.buffer.getSample (1, length - quiet - 1))),
               kMinus90dB);
}

TEST_F (RenderTest, DryOnlyReproducesTheInput)
{
    for (int channels : { 1, 2 })
    {
        // The input is 32-bit and the output float, so that no rounding to 16 or 24 bits stands in
        // the way of an exact comparison. The input also ends while sounding, so a missing last
        // block would show: 10000 frames make 100 blocks of 100.
        const auto in = writeWav ("in.wav", channels, 48000.0, 10000, 32, noise);
        const auto result = render ({ "-q", "--float", "--set", "mix=0", "--block", "100", in, path ("out.wav") });
        ASSERT_EQ (result.code, 0) << result.output;

        const auto out = read (path ("out.wav"));
        ASSERT_EQ (out.buffer.getNumChannels(), 2);
        EXPECT_EQ (out.bits, 32);
        EXPECT_EQ (out.buffer.getNumSamples(), 10000 + 30240); // dry only: the tail is quiet at once
        // A mono input has to appear unchanged in both output channels, hence channel 0 of noise()
        // for both. The assertion is fatal, so a wrong render reports its first bad sample and not
        // thousands of them.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 10000; ++i)
                ASSERT_EQ (out.buffer.getSample (ch, i), noise (channels == 1 ? 0 : ch, i))
                    << channels << " channels, " << ch << ", " << i;
    }
}

// The automatic tail lasts until nothing more can come: past every repeat of a long echo, and past
// the old 12 s limit for a 10 s reverb, ending only after a quiet stretch longer than the longest
// delay (half a second more).
TEST_F (RenderTest, AutomaticTailKeepsEveryRepeatAndTheWholeDecay)
{
    constexpr int rate = 16000;
    // Only the first 160 samples, 10 ms, sound; the rest of the 1600-frame input is silent. Each
    // repeat of the echo therefore stands alone and can be looked for at its own time.
    const auto burst = [] (int, int i) { return i < 160 ? 0.5f * std::sin (0.3f * float (i)) : 0.0f; };
    std::vector<float> white (rate / 4);
    // A fixed seed gives the same noise on every run, so the length of the reverb's tail does not
    // vary between runs.
    juce::Random random (11);
    for (auto& x : white)
        x = 0.9f * (2.0f * random.nextFloat() - 1.0f);
    // Valid only for indices below rate / 4 = 4000, the length of the file written from it.
    const auto loud = [&white] (int, int i) { return white[static_cast<size_t> (i)]; };
    const auto burstIn = writeWav ("burst.wav", 1, rate, rate / 10, 32, burst);
    const auto loudIn = writeWav ("loud.wav", 1, rate, rate / 4, 32, loud);

    struct Case
    {
        const char* name;
        juce::StringArray args;
        juce::String input;
        double quietSeconds;         // from the rule: longest delay + 0.5 s
        double minTailSeconds;       // the tail must last at least this long...
        double capSeconds;           // ...and end by itself before the limit the rule gives
        std::vector<double> repeats; // seconds after the input starts where a repeat must be heard
    };
    // quietSeconds is worked out by hand from each row's settings. At 600 ms with feedback the
    // longer path is 2 * 0.6 = 1.2 s, and half a second more makes 1.7. When a setting here
    // changes, the figures beside it have to change too.
    const Case cases[] = {
        // SLAP 1000 ms left and right, feedback 0.06: the longer feedback path is 2 s.
        { "Long Echo", { "--preset", "Long Echo" }, burstIn, 2.5, 4.0, 15.0, { 1.0, 2.0, 3.0, 4.0 } },
        { "SLAP 600 ms with feedback",
          { "--program", "slap", "--set", "ltime=600", "--set", "rtime=600", "--set", "feedback=0.2", "--set", "mix=1" },
          burstIn,
          1.7,
          3.0,
          17.7,
          { 0.6, 1.2, 1.8, 2.4, 3.0 } },
        // The old limit of 12 s cut this one at about -75 dBFS.
        { "HALL 10 s",
          { "--program", "hall", "--set", "time=10", "--set", "high=1", "--set", "mix=1" },
          loudIn,
          0.63,
          12.0,
          21.7,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = c.args;
        args.addArray ({ "-q", "--float", c.input, path ("out.wav") });
        const auto result = render (args);
        ASSERT_EQ (result.code, 0) << result.output;
        // A tail stopped by the limit would also have a plausible length; the absence of any word
        // about a limit confirms that it ended by itself.
        EXPECT_EQ (result.output.find ("limit"), std::string::npos) << result.output;

        const auto out = read (path ("out.wav"));
        const int quiet = static_cast<int> (std::ceil (c.quietSeconds * rate));
        // Minimum tail and quiet stretch add up: Long Echo needs more than (4.0 + 2.5) * 16000 =
        // 104000 frames. The upper bound is on the whole file, input included.
        EXPECT_GT (out.length(), static_cast<int> (c.minTailSeconds * rate) + quiet);
        EXPECT_LT (out.length(), static_cast<int> (c.capSeconds * rate));
        // Together with the next check this fixes the end to the sample: the last quiet frames lie
        // below the threshold, and the frame just before them does not. Stopping one frame early
        // or late fails one of the two.
        EXPECT_LT (out.level (out.length() - quiet, quiet), kMinus90dB);
        EXPECT_GE (out.level (out.length() - quiet - 1, 1), kMinus90dB);

        // Listens from 20 ms before the expected moment for 50 ms. For t = 1.0 that is 800 frames
        // from 15680, which contains the 160-sample burst at 16000. The level of 1e-4 is -80 dBFS,
        // above the threshold at which the tail may end.
        for (double t : c.repeats)
            EXPECT_GT (out.level (static_cast<int> ((t - 0.02) * rate), static_cast<int> (0.05 * rate)), 1e-4f)
                << "repeat at " << t << " s";
    }
}

TEST_F (RenderTest, CutTailFadesOut)
{
    constexpr int rate = 16000;
    const auto in = writeWav ("in.wav", 1, rate, rate / 4, 32, [] (int, int i) { return 0.8f * std::sin (0.53f * float (i)); });
    const auto result = render (
        { "-q", "--float", "--tail", "0.5", "--program", "hall", "--set", "time=10", "--set", "mix=1", in, path ("out.wav") });
    ASSERT_EQ (result.code, 0) << result.output;

    const auto out = read (path ("out.wav"));
    ASSERT_EQ (out.length(), rate / 4 + rate / 2);
    const int fade = rate / 100; // 10 ms
    // Measures the 20 ms just before the fade. With 12000 frames and a fade of 160, that is frames
    // 11520 to 11839, and the fade begins at 11840.
    const float before = out.level (out.length() - 3 * fade, 2 * fade);
    ASSERT_GT (before, 1e-2f); // still loud where the cut begins
    EXPECT_EQ (out.level (out.length() - 1, 1), 0.0f);
    // The last 16 frames have to be below 5 % and the last 80 below 75 % of the level before the
    // fade. Comparing with that level, and not with a fixed one, keeps the check independent of
    // how loud the reverb is.
    EXPECT_LT (out.level (out.length() - fade / 10, fade / 10), 0.05f * before);
    EXPECT_LT (out.level (out.length() - fade / 2, fade / 2), 0.75f * before);
}

TEST_F (RenderTest, EveryListedBoundIsAccepted)
{
    const auto list = render ({ "--list" });
    ASSERT_EQ (list.code, 0) << list.output;

    // Columns as printed: ID, NAME (may hold spaces), RANGE "LOW .. HIGH", DEFAULT, UNIT.
    juce::StringArray lows, highs;
    auto lines = juce::StringArray::fromLines (list.output);
    // Starts at 1 to pass over the heading.
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto id = lines[i].substring (0, 10).trim();
        // Cuts the row at fixed columns, because a name may hold spaces and would upset a split of
        // the whole line. A range printed as "0.1 .. 120" gives the tokens 0.1, .. and 120; rows
        // without that shape are passed over.
        const auto range = juce::StringArray::fromTokens (lines[i].substring (28, 50), " ", "");
        if (id.isEmpty() || range.size() < 3 || range[1] != "..")
            continue;
        lows.addArray ({ "--set", id + "=" + range[0] });
        highs.addArray ({ "--set", id + "=" + range[2] });
    }
    // Guards the parsing itself. If the columns moved, both lists could stay empty, and the
    // renders below would succeed without having tried a single bound.
    ASSERT_TRUE (lows.contains ("predelay=0.1")) << list.output;

    const auto in = writeWav ("in.wav", 1, 8000.0, 800, 16, noise);
    // One render takes all the lower bounds at once, another all the upper ones, each in the very
    // digits that the list prints.
    for (const auto* sets : { &lows, &highs })
    {
        auto args = *sets;
        args.addArray ({ "-q", "--tail", "0", in, path ("out.wav") });
        const auto result = render (args);
        EXPECT_EQ (result.code, 0) << sets->joinIntoString (" ") << ": " << result.output;
    }
}

TEST_F (RenderTest, DemoAndList)
{
    const auto demo = render ({ "--quiet", "--demo", path ("demo.wav") });
    ASSERT_EQ (demo.code, 0) << demo.output;
    const auto out = read (path ("demo.wav"));
    EXPECT_GT (out.buffer.getNumSamples(), 3 * 48000);
    EXPECT_GT (out.buffer.getMagnitude (0, out.buffer.getNumSamples()), 0.1f);

    const auto list = render ({ "--list" });
    EXPECT_EQ (list.code, 0);
    for (const char* id : { "time", "predelay", "program", "rdelay" })
        EXPECT_NE (list.output.find (id), std::string::npos) << id;
}

// The help is written apart from the parser, and the manual page and the shell completion are made
// from the help: an option the help names but the parser does not know would mislead all three.
TEST_F (RenderTest, EveryOptionTheHelpNamesIsKnown)
{
    const auto help = render ({ "--help" });
    ASSERT_EQ (help.code, 0) << help.output;

    juce::StringArray options;
    // Collects the lines indented by two spaces that begin with a long option, and keeps the text
    // up to the first space, which drops the name of its value. The minimum count below catches a
    // changed layout, which would otherwise leave the loop nothing to check.
    for (const auto& line : juce::StringArray::fromLines (juce::String (help.output)))
        if (line.startsWith ("  --"))
            options.add (line.trim().upToFirstOccurrenceOf (" ", false, false));
    EXPECT_GE (options.size(), 16) << help.output;

    // Each followed by a value and by an option nobody knows, so that the parser stops, at the
    // value or at the unknown option, before any work starts.
    for (const auto& option : options)
    {
        // An option that takes a value consumes or rejects "x"; for one that takes none, "x" is a
        // plain argument. Either way the result is exit code 2, and the complaint has to be about
        // something other than the option itself.
        const auto result = render ({ option, "x", "--no-such-option" });
        EXPECT_EQ (result.code, 2) << option;
        EXPECT_EQ (result.output.find ("unknown option " + option.toStdString()), std::string::npos) << result.output;
    }

    const auto version = render ({ "--version" });
    EXPECT_EQ (version.code, 0);
    EXPECT_EQ (version.output, "tellane-render " JucePlugin_VersionString "\n");
}

TEST_F (RenderTest, StatePresetProgramAndSetApplyInThatOrder)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800, 32, noise);

    // A state saved with the effect off, as the application's "Save current state..." writes it.
    {
        // The state is made by the plugin's own processor within the test process, so the renderer
        // reads what the plugin really saves. The value set is normalised, from 0 to 1, and 0
        // means no effect at all.
        TL01Processor processor;
        auto* mix = processor.parameters.getParameter ("mix");
        mix->setValueNotifyingHost (0.0f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (folder.getChildFile ("dry.state").replaceWithData (state.getData(), state.getSize()));
    }

    // Dry means equal to the input bit for bit, which works only with the 32-bit input and --float
    // used here. One differing sample settles the answer.
    const auto isDry = [] (const juce::String& file) {
        const auto out = read (file);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4800; ++i)
                if (out.buffer.getSample (ch, i) != noise (ch, i))
                    return false;
        return true;
    };

    struct Case
    {
        juce::StringArray args;
        bool dry;
    };
    // Each row ends dry only if the last option that touches the mix left it at 0. The state sets
    // it to 0, a preset brings its own mix and undoes that, and a later --set has the final word.
    // Choosing a program, by --program or by --set, has to leave the mix of the state alone.
    const Case cases[] = {
        { { "--state", path ("dry.state") }, true },
        { { "--state", path ("dry.state"), "--preset", "LONG ECHO" }, false }, // the preset comes after the state
        { { "--preset", "5", "--set", "mix=0" }, true },                       // and each --set after the preset
        { { "--state", path ("dry.state"), "--program", "slap" }, true },
        { { "--state", path ("dry.state"), "--set", "program=2" }, true },
        { { "--preset", "10", "--set", "mix=0" }, true },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray ({ "-q", "--float", "--tail", "0", in, path ("out.wav") });
        const auto result = render (args);
        ASSERT_EQ (result.code, 0) << result.output;
        EXPECT_EQ (isDry (path ("out.wav")), c.dry) << c.args.joinIntoString (" ");
    }

    const auto list = render ({ "--list-presets" });
    EXPECT_EQ (list.code, 0);
    for (int i = 0; i < kNumPresets; ++i)
        EXPECT_NE (list.output.find (kPresets[i].name), std::string::npos) << kPresets[i].name;
}

// Headers are not believed: streamed and unfinished files are read to their end, cut-off files as
// far as they go with a warning, absurd formats are refused in one line, and a file is known by
// its content, whatever its name.
TEST_F (RenderTest, InputIsReadByItsContentNotItsHeaderAlone)
{
    const auto sample = [] (int ch, int i) { return 0.25f * std::sin (0.05f * float (i) + float (ch)); };
    // Starts from a healthy stereo file, 1000 frames of 8 bytes, and lets each case change only
    // what it is about. The change is made before the bytes are laid out, so fields left unset
    // still adapt to it.
    const auto wav = [&sample] (const std::function<void (WavBytes&)>& damage) {
        WavBytes w;
        w.channels = 2;
        damage (w);
        return w.make (sample);
    };

    // The same sound in other formats, each given a .wav name.
    const auto other = [this, &sample] (juce::AudioFormat&& format, int bits) {
        // Both formats go through the same file name, so the bytes are read into memory before the
        // next call replaces the file. The last one stays behind and is counted in the list at the
        // end of the test.
        const auto file = writeWith (std::move (format), "other", 2, 48000.0, 1000, bits, sample);
        EXPECT_TRUE (file.isNotEmpty());
        juce::MemoryBlock bytes;
        juce::File (file).loadFileAsData (bytes);
        return bytes;
    };
    const auto flac = other (juce::FlacAudioFormat(), 16), aiff = other (juce::AiffAudioFormat(), 24);
    // Copies by length, as the bytes contain zeros. The shortened AIFF loses 3000 bytes; at 2 * 3
    // = 6 bytes a frame that is 500 of its 1000 frames.
    const auto asString = [] (const juce::MemoryBlock& b, size_t keep) {
        return std::string (static_cast<const char*> (b.getData()), std::min (keep, b.getSize()));
    };

    struct Case
    {
        const char* name;
        std::string bytes;
        int code;
        const char* message; // nullptr: no message at all
        int frames;          // frames of input in the output; -1 unchecked
        // Zero for float files, which have to come through exactly. The 16-bit FLAC may be off by
        // 1/16384, two steps of its depth, and the 24-bit AIFF by about eight of its much finer
        // steps.
        float tolerance;
    };
    const std::uint32_t streamed = 0xffffffff;
    // RIFF chunks start at even offsets, so an odd body is followed by one zero byte that its size
    // does not count. The nine-byte "Recorder" text gives a size field of 9 and 8 + 9 + 1 = 18
    // bytes in all.
    const auto chunk = [] (const std::string& id, const std::string& body) {
        const auto size = static_cast<std::uint32_t> (body.size());
        return id + std::string { char (size & 0xff), char ((size >> 8) & 0xff), char ((size >> 16) & 0xff), char (size >> 24) }
               + body + (size % 2 == 1 ? std::string (1, '\0') : std::string());
    };
    const auto list = chunk ("LIST", "INFO" + chunk ("ISFT", std::string ("Recorder\0", 9)));
    std::vector<Case> cases = {
        { "whole float WAV", wav ([] (WavBytes&) {}), 0, nullptr, 1000, 0.0f },
        { "streamed sizes 0xFFFFFFFF", wav ([=] (WavBytes& w) { w.dataSize = w.riffSize = streamed; }), 0, nullptr, 1000, 0.0f },
        { "unfinished: data size 0, audio behind it", wav ([] (WavBytes& w) { w.dataSize = w.riffSize = 0u; }), 0, nullptr, 1000,
          0.0f },
        { "empty: data size 0, nothing behind it", wav ([] (WavBytes& w) { w.frames = 0; }), 0, "holds no audio", 0, 0.0f },
        { "empty, then a LIST chunk", wav ([] (WavBytes& w) {
              w.frames = 0;
              // The length is given because the size field holds zeros, at which a plain literal
              // would end: 4 bytes of id, 4 of size, 4 of body.
              w.after = std::string ("LIST\4\0\0\0INFO", 12);
          }),
          0, "holds no audio", 0, 0.0f },
        { "cut off mid-frame", wav ([] (WavBytes& w) {
              // The header promises 2000 * 8 = 16000 bytes, but 1000 frames and three stray bytes
              // make 8003. The message counts every byte there is, while the output has only the
              // whole frames.
              w.dataSize = 2000u * 8u;
              w.frames = 1000;
              w.after = "abc";
          }),
          0, "is cut short: its header promises 16000 bytes of audio, the file holds 8003", 1000, 0.0f },
        { "absurd data size", wav ([] (WavBytes& w) { w.dataSize = 0x7ffffff0u; }), 0, "is cut short", 1000, 0.0f },
        { "rate 3 Hz", wav ([] (WavBytes& w) { w.rate = 3; }), 1, "sample rate of 3 Hz is outside", 0, 0.0f },
        { "rate 1 MHz", wav ([] (WavBytes& w) { w.rate = 1000000; }), 1, "sample rate of 1000000 Hz is outside", 0, 0.0f },
        { "rate 4 GHz", wav ([] (WavBytes& w) { w.rate = 4000000000u; }), 1, "cannot ", 0, 0.0f },
        { "no channels", wav ([] (WavBytes& w) { w.channels = 0; }), 1, "cannot ", 0, 0.0f },
        { "six channels", wav ([] (WavBytes& w) { w.channels = 6; }), 1, "it has 6 channels", 0, 0.0f },
        { "text", "not audio at all\n", 1, "not a WAV, AIFF, FLAC, Ogg or MP3 file", 0, 0.0f },
        { "a RIFF header alone", "RIFF", 1, "not a WAV", 0, 0.0f },
        { "FLAC", asString (flac, flac.getSize()), 0, nullptr, 1000, 1.0f / 16384.0f },
        { "AIFF", asString (aiff, aiff.getSize()), 0, nullptr, 1000, 1.0e-6f },
        { "AIFF cut short", asString (aiff, aiff.getSize() - 3000), 0,
          "is cut short: its header promises 1000 frames, the file holds 500", 500, 1.0e-6f },
        // What a recorder appends after audio it never sized is not audio.
        { "streamed, then a LIST chunk", wav ([&] (WavBytes& w) {
              w.dataSize = w.riffSize = streamed;
              w.after = list;
          }),
          0, nullptr, 1000, 0.0f },
        { "streamed, then LIST and id3 chunks", wav ([&] (WavBytes& w) {
              w.dataSize = w.riffSize = streamed;
              w.after = list + chunk ("id3 ", "ID3abc");
          }),
          0, nullptr, 1000, 0.0f },
        { "unfinished, then a LIST chunk", wav ([&] (WavBytes& w) {
              // Size 0 is ambiguous: here audio follows it and has to be read, whereas in the case
              // above where a LIST chunk follows at once, there is none. In neither case may the
              // chunk's bytes be taken for sound.
              w.dataSize = w.riffSize = 0u;
              w.after = list;
          }),
          0, nullptr, 1000, 0.0f },
    };

    // A frame size (blockAlign) that contradicts the sample size: read by the sample size, such a
    // file is noise of the wrong length, so it is refused.
    const struct
    {
        std::uint16_t tag, channels, bits, blockAlign;
    } contradictions[] = { { 1, 1, 1, 2 },  { 1, 1, 4, 2 },  { 1, 1, 7, 2 },  { 1, 1, 8, 2 },  { 1, 1, 17, 2 }, { 1, 1, 24, 2 },
                           { 1, 1, 32, 2 }, { 3, 1, 32, 2 }, { 1, 2, 16, 2 }, { 1, 2, 24, 8 }, { 3, 2, 32, 4 } };
    // Put in front, not appended, so that the table still ends with a file that renders; the list
    // of files after the loop expects its output. An example of the contradiction: mono at 24 bits
    // needs 3 bytes a frame, and the header says 2.
    for (const auto& c : contradictions)
        cases.insert (cases.begin(), { "contradicting blockAlign", wav ([&c] (WavBytes& w) {
                                           w.tag = c.tag;
                                           w.channels = c.channels;
                                           w.bits = c.bits;
                                           w.blockAlign = c.blockAlign;
                                       }),
                                       1, "its header contradicts itself", 0, 0.0f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = writeBytes ("in.wav", c.bytes);
        // Removes the output of the case before, so that a file found after a refusal can only
        // come from this run.
        folder.getChildFile ("out.wav").deleteFile();
        const auto result = render ({ "-q", "--float", "--tail", "0", "--set", "mix=0", in, path ("out.wav") });
        EXPECT_EQ (result.code, c.code) << result.output;

        if (c.message == nullptr)
            EXPECT_EQ (result.output.find ("tellane-render: "), std::string::npos) << result.output;
        else
        {
            const auto at = result.output.find ("tellane-render: ");
            ASSERT_NE (at, std::string::npos) << result.output;
            EXPECT_NE (result.output.find (c.message), std::string::npos) << result.output;
            // From the first prefix to the end there may be just one line break, so a second
            // message, or one spread over two lines, fails.
            const auto line = result.output.substr (at);
            EXPECT_EQ (std::count (line.begin(), line.end(), '\n'), 1) << result.output;
        }

        if (c.code != 0)
        {
            EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
            continue;
        }

        const auto out = read (path ("out.wav"));
        if (c.frames >= 0)
        {
            EXPECT_EQ (out.length(), c.frames);
            // The length check above does not stop the test, so the loops are bounded by what was
            // really read, not only by what was expected.
            for (int ch = 0; ch < std::min (2, out.buffer.getNumChannels()); ++ch)
                for (int i = 0; i < std::min (c.frames, out.length()); ++i)
                    ASSERT_NEAR (out.buffer.getSample (ch, i), sample (ch, i), c.tolerance) << ch << ", " << i;
        }
    }

    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", "other", "out.wav" }));
}

TEST_F (RenderTest, NonFiniteInputIsWrittenAsZero)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Places four bad samples: a NaN on the left at 100, an infinity on the right at 200, and a
    // negative infinity on both sides at 300. This is the count the warning has to give.
    const auto sample = [=] (int ch, int i) {
        if (i == 100 && ch == 0)
            return nan;
        if (i == 200 && ch == 1)
            return inf;
        if (i == 300)
            return -inf;
        return noise (ch, i);
    };
    WavBytes w;
    w.channels = 2;
    // Written byte by byte, so the special values reach the file without passing through an audio
    // writer.
    const auto in = writeBytes ("in.wav", w.make (sample));

    for (const char* mix : { "mix=0", "mix=0.5" })
    {
        SCOPED_TRACE (mix);
        const auto result = render ({ "-q", "--float", "--tail", "0.1", "--set", mix, in, path ("out.wav") });
        ASSERT_EQ (result.code, 0) << result.output;
        EXPECT_NE (result.output.find ("holds 4 non-finite samples"), std::string::npos) << result.output;

        const auto out = read (path ("out.wav"));
        // Covers the tail too: 1000 frames and 0.1 s more, 5800 in all. With the effect on, a
        // single NaN let into a feedback path would go round and spoil everything after it.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.length(); ++i)
                ASSERT_TRUE (std::isfinite (out.buffer.getSample (ch, i))) << ch << ", " << i;

        if (std::strcmp (mix, "mix=0") == 0)
        {
            EXPECT_EQ (out.buffer.getSample (0, 100), 0.0f);
            EXPECT_EQ (out.buffer.getSample (1, 200), 0.0f);
            EXPECT_EQ (out.buffer.getSample (0, 300), 0.0f);
            // The other channel of a frame with one bad sample keeps its own value: the sample is
            // zeroed, not the frame.
            EXPECT_EQ (out.buffer.getSample (1, 100), noise (1, 100));
        }
    }
}

TEST_F (RenderTest, OutputThatIsNoRegularFileIsRefused)
{
    const auto in = writeWav ("in.wav", 1, 8000.0, 800, 16, noise);
    const auto fifo = path ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());

    struct Case
    {
        juce::String output;
        const char* message;
    };
    const Case cases[] = {
        { fifo, "is not a regular file" },
        { "/dev/null", "is not a regular file" },
        { path ("folder.wav"), "it is a folder" },
    };

    for (const auto& c : cases)
    {
        const auto result = render ({ "-q", in, c.output });
        EXPECT_EQ (result.code, 1) << c.output << ": " << result.output;
        EXPECT_NE (result.output.find (c.message), std::string::npos) << result.output;
    }

    struct stat info
    {
    };
    // An error message alone would not show that the target survived. Had a finished file been
    // moved over the pipe, its type would now be that of a regular file.
    ASSERT_EQ (stat (fifo.toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    ASSERT_EQ (stat ("/dev/null", &info), 0);
    EXPECT_TRUE (S_ISCHR (info.st_mode));
    // The pipe is listed among the files; folder.wav is not, as directories are left out.
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", "pipe.wav" }));
}

// An INPUT that is a FIFO, a device or a socket is refused at once: opening a FIFO must not wait
// for a writer that never comes. The command runs under a time limit, so that a wait fails the
// test instead of stalling it.
TEST_F (RenderTest, InputThatIsNoRegularFileIsRefused)
{
    const auto fifo = path ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0600), 0);

    const juce::String inputs[] = { fifo, "/dev/null" };
    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input);
        // exec and timeout pass on the renderer's own exit code. If the limit strikes, the status
        // is 137 and not 1, so a hang fails the check below.
        const auto result = shell ("exec timeout -s KILL 60 \"$R\" -q " + quoted (input) + " " + quoted (path ("out.wav")));
        EXPECT_EQ (result.code, 1) << result.output;
        EXPECT_EQ (result.output, "tellane-render: cannot read " + input.toStdString()
                                      + ": it is not a regular file (a device, pipe or socket)\n");
    }
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "pipe.wav" }));
}

// OUTPUT "-" writes the WAV to standard output and nothing else: through a pipe with the streamed
// sizes, into a file with its sizes filled in, the same samples as a render to a file.
TEST_F (RenderTest, StandardOutputCarriesTheWavAlone)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800, 16, noise);

    for (const juce::String options : { "-q --tail 0.2 ", "-q --tail 0.2 --float " })
    {
        SCOPED_TRACE (options);
        // Trimmed because the options end in a space, needed when they are joined into a shell
        // command; splitting it here would add an empty argument.
        auto fileArgs = juce::StringArray::fromTokens (options.trim(), " ", "");
        fileArgs.addArray ({ in, path ("file.wav") });
        ASSERT_EQ (render (fileArgs).code, 0);
        const auto expected = read (path ("file.wav"));
        // Two channels: 24 bits give 3 * 2 = 6 bytes a frame, float gives 4 * 2 = 8.
        const int bytesPerFrame = expected.bits / 8 * 2;

        // The pipe into cat gives the renderer an output that cannot be rewound. The status seen
        // here is that of cat, so a failed render shows only in the size and samples checked
        // below.
        const auto piped = shell ("\"$R\" " + options + quoted (in) + " - | cat > " + quoted (path ("piped.wav")));
        ASSERT_EQ (piped.code, 0) << piped.output;
        const auto redirected = shell ("\"$R\" " + options + quoted (in) + " - > " + quoted (path ("redirected.wav")));
        ASSERT_EQ (redirected.code, 0) << redirected.output;

        for (const char* name : { "piped.wav", "redirected.wav" })
        {
            SCOPED_TRACE (name);
            juce::MemoryBlock bytes;
            ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (bytes));
            // The exact size proves that no message got mixed into the audio. The header takes 12
            // + 24 + 8 = 44 bytes; in 24 bits, 4800 + 9600 frames of 6 bytes bring the file to
            // 86444.
            ASSERT_EQ (bytes.getSize(), 44 + static_cast<size_t> (expected.length() * bytesPerFrame));
            const auto* header = static_cast<const unsigned char*> (bytes.getData());
            const bool isPipe = std::strcmp (name, "piped.wav") == 0;
            std::uint32_t dataSize = 0;
            // The data size sits in the last four of the 44 header bytes. A pipe keeps the
            // placeholder, while a regular file can be gone back to once the length is known.
            std::memcpy (&dataSize, header + 40, 4);
            EXPECT_EQ (dataSize, isPipe ? 0xffffffffu : static_cast<std::uint32_t> (bytes.getSize() - 44));

            const auto out = read (path (name));
            ASSERT_EQ (out.length(), expected.length());
            EXPECT_EQ (out.bits, expected.bits);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.length(); ++i)
                    ASSERT_EQ (out.buffer.getSample (ch, i), expected.buffer.getSample (ch, i)) << ch << ", " << i;
        }
    }
}

// Same input and settings, same bytes: in each format the renderer writes, to a file and through
// a pipe. The second render of each comes in a later second of the clock, where a time stamp
// would show.
TEST_F (RenderTest, RendersAreByteReproducible)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800, 16, noise);
    const juce::String formats[] = { "24-bit", "float" };

    // The run number is part of each name, so the second round does not overwrite the first. A
    // fatal failure in here leaves only the lambda, not the test.
    const auto renderEach = [&] (const juce::String& run) {
        for (const auto& format : formats)
        {
            const auto command = "\"$R\" -q --tail 0.2 " + juce::String (format == "float" ? "--float " : "") + quoted (in);
            const auto toFile = shell (command + " " + quoted (path (format + "-file-" + run + ".wav")));
            ASSERT_EQ (toFile.code, 0) << toFile.output;
            const auto toPipe = shell (command + " - | cat > " + quoted (path (format + "-pipe-" + run + ".wav")));
            ASSERT_EQ (toPipe.code, 0) << toPipe.output;
        }
    };

    renderEach ("1");
    const auto second = std::time (nullptr);
    // Waits for the clock to reach another second, normally less than one second away. The limit
    // of 1000 turns, about 10 s, keeps a stopped clock from hanging the test, and the check after
    // it reports that.
    for (int i = 0; i < 1000 && std::time (nullptr) == second; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_NE (std::time (nullptr), second);
    renderEach ("2");

    for (const auto& format : formats)
        for (const char* way : { "-file-", "-pipe-" })
        {
            juce::MemoryBlock first, again;
            ASSERT_TRUE (folder.getChildFile (format + way + "1.wav").loadFileAsData (first));
            ASSERT_TRUE (folder.getChildFile (format + way + "2.wav").loadFileAsData (again));
            // Two empty or cut-off files would be equal as well. More than 4800 * 6 bytes means
            // that at least the input's length of audio is there, in float all the more.
            EXPECT_GT (first.getSize(), 4800u * 6u);
            EXPECT_TRUE (first == again) << format << way;
        }
}

TEST_F (RenderTest, OutputNameAtTheLengthLimit)
{
    const auto in = writeWav ("in.wav", 1, 8000.0, 800, 16, noise);
    // A temporary file in the same folder is bound by the same limit: a name made by adding more
    // than five bytes to this one could not be created.
    const auto name = juce::String::repeatedString ("n", 246) + ".wav"; // 250 bytes of the 255 a name may have
    const auto result = render ({ "-q", "--tail", "0.1", in, path (name) });
    ASSERT_EQ (result.code, 0) << result.output;
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", name }));
    EXPECT_EQ (read (path (name)).length(), 800 + 800);
}

TEST_F (RenderTest, FullDiskLeavesTheEarlierFile)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 96000, 16, noise);
    folder.getChildFile ("out.wav").replaceWithText ("an earlier render");

    // A file size limit of 32 kB (64 blocks) stands in for a full disk: writes past it fail.
    const auto result = shell ("trap '' XFSZ; ulimit -f 64; exec \"$R\" -q " + quoted (in) + " " + quoted (path ("out.wav")));
    EXPECT_EQ (result.code, 1) << result.output;
    EXPECT_NE (result.output.find ("tellane-render: cannot write " + path ("out.wav").toStdString() + ": "), std::string::npos)
        << result.output;
    EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", "out.wav" }));
}

TEST_F (RenderTest, BadInputIsRefusedWithoutTouchingOutput)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800, 16, noise);
    writeWav ("quad.wav", 4, 48000.0, 480, 16, noise);
    folder.getChildFile ("notes.wav").replaceWithText ("not audio");
    folder.getChildFile ("notes.vox").replaceWithText ("not audio either"); // a name libsndfile alone would read as raw ADPCM
    folder.getChildFile ("out.wav").replaceWithText ("an earlier render");
    const auto out = path ("out.wav");

    struct Case
    {
        juce::StringArray args;
        int code;
        const char* message;
    };
    // The codes follow one division: 1 where a file or folder named cannot be used, 2 where the
    // command line itself is refused, including an OUTPUT that is the INPUT under another
    // spelling.
    const Case cases[] = {
        { { path ("missing.wav"), out }, 1, "no such file" },
        { { "-", out }, 1, "cannot read -: standard input is not read; name a file" },
        { { path ("notes.wav"), out }, 1, "not a WAV, AIFF, FLAC, Ogg or MP3" },
        { { path ("notes.vox"), out }, 1, "not a WAV, AIFF, FLAC, Ogg or MP3" },
        { { folder.getFullPathName(), out }, 1, "it is a folder" },
        { { path ("quad.wav"), out }, 1, "4 channels" },
        { { "--set", "size=3", in, out }, 2, "unknown parameter 'size' (valid: time, predelay," },
        { { "--set", "time=11", in, out }, 2, "range 0.3 to 10" },
        { { "--set", "predelay=0.09", in, out }, 2, "range 0.1 to 120" },
        { { "--set", "time=1e300", in, out }, 2, "range 0.3 to 10" },
        { { "--set", "time=fast", in, out }, 2, "not a number" },
        { { "--program", "cathedral", in, out }, 2, "unknown program 'cathedral'" },
        { { "--program", "5", in, out }, 2, "unknown program '5'" },
        { { in, in }, 2, "same file as INPUT" },
        { { in, folder.getFullPathName() + "/./in.wav" }, 2, "same file as INPUT" },
        { { in, path ("no/such/folder/x.wav") }, 1, "folder does not exist" },
        { { "--block", "0", in, out }, 2, "--block" },
        { { "--tail", "3601", in, out }, 2, "--tail takes seconds from 0 to 3600" },
        { { in }, 2, "expected INPUT and OUTPUT" },
        { { "--frobnicate", in, out }, 2, "unknown option" },
        { { "--preset", "Cathedral", in, out }, 2, "unknown preset 'Cathedral'" },
        { { "--preset", "18", in, out }, 2, "unknown preset '18'" },
        // A program or preset index is a whole number in digits, however it is given.
        { { "--program", "4.5", in, out }, 2, "unknown program '4.5'" },
        { { "--program", "1e0", in, out }, 2, "unknown program '1e0'" },
        { { "--set", "program=2.5", in, out }, 2, "value of program is not a whole number from 0 to 4: '2.5'" },
        { { "--set", "program=1e0", in, out }, 2, "value of program is not a whole number from 0 to 4: '1e0'" },
        { { "--set", "program=5", in, out }, 2, "value of program is not a whole number from 0 to 4: '5'" },
        { { "--set", "program=-0", in, out }, 2, "value of program is not a whole number from 0 to 4: '-0'" },
        { { "--preset", "1e1", in, out }, 2, "unknown preset '1e1'" },
        { { "--preset", "10.0", in, out }, 2, "unknown preset '10.0'" },
        { { "--preset", "+3", in, out }, 2, "unknown preset '+3'" },
        { { "--state", path ("notes.wav"), in, out }, 1, "not a Tellane state" },
        { { "--state", path ("missing.state"), in, out }, 1, "no such file" },
    };

    for (const auto& c : cases)
    {
        const auto result = render (c.args);
        EXPECT_EQ (result.code, c.code) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_NE (result.output.find (c.message), std::string::npos) << result.output;
        // One line of error (a debug build of the framework may print its banner first).
        const auto line = result.output.substr (std::min (result.output.size(), result.output.find ("tellane-render: ")));
        EXPECT_EQ (std::count (line.begin(), line.end(), '\n'), 1) << result.output;
    }

    // Checked once after the whole table: the earlier text survives only if none of the commands
    // naming out.wav replaced it.
    EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", "notes.vox", "notes.wav", "out.wav", "quad.wav" }));
}

TEST_F (RenderTest, InterruptedRenderLeavesNoPartialFile)
{
    // Two minutes in blocks of 16 are 5760000 / 16 = 360000 blocks, enough work for the signal to
    // arrive while the render is still running.
    const auto in = writeWav ("long.wav", 2, 48000.0, 48000 * 120, 16, noise);
    folder.getChildFile ("out.wav").replaceWithText ("an earlier render");

    const std::string program = TELLANE_RENDER_PATH;
    // These strings have to outlive the spawn, as argv only points into them.
    const std::string inPath = in.toStdString(), outPath = path ("out.wav").toStdString();
    std::vector<char*> argv { const_cast<char*> (program.c_str()),
                              const_cast<char*> ("--quiet"),
                              const_cast<char*> ("--block"),
                              const_cast<char*> ("16"),
                              const_cast<char*> (inPath.c_str()),
                              const_cast<char*> (outPath.c_str()),
                              nullptr };
    pid_t pid = 0;
    // Spawned directly, because run() returns only when the command has ended and gives no process
    // id to send a signal to.
    ASSERT_EQ (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // Wait until the render is under way (its temporary file exists), then interrupt it.
    for (int i = 0; i < 500 && filesInFolder().size() < 3; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // The input, the earlier output and the temporary file. With two, the render had not started
    // or was already over, and the interruption would prove nothing.
    EXPECT_EQ (filesInFolder().size(), 3);
    kill (pid, SIGINT);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // The process has to end by its own exit, not be killed by the signal, as only then could it
    // remove its temporary file. The status 130 is the shell convention 128 + 2 for SIGINT.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "long.wav", "out.wav" }));
}
