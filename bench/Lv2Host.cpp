// tellane_lv2_host: how fast an LV2 plug-in's run() is, as a multiple of real time, for
// scripts/compare-lv2.sh. Tellane's bundle and its peers are measured in it alike.
//
//   tellane_lv2_host [-r RATE] [-b BLOCK] [-s SECONDS] [-p SYMBOL=VALUE]... URI
//
// The plug-in is found through LV2_PATH (absolute folders), as by any lilv host; lv2info URI lists
// its ports. Each audio input gets white noise of its own; control inputs stay at their defaults
// unless -p sets them. run() gets exactly BLOCK frames every time: one second's worth untimed, to
// warm up, then SECONDS timed. The defaults are 48000 Hz, 512 frames and 10 s. The last line is
// for scripts, its fields separated by tabs:
//   RESULT  URI  RATE  BLOCK  AUDIO_S  RUN_S  RUN_CPU_S  X_REALTIME  X_REALTIME_CPU
// X_REALTIME is seconds of audio per second spent in run() by the monotonic clock; X_REALTIME_CPU
// the same by the thread's processor time, which leaves out the time a busy machine gives others.
// The processor's denormal mode is left alone: each plug-in copes with denormals as in any host.
// Exit status: 0 measured; 2 bad arguments; 1 the plug-in cannot run here, or its output is not
// finite.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kExitFailure = 1, kExitUsage = 2;

// Bytes after the header of each atom port's buffer, unless the port asks for more: room for
// whatever a plug-in reports in one block.
constexpr std::uint32_t kAtomCapacity = 65536;

// Bytes of work a plug-in may have waiting at once.
constexpr std::size_t kWorkQueueBytes = 65536;

// -12 dBFS: loud enough to keep every stage of an effect busy, clear of any clipping.
constexpr float kNoisePeak = 0.25f;

constexpr std::uint32_t kMaxBlock = 1 << 16;

/** Ends the program with this status and message. */
struct Failure : std::runtime_error
{
    Failure (int exitStatus, const std::string& message) : std::runtime_error (message), status (exitStatus) {}
    int status;
};

struct Settings
{
    double rate = 48000.0;
    std::uint32_t block = 512;
    double seconds = 10.0;
    std::vector<std::pair<std::string, float>> controls; // -p SYMBOL=VALUE, in order
    std::string uri;
};

