// Module wiring: connections through proxies, converters between datatypes,
// adders for second sources, defaults of unconnected inputs, connections of
// clones and copies, bypass routes and the MIDI redirector.

#include <string>
#include <vector>

#include "engine/message_box.h"
#include "engine/module_factory.h"
#include "modules/framework/ug_base.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
// Proxy chains and bypass walks are short; a longer one is a loop in a bad patch.
constexpr int kMaxHops = 256;

// The datatype names that converter ids are made of.
const wchar_t* datatypeName(EPlugDataType datatype)
{
    // Indexed by the numeric value of EPlugDataType, so the order must follow that enum and a new
    // datatype needs its name at its own position. Index 7 is empty, which makes converterRoute()
    // refuse that datatype.
    static const wchar_t* const names[] = {L"Enum",  L"Text", L"Midi", L"Double", L"Bool",          L"Volts", L"Float",
                                           L"",      L"Int",  L"Int64", L"Blob",  L"struct-unused", L"Text8", L"Blob2"};
    const auto index = static_cast<size_t>(datatype);
    return index < std::size(names) ? names[index] : L"";
}

// Tells connect() which converter to splice in: the cable's source goes to inPin, and outPin then
// takes its place as the source.
struct ConverterRoute
{
    std::wstring id; // empty: the pair is never connected
    int inPin = 0;
    int outPin = 1;
};

// The exceptions come first, because the general rule at the end would make an id for those pairs
// as well. That rule joins two table names: Text and Int give "ZV TextToInt".
ConverterRoute converterRoute(EPlugDataType from, EPlugDataType to)
{
    // Refused in this direction alone; Enum to Int falls through to the general rule.
    if (to == DT_ENUM && (from == DT_INT || from == DT_AUDIO))
        return {};
    if (from == DT_FLOAT && to == DT_AUDIO)
        return {L"FloatToVolts", 1, 2};
    if (from == DT_AUDIO && to == DT_FLOAT)
        return {L"VoltsToFloat2", 0, 3};
    // Float and double meet through converters filed under "Float64".
    if (from == DT_FLOAT && to == DT_DOUBLE)
        return {L"ZV FloatToFloat64"};
    if (from == DT_DOUBLE && to == DT_FLOAT)
        return {L"ZV Float64ToFloat"};
    const std::wstring fromName = datatypeName(from);
    const std::wstring toName = datatypeName(to);
    if (fromName.empty() || toName.empty())
        return {};
    return {L"ZV " + fromName + L"To" + toName};
}

void reportUnconnected(const UPlug* from, const UPlug* to)
{
    const std::wstring text = L"No converter joins " + std::wstring(datatypeName(from->datatype)) + L" to " +
                              datatypeName(to->datatype) + L": " + from->Owner()->DisplayName() + L" is not connected to " +
                              to->Owner()->DisplayName() + L".";
    SafeMessagebox(nullptr, text, L"Connection refused", MB_WARNING);
}

// Returns the last plug of the chain, or null for null. The pair that AddBypassRoute() makes
// points at each other, so a walk from one of them takes all 256 hops and, that count being even,
// ends where it started; an odd kMaxHops would end on the partner.
UPlug* followProxies(UPlug* p)
{
    for (int i = 0; p && p->proxy && i < kMaxHops; ++i)
        p = p->proxy;
    return p;
}

// The oversamplers around a module, innermost first.
std::vector<ug_base*> oversamplersAround(const ug_base* module)
{
    std::vector<ug_base*> chain;
    IZvAudioMaster* master = module->AudioMaster();
    for (int i = 0; master && i < kMaxHops; ++i)
    {
        auto* inner = dynamic_cast<IInnerAudioMaster*>(master);
        ug_base* owner = inner ? inner->ownerModule() : nullptr;
        if (!owner)
            break;
        chain.push_back(owner);
        master = owner->AudioMaster();
    }
    return chain;
}

// Routes a cable end out through the oversamplers of its chain that the other
// end is not inside. Each boundary is crossed from inside, the innermost
// first, so that every oversampler's stage sees a plug of the level it runs.
UPlug* routeOut(UPlug* plug, const std::vector<ug_base*>& chain, size_t shared)
{
    // Leaves out the last shared entries, which hold both ends: with three oversamplers and one
    // shared, entries 0 and 1 are crossed. A failed crossing returns null.
    for (size_t i = 0; i + shared < chain.size() && plug; ++i)
    {
        auto* oversampler = dynamic_cast<IOversamplerCables*>(chain[i]);
        plug = oversampler ? oversampler->routePatchCableOut(plug) : nullptr;
    }
    return plug;
}
} // namespace

