/*
 * Runs a single module in a small engine graph without a controller. A Feeder drives the module's
 * inputs and a Collector records its outputs, both sitting with it in one container. The
 * constructor finds and builds the module, converts the named values to raw bytes, connects the
 * plugs and opens the graph last. Each process call lends the caller's buffers to feeder and
 * collector for one engine pass; takeChanges and takeMessages then hand over what has gathered.
 * valueBytes and formatValue translate between text and the byte form in which pin values travel.
 */
#include "tools/vt-probe/probe_harness.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include <tinyxml.h>

#include "engine/detached_shell.h"
#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_shell_dsp.h"
#include "modules/framework/ug_base.h"
#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/streams.h"
#include "sdk/text/base64.h"
#include "sdk/text/it_enum_list.h"
#include "sdk/text/unicode_conversion.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/framework_rig.h"

namespace vt_probe
{
namespace
{
// Given to the module through its Id attribute; it differs from the 1 under which the container is
// registered.
constexpr int kModuleHandle = 10;
// A pin with either flag is left out of the descriptions, which are matched to plugs by position.
constexpr int32_t kNoPlug = IO_UI_COMMUNICATION | IO_AUTODUPLICATE;
// Messages wait in this queue until takeMessages drains it, so a caller should take them
// regularly.
constexpr int kGuiQueueSize = 1 << 16;

std::string utf8(const std::wstring& text)
{
    return FastUnicode::WStringToUtf8(text);
}

// The shell of a graph that has no controller; the queue toward the GUI is
// read back for the module's messages.
class ProbeShell final : public DetachedShell
{
public:
    ProbeShell() : DetachedShell(kGuiQueueSize) {}

    // The message-box texts among the records sent so far; the rest is dropped.
    std::vector<std::wstring> takeMessages()
    {
        // Draining removes the records, so the next call returns only newer messages.
        return engine_test::messageBoxTexts(engine_test::drainGuiRecords(guiQueue));
    }
};

// Holds the three modules; every input is fed by the feeder, so the
// container needs no default setter, parameters, host controls or voices.
using ProbeContainer = framework_test::MinimalContainer;

// One output per input of the module: channels handed in per block, constant
// audio, and control values sent when the graph opens.
class Feeder final : public ug_base
{
public:
    // Instances are made directly with new in the ProbeHarness constructor, not through this
    // method.
    ug_base* Create() override { return nullptr; }

    // The new output has no buffer yet; the caller either creates one or sets a default.
    UPlug* addPlug(EPlugDataType datatype)
    {
        auto* p = new UPlug(this, DR_OUT, datatype);
        AddPlug(p);
        return p;
    }

    // The order of calls matters: the plug added as number i plays inputs[i].
    UPlug* addChannel()
    {
        UPlug* p = addPlug(DT_AUDIO);
        p->CreateBuffer();
        channels.push_back(p);
        return p;
    }

    int Open() override
    {
        ug_base::Open();
        // Defaults go out first, so the values set by name, sent at the same clock, have the last
        // word.
        SendPendingOutputChanges();
        for (const auto& [p, bytes] : settings)
            p->Transmit(m_clock, static_cast<int32_t>(bytes.size()), bytes.data());
        // Marks the channels as carrying running audio rather than a constant level.
        for (UPlug* p : channels)
            p->TransmitState(m_clock, ST_RUN);
        SET_PROCESS_FUNC(&Feeder::feed);
        return 0;
    }

    // bufferOffset is a place in the engine's buffer, hostOffset one in the caller's. If the
    // engine splits 512 frames into 200 and 312, the second call reads the caller's data from 200
    // on, which is why hostOffset advances here and is reset for each process call.
    void feed(int bufferOffset, int sampleFrames)
    {
        for (size_t i = 0; i < channels.size(); ++i)
        {
            float* to = channels[i]->buffer;
            // Without caller buffers the channels get silence.
            const float* from = inputs ? inputs[i] : nullptr;
            if (!to)
                continue;
            if (from)
                std::copy_n(from + hostOffset, sampleFrames, to + bufferOffset);
            else
                std::fill_n(to + bufferOffset, sampleFrames, 0.0f);
        }
        hostOffset += sampleFrames;
    }

    std::vector<UPlug*> channels;
    // Values set by name, sent after the defaults.
    std::vector<std::pair<UPlug*, std::string>> settings;
    // Borrowed from the caller and set only while ProbeHarness::process runs.
    const float* const* inputs = nullptr;
    int hostOffset = 0;
};

// One input per output of the module: records values, copies audio.
class Collector final : public ug_base
{
public:
    ug_base* Create() override { return nullptr; }

