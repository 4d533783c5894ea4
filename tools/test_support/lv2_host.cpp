// The small LV2 host of the tests and of the peer measurement.

#include "tools/test_support/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt_test
{
namespace
{
constexpr size_t kAtomBufferBytes = 64 * 1024;

// lilv nodes freed with their scope.
struct Node
{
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
    const char* s = lilv_node_as_string(n);
    return s ? s : "";
}

std::string pathOf(const LilvNode* fileUri)
{
    char* path = fileUri ? lilv_file_uri_parse(lilv_node_as_uri(fileUri), nullptr) : nullptr;
    const std::string result = path ? path : "";
    lilv_free(path);
    return result;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

// What every instance of one plug-in shares: read from lilv once.
struct Lv2Instance::Layout
{
    enum class Kind { audio, control, atom, other };
    struct Port
    {
        Kind kind = Kind::other;
        bool input = false;
        std::string symbol;
        float defaultValue = 0.0f;
        bool reportsLatency = false;
    };
    struct Property
    {
        std::string uri;
        std::string label;
        LV2_URID urid = 0;
    };

    std::string bundlePath;
    const LV2_Descriptor* descriptor = nullptr;
    std::vector<Port> ports;
    std::vector<Property> properties;
};

UridMap::UridMap()
{
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->unmap(id); };
}

LV2_URID UridMap::map(const char* uri)
{
    const std::lock_guard hold(lock_);
    auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
    if (added)
        uris_.emplace_back(uri);
    return it->second;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    const std::lock_guard hold(lock_);
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

Lv2Instance::~Lv2Instance()
{
    if (!handle_)
        return;
    deactivate();
    descriptor_->cleanup(handle_);
}

void Lv2Instance::activate()
{
    if (!active_ && descriptor_->activate)
        descriptor_->activate(handle_);
    active_ = true;
}

void Lv2Instance::deactivate()
{
    if (active_ && descriptor_->deactivate)
        descriptor_->deactivate(handle_);
    active_ = false;
}

void Lv2Instance::run(const float* const* in, int inChannels, float* const* out, int outChannels, int frames)
{
    for (size_t c = 0; c < audioIn_.size(); ++c)
    {
        const float* src = inChannels > 0 ? in[std::min<size_t>(c, static_cast<size_t>(inChannels) - 1)]
                                          : scratch_.data();
        descriptor_->connect_port(handle_, audioIn_[c], const_cast<float*>(src));
    }
    for (size_t c = 0; c < audioOut_.size(); ++c)
    {
        float* dst = static_cast<int>(c) < outChannels ? out[c] : scratch_.data() + maxBlock_;
        descriptor_->connect_port(handle_, audioOut_[c], dst);
    }
    // Inputs: the pending patch:Set messages once, otherwise empty sequences.
    for (size_t a = 0; a < atomIn_.size(); ++a)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffers_[a].data());
        if (a == 0 && !pendingMessages_.empty())
        {
            std::memcpy(seq, pendingMessages_.data(), std::min(pendingMessages_.size(), atomBuffers_[a].size()));
            pendingMessages_.clear(); // keeps its capacity: no deallocation here
        }
        else
        {
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->atom.type = sequenceType_;
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
    }
    // Outputs: the whole buffer is the plug-in's to fill.
    for (size_t a = 0; a < atomOut_.size(); ++a)
    {
        auto* atom = reinterpret_cast<LV2_Atom*>(atomBuffers_[atomIn_.size() + a].data());
        atom->size = static_cast<uint32_t>(kAtomBufferBytes - sizeof(LV2_Atom));
        atom->type = 0;
    }
    descriptor_->run(handle_, static_cast<uint32_t>(frames));
}

int Lv2Instance::reportedLatency() const
{
    return latencyPort_ >= 0 ? static_cast<int>(controls_[static_cast<size_t>(latencyPort_)] + 0.5f) : -1;
}

bool Lv2Instance::set(const std::vector<Setting>& settings, std::string& error)
{
    std::vector<std::pair<size_t, float>> ports;
    std::vector<std::pair<LV2_URID, float>> sets;
    for (const Setting& s : settings)
    {
        const auto& all = layout_->ports;
        const auto port = std::find_if(all.begin(), all.end(), [&](const Layout::Port& p) {
            return p.kind == Layout::Kind::control && p.input && p.symbol == s.name;
        });
        if (port != all.end())
        {
            ports.emplace_back(static_cast<size_t>(port - all.begin()), s.value);
            continue;
        }
        // What is not a port is a parameter, set by patch:Set.
        const auto& props = layout_->properties;
        const auto match = std::find_if(props.begin(), props.end(), [&](const Layout::Property& p) {
            return p.label == s.name || endsWith(p.uri, s.name);
        });
        if (match == props.end())
        {
            error = "no control port or parameter named \"" + s.name + "\"";
            return false;
        }
        if (atomIn_.empty())
        {
            error = "parameter \"" + s.name + "\" but no atom input to set it through";
            return false;
        }
        sets.emplace_back(match->urid, s.value);
    }
    for (const auto& [index, value] : ports)
        controls_[index] = value;
    if (sets.empty())
        return true;

    // After what an earlier set() left for the same run.
    std::vector<uint8_t> messages(kAtomBufferBytes, 0);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids_->mapFeature());
    lv2_atom_forge_set_buffer(&forge, messages.data(), messages.size());
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    if (!pendingMessages_.empty())
    {
        const auto* earlier = reinterpret_cast<const LV2_Atom_Sequence*>(pendingMessages_.data());
        LV2_ATOM_SEQUENCE_FOREACH (earlier, event)
            lv2_atom_forge_write(&forge, event, static_cast<uint32_t>(sizeof(LV2_Atom_Event) + event->body.size));
    }
    const LV2_URID patchSet = urids_->map(LV2_PATCH__Set);
    const LV2_URID property = urids_->map(LV2_PATCH__property);
    const LV2_URID value = urids_->map(LV2_PATCH__value);
    for (const auto& [key, v] : sets)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, patchSet);
        lv2_atom_forge_key(&forge, property);
        lv2_atom_forge_urid(&forge, key);
        lv2_atom_forge_key(&forge, value);
        lv2_atom_forge_float(&forge, v);
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    pendingMessages_ = std::move(messages);
    return true;
}

