// The three embedded files that must agree: the patch's parameters, the
// parameter description the controller reads, and the factory presets; and
// the patch's look-aheads with the stages that rely on them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "bundle/bundle_info.h"
#include "modules/product/dsp/vt_true_peak_stage.h"
#include "sdk/resources/binary_data.h"
#include "sdk/text/conversion.h"

namespace
{
// What both XML files say about one parameter, reduced to the fields the tests compare. The
// defaults describe an element that leaves an attribute out: type -1, persistent, bound to no
// module.
struct Described
{
    std::string name;
    int type = -1;
    bool persistent = true;
    bool hasModule = false;
};

// The "Parameter" elements of the document's first "Parameters", by handle.
std::map<int, Described> parametersOf(const std::string& text, const char* typeAttribute)
{
    // The document lives only for this call, so names are copied into std::string before they go
    // into the map that outlives it.
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* e = doc.RootElement();
    std::map<int, Described> out;
    const tinyxml2::XMLElement* list = nullptr;
    // Depth-first search in document order. It is a std::function so that the lambda can call
    // itself, and the shared `list` ends the loops at every level once it is set, so later
    // "Parameters" elements are ignored.
    std::function<void(const tinyxml2::XMLElement*)> find = [&](const tinyxml2::XMLElement* n) {
        for (; n && !list; n = n->NextSiblingElement())
        {
            if (std::string(n->Name()) == "Parameters")
                list = n;
            else
                find(n->FirstChildElement());
        }
    };
    find(e);
    // A non-fatal check, because ASSERT cannot be used in a function that returns a value. With no
    // list found, the loop below runs zero times and the callers get an empty map.
    EXPECT_NE(list, nullptr);
    for (auto* p = list ? list->FirstChildElement("Parameter") : nullptr; p; p = p->NextSiblingElement("Parameter"))
    {
        Described d;
        // Attribute() gives null for a missing name, which must not reach std::string.
        d.name = p->Attribute("Name") ? p->Attribute("Name") : "";
        d.type = p->IntAttribute(typeAttribute, -1);
        // The key is spelled this way in the lookup, and a key that isn't found reads as 1. A
        // changed spelling would therefore make non-persistent parameters look persistent without
        // any parse error.
        d.persistent = p->IntAttribute("persistant", 1) != 0;
        d.hasModule = p->Attribute("Module") != nullptr;
        // Elements sharing a handle overwrite one another, so the last one stands; those without a
        // handle land on -1.
        out[p->IntAttribute("Handle", -1)] = d;
    }
    return out;
}

std::map<int, Described> described()
{
    return parametersOf(BundleInfo::instance().getResource("parameters.zv.xml"), "ValueType");
}

std::map<int, Described> patched()
{
    // Stored scrambled, as the engine reads it.
    std::string text = BundleInfo::instance().getResource("dsp.zv.xml");
    // Plain XML begins with '<', so only other text goes through Scramble, which works in place
    // and here restores the readable form.
    if (!text.empty() && text[0] != '<')
        Scramble(text);
    return parametersOf(text, "DataType");
}

TEST(VolumetraDescription, EveryPatchParameterIsDescribedWithItsNameAndType)
{
    // Patch parameter classes by the description's value types.
    const std::map<int, int> patchTypeOf = {{6, 22}, {4, 23}, {8, 24}, {10, 28}};
    const auto description = described();
    const auto patch = patched();
    for (const auto& [h, p] : patch)
    {
        SCOPED_TRACE(p.name);
        const auto it = description.find(h);
        // Fatal, since the lines after it dereference the iterator.
        ASSERT_NE(it, description.end());
        EXPECT_EQ(it->second.name, p.name);
        // The map turns the description's type into the patch's: a parameter described as 6 must
        // have DataType 22 in the patch. A described type outside the four keys makes at() throw,
        // which fails the test.
        EXPECT_EQ(patchTypeOf.at(it->second.type), p.type);
        EXPECT_EQ(it->second.persistent, p.persistent);
    }
    // And the other way: every described parameter bound to a module, and
    // every host-visible one, is in the patch.
    for (const auto& [h, d] : description)
    {
        // Handles below 100000 are the host-visible ones. A parameter with a larger handle and no
        // module may exist in the description alone.
        if (d.hasModule || h < 100000)
        {
            EXPECT_TRUE(patch.count(h)) << d.name;
        }
    }
}

TEST(VolumetraDescription, TheEditorsPrivateParametersAreAllThere)
{
    const auto description = described();
    const struct
    {
        int handle;
        const char* name;
        int type;
    } bound[] = {
        {1912404701, "In Meter Peak L", 6},   {1135102976, "In Meter Peak R", 6},
        {1460466163, "Out Meter Peak L", 6},  {2060800288, "Out Meter Peak R", 6},
        {65270258, "Clip_detect_LI", 4},      {859258032, "Clip_detect_RI", 4},
        {2054244362, "Clip_detect_LO", 4},    {64294236, "Clip_detect_RO", 4},
        {1853403802, "Reset Clip In L", 4},   {435996988, "Reset Clip In R", 4},
        {1846693169, "Reset Clip Out L", 4},  {1193908361, "Reset Clip Out R", 4},
        {1944330894, "Bool to Volts In", 4},  {400721088, "GR Meter", 6},
        {1008968745, "GR Readout", 6},        {1298400694, "Short-Term Readout", 6},
        {1260956385, "Momentary Readout", 6}, {135835013, "Integrated Readout", 6},
        {994642161, "Scrolling Waveform", 10},
        {1517343213, "Capture Data A", 10},   {582961447, "Capture Data B", 10},
    };
    for (const auto& b : bound)
    {
        SCOPED_TRACE(b.name);
        const auto it = description.find(b.handle);
        ASSERT_NE(it, description.end());
        EXPECT_EQ(it->second.name, b.name);
        EXPECT_EQ(it->second.type, b.type);
        // Meter readings, clip flags and capture data are live values, so none may be marked
        // persistent.
        EXPECT_FALSE(it->second.persistent);
    }
}

// The patch's look-aheads are those the maximiser's stages are built for:
// each "Lookahead2" declares what the chain and the true-peak stage delay by
// (the stage makes its guard's look-ahead the rest), each "Delay2" the
// look-ahead the stage expects of it.
TEST(VolumetraDescription, ThePatchDeclaresTheLookAheadsTheStagesTake)
{
    std::string text = BundleInfo::instance().getResource("dsp.zv.xml");
    if (!text.empty() && text[0] != '<')
        Scramble(text);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    std::map<std::string, std::vector<float>> times;
    std::function<void(const tinyxml2::XMLElement*)> walk = [&](const tinyxml2::XMLElement* e) {
        for (; e; e = e->NextSiblingElement())
        {
            const char* type = e->Attribute("Type");
            if (type && (std::string(type) == "Lookahead2" || std::string(type) == "Delay2"))
            {
                // "Lookahead2" pin 0 is its time in ms, "Delay2" pin 3 in s.
                const int pin = std::string(type) == "Lookahead2" ? 0 : 3;
                const auto* plugs = e->FirstChildElement("Plugs");
                for (auto* p = plugs ? plugs->FirstChildElement("Plug") : nullptr; p; p = p->NextSiblingElement("Plug"))
                {
                    // A plug without "Idx" reads as -1 and matches neither pin, so its module adds
                    // no time and the size checks below notice.
                    if (p->IntAttribute("Idx", -1) == pin)
                        times[type].push_back(p->FloatAttribute("Default"));
                }
            }
            // Unlike the search in parametersOf, this walk never stops early, so modules nested at
            // any depth are collected.
            walk(e->FirstChildElement());
        }
    };
    walk(doc.RootElement());
    // The count comes first because the loop after it would pass on an empty vector, which is what
    // operator[] creates for a type never met.
    ASSERT_EQ(times["Lookahead2"].size(), 4u);
    for (float ms : times["Lookahead2"])
        EXPECT_EQ(ms, VtTruePeakStage::declaredLookAheadMs);
    ASSERT_EQ(times["Delay2"].size(), 4u);
    // Seconds are scaled to milliseconds, for example 0.002 to 2, and the product may round; hence
    // the tolerant comparison here and the exact one above, where nothing is converted.
    for (float seconds : times["Delay2"])
        EXPECT_FLOAT_EQ(seconds * 1000.0f, VtTruePeakStage::lookAheadMs);
}

TEST(VolumetraDescription, EighteenFactoryPresetsListEveryPersistentParameter)
{
    std::set<int> persistent;
    for (const auto& [h, d] : described())
    {
        if (d.persistent)
            persistent.insert(h);
    }
    int presets = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string file = BinaryData::originalFilenames[i];
        if (file.find(".xmlpreset") == std::string::npos)
            continue;
        ++presets;
        SCOPED_TRACE(file);
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(BundleInfo::instance().getResource(file.c_str()).c_str()), tinyxml2::XML_SUCCESS);
        const auto* root = doc.FirstChildElement("Preset");
        ASSERT_NE(root, nullptr);
        // The preset's name and its file name are tied: a preset named "A" must be stored as
        // "A.xmlpreset".
        EXPECT_EQ(std::string(root->Attribute("name")) + ".xmlpreset", file);
        EXPECT_STREQ(root->Attribute("pluginId"), "56543031");
        std::set<int> listed;
        for (auto* p = root->FirstChildElement("Param"); p; p = p->NextSiblingElement("Param"))
        {
            EXPECT_NE(p->Attribute("val"), nullptr);
            listed.insert(p->IntAttribute("id", -1));
        }
        // Comparing whole sets fails on a missing persistent parameter as well as on an extra or
        // non-persistent one. Order does not matter, and a repeated id counts once.
        EXPECT_EQ(listed, persistent);
    }
    // Without this total, a resource list holding no presets would pass, as the checks in the loop
    // would never run.
    EXPECT_EQ(presets, 18);
}
} // namespace