    // Each plug adds one entry to modulePins, audio or not, so that the plug index in an event
    // finds the module's pin. Audio plugs are listed in audio as well, in the order of the
    // caller's output buffers.
    UPlug* addPlug(EPlugDataType datatype, int modulePin)
    {
        auto* p = new UPlug(this, DR_IN, datatype);
        AddPlug(p);
        if (datatype == DT_AUDIO)
        {
            p->CreateBuffer();
            audio.push_back(p);
        }
        modulePins.push_back(modulePin);
        return p;
    }

    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&Collector::collect);
        return 0;
    }

    void HandleEvent(ZorvaneEvent* e) override
    {
        // Pin indexes outside the table are not recorded.
        if ((e->eventType == UET_EVENT_SETPIN || e->eventType == UET_EVENT_MIDI) && e->parm1 >= 0 &&
            e->parm1 < static_cast<int>(modulePins.size()))
        {
            // The bytes are copied into a string, so the record does not depend on the event's
            // lifetime. A negative size counts as empty.
            const int32_t size = std::max(e->parm2, 0);
            changes.push_back({e->timeStamp, modulePins[static_cast<size_t>(e->parm1)],
                               std::string(reinterpret_cast<const char*>(e->data()), static_cast<size_t>(size))});
        }
        // The base class sees the event as well, recorded or not.
        ug_base::HandleEvent(e);
    }

    // Mirrors Feeder::feed: the engine's offset on the reading side, the running offset in the
    // caller's buffer on the writing side.
    void collect(int bufferOffset, int sampleFrames)
    {
        for (size_t i = 0; i < audio.size(); ++i)
        {
            float* to = outputs ? outputs[i] : nullptr;
            if (!to)
                continue;
            // An input without a buffer is written as silence, so the caller's range is always
            // filled.
            if (const float* from = audio[i]->buffer)
                std::copy_n(from + bufferOffset, sampleFrames, to + hostOffset);
            else
                std::fill_n(to + hostOffset, sampleFrames, 0.0f);
        }
        hostOffset += sampleFrames;
    }

    std::vector<UPlug*> audio;
    std::vector<int> modulePins;
    // Grows until takeChanges swaps it out.
    std::vector<OutputChange> changes;
    float* const* outputs = nullptr;
    int hostOffset = 0;
};

// The pin descriptions the module's plugs were made from, in plug order.
std::vector<PinInfo> describePlugs(ug_base& module)
{
    std::vector<PinInfo> described;
    // Skipping pins that have no plug keeps entry i in step with plug i.
    const auto add = [&](const InterfaceObject& pin) {
        if ((pin.GetFlags() & kNoPlug) == 0)
            described.push_back({0, utf8(pin.GetName()), pin.GetDirection(), pin.GetDatatype(), pin.GetEnumList(),
                                 pin.GetDefaultVal()});
    };
    if (Module_Info* info = module.moduleInfo)
    {
        // Here the module makes the pin objects for this call and the loop deletes them. Those in
        // the other branch belong to the module info and must not be deleted.
        if (info->GetFlags() & CF_LISTS_OWN_PINS)
        {
            std::vector<InterfaceObject*> listed;
            module.ListInterface2(listed);
            for (InterfaceObject* pin : listed)
            {
                add(*pin);
                delete pin;
            }
        }
        else
        {
            for (const auto& [id, pin] : info->getDspPins())
                add(*pin);
        }
    }

    std::vector<PinInfo> pins;
    // The plugs decide the count, direction and datatype; descriptions add the name, enum list and
    // default. If plug 7 has no description, it is named "pin 7" and has an empty default.
    for (int i = 0; i < module.plugCount(); ++i)
    {
        const UPlug* p = module.GetPlug(i);
        PinInfo info = i < static_cast<int>(described.size()) ? described[static_cast<size_t>(i)] : PinInfo{};
        if (info.name.empty())
            info.name = "pin " + std::to_string(i);
        info.index = i;
        info.direction = p->direction;
        info.datatype = p->datatype;
        pins.push_back(std::move(info));
    }
    return pins;
}

