// End-to-end tests of the tellane-render command: real files in, real files out, exit codes.

#include <PluginProcessor.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Runs the built command-line tool as a child process on small generated WAV files and checks its
// exit code, its printed text and the files it leaves behind. Most tests go the same way: the
// fixture makes a scratch folder, a test signal is written into it, the tool renders it, and the
// result is read back and compared with the formula that made the input. The last test spawns the
// tool itself, because it needs the process id to send a signal, and passes on this environment.
extern char** environ;

namespace
{
struct Result
{
    // The exit code of the tool, or -1 when the process could not be started, so a failed start
    // can't pass for a code of 0, 1 or 2.
    int code;
    std::string output;
};

// Takes the arguments by value because the program's path is inserted in front of them; callers
// pass only what follows the command name.
Result render (juce::StringArray args)
{
    args.insert (0, TELLANE_RENDER_PATH);
    juce::ChildProcess process;
    if (! process.start (args))
        return { -1, "could not start" };
    // Reading comes before waiting: it drains the pipe until the child closes it, so a child with
    // much to print can't stall on a full pipe. The text holds standard output and standard error
    // together, which lets tests look for error messages in it.
    auto output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish (120000);
    return { static_cast<int> (process.getExitCode()), output };
}

/** A scratch folder per test, removed afterwards. */
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picks a name that isn't taken yet, so a folder left by an earlier run is not reused and
        // the exact file listings in the tests hold.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tellane-render-test", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    /** Writes a WAV file of the given channels, rate and bit depth, filled by f(channel, index). */
    juce::String writeWav (const char* name, int channels, double rate, int length, int bits,
                           const std::function<float (int, int)>& f) const
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, f (ch, i));

        const auto file = folder.getChildFile (name);
        // DryOnlyReproducesTheInput writes "in.wav" twice, first mono and then stereo; without the
        // deletion the second file would follow the first one's bytes.
        file.deleteFile(); // a file stream appends to what is there
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels), bits, {}, 0));
        // The writer now owns the stream and deletes it, so the unique_ptr has to let go or it
        // would be deleted twice. The WAV header is completed when the writer is destroyed on
        // return, so the file is ready for the tool only after this method has ended.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file.getFullPathName();
    }

    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0;
        int bits = 0;
    };

    // Reads a whole WAV file into memory as floats. A file that can't be read as WAV gives an
    // empty buffer with rate and bits 0, so tests that check the channel count, rate or length
    // fail on it.
    static Audio read (const juce::String& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (file)), true));
        Audio audio;
        if (reader == nullptr)
            return audio;
        audio.buffer.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&audio.buffer, 0, audio.buffer.getNumSamples(), 0, true, true);
        audio.rate = reader->sampleRate;
        audio.bits = static_cast<int> (reader->bitsPerSample);
        return audio;
    }

    // Lists hidden files too, so a temporary file left behind shows up. Sorting makes the result
    // independent of the directory's order; expected lists must therefore be written in sorted
    // order.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // A sine of amplitude 0.3, shifted by one radian per channel so that swapped or mixed channels
    // show, and switched on and off every 4000 samples: index 3999 sounds, 4000 to 7999 are
    // silent, 8000 sounds again. It depends on nothing but its arguments, so tests can recompute
    // any input sample instead of keeping a copy.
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
    // The tail is added to the input's length: 1.5 s at 44100 Hz is 66150 samples, so 110250 in
    // all.
    EXPECT_EQ (out.buffer.getNumSamples(), 44100 + int (std::ceil (1.5 * 44100.0)));
    EXPECT_GT (out.buffer.getMagnitude (0, 44100, 22050), 1e-3f); // the tail carries the reverb
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", "out.wav" }));
}

