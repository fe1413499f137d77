/*
 * Loads the built bundle through lilv and drives one plug-in instance block by block, as a host
 * would. World owns the lilv world, the nodes looked up in it and the URI table that Urids keeps;
 * an Instance borrows all of these, so its World must outlive it. Constructing an Instance passes
 * the features, connects each port to a member buffer and activates the plug-in. After that, run()
 * writes parameter changes as patch:Set objects and reads the plug-in's answers in the same form,
 * while save(), savedText() and restore() go through its state interface.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace lv2host
{
// Both C structs carry this object's address as their handle, so a Urids must stay where it was
// built for as long as a plug-in holds the features.
Urids::Urids()
{
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Urids*> (handle)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        auto& self = *static_cast<Urids*> (handle);
        const std::lock_guard<std::mutex> hold (self.lock);
        // IDs count from 1, as LV2 reserves 0 for "no URID"; 0 and IDs not yet handed out give
        // null.
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    };
}

LV2_URID Urids::map (const std::string& uri)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto found = ids.find (uri);
    if (found != ids.end())
        return found->second;

    // The string goes in first, so the new size is its ID: the third URI gets 3 and sits at
    // uris[2].
    uris.push_back (uri);
    const auto urid = static_cast<LV2_URID> (uris.size());
    ids.emplace (uri, urid);
    return urid;
}

std::string Urids::unmap (LV2_URID urid)
{
    const std::lock_guard<std::mutex> hold (lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
}

//==============================================================================
World::World() : world (lilv_world_new())
{
    // The LV2 vocabularies only, from where Debian installs them: a user's ~/.lv2 may hold another
    // build of the same plug-in.
    LilvNode* path = lilv_new_string (world, TELLANE_LV2_VOCABULARY_DIR);
    // The path has to be set before lilv_world_load_all, which searches it for bundles.
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);

    // The closing slash is required: lilv takes a bundle's URI as a directory, against which the
    // relative names in its files resolve.
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, TELLANE_LV2_BUNDLE "/");
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);

    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (TELLANE_LV2_URI));
    if (plugin == nullptr)
        throw std::runtime_error ("the built bundle does not describe " TELLANE_LV2_URI);

    // The description proper (parameters, ports) is read on demand, as a host's first look at a
    // plug-in's details reads it.
    lilv_world_load_resource (world, lilv_plugin_get_uri (plugin));
}

World::~World()
{
    // Nodes live inside the lilv world, so they are freed before it.
    for (auto* value : values)
        lilv_node_free (value);
    for (auto& entry : nodes)
        lilv_node_free (entry.second);
    lilv_world_free (world);
}

const LilvNode* World::node (const std::string& uri)
{
    // A URI seen for the first time gets a null slot, filled just below; later calls return the
    // same node.
    auto& slot = nodes[uri];
    if (slot == nullptr)
        slot = lilv_new_uri (world, uri.c_str());
    return slot;
}

const LilvNode* World::get (const LilvNode* subject, const std::string& property)
{
    // lilv hands the caller a new node on each call. Keeping it in `values` lets callers use the
    // pointer until the World is destroyed without freeing it.
    LilvNode* value = lilv_world_get (world, subject, node (property), nullptr);
    if (value != nullptr)
        values.push_back (value);
    return value;
}

// For "mix" this is the plug-in's URI followed by ":mix". An empty ID gives the bare prefix that
// run() strips from reported URIs.
std::string World::parameterUri (const std::string& id) { return TELLANE_LV2_URI ":" + id; }

//==============================================================================
Instance::Instance (World& w)
    : world (w),
      inBuffer (static_cast<size_t> (sequenceSize)),
      outBuffer (static_cast<size_t> (sequenceSize))
{
    auto& urids = world.urids;
    const auto atomInt = urids.map (LV2_ATOM__Int);
    // Each option points at a member of this object, so those members must keep their addresses
    // while the plug-in runs. The all-zero entry ends the list.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    featureStore = {
        { LV2_URID__map, &urids.mapFeature },
        { LV2_URID__unmap, &urids.unmapFeature },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    // These pointers lead into featureStore, which must not grow or be reassigned afterwards.
    for (const auto& feature : featureStore)
        features.push_back (&feature);
    features.push_back (nullptr);

    instance = lilv_plugin_instantiate (world.plugin, kRate, features.data());
    if (instance == nullptr)
        throw std::runtime_error ("the plug-in refused to instantiate");

    // The buffers get their full size before they are connected, since the plug-in keeps the bare
    // pointers. A test may overwrite the samples but must not resize the vectors.
    for (auto& channel : in)
        channel.assign (kBlock, 0.0f);
    for (auto& channel : out)
        channel.assign (kBlock, 0.0f);

    connect ("audio_in_1", in[0].data());
    connect ("audio_in_2", in[1].data());
    connect ("audio_out_1", out[0].data());
    connect ("audio_out_2", out[1].data());
    connect ("in", inBuffer.data());
    connect ("out", outBuffer.data());
    connect ("latency", &latency);
    connect ("freeWheeling", &freeWheeling);
    connect ("enabled", &enabled);

    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

// Looks the port up by symbol, so the order of ports in the bundle may change without touching
// this code.
void Instance::connect (const char* symbol, void* data)
{
    LilvNode* name = lilv_new_string (world.world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol (world.plugin, name);
    lilv_node_free (name);
    if (port == nullptr)
        throw std::runtime_error (std::string ("the plug-in has no port ") + symbol);
    lilv_instance_connect_port (instance, lilv_port_get_index (world.plugin, port), data);
}

std::map<std::string, float> Instance::run (const std::vector<Set>& sets)
{
    auto& urids = world.urids;
    const auto patchSet = urids.map (LV2_PATCH__Set);
    const auto patchProperty = urids.map (LV2_PATCH__property);
    const auto patchValue = urids.map (LV2_PATCH__value);

    // Resetting the buffer makes each call overwrite the last block's events; with no sets the
    // plug-in receives an empty sequence.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inBuffer.data()), inBuffer.size());
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& [id, value] : sets)
    {
        LV2_Atom_Forge_Frame object;
        // All changes fall on frame 0 of the block, in the order given.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, urids.map (World::parameterUri (id)));
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        // Closes this object, or the next event would be counted as part of its body.
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);

    // An output sequence's size tells the plug-in how much room it has.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outBuffer.data());
    // Set again before each block, because the plug-in's answer overwrites this header. The room
    // offered is 65536 bytes less the 8-byte atom header, 65528.
    output->atom.type = urids.map (LV2_ATOM__Chunk);
    output->atom.size = static_cast<uint32_t> (outBuffer.size() - sizeof (LV2_Atom));

    lilv_instance_run (instance, kBlock);

    std::map<std::string, float> reported;
    // A type other than Sequence means that the plug-in wrote no events, which counts as nothing
    // reported.
    if (output->atom.type != urids.map (LV2_ATOM__Sequence))
        return reported;

    const std::string prefix = World::parameterUri ("");
    LV2_ATOM_SEQUENCE_FOREACH (output, event)
    {
        if (event->body.type != urids.map (LV2_ATOM__Object))
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // A key that the object lacks leaves its pointer null; the final 0 ends the argument list.
        lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
        if (property == nullptr || value == nullptr || property->type != urids.map (LV2_ATOM__URID)
            || value->type != urids.map (LV2_ATOM__Float))
        {
            ADD_FAILURE() << "a patch:Set a host cannot read";
            continue;
        }

        const auto uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        EXPECT_EQ (uri.rfind (prefix, 0), 0u) << uri;
        // If a parameter is reported twice in one block, the later value stays.
        reported[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
    return reported;
}

LilvState* Instance::save()
{
    // Offers no value for any port, so the saved state holds only what the plug-in stores itself.
    // The caller frees the result with lilv_state_free.
    const auto noPort = [] (const char*, void*, uint32_t* size, uint32_t* type) -> const void* {
        *size = 0;
        *type = 0;
        return nullptr;
    };
    return lilv_state_new_from_instance (world.plugin, instance, &world.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                         noPort, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

std::string Instance::savedText()
{
    const auto* state =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (state == nullptr)
        throw std::runtime_error ("the plug-in has no state interface");

    std::vector<std::string> stored;
    // The value is copied because the plug-in's pointer need only be valid during the call.
    const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
        static_cast<std::vector<std::string>*> (handle)->emplace_back (static_cast<const char*> (value), size);
        return LV2_STATE_SUCCESS;
    };
    state->save (lilv_instance_get_handle (instance), store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    if (stored.size() != 1)
        throw std::runtime_error ("the plug-in did not store its state as one value");

    // The framework's own text form of a binary block: the byte count, a dot, then six bits a
    // character, least significant bit first. The block holds a magic number, a length and the text.
    const auto& text = stored.front();
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        throw std::runtime_error ("the stored state is not in the framework's text form");

    const char* const alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // Starts as zeros, since the loop below only sets bits.
    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    size_t bit = 0;
    // For "1.AB", A is 1 and sets bit 0, and B is 2 and sets bit 6 + 1 = 7, giving one byte of
    // 129. A terminating NUL must end the loop, as strchr would find it at the end of the
    // alphabet.
    for (size_t i = dot + 1; i < text.size() && text[i] != '\0'; ++i, bit += 6)
    {
        const char* const at = std::strchr (alphabet, text[i]);
        if (at == nullptr)
            throw std::runtime_error ("the stored state is not in the framework's text form");
        const auto value = static_cast<unsigned> (at - alphabet);
        // One byte takes two characters, or twelve bits; the bound drops the four left over.
        for (size_t b = 0; b < 6 && (bit + b) / 8 < bytes.size(); ++b)
            if ((value >> b) & 1u)
                bytes[(bit + b) / 8] = static_cast<char> (bytes[(bit + b) / 8] | (1 << ((bit + b) % 8)));
    }
    // Skips the magic number and the length, four bytes each; reading as a C string ends the text
    // at its first NUL.
    return bytes.size() > 8 ? std::string (bytes.c_str() + 8) : std::string();
}

void Instance::restore (const LilvState* state)
{
    // Port values in the state are dropped, so only the plug-in's own properties are restored. The
    // caller keeps ownership of the state.
    const auto ignorePort = [] (const char*, void*, const void*, uint32_t, uint32_t) {};
    lilv_state_restore (state, instance, ignorePort, nullptr, 0, features.data());
}
} // namespace lv2host
