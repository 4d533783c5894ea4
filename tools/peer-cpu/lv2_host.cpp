// The LV2 host of the peer measurement.

#include "tools/peer-cpu/lv2_host.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace peer_cpu
{
namespace
{
// The size of each atom port's buffer and of the message block forgeSets builds. Plug-ins are told
// it as the sequence size, so the buffers and that option must change together.
constexpr size_t kAtomBufferBytes = 64 * 1024;

// lilv nodes freed with their scope.
struct Node
{
    // Takes ownership, so it may only hold nodes the caller has to free, such as those of
    // lilv_new_uri. Nodes that lilv keeps, such as a plug-in's URI, are used as bare pointers.
    // Copying is disabled because two owners would free the node twice.
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    LilvNode* node;
};

std::string text(const LilvNode* n)
{
    if (!n)
        return {};
    // The string belongs to the node; returning a std::string copies it, so the result may outlive
    // the node.
    const char* s = lilv_node_as_string(n);
    return s ? s : "";
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

UridMap::UridMap()
{
    // Both C callbacks get back to this object through the handle, so it must stay at its address
    // while a plug-in may still call them.
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->unmap(id); };
}

LV2_URID UridMap::map(const char* uri)
{
    // Ids count up from 1 because LV2 reserves 0 for no id. The first URI gets 1, the next 2, and
    // asking for the first again gives 1. uris_ grows only together with ids_, which keeps id - 1
    // the index of its text.
    auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
    if (added)
        uris_.emplace_back(uri);
    return it->second;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

Lv2Instance::~Lv2Instance()
{
    // The pointer is null when instantiation failed, and there is nothing to release then.
    if (instance_)
    {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
}

void Lv2Instance::run(const float* const* in, int inChannels, float* const* out, int outChannels, int frames)
{
    // Audio ports are connected on each call, since the caller's buffers may differ from block to
    // block. `frames` must not exceed the maxBlock given to instantiate: each half of scratch_
    // holds just that many samples.
    for (size_t c = 0; c < audioIn_.size(); ++c)
    {
        // Plug-in inputs beyond the given channels repeat the last one, so a mono signal feeds
        // both inputs of a stereo plug-in. Without input channels they read the first half of
        // scratch_.
        const float* src = inChannels > 0 ? in[std::min<size_t>(c, static_cast<size_t>(inChannels) - 1)]
                                          : scratch_.data();
        lilv_instance_connect_port(instance_, audioIn_[c], const_cast<float*>(src));
    }
    for (size_t c = 0; c < audioOut_.size(); ++c)
    {
        // Outputs the caller has no channel for are written to the second half of scratch_, apart
        // from the half that serves as input.
        float* dst = static_cast<int>(c) < outChannels ? out[c] : scratch_.data() + maxBlock_;
        lilv_instance_connect_port(instance_, audioOut_[c], dst);
    }
    // Inputs: the pending patch:Set messages once, otherwise empty sequences.
    for (size_t a = 0; a < atomIn_.size(); ++a)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffers_[a].data());
        if (a == 0 && !pendingMessages_.empty())
        {
            // Copied into the port's own buffer, because that is the address the plug-in was
            // connected to. Only the first atom input gets the messages, and after the clear the
            // next run sends an empty sequence.
            std::memcpy(seq, pendingMessages_.data(), std::min(pendingMessages_.size(), atomBuffers_[a].size()));
            pendingMessages_.clear(); // keeps its capacity: no deallocation here
        }
        else
        {
            // An atom's size leaves out its own header, so a sequence without events is as large
            // as its body, 8 bytes.
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->atom.type = sequenceType_;
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
    }
    // Outputs: the whole buffer is the plug-in's to fill.
    for (size_t a = 0; a < atomOut_.size(); ++a)
    {
        // Output buffers follow the input ones: with one input and two outputs, the outputs use
        // buffers 1 and 2, the order instantiate connected them in.
        auto* atom = reinterpret_cast<LV2_Atom*>(atomBuffers_[atomIn_.size() + a].data());
        // Here the size tells the plug-in how much room it has: 65536 less the 8-byte header,
        // 65528. It is set before each run because the plug-in replaces it with the size of what
        // it wrote.
        atom->size = static_cast<uint32_t>(kAtomBufferBytes - sizeof(LV2_Atom));
        atom->type = 0;
    }
    lilv_instance_run(instance_, static_cast<uint32_t>(frames));
}

int Lv2Instance::reportedLatency() const
{
    // The plug-in writes its latency into the control value, so it is meaningful only after a run.
    // Adding 0.5 rounds to the nearest sample: 63.7 gives 64. Without a latency port the result is
    // -1.
    return latencyPort_ >= 0 ? static_cast<int>(controls_[static_cast<size_t>(latencyPort_)] + 0.5f) : -1;
}

Lv2World::Lv2World() : world_(lilv_world_new())
{
    // Reads the descriptions of the installed bundles; the plug-in searches below find nothing
    // without it.
    lilv_world_load_all(world_);
}

Lv2World::~Lv2World()
{
    lilv_world_free(world_);
}

std::string Lv2World::findPlugin(const std::string& needle) const
{
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world_);
    LILV_FOREACH (plugins, i, plugins)
    {
        const LilvPlugin* p = lilv_plugins_get(plugins, i);
        const std::string uri = text(lilv_plugin_get_uri(p));
        Node name(lilv_plugin_get_name(p));
        // Case matters, and the first plug-in in lilv's order whose URI or name contains the text
        // is taken. An empty result means none did.
        if (uri.find(needle) != std::string::npos || text(name.node).find(needle) != std::string::npos)
            return uri;
    }
    return {};
}

bool Lv2World::hasPlugin(const std::string& uri) const
{
    Node u(lilv_new_uri(world_, uri.c_str()));
    return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node) != nullptr;
}

void Lv2World::prepare(const std::string& uri)
{
    Node u(lilv_new_uri(world_, uri.c_str()));
    if (const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node))
    {
        // Called for its effect, not its result: lilv reads a plug-in's full description when it
        // is first asked about its ports. The properties come second because they are looked up in
        // what that loaded.
        lilv_plugin_get_num_ports(p);
        writableProperties(p);
    }
}