// ---------------------------------------------------------------------------
// Connecting

void ug_base::connect(UPlug* from, UPlug* to)
{
    // An input that already has an adder carries a proxy to it, so following proxies first sends a
    // third source to the adder instead of the taken input.
    to = followProxies(to);
    from = followProxies(from);
    if (!from || !to)
        return;

    if (from->datatype != to->datatype)
    {
        const ConverterRoute route = converterRoute(from->datatype, to->datatype);
        Module_Info* info = route.id.empty() ? nullptr : CModuleFactory::Instance()->GetById(route.id);
        if (!info)
        {
            reportUnconnected(from, to);
            return;
        }

        // A converter of this kind already fed by the source is shared: one Float output driving
        // three Volts inputs needs one FloatToVolts module.
        ug_base* converter = nullptr;
        for (size_t i = 0; i < from->connections.size() && !converter; ++i)
        {
            if (from->connection(i)->Owner()->moduleInfo == info)
                converter = from->connection(i)->Owner();
        }
        if (!converter)
        {
            IUgContainer* container = to->Owner()->ParentContainer();
            ug_base* containerModule = container ? dynamic_cast<ug_base*>(container->containerModule()) : nullptr;
            converter = containerModule ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
            if (!converter)
            {
                reportUnconnected(from, to);
                return;
            }
            if (audioMaster)
                audioMaster->AssignTemporaryHandle(converter);
            converter->AddFixedPlugs();
            converter->SetAudioMaster(containerModule->AudioMaster());
            container->AddUG(converter);
            converter->SetupDynamicPlugs();
            // A nested call, which stops at the simple case as long as the pin has the source's
            // datatype. It comes before SetUnusedPlugs2() so that the pin counts as connected and
            // gets no default.
            connect(from, converter->GetPlug(route.inPin));
            converter->SetUnusedPlugs2();
        }
        UPlug* out = converter->GetPlug(route.outPin);
        if (!out || out->datatype != to->datatype)
        {
            reportUnconnected(from, to);
            return;
        }
        from = out;
    }

    // MIDI inputs take any number of sources directly; other inputs take one. Each end lists the
    // other, and the walks for bypass, cloning and defaults read these lists.
    if (to->connections.empty() || to->datatype == DT_MIDI)
    {
        from->connections.push_back(to);
        to->connections.push_back(from);
        if (from->datatype == DT_MIDI && from->io_variable)
            *static_cast<UPlug**>(from->io_variable) = from;
        if (from->io_variable && to->io_variable)
            to->CloneBufferValue(*from);
        return;
    }

    if (to->IsAdder())
    {
        to->Owner()->NewConnection(from);
        return;
    }

    // A second source: both go through an adder, which later sources reach
    // through the input's proxy.
    UPlug* existing = to->firstConnection();
    IUgContainer* container = to->Owner()->ParentContainer();
    ug_base* adder = container ? container->InsertAdder(existing->datatype) : nullptr;
    // Nothing has been changed yet, so the input keeps its first source when no adder can be had,
    // as for datatypes other than DT_AUDIO.
    if (!adder)
        return;
    adder->parameterContainer = to->Owner()->parameterContainer;
    // The old cable must go first: while the input still has a connection, the connect() from the
    // adder's output would ask for another adder.
    to->DeleteConnection(existing);
    adder->NewConnection(from);
    adder->NewConnection(existing);
    connect(adder->GetPlug(0), to);
    // Set last, because connect() follows proxies: set any earlier, it would lead the adder's
    // output back to the adder's own plug 1.
    to->proxy = adder->GetPlug(1);
}

ug_base* IUgContainer::InsertAdder(EPlugDataType datatype)
{
    if (datatype != DT_AUDIO)
        return nullptr;
    auto* owner = dynamic_cast<ug_base*>(containerModule());
    Module_Info* info = CModuleFactory::Instance()->GetById(L"Float Adder2");
    auto* adder = owner && info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
    if (!adder)
        return nullptr;
    IZvAudioMaster* master = owner->AudioMaster();
    if (master)
        master->AssignTemporaryHandle(adder);
    adder->AddFixedPlugs();
    adder->SetAudioMaster(master);
    AddUG(adder);
    adder->SetupDynamicPlugs();
    return adder;
}