const char* datatypeName(EPlugDataType datatype)
{
    switch (datatype)
    {
    case DT_ENUM:
        return "enum";
    case DT_TEXT:
        return "text";
    case DT_MIDI:
        return "midi";
    case DT_DOUBLE:
        return "double";
    case DT_BOOL:
        return "bool";
    case DT_AUDIO:
        return "audio";
    case DT_FLOAT:
        return "float";
    case DT_INT:
        return "int";
    case DT_INT64:
        return "int64";
    case DT_BLOB:
        return "blob";
    case DT_STRUCT:
        return "struct";
    case DT_STRING_UTF8:
        return "UTF-8 text";
    case DT_OBJECT:
        return "object";
    default:
        return "unknown";
    }
}

// from_chars refuses a leading plus, so it is skipped here: "+0.5" gives 0.5. The whole text must
// be used, so "1.5" is no integer, and a number out of range for T fails through the error code.
template <class T> bool parseNumber(const std::string& text, T& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc{} && result.ptr == end;
}

// The value's bytes in the machine's own order, as fromRaw reads them back.
template <class T> std::string rawOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Missing bytes stay zero and surplus ones are ignored. memcpy is used because the string's data
// need not be aligned for T.
template <class T> T fromRaw(const std::string& bytes)
{
    T value{};
    std::memcpy(&value, bytes.data(), std::min(sizeof(T), bytes.size()));
    return value;
}

// For floating-point values, to_chars gives the shortest text that reads back as the same number,
// so 0.1f prints as 0.1.
template <class T> std::string numberText(T value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// The standard alphabet, whole groups of four, at most two '=' at the end.
bool isBase64(const std::string& text)
{
    // Empty text passes and stands for an empty blob.
    if (text.size() % 4 != 0)
        return false;
    size_t padding = 0;
    // Counting up to three is enough to tell "QQ==" with two from "Q===" with three, which is
    // refused.
    while (padding < 3 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (padding > 2)
        return false;
    // Only the padding at the end is exempt, so an '=' further in fails.
    for (size_t i = 0; i + padding < text.size(); ++i)
    {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/')
            return false;
    }
    return true;
}

std::string hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Unsigned, because a negative char would give a negative index after the shift.
    for (const unsigned char b : bytes)
    {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}
} // namespace

std::string valueBytes(const PinInfo& pin, const std::string& text)
{
    // Builds the exception without throwing it; each case throws the result itself.
    const auto bad = [&](const std::string& what) {
        return ProbeError("value '" + text + "' for pin '" + pin.name + "' is not " + what);
    };
    switch (pin.datatype)
    {
    case DT_FLOAT:
    {
        float v = 0.0f;
        // from_chars reads "inf" and "nan" as numbers, so finiteness is tested separately.
        if (!parseNumber(text, v) || !std::isfinite(v))
            throw bad("a finite number");
        return rawOf(v);
    }
    case DT_DOUBLE:
    {
        double v = 0.0;
        if (!parseNumber(text, v) || !std::isfinite(v))
            throw bad("a finite number");
        return rawOf(v);
    }
    case DT_INT:
    {
        int32_t v = 0;
        if (!parseNumber(text, v))
            throw bad("a 32-bit integer");
        return rawOf(v);
    }
    case DT_INT64:
    {
        int64_t v = 0;
        if (!parseNumber(text, v))
            throw bad("a 64-bit integer");
        return rawOf(v);
    }
    case DT_BOOL:
        // A bool is sent as a 32-bit integer, four bytes.
        if (text == "1" || text == "true")
            return rawOf(int32_t{1});
        if (text == "0" || text == "false")
            return rawOf(int32_t{0});
        throw bad("a bool (0, 1, true or false)");
    case DT_ENUM:
    {
        const std::wstring wide = WbUnicodeConversions::Utf8ToWstring(text.data(), text.size());
        // Item texts are tried before numbers: if an item is called "2" and has the value 5, the
        // text 2 sets 5.
        it_enum_list items(pin.enumList);
        for (items.First(); items.index >= 0; items.Next())
        {
            if (items.text == wide)
                return rawOf(items.value);
        }
        int32_t v = 0;
        // An enum without a list accepts any 32-bit integer; otherwise the number must be one the
        // list allows.
        if (parseNumber(text, v) && (pin.enumList.empty() || it_enum_list::IsValidValue(pin.enumList, v)))
            return rawOf(v);
        throw bad("an item of \"" + utf8(pin.enumList) + "\"");
    }
    case DT_TEXT:
    {
        const std::wstring wide = WbUnicodeConversions::Utf8ToWstring(text.data(), text.size());
        // The characters' raw bytes without a terminator. Their width follows wchar_t, so "ab" is
        // 4 bytes on Windows and 8 on Linux.
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    }
    case DT_STRING_UTF8:
        return text;
    case DT_BLOB:
        // Checked before decoding, so malformed text is reported with the pin's name.
        if (!isBase64(text))
            throw bad("Base64");
        return Base64::decode(text);
    default:
        throw ProbeError(std::string("pin '") + pin.name + "' of datatype " + datatypeName(pin.datatype) +
                         " cannot be set");
    }
}

std::string formatValue(const PinInfo& pin, const std::string& bytes)
{
    switch (pin.datatype)
    {
    case DT_FLOAT:
        return numberText(fromRaw<float>(bytes));
    case DT_DOUBLE:
        return numberText(fromRaw<double>(bytes));
    case DT_INT:
        return numberText(fromRaw<int32_t>(bytes));
    case DT_ENUM:
        // Two-byte values are read as signed 16-bit, so the bytes FF FF print as -1 and not as
        // 65535.
        return bytes.size() == 2 ? numberText(fromRaw<int16_t>(bytes)) : numberText(fromRaw<int32_t>(bytes));
    case DT_INT64:
        return numberText(fromRaw<int64_t>(bytes));
    case DT_BOOL:
        // Works for any width, since one nonzero byte is enough.
        return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; }) ? "1" : "0";
    case DT_TEXT:
    {
        // Bytes that do not fill a whole character at the end are dropped.
        std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
        return utf8(text);
    }
    case DT_STRING_UTF8:
        return bytes;
    default:
        // Blobs and MIDI come out as hex digits: the bytes 90 3C 64 print as 903c64.
        return hex(bytes);
    }
}