std::vector<SentValue> Lv2Instance::sentValues() const
{
    std::vector<SentValue> sent;
    if (atomOut_.empty())
        return sent;
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(atomBuffers_[atomIn_.size()].data());
    if (seq->atom.type != sequenceType_)
        return sent;
    const LV2_URID object = urids_->map(LV2_ATOM__Object);
    const LV2_URID patchSet = urids_->map(LV2_PATCH__Set);
    const LV2_URID property = urids_->map(LV2_PATCH__property);
    const LV2_URID value = urids_->map(LV2_PATCH__value);
    const LV2_URID urid = urids_->map(LV2_ATOM__URID);
    const LV2_URID atomFloat = urids_->map(LV2_ATOM__Float);
    LV2_ATOM_SEQUENCE_FOREACH (seq, event)
    {
        if (event->body.type != object)
            continue;
        const auto* body = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (body->body.otype != patchSet)
            continue;
        const LV2_Atom* key = nullptr;
        const LV2_Atom* v = nullptr;
        lv2_atom_object_get(body, property, &key, value, &v, 0);
        if (!key || key->type != urid || !v || v->type != atomFloat)
            continue;
        const char* uri = urids_->unmap(reinterpret_cast<const LV2_Atom_URID*>(key)->body);
        sent.push_back({uri ? uri : "", reinterpret_cast<const LV2_Atom_Float*>(v)->body});
    }
    return sent;
}