// True means that both ends were handed to connect(), which has no result and may still refuse the
// pair. False means a null plug or a boundary that could not be crossed.
bool ug_base::connect_oversampler_safe(UPlug* from, UPlug* to)
{
    from = followProxies(from);
    to = followProxies(to);
    if (!from || !to)
        return false;
    if (from->Owner()->AudioMaster() == to->Owner()->AudioMaster())
    {
        connect(from, to);
        return true;
    }
    const std::vector<ug_base*> fromChain = oversamplersAround(from->Owner());
    const std::vector<ug_base*> toChain = oversamplersAround(to->Owner());
    // The chains run innermost first, so common oversamplers are matched from the back. For {B, A}
    // and {C, A} shared becomes 1: the source crosses B, the destination crosses C, and they meet
    // inside A.
    size_t shared = 0;
    while (shared < fromChain.size() && shared < toChain.size() &&
           fromChain[fromChain.size() - 1 - shared] == toChain[toChain.size() - 1 - shared])
        ++shared;
    from = routeOut(from, fromChain, shared);
    to = routeOut(to, toChain, shared);
    if (!from || !to)
        return false;
    connect(from, to);
    return true;
}

// ---------------------------------------------------------------------------
// Defaults, clones and copies

void ug_base::SetUnusedPlugs2()
{
    // Run this once the cables are in place, or inputs that are about to be connected would get
    // defaults too. A pin without a description gets an empty string.
    for (ZvPlug* zp : plugs)
    {
        auto* p = static_cast<UPlug*>(zp);
        if (p->isOutput() || p->datatype == DT_MIDI || p->proxy || !p->connections.empty())
            continue;
        const InterfaceObject* pin = moduleInfo ? moduleInfo->getPinDescriptionById(p->pinId) : nullptr;
        p->SetDefault(pin ? FastUnicode::WStringToUtf8(pin->GetDefaultVal()) : std::string());
    }
}

// Gives a clone the cables of source, with plugs paired by index; lookup supplies the clones of
// the receivers. An input fed by a polyphonic module is passed over, as this method makes that
// link from the upstream module's output side.
void ug_base::CloneConnectorsFrom(ug_base* source, CUGLookupList& lookup)
{
    for (int index = 0; index < source->plugCount(); ++index)
    {
        UPlug* original = source->GetPlug(index);
        UPlug* own = GetPlug(index);
        if (!own)
            continue;
        // Visited from the last connection to the first.
        for (size_t i = original->connections.size(); i-- > 0;)
        {
            UPlug* other = original->connection(i);
            if (!original->isOutput())
            {
                // A monophonic source feeds every voice.
                if ((other->Owner()->flags & MF_POLYPHONIC) == 0)
                    connect(other, own);
            }
            else if (lookup.contains(other->Owner()))
            {
                if (UPlug* target = lookup.Lookup2(other->Owner())->GetPlug(other->plugIndex))
                    connect(own, target);
            }
        }
    }
}

// Unlike CloneConnectorsFrom(), this ignores input cables, so a cable is remade when its sending
// module is copied and its receiver is in lookup.
void ug_base::CopyConnectorsFrom(ug_base* source, CUGLookupList& lookup)
{
    for (int index = 0; index < source->plugCount(); ++index)
    {
        UPlug* original = source->GetPlug(index);
        UPlug* own = GetPlug(index);
        if (!original->isOutput() || !own)
            continue;
        for (size_t i = original->connections.size(); i-- > 0;)
        {
            UPlug* other = original->connection(i);
            if (!lookup.contains(other->Owner()))
                continue;
            if (UPlug* target = lookup.Lookup2(other->Owner())->GetPlug(other->plugIndex))
                connect(own, target);
        }
    }
}

// ---------------------------------------------------------------------------
// Bypass routes

bool ug_base::AddBypassRoute(int inputIndex, int outputIndex)
{
    UPlug* input = GetPlug(inputIndex);
    UPlug* output = GetPlug(outputIndex);
    if (!input || !output)
        return false;
    if (input->proxy == output)
        return true;
    // The two proxies mark the module as bypassed for the walks in both directions: upstream from
    // output to input, downstream from input to output.
    input->proxy = output;
    output->proxy = input;

    // The true source: past every bypassed module upstream.
    UPlug* source = input->firstConnection();
    for (int i = 0; source && source->isOutput() && source->proxy && i < kMaxHops; ++i)
        source = source->proxy->firstConnection();
    if (!source)
        return false;
    return AddBypassRoutePt2(source, output);
}