bool Lv2World::loadBinary(const std::string& uri, std::string& error)
{
    Node u(lilv_new_uri(world_, uri.c_str()));
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node);
    // The library node belongs to the plug-in, but the path parsed from it is allocated and must
    // go back through lilv_free. An unknown plug-in leaves the path null and ends in the same
    // error branch as a failed dlopen.
    const LilvNode* library = p ? lilv_plugin_get_library_uri(p) : nullptr;
    char* path = library ? lilv_file_uri_parse(lilv_node_as_uri(library), nullptr) : nullptr;
    // The flags lilv opens it with, so that its own open finds this one.
    void* handle = path ? dlopen(path, RTLD_NOW) : nullptr;
    lilv_free(path);
    if (!handle)
    {
        // dlerror clears its message when read, so it is called once and kept. It may be null, for
        // instance when there was no path to open, and the error then gives no reason.
        const char* why = dlerror();
        error = std::string("cannot load the binary of ") + uri + (why ? std::string(": ") + why : std::string());
        return false;
    }
    return true; // never closed: the child that loaded it ends with it
}

std::vector<Lv2World::Property> Lv2World::writableProperties(const LilvPlugin* plugin) const
{
    std::vector<Property> out;
    Node writable(lilv_new_uri(world_, LV2_PATCH__writable));
    Node label(lilv_new_uri(world_, "http://www.w3.org/2000/01/rdf-schema#label"));
    // The properties are those the plug-in's description lists as patch:writable. The collection
    // is the caller's to free, while the nodes in it are only borrowed.
    LilvNodes* props = lilv_world_find_nodes(world_, lilv_plugin_get_uri(plugin), writable.node, nullptr);
    LILV_FOREACH (nodes, i, props)
    {
        const LilvNode* prop = lilv_nodes_get(props, i);
        LilvNode* l = lilv_world_get(world_, prop, label.node, nullptr);
        // Both texts are copied before the label node is freed. A property without a label gets an
        // empty one and can still be found by its URI.
        out.push_back({text(prop), text(l)});
        lilv_node_free(l);
    }
    lilv_nodes_free(props);
    return out;
}

