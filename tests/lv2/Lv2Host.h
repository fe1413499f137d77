#pragma once

// A minimal LV2 host on lilv, the library most LV2 hosts read bundles with: it loads the built
// bundle as they do, runs the plug-in's binary, speaks to it through its atom ports and saves and
// restores its state. It links none of the plug-in's code.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lv2host
{
/** The host's urid:map and urid:unmap features. */
class Urids
{
public:
    Urids();

    LV2_URID map (const std::string& uri);
    std::string unmap (LV2_URID urid);

    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};

private:
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

/** A lilv world holding the installed LV2 vocabularies and the built bundle, and nothing else:
    a user's own plug-in folders are not read. */
class World
{
public:
    World();
    ~World();

    /** A URI node, owned by the world. */
    const LilvNode* node (const std::string& uri);

    /** The first value of a property, or nullptr. */
    const LilvNode* get (const LilvNode* subject, const std::string& property);

    /** The URI of one of the plug-in's parameters. */
    static std::string parameterUri (const std::string& id);

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    Urids urids;

private:
    std::map<std::string, LilvNode*> nodes;
    std::vector<LilvNode*> values;
};

/** One parameter change as a host sends it: the parameter's ID and its plain value. */
using Set = std::pair<std::string, float>;

/** A running instance of the plug-in with stereo audio, both atom ports and its control ports. */
class Instance
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

    explicit Instance (World& world);
    ~Instance();

    /** Runs one block with `sets` sent through the input atom port before it; returns what the
        plug-in reported through its output atom port as parameter ID -> plain value. */
    std::map<std::string, float> run (const std::vector<Set>& sets = {});

    /** The audio inputs and outputs of the next or last block: left and right. */
    std::vector<float> in[2], out[2];

    /** The plug-in's state as a host saves it. */
    LilvState* save();

    /** The text of the state the plug-in stores: its parameter tree as XML. */
    std::string savedText();

    /** Restores a state or preset through the plug-in's state interface, as a host does. */
    void restore (const LilvState* state);

private:
    void connect (const char* symbol, void* data);

    World& world;
    LilvInstance* instance = nullptr;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;
    int32_t blockLength = kBlock, sequenceSize = 65536;
    float rate = static_cast<float> (kRate);
    std::vector<unsigned char> inBuffer, outBuffer;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    LV2_Atom_Forge forge {};
};
} // namespace lv2host