std::optional<double> parseNumber (const char* text)
{
    char* end = nullptr;
    const double value = std::strtod (text, &end);
    if (end == text || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

Settings parseArguments (int argc, char** argv)
{
    const Failure usage (kExitUsage, "usage: tellane_lv2_host [-r RATE] [-b BLOCK] [-s SECONDS] [-p SYMBOL=VALUE]... URI");
    Settings settings;
    for (int option; (option = getopt (argc, argv, "r:b:s:p:")) != -1;)
    {
        const auto number = option == '?' ? std::nullopt : parseNumber (optarg);
        if (option == 'r' && number && *number > 0.0)
            settings.rate = *number;
        else if (option == 'b' && number && *number >= 1.0 && *number <= kMaxBlock && *number == std::floor (*number))
            settings.block = static_cast<std::uint32_t> (*number);
        else if (option == 's' && number && *number > 0.0)
            settings.seconds = *number;
        else if (option == 'p')
        {
            const char* equals = std::strchr (optarg, '=');
            const auto value = equals != nullptr ? parseNumber (equals + 1) : std::nullopt;
            if (equals == optarg || ! value)
                throw Failure (kExitUsage, "-p takes SYMBOL=VALUE, not '" + std::string (optarg) + "'");
            settings.controls.emplace_back (std::string (optarg, static_cast<std::size_t> (equals - optarg)),
                                            static_cast<float> (*value));
        }
        else
            throw usage;
    }
    if (optind != argc - 1)
        throw usage;
    settings.uri = argv[optind];
    return settings;
}

/** urid:map and urid:unmap. A URI's URID is its place in the list, plus one. */
class Urids final
{
public:
    Urids() = default;
    Urids (const Urids&) = delete; // the features point at this one

    LV2_URID map (const char* uri)
    {
        const auto [at, added] = ids.emplace (uri, static_cast<LV2_URID> (uris.size() + 1));
        if (added)
            uris.push_back (&at->first);
        return at->second;
    }

    LV2_URID_Map mapFeature { this,
                              [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<Urids*> (self)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle self, LV2_URID urid) {
                                     const auto& list = static_cast<Urids*> (self)->uris;
                                     return urid >= 1 && urid <= list.size() ? list[urid - 1]->c_str() : nullptr;
                                 } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris;
};

/** Messages of a plug-in's worker: each a size, then its bytes padded to whole words, so that
    every message starts aligned as an atom's body must. Space is reserved once: a plug-in may
    schedule work inside run(), which is timed. */
class WorkQueue final
{
public:
    WorkQueue()
    {
        words.reserve (kWorkQueueBytes / sizeof (std::uint64_t));
        taken.reserve (words.capacity());
    }

    LV2_Worker_Status push (std::uint32_t size, const void* data)
    {
        const std::size_t wordsOfData = (size + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);
        if (words.size() + 1 + wordsOfData > words.capacity())
            return LV2_WORKER_ERR_NO_SPACE;
        words.push_back (size);
        words.resize (words.size() + wordsOfData);
        std::memcpy (words.data() + words.size() - wordsOfData, data, size);
        return LV2_WORKER_SUCCESS;
    }

    /** Hands each message to `use`, which may push new ones: those wait for the next drain. */
    template <typename Use>
    void drain (Use&& use)
    {
        taken.swap (words);
        words.clear();
        for (std::size_t at = 0; at < taken.size();)
        {
            const auto size = static_cast<std::uint32_t> (taken[at]);
            use (size, static_cast<const void*> (taken.data() + at + 1));
            at += 1 + (size + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);
        }
        taken.clear();
    }

private:
    std::vector<std::uint64_t> words, taken;
};

/** worker:schedule in the host's one thread. The work a plug-in schedules during run() is done
    right after run() returns, outside the timed part, and the responses are delivered there too,
    as a host's worker thread would deliver them before the next cycle. */
class Worker final
{
public:
    Worker() = default;
    Worker (const Worker&) = delete; // the feature points at this one

    LV2_Worker_Schedule scheduleFeature { this, [] (LV2_Worker_Schedule_Handle self, std::uint32_t size, const void* data) {
                                             return static_cast<Worker*> (self)->jobs.push (size, data);
                                         } };

    void attach (LilvInstance* instance)
    {
        handle = lilv_instance_get_handle (instance);
        worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));
    }

    void afterRun()
    {
        if (worker == nullptr)
            return;
        const auto respond = [] (LV2_Worker_Respond_Handle self, std::uint32_t size, const void* data) {
            return static_cast<Worker*> (self)->responses.push (size, data);
        };
        jobs.drain ([&] (std::uint32_t size, const void* data) { worker->work (handle, respond, this, size, data); });
        if (worker->work_response != nullptr)
            responses.drain ([&] (std::uint32_t size, const void* data) { worker->work_response (handle, size, data); });
        if (worker->end_run != nullptr)
            worker->end_run (handle);
    }

private:
    WorkQueue jobs, responses;
    LV2_Handle handle = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
};

enum class Kind
{
    audioIn,
    audioOut,
    controlIn,
    controlOut,
    atomIn,
    atomOut,
    unconnected
};

struct Port
{
    Kind kind = Kind::unconnected;
    std::string symbol;
    float value = 0.0f;               // a control port's
    std::vector<float> audio;         // an audio port's block
    std::vector<std::uint64_t> atoms; // an atom port's buffer, aligned for its header
    std::uint32_t atomCapacity = 0;   // bytes after the header

    void* buffer()
    {
        switch (kind)
        {
            case Kind::audioIn:
            case Kind::audioOut:
                return audio.data();
            case Kind::controlIn:
            case Kind::controlOut:
                return &value;
            case Kind::atomIn:
            case Kind::atomOut:
                return atoms.data();
            case Kind::unconnected:
                break;
        }
        return nullptr;
    }

    LV2_Atom* atom() { return reinterpret_cast<LV2_Atom*> (atoms.data()); }
};

using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;

/** Every port of the plug-in with a buffer of its own: audio ports BLOCK frames, control inputs at
    their defaults (or their minimum, or 0), atom ports kAtomCapacity or the size they ask for. */
std::vector<Port> makePorts (LilvWorld* world, const LilvPlugin* plugin, const Settings& settings)
{
    const auto uri = [world] (const char* text) { return Node (lilv_new_uri (world, text), &lilv_node_free); };
    const auto input = uri (LV2_CORE__InputPort), audio = uri (LV2_CORE__AudioPort), control = uri (LV2_CORE__ControlPort),
               atom = uri (LV2_ATOM__AtomPort), optional = uri (LV2_CORE__connectionOptional),
               perRate = uri (LV2_CORE__sampleRate), minimumSize = uri (LV2_RESIZE_PORT__minimumSize);

    std::vector<Port> ports (lilv_plugin_get_num_ports (plugin));
    for (std::uint32_t i = 0; i < ports.size(); ++i)
    {
        const auto* lilvPort = lilv_plugin_get_port_by_index (plugin, i);
        auto& port = ports[i];
        port.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, lilvPort));
        const bool in = lilv_port_is_a (plugin, lilvPort, input.get());

        if (lilv_port_is_a (plugin, lilvPort, audio.get()))
        {
            port.kind = in ? Kind::audioIn : Kind::audioOut;
            port.audio.assign (settings.block, 0.0f);
        }
        else if (lilv_port_is_a (plugin, lilvPort, control.get()))
        {
            port.kind = in ? Kind::controlIn : Kind::controlOut;
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, lilvPort, &defaultValue, &minimum, &maximum);
            const LilvNode* start = defaultValue != nullptr ? defaultValue : minimum;
            port.value = start != nullptr ? lilv_node_as_float (start) : 0.0f;
            if (lilv_port_has_property (plugin, lilvPort, perRate.get())) // given as a fraction of the rate
                port.value *= static_cast<float> (settings.rate);
            for (auto* node : { defaultValue, minimum, maximum })
                lilv_node_free (node);
        }
        else if (lilv_port_is_a (plugin, lilvPort, atom.get()))
        {
            port.kind = in ? Kind::atomIn : Kind::atomOut;
            port.atomCapacity = kAtomCapacity;
            if (auto* sizes = lilv_port_get_value (plugin, lilvPort, minimumSize.get()))
            {
                const auto* size = lilv_nodes_get_first (sizes);
                if (size != nullptr && lilv_node_is_int (size) && lilv_node_as_int (size) > 0)
                    port.atomCapacity = std::max (kAtomCapacity, static_cast<std::uint32_t> (lilv_node_as_int (size)));
                lilv_nodes_free (sizes);
            }
            port.atoms.assign ((sizeof (LV2_Atom) + port.atomCapacity) / sizeof (std::uint64_t) + 1, 0);
        }
        else if (! lilv_port_has_property (plugin, lilvPort, optional.get()))
        {
            throw Failure (kExitFailure, "port " + port.symbol + " is of a kind this host does not connect (CV, or unknown)");
        }
    }

    for (const auto& setting : settings.controls)
    {
        const auto named = std::find_if (ports.begin(), ports.end(),
                                         [&] (const Port& p) { return p.kind == Kind::controlIn && p.symbol == setting.first; });
        if (named == ports.end())
            throw Failure (kExitUsage, "-p " + setting.first + ": the plug-in has no control input of that symbol (see lv2info)");
        named->value = setting.second;
    }
    return ports;
}

