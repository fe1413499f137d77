// End-to-end tests of tellane-render's batches (--out-dir, --jobs): real files in, real files out.

#include <PluginProcessor.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "../../ScratchFolder.h"
#include "RenderProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace renderprocess;

float tone (int ch, int i) { return 0.3f * std::sin (0.021f * float (i) * float (ch + 1)) * ((i / 3000) % 2 == 0 ? 1.0f : 0.2f); }

/** A scratch folder per test, with an input folder and an output folder, removed afterwards. */
class BatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeScratchFolder ("tellane-batch-test");
        ASSERT_TRUE (folder.isDirectory());
        ASSERT_TRUE (in().createDirectory());
        ASSERT_TRUE (out().createDirectory());
    }

    void TearDown() override
    {
        chmod (out().getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    juce::File in() const { return folder.getChildFile ("in"); }
    juce::File out() const { return folder.getChildFile ("out"); }

    /** Writes an input file in the given format, filled by tone(). */
    juce::String write (juce::AudioFormat&& format, const juce::String& name, int channels, double rate, int length,
                        int bits) const
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, tone (ch, i));

        const auto file = in().getChildFile (name);
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels), bits, {}, 0));
        EXPECT_NE (writer, nullptr) << name;
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file.getFullPathName();
    }

    juce::String wav (const juce::String& name, int length = 9600) const
    {
        return write (juce::WavAudioFormat(), name, 1, 48000.0, length, 16);
    }

    static juce::StringArray namesIn (const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    /** Every name in the folder, hidden ones too: a temporary output left behind shows here. */
    static juce::StringArray allNamesIn (const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    juce::File folder;
};
} // namespace

// The promise of a batch: each output is byte for byte what a render of that file alone writes,
// whatever the number of workers, with the settings applied to every file.
TEST_F (BatchTest, EveryOutputIsTheFileRenderedAlone)
{
    // Different formats, rates and channel counts, and the names the outputs take from them.
    const juce::StringArray inputs { write (juce::WavAudioFormat(), "kick.wav", 1, 48000.0, 12000, 24),
                                     write (juce::FlacAudioFormat(), "snare.flac", 2, 44100.0, 9000, 16),
                                     write (juce::WavAudioFormat(), "room", 2, 96000.0, 20000, 32),
                                     write (juce::AiffAudioFormat(), "bass.take1.aif", 1, 32000.0, 7000, 24) };
    const juce::StringArray outputs { "bass.take1.wav", "kick.wav", "room.wav", "snare.wav" };

    // A state with the mix turned down, so that --state is carried to every file as well.
    {
        TL01Processor processor;
        processor.parameters.getParameter ("mix")->setValueNotifyingHost (0.3f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (folder.getChildFile ("soft.state").replaceWithData (state.getData(), state.getSize()));
    }

    const juce::StringArray settings[] = {
        { "--program", "plate", "--set", "time=0.8" }, // automatic tail: each file finds its own end
        { "--state", folder.getChildFile ("soft.state").getFullPathName(), "--preset", "Long Echo", "--set", "feedback=0.3",
          "--float", "--tail", "0.7", "--block", "100" },
    };

    for (const auto& options : settings)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        const auto alone = folder.getChildFile ("alone");
        ASSERT_TRUE (alone.createDirectory());

        for (const auto& input : inputs)
        {
            auto args = options;
            const auto name = juce::File (input).getFileNameWithoutExtension() + ".wav";
            args.addArray ({ "-q", input, alone.getChildFile (name).getFullPathName() });
            const auto result = render (args);
            ASSERT_EQ (result.code, 0) << result.output;
        }
        ASSERT_EQ (namesIn (alone), outputs);

        for (const char* jobs : { "1", "3" })
        {
            SCOPED_TRACE (juce::String ("--jobs ") + jobs);
            const auto batch = folder.getChildFile (juce::String ("jobs") + jobs);
            ASSERT_TRUE (batch.createDirectory());

            auto args = options;
            args.addArray ({ "-q", "--jobs", jobs, "--out-dir", batch.getFullPathName() });
            args.addArray (inputs);
            const auto result = render (args);
            ASSERT_EQ (result.code, 0) << result.output;
            EXPECT_EQ (result.output, ""); // quiet, and nothing went wrong

            EXPECT_EQ (allNamesIn (batch), outputs);
            for (const auto& name : outputs)
                EXPECT_TRUE (bytesOf (batch.getChildFile (name)) == bytesOf (alone.getChildFile (name))) << name;
            batch.deleteRecursively();
        }
        alone.deleteRecursively();
    }
}