Lv2World::Lv2World(const std::string& path) : world_(lilv_world_new())
{
    if (!path.empty())
    {
        LilvNode* folders = lilv_new_string(world_, path.c_str());
        lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, folders);
        lilv_node_free(folders);
    }
    lilv_world_load_all(world_);
}

Lv2World::~Lv2World()
{
    lilv_world_free(world_);
}

std::string Lv2World::findPlugin(const std::string& needle) const
{
    const std::lock_guard hold(lock_);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world_);
    LILV_FOREACH (plugins, i, plugins)
    {
        const LilvPlugin* p = lilv_plugins_get(plugins, i);
        const std::string uri = text(lilv_plugin_get_uri(p));
        Node name(lilv_plugin_get_name(p));
        if (uri.find(needle) != std::string::npos || text(name.node).find(needle) != std::string::npos)
            return uri;
    }
    return {};
}

bool Lv2World::hasPlugin(const std::string& uri) const
{
    const std::lock_guard hold(lock_);
    Node u(lilv_new_uri(world_, uri.c_str()));
    return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node) != nullptr;
}

void Lv2World::prepare(const std::string& uri)
{
    const std::lock_guard hold(lock_);
    Node u(lilv_new_uri(world_, uri.c_str()));
    if (const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node))
    {
        lilv_plugin_get_num_ports(p);
        Node writable(lilv_new_uri(world_, LV2_PATCH__writable));
        lilv_nodes_free(lilv_world_find_nodes(world_, lilv_plugin_get_uri(p), writable.node, nullptr));
    }
}

bool Lv2World::loadBinary(const std::string& uri, std::string& error)
{
    const std::lock_guard hold(lock_);
    return layoutOf(uri, error) != nullptr;
}

std::vector<ParameterDescription> Lv2World::parameters(const std::string& uri) const
{
    const std::lock_guard hold(lock_);
    std::vector<ParameterDescription> out;
    Node u(lilv_new_uri(world_, uri.c_str()));
    if (!lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node))
        return out;
    Node writable(lilv_new_uri(world_, LV2_PATCH__writable));
    Node label(lilv_new_uri(world_, "http://www.w3.org/2000/01/rdf-schema#label"));
    Node minimum(lilv_new_uri(world_, LV2_CORE__minimum));
    Node maximum(lilv_new_uri(world_, LV2_CORE__maximum));
    Node scalePoint(lilv_new_uri(world_, LV2_CORE__scalePoint));
    Node value(lilv_new_uri(world_, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));
    auto number = [&](const LilvNode* subject, const LilvNode* predicate, float fallback) {
        Node n(lilv_world_get(world_, subject, predicate, nullptr));
        return n.node && (lilv_node_is_float(n.node) || lilv_node_is_int(n.node)) ? lilv_node_as_float(n.node)
                                                                                   : fallback;
    };
    LilvNodes* props = lilv_world_find_nodes(world_, u.node, writable.node, nullptr);
    LILV_FOREACH (nodes, i, props)
    {
        const LilvNode* prop = lilv_nodes_get(props, i);
        ParameterDescription d;
        d.uri = text(prop);
        Node l(lilv_world_get(world_, prop, label.node, nullptr));
        d.label = text(l.node);
        d.minimum = number(prop, minimum.node, 0.0f);
        d.maximum = number(prop, maximum.node, 1.0f);
        LilvNodes* points = lilv_world_find_nodes(world_, prop, scalePoint.node, nullptr);
        LILV_FOREACH (nodes, p, points)
        {
            const LilvNode* point = lilv_nodes_get(points, p);
            Node pointLabel(lilv_world_get(world_, point, label.node, nullptr));
            d.scalePoints.emplace_back(text(pointLabel.node), number(point, value.node, NAN));
        }
        lilv_nodes_free(points);
        out.push_back(std::move(d));
    }
    lilv_nodes_free(props);
    return out;
}