void Lv2World::forgeSets(Lv2Instance& instance, const std::vector<std::pair<LV2_URID, float>>& sets)
{
    // Filled to full size first, as the forge writes into a fixed buffer and does not grow the
    // vector. The block stays that size whatever is written; the sequence header tells the plug-in
    // where the events end.
    instance.pendingMessages_.assign(kAtomBufferBytes, 0);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids_.mapFeature());
    lv2_atom_forge_set_buffer(&forge, instance.pendingMessages_.data(), instance.pendingMessages_.size());
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    const LV2_URID patchSet = urids_.map(LV2_PATCH__Set);
    const LV2_URID property = urids_.map(LV2_PATCH__property);
    const LV2_URID value = urids_.map(LV2_PATCH__value);
    for (const auto& [key, v] : sets)
    {
        LV2_Atom_Forge_Frame object;
        // Each event in a sequence begins with its time, so this must come before the object. Time
        // 0 puts all the settings at the first frame of the first block.
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, patchSet);
        lv2_atom_forge_key(&forge, property);
        // One message is an object with two entries: which property, given as its URID, and the
        // new value as a float.
        lv2_atom_forge_urid(&forge, key);
        lv2_atom_forge_key(&forge, value);
        lv2_atom_forge_float(&forge, v);
        // Popped in the reverse order of opening, the object here and the sequence after the loop.
        // Leaving a frame open would let later events count as part of it.
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