// Whatever would make a batch go wrong as a whole is refused before any file is rendered: the
// output folder is left as it was.
TEST_F (BatchTest, BadBatchesAreRefusedBeforeAnyWork)
{
    const auto a = wav ("a.wav"), b = wav ("b.wav");
    ASSERT_TRUE (folder.getChildFile ("other").createDirectory());
    const auto otherA = write (juce::FlacAudioFormat(), "../other/a.flac", 1, 48000.0, 4800, 16);
    out().getChildFile ("b.wav").replaceWithText ("an earlier render");
    folder.getChildFile ("plain-file").replaceWithText ("not a folder");

    // An output that already exists as a folder, as a pipe, or as the input itself (a hard link).
    const auto linked = folder.getChildFile ("linked");
    ASSERT_TRUE (linked.createDirectory());
    ASSERT_TRUE (linked.getChildFile ("a.wav").createDirectory());
    const auto piped = folder.getChildFile ("piped");
    ASSERT_TRUE (piped.createDirectory());
    ASSERT_EQ (mkfifo (piped.getChildFile ("a.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto hardLinked = folder.getChildFile ("hardlinked");
    ASSERT_TRUE (hardLinked.createDirectory());
    ASSERT_EQ (link (a.toRawUTF8(), hardLinked.getChildFile ("a.wav").getFullPathName().toRawUTF8()), 0);

    const auto dir = out().getFullPathName();
    struct Case
    {
        const char* name;
        juce::StringArray args;
        int code;
        std::string message;
    };
    std::vector<Case> cases = {
        { "folder missing", { "--out-dir", dir + "/missing", a }, 1, "the folder does not exist" },
        { "folder is a file", { "--out-dir", folder.getChildFile ("plain-file").getFullPathName(), a }, 1, "it is not a folder" },
        { "folder takes no files", { "--out-dir", "/proc", a }, 1, "no file can be made there" },
        { "two inputs, one name",
          { "--out-dir", dir, a, b, otherA },
          2,
          "would both be written to " + dir.toStdString() + "/a.wav" },
        { "one input twice", { "--out-dir", dir, a, b, a }, 2, "would both be written to" },
        { "an input in the output folder",
          { "--out-dir", dir, a, out().getChildFile ("b.wav").getFullPathName() },
          2,
          "is the same file as INPUT" },
        { "an output that is its input by another name",
          { "--out-dir", hardLinked.getFullPathName(), b, a },
          2,
          "is the same file as INPUT" },
        { "an output that is a folder", { "--out-dir", linked.getFullPathName(), a }, 1, "it is a folder" },
        { "an output that is a pipe", { "--out-dir", piped.getFullPathName(), a }, 1, "is not a regular file" },
        { "no input", { "--out-dir", dir }, 2, "--out-dir needs at least one INPUT" },
        { "--demo", { "--demo", "--out-dir", dir }, 2, "--demo writes one file" },
        { "--jobs 0", { "--jobs", "0", "--out-dir", dir, a }, 2, "--jobs takes a whole number of files from 1 to 256, not '0'" },
        { "--jobs 1.5", { "--jobs", "1.5", "--out-dir", dir, a }, 2, "--jobs takes a whole number" },
        { "--jobs 257", { "--jobs", "257", "--out-dir", dir, a }, 2, "--jobs takes a whole number" },
        { "--jobs x", { "--out-dir", dir, "--jobs", "x", a }, 2, "--jobs takes a whole number" },
        { "--jobs without a batch", { "--jobs", "2", a, dir + "/x.wav" }, 2, "--jobs is for a batch" },
        { "--out-dir with --analyze", { "--out-dir", dir, "--analyze", dir + "/x.png" }, 2, "not for --analyze" },
        { "a setting out of range", { "--set", "time=11", "--out-dir", dir, a }, 2, "range 0.3 to 10" },
    };

    // Permissions bind everyone but the superuser.
    if (geteuid() != 0)
    {
        const auto locked = folder.getChildFile ("locked");
        ASSERT_TRUE (locked.createDirectory());
        ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
        cases.push_back ({ "folder not writable", { "--out-dir", locked.getFullPathName(), a }, 1, "permission denied" });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = c.args;
        args.add ("-q");
        const auto result = render (args);
        EXPECT_EQ (result.code, c.code) << result.output;
        EXPECT_NE (result.output.find (c.message), std::string::npos) << result.output;
        const auto at = result.output.find ("tellane-render: ");
        const auto line = result.output.substr (std::min (result.output.size(), at));
        EXPECT_EQ (std::count (line.begin(), line.end(), '\n'), 1) << result.output;
    }

    EXPECT_EQ (allNamesIn (out()), juce::StringArray { "b.wav" });
    EXPECT_EQ (out().getChildFile ("b.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (allNamesIn (linked), juce::StringArray { "a.wav" });
    EXPECT_EQ (allNamesIn (hardLinked), juce::StringArray { "a.wav" });
    EXPECT_EQ (bytesOf (juce::File (a)).getSize(), bytesOf (hardLinked.getChildFile ("a.wav")).getSize());
}

// A file that cannot be rendered fails alone: the others are written, the summary names the
// failures, the exit status says not everything was done, and an earlier output of a failed file
// stays as it was.
TEST_F (BatchTest, FailingFilesDoNotStopTheOthers)
{
    const auto good1 = wav ("good1.wav"), good2 = wav ("good2.wav");
    const auto junk = in().getChildFile ("junk.wav");
    junk.replaceWithText ("not audio");
    const auto quad = write (juce::WavAudioFormat(), "quad.wav", 4, 48000.0, 480, 16);
    const auto missing = in().getChildFile ("missing.wav").getFullPathName();
    out().getChildFile ("junk.wav").replaceWithText ("an earlier render");
    // An earlier output of a file that renders is replaced, keeping its permissions, as by a single render.
    out().getChildFile ("good2.wav").replaceWithText ("an earlier render");
    ASSERT_EQ (chmod (out().getChildFile ("good2.wav").getFullPathName().toRawUTF8(), 0640), 0);

    const auto result = render ({ "--quiet", "--tail", "0.2", "--jobs", "2", "--out-dir", out().getFullPathName(), good1,
                                  junk.getFullPathName(), quad, missing, good2 });
    EXPECT_EQ (result.code, 1) << result.output;
    EXPECT_NE (result.output.find ("cannot read " + junk.getFullPathName().toStdString() + ": not a WAV"), std::string::npos)
        << result.output;
    EXPECT_NE (result.output.find ("it has 4 channels"), std::string::npos) << result.output;
    EXPECT_NE (result.output.find ("cannot read " + missing.toStdString() + ": no such file"), std::string::npos)
        << result.output;
    EXPECT_NE (result.output.find ("2 of 5 files rendered into " + out().getFullPathName().toStdString()
                                   + "; failed: " + junk.getFullPathName().toStdString() + ", " + quad.toStdString() + ", "
                                   + missing.toStdString() + "\n"),
               std::string::npos)
        << result.output;

    EXPECT_EQ (allNamesIn (out()), (juce::StringArray { "good1.wav", "good2.wav", "junk.wav" }));
    EXPECT_EQ (out().getChildFile ("junk.wav").loadFileAsString(), "an earlier render");
    for (const char* name : { "good1.wav", "good2.wav" })
    {
        const auto alone = folder.getChildFile (name);
        ASSERT_EQ (render ({ "-q", "--tail", "0.2", in().getChildFile (name).getFullPathName(), alone.getFullPathName() }).code,
                   0);
        EXPECT_TRUE (bytesOf (alone) == bytesOf (out().getChildFile (name))) << name;
    }
    struct stat info
    {
    };
    ASSERT_EQ (stat (out().getChildFile ("good2.wav").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0640u);
}

// A FIFO among the inputs fails alone and at once, instead of stalling the batch while it waits
// for a writer. The command runs under a time limit, so that a wait fails the test.
TEST_F (BatchTest, FifoAmongTheInputsFailsAlone)
{
    const auto good = wav ("good.wav");
    const auto fifo = in().getChildFile ("live.wav").getFullPathName();
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0600), 0);

    const auto result = shell ("exec timeout -s KILL 60 \"$R\" -q --tail 0.2 --jobs 1 --out-dir "
                               + quoted (out().getFullPathName()) + " " + quoted (fifo) + " " + quoted (good));
    EXPECT_EQ (result.code, 1) << result.output;
    EXPECT_NE (result.output.find ("cannot read " + fifo.toStdString() + ": it is not a regular file"), std::string::npos)
        << result.output;
    EXPECT_NE (result.output.find ("1 of 2 files rendered into " + out().getFullPathName().toStdString()
                                   + "; failed: " + fifo.toStdString() + "\n"),
               std::string::npos)
        << result.output;
    EXPECT_EQ (allNamesIn (out()), juce::StringArray { "good.wav" });
}

// A file whose writing fails halfway (here the file size limit, as a full disk would) leaves no
// partial output and no temporary file, and keeps the earlier output; the small file beside it
// is written.
TEST_F (BatchTest, FailedWriteLeavesNoPartialOutput)
{
    const auto small = wav ("small.wav", 100), large = wav ("large.wav", 96000);
    out().getChildFile ("large.wav").replaceWithText ("an earlier render");

    // A limit of 32 kB (64 blocks): the small output (100 frames of 24-bit stereo) fits, the large one does not.
    const auto result = shell ("trap '' XFSZ; ulimit -f 64; exec \"$R\" -q --tail 0 --set mix=0 --out-dir "
                               + quoted (out().getFullPathName()) + " " + quoted (large) + " " + quoted (small));
    EXPECT_EQ (result.code, 1) << result.output;
    EXPECT_NE (result.output.find ("cannot write " + out().getChildFile ("large.wav").getFullPathName().toStdString() + ": "),
               std::string::npos)
        << result.output;
    EXPECT_NE (result.output.find ("failed: " + large.toStdString()), std::string::npos) << result.output;

    EXPECT_EQ (allNamesIn (out()), (juce::StringArray { "large.wav", "small.wav" }));
    EXPECT_EQ (out().getChildFile ("large.wav").loadFileAsString(), "an earlier render");
    EXPECT_GT (out().getChildFile ("small.wav").getSize(), 600);
}

// Ctrl+C: no further file starts, the running ones are abandoned without a trace, finished ones
// stay, and the exit status is that of an interruption.
TEST_F (BatchTest, InterruptedBatchLeavesNoPartialFile)
{
    const juce::StringArray inputs { wav ("one.wav", 48000 * 120), wav ("two.wav", 48000 * 120), wav ("three.wav", 48000 * 120) };
    out().getChildFile ("one.wav").replaceWithText ("an earlier render");

    std::vector<std::string> args {
        TELLANE_RENDER_PATH, "--quiet", "--block", "16", "--jobs", "2", "--out-dir", out().getFullPathName().toStdString()
    };
    for (const auto& input : inputs)
        args.push_back (input.toStdString());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back (arg.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    // Wait until both workers are under way (their temporary files exist), then interrupt.
    for (int i = 0; i < 3000 && allNamesIn (out()).size() < 3; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (allNamesIn (out()).size(), 3) << allNamesIn (out()).joinIntoString (" ");
    kill (pid, SIGINT);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_EQ (allNamesIn (out()), juce::StringArray { "one.wav" });
    EXPECT_EQ (out().getChildFile ("one.wav").loadFileAsString(), "an earlier render");
}

// One progress line for the whole batch: in a log, a few whole lines; on a terminal, one line
// drawn over itself; never a line per file.
TEST_F (BatchTest, OneProgressLineForTheBatch)
{
    juce::StringArray inputs;
    for (const char* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav" })
        inputs.add (quoted (wav (name, 24000)));
    const auto command =
        "\"$R\" --tail 0.5 --jobs 3 --out-dir " + quoted (out().getFullPathName()) + " " + inputs.joinIntoString (" ");

    // Through a pipe: whole lines, each further on, the last at 100 %, then the summary.
    const auto logged = shell (command + " 2>&1 | cat");
    ASSERT_EQ (logged.code, 0) << logged.output;
    EXPECT_EQ (logged.output.find ('\r'), std::string::npos) << logged.output;
    const auto lines = juce::StringArray::fromLines (juce::String (logged.output).trimEnd());
    ASSERT_GE (lines.size(), 2) << logged.output;
    EXPECT_LE (lines.size(), 12) << logged.output;
    int previous = -1;
    for (int i = 0; i < lines.size() - 1; ++i)
    {
        ASSERT_TRUE (lines[i].startsWith ("tellane-render: ") && lines[i].contains ("%, ")) << lines[i];
        const int percent = lines[i].fromFirstOccurrenceOf ("tellane-render: ", false, false).trim().getIntValue();
        EXPECT_GT (percent, previous) << logged.output;
        previous = percent;
    }
    EXPECT_TRUE (lines[lines.size() - 2].contains ("100%, 6 of 6 files done")) << logged.output;
    EXPECT_EQ (lines[lines.size() - 1], "tellane-render: 6 of 6 files rendered into " + out().getFullPathName());

    // On a terminal (a pseudo-terminal that `script` provides): the progress line ends once, then
    // the summary: two line breaks in all.
    const auto script = folder.getChildFile ("batch.sh");
    ASSERT_TRUE (
        script.replaceWithText ("R='" + juce::String (TELLANE_RENDER_PATH) + "'; " + command + "\n", false, false, "\n"));
    const auto onTerminal = run ({ "script", "-qec", "sh " + quoted (script.getFullPathName()), "/dev/null" });
    ASSERT_EQ (onTerminal.code, 0) << onTerminal.output;
    EXPECT_EQ (std::count (onTerminal.output.begin(), onTerminal.output.end(), '\n'), 2) << onTerminal.output;
    EXPECT_NE (onTerminal.output.find ("100%  6 of 6 files"), std::string::npos) << onTerminal.output;
    EXPECT_NE (onTerminal.output.find ("6 of 6 files rendered into"), std::string::npos) << onTerminal.output;
}
