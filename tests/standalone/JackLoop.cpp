// A JACK client that plays a file into another client and records what that client returns, for
// the standalone application's end-to-end test. It links libjack itself and nothing of the
// framework, whose JACK support defines the library's functions on its own.
//
//     tellane_jack_loop make-input FILE
//         writes the test signal: 48 kHz stereo 16-bit, 1.2 s, its first sample non-zero
//     tellane_jack_loop play-record INPUT OUTPUT CLIENT FRAMES WAIT_SECONDS
//         waits (at most WAIT_SECONDS) for CLIENT's ports in_1, in_2, out_1 and out_2, feeds
//         in_1 and in_2 from INPUT alone once CLIENT passes a pilot on (at most WAIT_SECONDS
//         more), records out_1 and out_2 for FRAMES frames from the cycle in which INPUT
//         starts, and writes them to OUTPUT as 32-bit float WAV
//     tellane_jack_loop frames FILE
//         prints the number of frames in FILE
//     tellane_jack_loop compare EXPECTED RECORDED TOLERANCE
//         aligns both at their first non-zero sample and fails if any sample of EXPECTED differs
//         from the recording's by more than TOLERANCE
//
// The server is the one JACK_DEFAULT_SERVER names. Exit status 0 on success, 1 otherwise.

#include <jack/jack.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int kChannels = 2;
constexpr int kRate = 48000;
constexpr const char* kClientName = "tellane_jack_loop";

int fail (const std::string& message)
{
    std::fprintf (stderr, "tellane_jack_loop: %s\n", message.c_str());
    return 1;
}

// Interleaved stereo.
struct Audio
{
    std::vector<float> samples;
    int rate = 0;

    int64_t frames() const { return static_cast<int64_t> (samples.size() / kChannels); }
};

bool readAudio (const char* path, Audio& audio)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path, SFM_READ, &info);
    if (file == nullptr)
        return false;

    bool ok = info.channels == kChannels && info.frames > 0;
    if (ok)
    {
        audio.rate = info.samplerate;
        audio.samples.resize (static_cast<size_t> (info.frames) * kChannels);
        ok = sf_readf_float (file, audio.samples.data(), info.frames) == info.frames;
    }

    sf_close (file);
    return ok;
}

bool writeAudio (const char* path, const Audio& audio)
{
    SF_INFO info {};
    info.samplerate = audio.rate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

    SNDFILE* file = sf_open (path, SFM_WRITE, &info);
    if (file == nullptr)
        return false;

    const bool ok = sf_writef_float (file, audio.samples.data(), audio.frames()) == audio.frames();
    sf_close (file);
    return ok;
}

//==============================================================================
// The test signal: a click on both sides at the very start (what the alignment finds), a
// decaying tone on the left, a noise burst on the right and a burst whose mono sum reaches into
// the input's soft clip; the sides differ, so that a swapped channel shows in the dry path.
int makeInput (const char* path)
{
    const int64_t frames = kRate * 12 / 10;
    std::vector<short> samples (static_cast<size_t> (frames) * kChannels, 0);

    const auto set = [&samples] (int64_t frame, int channel, double value) {
        const double scaled = std::clamp (value * 32768.0, -32768.0, 32767.0);
        samples[static_cast<size_t> (frame * kChannels + channel)] = static_cast<short> (std::lround (scaled));
    };

    set (0, 0, 0.5);
    set (0, 1, -0.375);

    const double pi = 3.14159265358979323846;
    for (int64_t n = 0; n < kRate / 4; ++n)
    {
        const double t = static_cast<double> (n) / kRate;
        set (kRate / 10 + n, 0, 0.6 * std::exp (-8.0 * t) * std::sin (2.0 * pi * 440.0 * t));
    }

    uint32_t noise = 12345u;
    for (int64_t n = 0; n < kRate / 10; ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        set (kRate * 4 / 10 + n, 1, 0.4 * (static_cast<double> (noise >> 8) / 8388608.0 - 1.0));
    }

    for (int64_t n = 0; n < kRate / 20; ++n)
    {
        const double tone = 0.99 * std::sin (2.0 * pi * 220.0 * static_cast<double> (n) / kRate);
        set (kRate * 7 / 10 + n, 0, tone);
        set (kRate * 7 / 10 + n, 1, 0.97 * tone);
    }

    SF_INFO info {};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

    SNDFILE* file = sf_open (path, SFM_WRITE, &info);
    const bool ok = file != nullptr && sf_writef_short (file, samples.data(), frames) == frames;
    if (file != nullptr)
        sf_close (file);

    return ok ? 0 : fail (std::string ("cannot write ") + path);
}

//==============================================================================
// Before the file, a pilot tells when the other client passes its input on: the application
// opens its device muted and unmutes on its message thread some time later. The pilot is below
// half a step of the effect's 16-bit input conditioning, which makes it exactly 0 on the way
// into the effect, so it leaves no trace in the effect's state; only the dry path passes it.
constexpr float kPilot = 1.0e-5f;
static_assert (kPilot * 32767.0f < 0.5f, "the pilot must vanish in the input conditioning");