TEST_F (RenderTest, DefaultTailEndsAfterHalfASecondBelowMinus90dB)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 24000, 24, noise);
    const auto result = render ({ "--quiet", "--set", "time=1", in, path ("out.wav") });
    ASSERT_EQ (result.code, 0) << result.output;

    const auto out = read (path ("out.wav"));
    const int length = out.buffer.getNumSamples();
    const int quiet = 24000; // 0.5 s at 48 kHz
    // Also guards the index below: with more than 48000 samples, length - quiet - 1 is at least
    // 24000 and so lies in the tail, after the input.
    ASSERT_GT (length, 24000 + quiet);
    EXPECT_LE (length, 24000 + 12 * 48000);

    // -90 dB as an amplitude, 10^-4.5 or about 0.0000316. It is far above one step of a 24-bit
    // file, so rounding in the output doesn't decide the result.
    const float threshold = std::pow (10.0f, -90.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_LT (out.buffer.getMagnitude (ch, length - quiet, quiet), threshold);
    }
    // ...and no sooner: the sample before the quiet half second is still above it.
    EXPECT_GE (std::max (std::abs (out.buffer.getSample (0, length - quiet - 1)), std::abs (out.buffer.getSample (1, length - quiet - 1))),
               threshold);
}

TEST_F (RenderTest, DryOnlyReproducesTheInput)
{
    for (int channels : { 1, 2 })
    {
        // 32-bit WAV files hold floats, and with --float on the output no rounding occurs on
        // either side; this is what allows the exact comparison below. Any lower bit depth would
        // need a tolerance.
        const auto in = writeWav ("in.wav", channels, 48000.0, 10000, 32, noise);
        const auto result = render ({ "-q", "--float", "--set", "mix=0", "--block", "100", in, path ("out.wav") });
        ASSERT_EQ (result.code, 0) << result.output;

        const auto out = read (path ("out.wav"));
        ASSERT_EQ (out.buffer.getNumChannels(), 2);
        EXPECT_EQ (out.bits, 32);
        EXPECT_EQ (out.buffer.getNumSamples(), 10000 + 24000); // dry only: the tail is quiet at once
        // A mono input must appear unchanged on both output channels, so both are compared with
        // channel 0 of the signal; a stereo input is compared channel by channel.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 10000; ++i)
                ASSERT_EQ (out.buffer.getSample (ch, i), noise (channels == 1 ? 0 : ch, i)) << channels << " channels, " << ch << ", " << i;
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

TEST_F (RenderTest, StatePresetProgramAndSetApplyInThatOrder)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800, 32, noise);

    // A state saved with the effect off, as the application's "Save current state..." writes it.
    {
        // The state comes from the processor class itself, not from the tool, so the test also
        // covers that the tool reads what the processor writes.
        TL01Processor processor;
        auto* mix = processor.parameters.getParameter ("mix");
        mix->setValueNotifyingHost (0.0f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (folder.getChildFile ("dry.state").replaceWithData (state.getData(), state.getSize()));
    }

    // Dry means bit-identical to the input over its 4800 samples. The signal is silent from sample
    // 4000 on, so an effect still sounding there is enough to make this false.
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
    // Each case tells the order by whether mix ends at 0. The state alone leaves it at 0, a preset
    // given with it brings the effect back, --set turns it off again, and --program leaves the mix
    // of the state as it was.
    const Case cases[] = {
        { { "--state", path ("dry.state") }, true },
        { { "--state", path ("dry.state"), "--preset", "LONG ECHO" }, false }, // the preset comes after the state
        { { "--preset", "5", "--set", "mix=0" }, true },                     // and each --set after the preset
        { { "--state", path ("dry.state"), "--program", "slap" }, true },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        // With --tail 0 the output ends with the input, and --float keeps the samples exact for
        // isDry.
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

TEST_F (RenderTest, BadInputIsRefusedWithoutTouchingOutput)
{
    const auto in = writeWav ("in.wav", 2, 48000.0, 4800, 16, noise);
    writeWav ("quad.wav", 4, 48000.0, 480, 16, noise);
    folder.getChildFile ("notes.wav").replaceWithText ("not audio");
    // Stands in for an earlier result: text that no render would produce, so any write to the
    // output is noticed at the end.
    folder.getChildFile ("out.wav").replaceWithText ("an earlier render");
    const auto out = path ("out.wav");

    struct Case
    {
        juce::StringArray args;
        int code;
        const char* message;
    };
    // Code 2 marks a command line that is wrong in itself, such as an unknown name or a value out
    // of range; code 1 marks files or folders that can't be used. The "/./" case names the input
    // by another spelling, so comparing the two arguments as text would not catch it.
    const Case cases[] = {
        { { path ("missing.wav"), out }, 1, "no such file" },
        { { path ("notes.wav"), out }, 1, "not a WAV, AIFF, FLAC or Ogg Vorbis" },
        { { path ("quad.wav"), out }, 1, "4 channels" },
        { { "--set", "size=3", in, out }, 2, "unknown parameter 'size' (valid: time, predelay," },
        { { "--set", "time=11", in, out }, 2, "range 0.3 to 10" },
        { { "--set", "time=fast", in, out }, 2, "not a number" },
        { { "--program", "cathedral", in, out }, 2, "unknown program 'cathedral'" },
        { { "--program", "5", in, out }, 2, "unknown program '5'" },
        { { in, in }, 2, "same file as INPUT" },
        { { in, folder.getFullPathName() + "/./in.wav" }, 2, "same file as INPUT" },
        { { in, path ("no/such/folder/x.wav") }, 1, "folder does not exist" },
        { { "--block", "0", in, out }, 2, "--block" },
        { { in }, 2, "expected INPUT and OUTPUT" },
        { { "--frobnicate", in, out }, 2, "unknown option" },
        { { "--preset", "Cathedral", in, out }, 2, "unknown preset 'Cathedral'" },
        { { "--preset", "18", in, out }, 2, "unknown preset '18'" },
        { { "--state", path ("notes.wav"), in, out }, 1, "not a Tellane state" },
        { { "--state", path ("missing.state"), in, out }, 1, "no such file" },
    };

    for (const auto& c : cases)
    {
        const auto result = render (c.args);
        EXPECT_EQ (result.code, c.code) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_NE (result.output.find (c.message), std::string::npos) << result.output;
        // One line of error (a debug build of the framework may print its banner first).
        const auto line = result.output.substr (result.output.find ("tellane-render: "));
        // Exactly one newline from the tool's prefix on: the message ends its line and no usage
        // text follows.
        EXPECT_EQ (std::count (line.begin(), line.end(), '\n'), 1) << result.output;
    }

    EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "in.wav", "notes.wav", "out.wav", "quad.wav" }));
}