/** Before each run(), as a host's cycle begins: an empty sequence in each atom input, and in each
    atom output a chunk saying how much room there is. */
void resetAtoms (std::vector<Port>& ports, LV2_URID sequence, LV2_URID chunk)
{
    for (auto& port : ports)
    {
        if (port.kind == Kind::atomIn)
        {
            auto* header = reinterpret_cast<LV2_Atom_Sequence*> (port.atom());
            header->atom = { sizeof (LV2_Atom_Sequence_Body), sequence };
            header->body = { 0, 0 };
        }
        else if (port.kind == Kind::atomOut)
        {
            *port.atom() = { port.atomCapacity, chunk };
        }
    }
}

double seconds (std::chrono::steady_clock::duration d) { return std::chrono::duration<double> (d).count(); }

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

int measure (const Settings& settings)
{
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), &lilv_world_free);
    lilv_world_load_all (world.get()); // LV2_PATH, or the usual folders
    const Node uri (lilv_new_uri (world.get(), settings.uri.c_str()), &lilv_node_free);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());
    if (plugin == nullptr)
    {
        const char* path = std::getenv ("LV2_PATH");
        throw Failure (kExitFailure, "no plug-in <" + settings.uri + "> (LV2_PATH " + (path != nullptr ? path : "unset") + ")");
    }

    // What a plug-in may ask of its host: URIDs, its rate and block sizes as options, blocks of a
    // fixed length, and a worker.
    Urids urids;
    Worker worker;
    auto rate = static_cast<float> (settings.rate);
    auto block = static_cast<std::int32_t> (settings.block);
    auto sequenceSize = static_cast<std::int32_t> (kAtomCapacity);
    const auto option = [&urids] (const char* key, const char* type, const auto* value) {
        return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (key), sizeof (*value), urids.map (type), value };
    };
    const LV2_Options_Option options[] = { option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, &rate),
                                           option (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, &block),
                                           option (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, &block),
                                           option (LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, &block),
                                           option (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, &sequenceSize),
                                           { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const bool powerOfTwo = (settings.block & (settings.block - 1)) == 0;
    const LV2_Feature offered[] = { { LV2_URID__map, &urids.mapFeature },
                                    { LV2_URID__unmap, &urids.unmapFeature },
                                    { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) },
                                    { LV2_WORKER__schedule, &worker.scheduleFeature },
                                    { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                                    { LV2_BUF_SIZE__fixedBlockLength, nullptr },
                                    { LV2_BUF_SIZE__powerOf2BlockLength, nullptr } };
    std::vector<const LV2_Feature*> features;
    for (const auto& feature : offered)
        if (powerOfTwo || std::strcmp (feature.URI, LV2_BUF_SIZE__powerOf2BlockLength) != 0)
            features.push_back (&feature);
    features.push_back (nullptr);

    auto* required = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri (lilv_nodes_get (required, i));
        if (std::none_of (features.begin(), features.end() - 1, [&] (const LV2_Feature* f) { return feature == f->URI; }))
            throw Failure (kExitFailure, "<" + settings.uri + "> requires <" + feature + ">, which this host does not offer");
    }
    lilv_nodes_free (required);

    auto ports = makePorts (world.get(), plugin, settings);
    const std::unique_ptr<LilvInstance, decltype (&lilv_instance_free)> instance (
        lilv_plugin_instantiate (plugin, settings.rate, features.data()), &lilv_instance_free);
    if (instance == nullptr)
        throw Failure (kExitFailure, "<" + settings.uri + "> would not be instantiated");
    for (std::uint32_t i = 0; i < ports.size(); ++i)
        lilv_instance_connect_port (instance.get(), i, ports[i].buffer());
    worker.attach (instance.get());

    // Noise of its own for each input, the same from run to run.
    std::vector<std::minstd_rand> noise;
    for (const auto& port : ports)
        if (port.kind == Kind::audioIn)
            noise.emplace_back (static_cast<std::minstd_rand::result_type> (noise.size() + 1));
    std::uniform_real_distribution<float> uniform (-kNoisePeak, kNoisePeak);

    const auto blocksFor = [&] (double s) { return static_cast<std::uint64_t> (std::ceil (s * settings.rate / settings.block)); };
    const auto warmUpBlocks = blocksFor (1.0), timedBlocks = blocksFor (settings.seconds);
    const auto sequence = urids.map (LV2_ATOM__Sequence), chunk = urids.map (LV2_ATOM__Chunk);
    std::chrono::steady_clock::duration wall {};
    double cpu = 0.0;
    std::uint64_t notFinite = 0;

    lilv_instance_activate (instance.get());
    for (std::uint64_t b = 0; b < warmUpBlocks + timedBlocks; ++b)
    {
        auto stream = noise.begin();
        for (auto& port : ports)
        {
            if (port.kind != Kind::audioIn)
                continue;
            auto& generator = *stream++;
            for (auto& x : port.audio)
                x = uniform (generator);
        }
        resetAtoms (ports, sequence, chunk);

        // The processor clock is a system call: read outside the monotonic clock's interval.
        const double cpuStart = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        lilv_instance_run (instance.get(), settings.block);
        const auto end = std::chrono::steady_clock::now();
        const double cpuEnd = threadSeconds();
        worker.afterRun();

        if (b >= warmUpBlocks)
        {
            wall += end - start;
            cpu += cpuEnd - cpuStart;
        }
        for (const auto& port : ports)
            if (port.kind == Kind::audioOut)
                notFinite += static_cast<std::uint64_t> (
                    std::count_if (port.audio.begin(), port.audio.end(), [] (float x) { return ! std::isfinite (x); }));
    }
    lilv_instance_deactivate (instance.get());

    const double audio = static_cast<double> (timedBlocks * settings.block) / settings.rate, run = seconds (wall);
    const auto count = [&ports] (Kind kind) {
        return static_cast<long> (std::count_if (ports.begin(), ports.end(), [=] (const Port& p) { return p.kind == kind; }));
    };
    std::printf ("plugin       %s\n", settings.uri.c_str());
    std::printf ("ports        %ld audio in, %ld audio out, %ld control in, %ld atom\n", count (Kind::audioIn),
                 count (Kind::audioOut), count (Kind::controlIn), count (Kind::atomIn) + count (Kind::atomOut));
    std::printf ("audio        %.3f s of noise at %g Hz in %llu blocks of %u, after %llu untimed\n", audio, settings.rate,
                 static_cast<unsigned long long> (timedBlocks), settings.block, static_cast<unsigned long long> (warmUpBlocks));
    std::printf ("run()        %.6f s monotonic, %.6f s thread CPU\n", run, cpu);
    std::printf ("speed        %.2f x real time (%.2f by thread CPU)\n", audio / run, audio / cpu);
    std::printf ("RESULT\t%s\t%g\t%u\t%.3f\t%.6f\t%.6f\t%.3f\t%.3f\n", settings.uri.c_str(), settings.rate, settings.block, audio,
                 run, cpu, audio / run, audio / cpu);

    if (notFinite > 0)
        throw Failure (kExitFailure, std::to_string (notFinite) + " output samples were not finite");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        return measure (parseArguments (argc, argv));
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "tellane_lv2_host: %s\n", failure.what());
        return failure.status;
    }
}