// Cycles of silence from the other client, after the pilot stops, before the file starts.
constexpr int kQuietCycles = 4;

enum Phase : int
{
    idle,
    pilot,    // the pilot plays until something comes back
    settling, // silence until kQuietCycles quiet cycles came back
    playing,  // the file plays and the recording runs, from the start of a cycle
    finished
};

struct Loop
{
    jack_port_t* out[kChannels] {};
    jack_port_t* in[kChannels] {};
    const Audio* input = nullptr;
    Audio* recording = nullptr;

    std::atomic<int> phase { idle };
    std::atomic<bool> serverGone { false };
    int64_t position = 0; // process thread only
    int quietCycles = 0;  // process thread only
};

// The process thread; allocates nothing.
int process (jack_nframes_t frames, void* arg)
{
    auto& loop = *static_cast<Loop*> (arg);
    float* out[kChannels];
    const float* in[kChannels];
    bool heard = false;
    for (int c = 0; c < kChannels; ++c)
    {
        out[c] = static_cast<float*> (jack_port_get_buffer (loop.out[c], frames));
        in[c] = static_cast<const float*> (jack_port_get_buffer (loop.in[c], frames));
        heard = heard || std::any_of (in[c], in[c] + frames, [] (float x) { return x != 0.0f; });
    }

    const int phase = loop.phase.load();
    const int64_t inputFrames = loop.input->frames();
    const int64_t recordFrames = loop.recording->frames();

    if (phase != playing)
    {
        for (int c = 0; c < kChannels; ++c)
            std::fill (out[c], out[c] + frames, phase == pilot ? kPilot : 0.0f);

        if (phase == pilot && heard)
            loop.phase.store (settling);

        if (phase == settling)
        {
            loop.quietCycles = heard ? 0 : loop.quietCycles + 1;
            if (loop.quietCycles >= kQuietCycles)
                loop.phase.store (playing);
        }

        return 0;
    }

    for (jack_nframes_t i = 0; i < frames; ++i, ++loop.position)
    {
        const int64_t n = loop.position;
        for (int c = 0; c < kChannels; ++c)
        {
            out[c][i] = n < inputFrames ? loop.input->samples[static_cast<size_t> (n * kChannels + c)] : 0.0f;

            if (n < recordFrames)
                loop.recording->samples[static_cast<size_t> (n * kChannels + c)] = in[c][i];
        }
    }

    if (loop.position >= recordFrames)
        loop.phase.store (finished);

    return 0;
}

void onShutdown (void* arg) { static_cast<Loop*> (arg)->serverGone.store (true); }

// Feeds `port` from `source` alone. The application connects its inputs to the server's
// capture ports when it opens its device, and runs its callback only for the inputs that have a
// connection: ours comes first, so that the port is never left without one.
bool connectAlone (jack_client_t* client, const char* source, const std::string& port)
{
    jack_port_t* destination = jack_port_by_name (client, port.c_str());
    if (destination == nullptr || jack_connect (client, source, port.c_str()) != 0)
        return false;

    if (const char** connected = jack_port_get_all_connections (client, destination))
    {
        for (const char** name = connected; *name != nullptr; ++name)
            if (std::string (*name) != source)
                jack_disconnect (client, *name, port.c_str());
        jack_free (connected);
    }

    return true;
}

template <typename Condition>
bool waitFor (double seconds, const Condition& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        usleep (10000);
    }
    return true;
}