std::shared_ptr<const Lv2Instance::Layout> Lv2World::layoutOf(const std::string& uri, std::string& error)
{
    if (const auto found = layouts_.find(uri); found != layouts_.end())
        return found->second;

    Node u(lilv_new_uri(world_, uri.c_str()));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), u.node);
    if (!plugin)
    {
        error = "no such plug-in: " + uri;
        return nullptr;
    }
    auto layout = std::make_shared<Lv2Instance::Layout>();
    layout->bundlePath = pathOf(lilv_plugin_get_bundle_uri(plugin));

    // Loaded once and kept for the rest of the process, with the flags lilv
    // opens it with; the plug-in's instantiate() is then called directly, so
    // that instances are made without lilv, which is not thread-safe.
    const std::string library = pathOf(lilv_plugin_get_library_uri(plugin));
    void* handle = library.empty() ? nullptr : dlopen(library.c_str(), RTLD_NOW);
    if (!handle)
    {
        const char* why = dlerror();
        error = "cannot load the binary of " + uri + (why ? std::string(": ") + why : std::string());
        return nullptr;
    }
    using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
    const auto descriptors = reinterpret_cast<DescriptorFunction>(dlsym(handle, "lv2_descriptor"));
    for (uint32_t i = 0; descriptors && !layout->descriptor; ++i)
    {
        const LV2_Descriptor* d = descriptors(i);
        if (!d)
            break;
        if (d->URI && uri == d->URI)
            layout->descriptor = d;
    }
    if (!layout->descriptor)
    {
        error = "the binary of " + uri + " does not describe it";
        return nullptr;
    }

    Node audioClass(lilv_new_uri(world_, LV2_CORE__AudioPort));
    Node controlClass(lilv_new_uri(world_, LV2_CORE__ControlPort));
    Node atomClass(lilv_new_uri(world_, LV2_ATOM__AtomPort));
    Node inputClass(lilv_new_uri(world_, LV2_CORE__InputPort));
    Node reportsLatency(lilv_new_uri(world_, LV2_CORE__reportsLatency));
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(count, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        Lv2Instance::Layout::Port p;
        p.input = lilv_port_is_a(plugin, port, inputClass.node);
        p.symbol = text(lilv_port_get_symbol(plugin, port));
        p.defaultValue = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        if (lilv_port_is_a(plugin, port, audioClass.node))
            p.kind = Lv2Instance::Layout::Kind::audio;
        else if (lilv_port_is_a(plugin, port, controlClass.node))
            p.kind = Lv2Instance::Layout::Kind::control;
        else if (lilv_port_is_a(plugin, port, atomClass.node))
            p.kind = Lv2Instance::Layout::Kind::atom;
        p.reportsLatency = !p.input && p.kind == Lv2Instance::Layout::Kind::control &&
                           (lilv_port_has_property(plugin, port, reportsLatency.node) || p.symbol == "latency");
        layout->ports.push_back(p);
    }

    Node writable(lilv_new_uri(world_, LV2_PATCH__writable));
    Node label(lilv_new_uri(world_, "http://www.w3.org/2000/01/rdf-schema#label"));
    LilvNodes* props = lilv_world_find_nodes(world_, lilv_plugin_get_uri(plugin), writable.node, nullptr);
    LILV_FOREACH (nodes, i, props)
    {
        const LilvNode* prop = lilv_nodes_get(props, i);
        Node l(lilv_world_get(world_, prop, label.node, nullptr));
        layout->properties.push_back({text(prop), text(l.node), urids_.map(lilv_node_as_uri(prop))});
    }
    lilv_nodes_free(props);

    layouts_.emplace(uri, layout);
    return layout;
}