std::unique_ptr<Lv2Instance> Lv2World::instantiate(const std::string& uri, double sampleRate, int maxBlock,
                                                   const std::vector<Setting>& settings, std::string& error)
{
    Node u(lilv_new_uri(world_, uri.c_str()));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node);
    if (!plugin)
    {
        error = "no such plug-in: " + uri;
        return nullptr;
    }

    // The options a host gives; they outlive every instance made with them.
    minBlock_ = 1;
    // options_ stores the addresses of these members, not their values, which is why they are not
    // locals. The next call overwrites them for the whole world.
    maxBlock_ = maxBlock;
    nominalBlock_ = maxBlock;
    sequenceSize_ = static_cast<int32_t>(kAtomBufferBytes);
    sampleRate_ = static_cast<float>(sampleRate);
    const LV2_URID atomInt = urids_.map(LV2_ATOM__Int);
    const LV2_URID atomFloat = urids_.map(LV2_ATOM__Float);
    // The last entry, all zero, ends the array for the plug-in.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &minBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt,
         &nominalBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt, &sequenceSize_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &sampleRate_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // Static, so all calls share these and only the data pointers are set anew. Two threads must
    // not instantiate at the same time.
    static LV2_Feature mapF{LV2_URID__map, nullptr}, unmapF{LV2_URID__unmap, nullptr};
    static LV2_Feature optionsF{LV2_OPTIONS__options, nullptr};
    static LV2_Feature boundedF{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    mapF.data = urids_.mapFeature();
    unmapF.data = urids_.unmapFeature();
    optionsF.data = options_.data();
    // LV2 expects this list to end in a null pointer. The bounded block length feature promises
    // the plug-in that no run is longer than maxBlock.
    const LV2_Feature* features[] = {&mapF, &unmapF, &optionsF, &boundedF, nullptr};

    std::unique_ptr<Lv2Instance> inst(new Lv2Instance);
    inst->maxBlock_ = maxBlock;
    inst->instance_ = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (!inst->instance_)
    {
        error = "instantiation failed";
        return nullptr;
    }

    Node audioClass(lilv_new_uri(world_, LV2_CORE__AudioPort));
    Node controlClass(lilv_new_uri(world_, LV2_CORE__ControlPort));
    Node atomClass(lilv_new_uri(world_, LV2_ATOM__AtomPort));
    Node inputClass(lilv_new_uri(world_, LV2_CORE__InputPort));
    Node latencyDesignation(lilv_new_uri(world_, LV2_CORE__latency));
    Node reportsLatency(lilv_new_uri(world_, LV2_CORE__reportsLatency));

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Sized once, before any port is connected: the plug-in keeps the address of each element, and
    // a later resize could move them.
    inst->controls_.assign(ports, 0.0f);
    // Two blocks in one: with a maxBlock of 512, samples 0 to 511 serve as input and 512 to 1023
    // take unwanted output.
    inst->scratch_.assign(static_cast<size_t>(maxBlock) * 2, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    // Marks the settings that named a control port. Those left over are looked up as patch
    // parameters after the loop.
    std::vector<bool> settingUsed(settings.size(), false);
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass.node);
        const std::string symbol = text(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, audioClass.node))
        {
            (input ? inst->audioIn_ : inst->audioOut_).push_back(i);
        }
        else if (lilv_port_is_a(plugin, port, controlClass.node))
        {
            // lilv gives NaN for a port without a default, and that must not reach the plug-in as
            // a value.
            float v = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            for (size_t s = 0; s < settings.size(); ++s)
                if (input && settings[s].name == symbol)
                {
                    v = settings[s].value;
                    settingUsed[s] = true;
                }
            inst->controls_[i] = v;
            // Either the port's property or its plain symbol is enough; reportedLatency reads the
            // port found here.
            if (!input && (lilv_port_has_property(plugin, port, reportsLatency.node) || symbol == "latency"))
                inst->latencyPort_ = static_cast<int>(i);
            lilv_instance_connect_port(inst->instance_, i, &inst->controls_[i]);
        }
        else if (lilv_port_is_a(plugin, port, atomClass.node))
        {
            (input ? inst->atomIn_ : inst->atomOut_).push_back(i);
        }
        else
        {
            // CV and unknown ports read and write silence.
            lilv_instance_connect_port(inst->instance_, i, inst->scratch_.data());
        }
    }
    // Atom buffers in the order inputs, outputs; they never move after this.
    inst->atomBuffers_.resize(inst->atomIn_.size() + inst->atomOut_.size());
    for (auto& b : inst->atomBuffers_)
        b.assign(kAtomBufferBytes, 0);
    for (size_t a = 0; a < inst->atomIn_.size(); ++a)
        lilv_instance_connect_port(inst->instance_, inst->atomIn_[a], inst->atomBuffers_[a].data());
    for (size_t a = 0; a < inst->atomOut_.size(); ++a)
        lilv_instance_connect_port(inst->instance_, inst->atomOut_[a],
                                   inst->atomBuffers_[inst->atomIn_.size() + a].data());
    {
        // Empty sequences until the first run says otherwise.
        const LV2_URID sequenceType = urids_.map(LV2_ATOM__Sequence);
        // Kept in the instance so that run() can mark its sequences without looking up the URI for
        // each block.
        inst->sequenceType_ = sequenceType;
        for (size_t a = 0; a < inst->atomIn_.size(); ++a)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(inst->atomBuffers_[a].data());
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->atom.type = sequenceType;
        }
    }

    // What is not a port is a parameter, set by patch:Set.
    std::vector<std::pair<LV2_URID, float>> sets;
    std::vector<Property> props;
    for (size_t s = 0; s < settings.size(); ++s)
    {
        // Settings already given to a control port are done, so a port is preferred to a parameter
        // of the same name.
        if (settingUsed[s])
            continue;
        if (props.empty())
            props = writableProperties(plugin);
        auto match = std::find_if(props.begin(), props.end(), [&](const Property& p) {
            // A setting matches the whole label or the end of the URI: "gain" finds a property
            // ending in "#gain", but also one ending in "#outgain". The first match in lilv's
            // order is taken, so a longer ending is the surer name.
            return p.label == settings[s].name || endsWith(p.uri, settings[s].name);
        });
        if (match == props.end())
        {
            error = "no control port or parameter named \"" + settings[s].name + "\"";
            return nullptr;
        }
        // Messages travel only through an atom input, so without one the setting could not arrive
        // and the call fails instead of dropping it.
        if (inst->atomIn_.empty())
        {
            error = "parameter \"" + settings[s].name + "\" but no atom input to set it through";
            return nullptr;
        }
        // The property's URI becomes the key of its message, mapped by the same table the plug-in
        // was given, so both sides mean the same id.
        sets.emplace_back(urids_.map(match->uri.c_str()), settings[s].value);
    }
    if (!sets.empty())
        forgeSets(*inst, sets);

    // Must come before the first run. Control and atom ports are connected by now, and run()
    // connects the audio ports itself.
    lilv_instance_activate(inst->instance_);
    return inst;
}
} // namespace peer_cpu