TEST_F (RenderTest, InterruptedRenderLeavesNoPartialFile)
{
    // Two minutes of sound, 5760000 samples a channel, in blocks of 16 makes 360000 blocks, which
    // keeps the render busy long enough to be interrupted.
    const auto in = writeWav ("long.wav", 2, 48000.0, 48000 * 120, 16, noise);
    folder.getChildFile ("out.wav").replaceWithText ("an earlier render");

    const std::string program = TELLANE_RENDER_PATH;
    const std::string inPath = in.toStdString(), outPath = path ("out.wav").toStdString();
    // posix_spawn wants mutable char pointers and a null pointer at the end. The pointers refer to
    // the three strings above, which must outlive the call.
    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> ("--quiet"), const_cast<char*> ("--block"),
                              const_cast<char*> ("16"), const_cast<char*> (inPath.c_str()), const_cast<char*> (outPath.c_str()), nullptr };
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // Wait until the render is under way (its temporary file exists), then interrupt it.
    for (int i = 0; i < 500 && filesInFolder().size() < 3; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // The input, the earlier output and the temporary file. The loop gives up after 500 waits of
    // 10 ms, about 5 s, and this check then reports that the render was never seen under way.
    EXPECT_EQ (filesInFolder().size(), 3);
    kill (pid, SIGINT);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // The tool must end by its own exit, not be killed by the signal, since only then can it
    // remove its temporary file. 130 is the shell convention for an interrupt, 128 plus signal
    // number 2.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInFolder(), (juce::StringArray { "long.wav", "out.wav" }));
}