std::unique_ptr<Lv2Instance> Lv2World::instantiate(const std::string& uri, double sampleRate, int maxBlock,
                                                   const std::vector<Setting>& settings, std::string& error)
{
    std::shared_ptr<const Lv2Instance::Layout> layout;
    {
        const std::lock_guard hold(lock_);
        layout = layoutOf(uri, error);
    }
    if (!layout)
        return nullptr;

    std::unique_ptr<Lv2Instance> inst(new Lv2Instance);
    inst->layout_ = layout;
    inst->urids_ = &urids_;
    inst->descriptor_ = layout->descriptor;

    // The options a host gives; they outlive the instance made with them.
    inst->minBlock_ = 1;
    inst->maxBlock_ = maxBlock;
    inst->nominalBlock_ = maxBlock;
    inst->sequenceSize_ = static_cast<int32_t>(kAtomBufferBytes);
    inst->sampleRate_ = static_cast<float>(sampleRate);
    const LV2_URID atomInt = urids_.map(LV2_ATOM__Int);
    const LV2_URID atomFloat = urids_.map(LV2_ATOM__Float);
    inst->options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt,
         &inst->minBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt,
         &inst->maxBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt,
         &inst->nominalBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt,
         &inst->sequenceSize_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat,
         &inst->sampleRate_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    inst->features_ = {
        {LV2_URID__map, urids_.mapFeature()},
        {LV2_URID__unmap, urids_.unmapFeature()},
        {LV2_OPTIONS__options, inst->options_.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
    };
    for (const LV2_Feature& f : inst->features_)
        inst->featureList_.push_back(&f);
    inst->featureList_.push_back(nullptr);

    inst->handle_ =
        layout->descriptor->instantiate(layout->descriptor, sampleRate, layout->bundlePath.c_str(),
                                        inst->featureList_.data());
    if (!inst->handle_)
    {
        error = "instantiation failed";
        return nullptr;
    }

    const auto ports = static_cast<uint32_t>(layout->ports.size());
    inst->controls_.assign(ports, 0.0f);
    inst->scratch_.assign(static_cast<size_t>(maxBlock) * 2, 0.0f);
    for (uint32_t i = 0; i < ports; ++i)
    {
        const Lv2Instance::Layout::Port& port = layout->ports[i];
        switch (port.kind)
        {
        case Lv2Instance::Layout::Kind::audio:
            (port.input ? inst->audioIn_ : inst->audioOut_).push_back(i);
            break;
        case Lv2Instance::Layout::Kind::control:
            inst->controls_[i] = port.defaultValue;
            if (port.reportsLatency)
                inst->latencyPort_ = static_cast<int>(i);
            inst->descriptor_->connect_port(inst->handle_, i, &inst->controls_[i]);
            break;
        case Lv2Instance::Layout::Kind::atom:
            (port.input ? inst->atomIn_ : inst->atomOut_).push_back(i);
            break;
        case Lv2Instance::Layout::Kind::other:
            // CV and unknown ports read and write silence.
            inst->descriptor_->connect_port(inst->handle_, i, inst->scratch_.data());
            break;
        }
    }
    // Atom buffers in the order inputs, outputs; they never move after this.
    inst->atomBuffers_.resize(inst->atomIn_.size() + inst->atomOut_.size());
    for (auto& b : inst->atomBuffers_)
        b.assign(kAtomBufferBytes, 0);
    for (size_t a = 0; a < inst->atomIn_.size(); ++a)
        inst->descriptor_->connect_port(inst->handle_, inst->atomIn_[a], inst->atomBuffers_[a].data());
    for (size_t a = 0; a < inst->atomOut_.size(); ++a)
        inst->descriptor_->connect_port(inst->handle_, inst->atomOut_[a],
                                        inst->atomBuffers_[inst->atomIn_.size() + a].data());
    // Empty sequences until the first run says otherwise.
    inst->sequenceType_ = urids_.map(LV2_ATOM__Sequence);
    for (size_t a = 0; a < inst->atomIn_.size(); ++a)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(inst->atomBuffers_[a].data());
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = inst->sequenceType_;
    }

    if (!inst->set(settings, error))
        return nullptr;
    inst->activate();
    return inst;
}
} // namespace vt_test