// ---------------------------------------------------------------------------
// The harness

struct ProbeHarness::Graph
{
    // The master is given the shell's address, so shell must stay declared before master: members
    // are built in that order and destroyed in reverse.
    explicit Graph(float sampleRate) : master(sampleRate, &shell, 0) {}
    ~Graph()
    {
        // A constructor that throws before opening the master leaves a graph with nothing to
        // close.
        if (master.isOpen())
            master.Close();
    }

    ProbeShell shell;
    ZvAudioMaster master;
    ProbeContainer* container = nullptr; // owned by the master
    Feeder* feeder = nullptr;
    Collector* collector = nullptr;
};

ProbeHarness::ProbeHarness(const ProbeSetup& setup) : blockSize_(setup.blockSize)
{
    if (setup.blockSize < 1 || setup.blockSize > kMaxBlockSize)
        throw ProbeError("block size " + std::to_string(setup.blockSize) + " is not between 1 and " +
                         std::to_string(kMaxBlockSize));
    // Negated so that NaN is refused too.
    if (!(setup.sampleRate >= 1.0f && setup.sampleRate <= 1.0e7f))
        throw ProbeError("sample rate " + numberText(setup.sampleRate) + " is not usable");

    // The registry is one instance for the whole process, shared by all harnesses.
    CModuleFactory* registry = CModuleFactory::Instance();
    registry->initialise_zorvane_modules(true);
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    Module_Info* info = registry->GetById(setup.moduleId);
    if (!info)
        throw ProbeError("no module is registered as '" + utf8(setup.moduleId) + "'");

    graph_ = std::make_unique<Graph>(setup.sampleRate);
    ZvAudioMaster& m = graph_->master;
    m.setBlockSize(setup.blockSize);
    auto* container = new ProbeContainer;
    container->SetAudioMaster(&m);
    m.setTopContainer(container);
    m.RegisterDspMsgHandle(container, 1);
    graph_->container = container;

    module_ = dynamic_cast<ug_base*>(info->BuildSynthOb());
    if (!module_)
        throw ProbeError("module '" + utf8(setup.moduleId) + "' cannot be built");
    container->adopt(module_);
    // The element belongs to this document, so the document must live until Setup returns.
    TiXmlDocument element;
    element.Parse(("<Module Id=\"" + std::to_string(kModuleHandle) + "\" />").c_str());
    module_->Setup(&m, element.RootElement());
    pins_ = describePlugs(*module_);

    // Control values by name; checked before anything runs.
    std::vector<std::string> settingBytes(pins_.size());
    // Tells a pin set to an empty text from one not set; both have empty bytes.
    std::vector<bool> isSet(pins_.size(), false);
    for (const PinSetting& setting : setup.settings)
    {
        // With repeated pin names the first one is meant. Setting a pin twice overwrites its
        // bytes, so the later value counts.
        const auto it = std::find_if(pins_.begin(), pins_.end(),
                                     [&](const PinInfo& pin) { return pin.name == setting.name; });
        if (it == pins_.end())
            throw ProbeError("module '" + utf8(setup.moduleId) + "' has no pin '" + setting.name + "'");
        if (it->direction == DR_OUT)
            throw ProbeError("pin '" + setting.name + "' is an output");
        if (it->datatype == DT_AUDIO)
            throw ProbeError("pin '" + setting.name + "' is an audio input: the input file feeds it");
        const auto index = static_cast<size_t>(it->index);
        settingBytes[index] = valueBytes(*it, setting.value);
        isSet[index] = true;
    }

    auto* feeder = new Feeder;
    auto* collector = new Collector;
    container->adopt(feeder);
    container->adopt(collector);
    m.AssignTemporaryHandle(feeder);
    m.AssignTemporaryHandle(collector);
    // Feeder, module, collector: in this order a block can pass from input to recording within one
    // engine pass.
    feeder->sortOrder = 0;
    module_->sortOrder = 1;
    collector->sortOrder = 2;
    graph_->feeder = feeder;
    graph_->collector = collector;

    // Going through the pins in order ties the caller's buffers to the audio pins: the first audio
    // input takes the first channel, the first audio output the first output buffer.
    for (const PinInfo& pin : pins_)
    {
        UPlug* plug = module_->GetPlug(pin.index);
        if (pin.direction == DR_OUT)
        {
            if (pin.datatype == DT_AUDIO)
                audioOutputs_.push_back(pin.index);
            module_->connect(plug, collector->addPlug(pin.datatype, pin.index));
            continue;
        }
        if (pin.datatype == DT_AUDIO)
        {
            audioInputs_.push_back(pin.index);
            // For a module with three audio inputs and a stereo file, the first two get channels
            // and the third holds its default.
            if (static_cast<int>(audioInputs_.size()) <= setup.inputChannels)
            {
                module_->connect(feeder->addChannel(), plug);
            }
            else
            {
                UPlug* constant = feeder->addPlug(DT_AUDIO);
                module_->connect(constant, plug);
                constant->SetDefault(utf8(pin.defaultValue));
            }
            continue;
        }
        UPlug* source = feeder->addPlug(pin.datatype);
        module_->connect(source, plug);
        if (isSet[static_cast<size_t>(pin.index)])
        {
            // A set value is transmitted by Feeder::Open from this buffer; the other inputs get
            // the pin's default instead, except MIDI, which has none.
            source->CreateBuffer();
            feeder->settings.emplace_back(source, settingBytes[static_cast<size_t>(pin.index)]);
        }
        else if (pin.datatype != DT_MIDI)
        {
            source->SetDefault(utf8(pin.defaultValue));
        }
    }
    // The smaller of the file's channel count and the module's number of audio inputs.
    fedChannels_ = static_cast<int>(feeder->channels.size());

    // Must come last: opening sends the feeder's values, which need their connections in place.
    m.Open();
}