bool ug_base::AddBypassRoutePt2(UPlug* source, UPlug* output)
{
    // Depth-first through bypassed modules downstream, bounded by a hop count.
    struct Step
    {
        UPlug* output;
        int depth;
    };
    bool all = true;
    std::vector<Step> pending{{output, 0}};
    while (!pending.empty())
    {
        const Step step = pending.back();
        pending.pop_back();
        for (size_t i = 0; i < step.output->connections.size(); ++i)
        {
            UPlug* target = step.output->connection(i);
            // The &= makes the call for each target even after one has failed; with no targets the
            // result is true.
            all &= target->Owner()->BypassPin(source, target);
            if (target->proxy && step.depth < kMaxHops)
                pending.push_back({target->proxy, step.depth + 1});
        }
    }
    return all;
}

void ug_base::ClearBypassRoutes(int inputIndex, int outputIndex)
{
    UPlug* input = GetPlug(inputIndex);
    UPlug* output = GetPlug(outputIndex);
    if (!input || !output || !input->proxy)
        return;
    input->proxy = nullptr;
    output->proxy = nullptr;
    // With output named as its own source, the targets that had been given the upstream source are
    // pointed back to this module, past bypassed modules downstream too.
    AddBypassRoutePt2(output, output);
}

void activateFeedbackModule(ug_base* module)
{
    UPlug* first = module ? module->GetPlug(0) : nullptr;
    if (!first)
        return;
    // Read before the lists are cleared, or the partner could not be found.
    UPlug* partner = first->firstConnection();
    first->connections.clear();
    if (partner)
        partner->connections.clear();
}

// ---------------------------------------------------------------------------
// MIDI redirector

void CreateMidiRedirector(ug_base* module)
{
    if (!module)
        return;

    int midiIndex = -1;
    for (int i = 0; i < module->plugCount() && midiIndex < 0; ++i)
    {
        const UPlug* p = module->GetPlug(i);
        if (!p->isOutput() && p->datatype == DT_MIDI)
            midiIndex = i;
    }
    if (midiIndex < 0)
        return;
    UPlug* midiIn = module->GetPlug(midiIndex);
    // The Enum input right after the MIDI input is preferred to the one right before it; with
    // neither, channel stays null and no second proxy is set.
    auto isEnumInput = [](const UPlug* p) { return p && !p->isOutput() && p->datatype == DT_ENUM; };
    UPlug* channel = isEnumInput(module->GetPlug(midiIndex + 1))   ? module->GetPlug(midiIndex + 1)
                     : isEnumInput(module->GetPlug(midiIndex - 1)) ? module->GetPlug(midiIndex - 1)
                                                                    : nullptr;

    IUgContainer* container = module->ParentContainer();
    Module_Info* info = CModuleFactory::Instance()->GetById(L"ZV MIDICVRedirect");
    auto* redirector = container && info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
    if (!redirector)
        return;
    container->AddUG(redirector);
    redirector->parameterContainer = module->parameterContainer;
    redirector->SetupWithoutCug();
    redirector->flags |= MF_MIDI_REDIRECTOR;

    UPlug* redirectIn = redirector->GetPlug(0);
    UPlug* redirectChannel = redirector->GetPlug(1);
    UPlug* redirectOut = redirector->GetPlug(2);
    if (redirectOut)
    {
        auto* setter = dynamic_cast<ug_base*>(container->GetParameterSetter());
        // Connected ahead of the module, so the setter comes first in the output's connection
        // list.
        if (UPlug* setterPlug = setter ? setter->GetPlug(0) : nullptr)
            redirector->connect(redirectOut, setterPlug);
        redirector->connect(redirectOut, midiIn);
    }
    // Set after redirectOut is joined to midiIn, as connect() would otherwise follow the proxy and
    // lead the redirector's output into its own input. Later cables to midiIn then end at the
    // redirector.
    midiIn->proxy = redirectIn;
    if (channel)
        channel->proxy = redirectChannel;
    redirector->cpuParent = module->cpuParent;
}