int playRecord (const char* inputPath, const char* outputPath, const std::string& target, int64_t frames, double waitSeconds)
{
    Audio input, recording;
    if (! readAudio (inputPath, input))
        return fail (std::string ("cannot read ") + inputPath + " (stereo audio expected)");
    if (frames < input.frames())
        return fail ("FRAMES must cover the input");

    jack_status_t status {};
    jack_client_t* client = jack_client_open (kClientName, JackNoStartServer, &status);
    if (client == nullptr)
        return fail ("no JACK server (status " + std::to_string (static_cast<int> (status)) + ")");

    const auto closeAndFail = [client] (const std::string& message) {
        jack_client_close (client);
        return fail (message);
    };

    if (static_cast<int> (jack_get_sample_rate (client)) != input.rate)
        return closeAndFail ("the server runs at " + std::to_string (jack_get_sample_rate (client)) + " Hz, the input is at "
                             + std::to_string (input.rate) + " Hz");

    recording.rate = input.rate;
    recording.samples.assign (static_cast<size_t> (frames) * kChannels, 0.0f);

    Loop loop;
    loop.input = &input;
    loop.recording = &recording;
    for (int c = 0; c < kChannels; ++c)
    {
        const std::string side = c == 0 ? "L" : "R";
        const auto audio = JACK_DEFAULT_AUDIO_TYPE;
        loop.out[c] = jack_port_register (client, ("out_" + side).c_str(), audio, JackPortIsOutput, 0);
        loop.in[c] = jack_port_register (client, ("in_" + side).c_str(), audio, JackPortIsInput, 0);
        if (loop.out[c] == nullptr || loop.in[c] == nullptr)
            return closeAndFail ("cannot register ports");
    }

    jack_set_process_callback (client, process, &loop);
    jack_on_shutdown (client, onShutdown, &loop);
    if (jack_activate (client) != 0)
        return closeAndFail ("cannot activate");

    // The application registers its ports before it activates its client, and connects them to
    // the server's own ports once active: ready when all four have a connection.
    const char* const targetPorts[] = { "in_1", "in_2", "out_1", "out_2" };
    const bool appeared = waitFor (waitSeconds, [&] {
        return std::all_of (std::begin (targetPorts), std::end (targetPorts), [&] (const char* port) {
            const jack_port_t* found = jack_port_by_name (client, (target + ":" + port).c_str());
            return found != nullptr && jack_port_connected (found) > 0;
        });
    });
    if (! appeared)
        return closeAndFail (target + "'s ports were not there and connected within " + std::to_string (waitSeconds) + " s");

    for (int c = 0; c < kChannels; ++c)
    {
        const std::string number = std::to_string (c + 1);
        if (! connectAlone (client, jack_port_name (loop.out[c]), target + ":in_" + number)
            || jack_connect (client, (target + ":out_" + number).c_str(), jack_port_name (loop.in[c])) != 0)
            return closeAndFail ("cannot connect to " + target);
    }

    loop.phase.store (pilot);
    const bool answered = waitFor (waitSeconds, [&] { return loop.phase.load() >= playing || loop.serverGone.load(); });
    const double seconds = static_cast<double> (frames) / input.rate;
    const bool done = answered && waitFor (seconds * 4.0 + waitSeconds, [&] {
                          return loop.phase.load() == finished || loop.serverGone.load();
                      });
    const bool complete = done && loop.phase.load() == finished && ! loop.serverGone.load();

    jack_deactivate (client);
    jack_client_close (client);

    if (! complete)
        return fail (loop.serverGone.load() ? "the server went away"
                     : ! answered           ? target + " passed nothing on within " + std::to_string (waitSeconds)
                                        + " s (is its input muted, or its mix fully wet?)"
                                  : "the recording did not finish in time");

    return writeAudio (outputPath, recording) ? 0 : fail (std::string ("cannot write ") + outputPath);
}

//==============================================================================
int64_t firstNonZeroFrame (const Audio& audio)
{
    const auto found = std::find_if (audio.samples.begin(), audio.samples.end(), [] (float x) { return x != 0.0f; });
    return found == audio.samples.end() ? -1 : static_cast<int64_t> (found - audio.samples.begin()) / kChannels;
}

int compare (const char* expectedPath, const char* recordedPath, double tolerance)
{
    Audio expected, recorded;
    if (! readAudio (expectedPath, expected) || ! readAudio (recordedPath, recorded))
        return fail ("cannot read both files as stereo audio");

    const int64_t e0 = firstNonZeroFrame (expected), r0 = firstNonZeroFrame (recorded);
    if (e0 < 0 || r0 < 0)
        return fail (e0 < 0 ? "the expected file is silent" : "the recording is silent (was the input muted?)");

    const int64_t offset = r0 - e0;
    if (offset < 0 || expected.frames() + offset > recorded.frames())
        return fail ("the recording does not cover the expected output at offset " + std::to_string (offset));

    double worst = 0.0;
    int64_t worstFrame = 0, over = 0;
    for (int64_t n = 0; n < expected.frames(); ++n)
    {
        for (int c = 0; c < kChannels; ++c)
        {
            const float e = expected.samples[static_cast<size_t> (n * kChannels + c)];
            const float r = recorded.samples[static_cast<size_t> ((n + offset) * kChannels + c)];
            const double difference = std::abs (static_cast<double> (e) - static_cast<double> (r));
            if (difference > tolerance)
                ++over;
            if (difference > worst)
            {
                worst = difference;
                worstFrame = n;
            }
        }
    }

    std::printf ("compared %lld frames per channel; the recording lags by %lld frames; largest difference %.3g "
                 "(frame %lld), %lld samples above %.3g\n",
                 static_cast<long long> (expected.frames()), static_cast<long long> (offset), worst,
                 static_cast<long long> (worstFrame), static_cast<long long> (over), tolerance);
    return over == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "make-input" && argc == 3)
        return makeInput (argv[2]);

    if (command == "frames" && argc == 3)
    {
        Audio audio;
        if (! readAudio (argv[2], audio))
            return fail (std::string ("cannot read ") + argv[2]);
        std::printf ("%lld\n", static_cast<long long> (audio.frames()));
        return 0;
    }

    if (command == "play-record" && argc == 7)
        return playRecord (argv[2], argv[3], argv[4], std::atoll (argv[5]), std::atof (argv[6]));

    if (command == "compare" && argc == 5)
        return compare (argv[2], argv[3], std::atof (argv[4]));

    return fail ("usage: make-input FILE | frames FILE | play-record INPUT OUTPUT CLIENT FRAMES WAIT_SECONDS"
                 " | compare EXPECTED RECORDED TOLERANCE");
}