// Defined here because destroying graph_ needs the complete Graph type.
ProbeHarness::~ProbeHarness() = default;

ZvAudioMaster& ProbeHarness::master()
{
    return graph_->master;
}

void ProbeHarness::process(const float* const* inputs, float* const* outputs, int frames)
{
    if (frames <= 0)
        return;
    // At most one block is processed per call: with a block size of 512, a call for 600 frames
    // handles 512. Callers split longer audio themselves.
    frames = std::min(frames, blockSize_);
    graph_->feeder->inputs = inputs;
    graph_->feeder->hostOffset = 0;
    graph_->collector->outputs = outputs;
    graph_->collector->hostOffset = 0;
    graph_->master.DoProcess_plugin(frames, nullptr, nullptr, 0, 0);
    // The buffers are the caller's, so no pointer to them is kept after the call.
    graph_->feeder->inputs = nullptr;
    graph_->collector->outputs = nullptr;
}

std::vector<OutputChange> ProbeHarness::takeChanges()
{
    std::vector<OutputChange> changes;
    // The swap leaves the collector with an empty list, so each change is handed out once.
    changes.swap(graph_->collector->changes);
    return changes;
}

std::vector<std::wstring> ProbeHarness::takeMessages()
{
    return graph_->shell.takeMessages();
}
} // namespace vt_probe
