/*
 * Checks how a preset becomes XML text, how that text becomes a preset again, and how the
 * parameter table that guides the reading is built. The writer tests fill a DawPreset by hand and
 * compare toString with fixed text or with what tinyxml2 prints for the same data. The reader
 * tests hand XML and a parameter table to the constructor and look at values, defaults, MIDI
 * fields, hash and plugin id; some write the result and read it again. Values are held throughout
 * as raw byte strings, one per voice, so expectations are built with rawOf and wideRaw rather than
 * compared as numbers.
 */
#include "plugin_state/preset/daw_preset.h"

#include "sdk/core/raw_conversions.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/bytes.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <optional>

namespace
{
// The XML literals in the tests below repeat these handles as plain numbers, so a changed value
// must be changed there too. They also fix the order of the output, since a preset's parameters
// sit in a map sorted by handle.
constexpr int kFloat = 5;
constexpr int kInt = 7;
constexpr int kText = 9;
constexpr int kBlob = 11;
constexpr int kProgramName = 13;  // a host control
constexpr int kKeep = 15;         // ignoreProgramChange

// The parameter table the reader tests share. Each default differs from the values the tests read
// for that handle, so an expectation tells a value that was read from one that was filled in.
std::map<int, paramInfo> table()
{
    std::map<int, paramInfo> t;
    t[kFloat].ValueType = DT_FLOAT;
    t[kFloat].defaultRaw = {rawOf(0.25f)};
    t[kInt].ValueType = DT_INT;
    t[kInt].defaultRaw = {rawOf(int32_t{3})};
    t[kText].ValueType = DT_TEXT;
    t[kText].defaultRaw = {""};
    t[kBlob].ValueType = DT_BLOB;
    t[kBlob].defaultRaw = {""};
    t[kProgramName].ValueType = DT_TEXT;
    // Being a host control is what keeps this entry out of a preset that does not mention it; the
    // other entries are filled with their default.
    t[kProgramName].HostControl = 4;
    t[kKeep].ValueType = DT_FLOAT;
    t[kKeep].ignoreProgramChange = true;
    // The older-form test gives this handle the value 1, so finding 9 there proves that the text's
    // value was not used.
    t[kKeep].defaultRaw = {rawOf(9.0f)};
    return t;
}

// Text values are held as the bytes of their wchar_t characters, without a terminator. The length
// therefore depends on the platform: six characters take 24 bytes where wchar_t has four.
std::string wideRaw(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// A midi of -1 stands for no assignment; the writer then leaves out both MIDI attributes, whatever
// sysex holds.
paramValue value(int datatype, std::vector<std::string> raw, int midi = -1, std::wstring sysex = {})
{
    paramValue v;
    v.dataType = datatype;
    v.rawValues = std::move(raw);
    v.MIDI = midi;
    v.MIDI_SYSEX = std::move(sysex);
    return v;
}

TEST(DawPresetWriter, WritesTheDeclarationRootAndOneLinePerParameter)
{
    DawPreset preset;
    preset.name = "Loud";
    preset.category = "Mastering";
    // Filled out of order on purpose of the check: the map sorts by handle, so the text below
    // lists 5, 7, 9, 11.
    preset.params[kText] = value(DT_TEXT, {wideRaw(L"444444")});
    // Two voices are given but the expected text holds just 0.0399963: the writer takes the first
    // value of a parameter.
    preset.params[kFloat] = value(DT_FLOAT, {rawOf(0.0399963f), rawOf(2.0f)});
    // The controller number is written in decimal: 0x02000007 is 33554432 + 7 = 33554439.
    preset.params[kInt] = value(DT_INT, {rawOf(int32_t{-42})}, 0x02000007, L"F0 7F");
    preset.params[kBlob] = value(DT_BLOB, {""});

    EXPECT_EQ(preset.toString(0x56543031),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Preset pluginId=\"56543031\" name=\"Loud\" category=\"Mastering\">\n"
              "    <Param id=\"5\" val=\"0.0399963\"/>\n"
              "    <Param id=\"7\" val=\"-42\" MIDI=\"33554439\" MIDI_SYSEX=\"F0 7F\"/>\n"
              "    <Param id=\"9\" val=\"444444\"/>\n"
              "    <Param id=\"11\" val=\"\"/>\n"
              "</Preset>\n");
}

TEST(DawPresetWriter, NameVersionAndMidiAttributesOnlyWhenThereIsSomethingToWrite)
{
    DawPreset preset;
    // The sysex text is set while MIDI stays -1, so the search for "MIDI" below would catch either
    // attribute if it slipped through.
    preset.params[kFloat] = value(DT_FLOAT, {rawOf(1.0f)}, -1, L"F0");
    const std::string plain = preset.toString(-1);
    EXPECT_NE(plain.find("<Preset pluginId=\"ffffffff\">"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("MIDI"), std::string::npos) << plain;

    preset.name = "Own";
    // The name passed in wins over the preset's own, and version comes before pluginId. Attribute
    // order matters, because the text is compared byte by byte elsewhere.
    const std::string overridden = preset.toString(0, "Other", 2);
    EXPECT_NE(overridden.find("<Preset version=\"2\" pluginId=\"00000000\" name=\"Other\">"), std::string::npos)
        << overridden;
}

// The document tinyxml2's printer makes of a preset: the writer's text must
// be these bytes (the hash and every stored state depend on them).
std::string printedByTinyxml2(const DawPreset& preset, int pluginId, const std::string& nameOverride, int version)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    auto* root = document.NewElement("Preset");
    document.InsertEndChild(root);
    // Both 0 and the -1 used by the cases below mean that no version is written.
    if (version > 0)
        root->SetAttribute("version", version);
    char id[16];
    // The cast makes negative ids print as their 32-bit pattern, so -1 gives ffffffff. Eight
    // digits and the terminator fit in the buffer.
    std::snprintf(id, sizeof(id), "%08x", static_cast<unsigned>(pluginId));
    root->SetAttribute("pluginId", id);
    const std::string& shownName = nameOverride.empty() ? preset.name : nameOverride;
    if (!shownName.empty())
        root->SetAttribute("name", shownName.c_str());
    if (!preset.category.empty())
        root->SetAttribute("category", preset.category.c_str());
    for (const auto& [handle, v] : preset.params)
    {
        auto* p = document.NewElement("Param");
        p->SetAttribute("id", handle);
        // The two branches differ in kind, so the result is a temporary copy. Binding it to a
        // const reference keeps it alive for the data() and size() calls on the next line.
        const std::string& raw = v.rawValues.empty() ? std::string() : v.rawValues.front();
        // tinyxml2 copies the attribute text, so the converted string may die at the end of this
        // statement. Passing it as a C string also means that a NUL ends it.
        p->SetAttribute("val", RawToUtf8B(v.dataType, raw.data(), raw.size()).c_str());
        if (v.MIDI != -1)
        {
            p->SetAttribute("MIDI", v.MIDI);
            if (!v.MIDI_SYSEX.empty())
                p->SetAttribute("MIDI_SYSEX", WStringToUtf8(v.MIDI_SYSEX).c_str());
        }
        root->InsertEndChild(p);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStr points into the printer's own buffer; the returned std::string copies it before the
    // printer is destroyed.
    return printer.CStr();
}

TEST(DawPresetWriter, WritesTheBytesTinyxml2PrintsForTheSameDocument)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::string category;
        std::map<int32_t, paramValue> params;
        int pluginId;
        std::string nameOverride;
        int version;
    };
    // Strings with a NUL inside are built with an explicit length: "cut\0off" with 7 keeps all
    // seven bytes in the preset, while both writers must stop after "cut". The smallest 32-bit
    // integer is spelled -2147483647 - 1 because 2147483648 does not fit an int. Handle -3 checks
    // a negative id, and the text value with no raw values at all checks the empty vector.
    const Case cases[] = {
        {"no parameters", "Init", "", {}, 0x56543031, "", -1},
        {"nothing but the id", "", "", {}, 0, "", 0},
        {"entities in every text", "a&b<c>\"d'e", "<&>",
         {{-3, value(DT_TEXT, {wideRaw(L"x&y<\"z'>")}, 7, L"F0 & 7F")}}, -1, "", 1},
        {"control characters and UTF-8 pass as they are", "tab\there\r\nnew \x01 \xc3\xa9", "",
         {{1, value(DT_TEXT, {wideRaw(L"\u00e9\u4e2d\U0001F600\t")})}}, 12, "", -1},
        {"a NUL ends the text as a C string does", std::string("cut\0off", 7), "",
         {{2, value(DT_BLOB, {std::string("\0\x01\xff", 3)})}}, 1, "", -1},
        {"override, version and every datatype", "Own", "Mastering",
         {{kFloat, value(DT_FLOAT, {rawOf(-0.0399963f)}, 0, L"")},
          {kInt, value(DT_INT, {rawOf(int32_t{-2147483647 - 1})}, 0x7fffffff, L"F0 7F")},
          {kText, value(DT_TEXT, {})},
          {kBlob, value(DT_BLOB, {""})},
          {20, value(DT_BOOL, {std::string(1, '\1')})},
          {21, value(DT_DOUBLE, {rawOf(1e-300)})}},
         0x7fffffff, "Other & more", 3},
    };
    for (const Case& c : cases)
    {
        DawPreset preset;
        preset.name = c.name;
        preset.category = c.category;
        preset.params = c.params;
        // Comparing whole strings covers escaping, indentation, attribute order and line ends at
        // once; the case's description names the one that differs.
        EXPECT_EQ(preset.toString(c.pluginId, c.nameOverride, c.version),
                  printedByTinyxml2(preset, c.pluginId, c.nameOverride, c.version))
            << c.what;
    }
}

TEST(DawPresetReader, ReadsValuesAgainstTheTableAndTrustsMidiOnlyFromItsOwnFiles)
{
    // Handle 5 comes twice, which makes two voices in the order of the text, 1.5 then 2. Handle 99
    // is not in the table and must be dropped.
    const std::string param = R"(<Param id="5" val="1.5" MIDI="33554439"/><Param id="5" val="2"/><Param id="99" val="1"/>)";
    // With no pluginId on the root, the values are read but the MIDI assignment is ignored and
    // stays at -1.
    const DawPreset foreign(table(), "<Preset name=\"N\" category=\"C\">" + param + "</Preset>", 0);
    EXPECT_EQ(foreign.name, "N");
    EXPECT_EQ(foreign.category, "C");
    EXPECT_EQ(foreign.params.at(kFloat).rawValues, (std::vector<std::string>{rawOf(1.5f), rawOf(2.0f)}));
    EXPECT_EQ(foreign.params.at(kFloat).MIDI, -1);
    EXPECT_EQ(foreign.params.count(99), 0u);
    EXPECT_NE(foreign.hash, 0u);

    // The same parameters under a root that has a pluginId: now the MIDI number is kept.
    const DawPreset own(table(), "<Preset pluginId=\"56543031\">" + param + "</Preset>", 0);
    EXPECT_EQ(own.params.at(kFloat).MIDI, 33554439);
}

TEST(DawPresetReader, MissingParametersTakeTheirDefaultButHostControlsStayMissing)
{
    // Just handle 7 is given, so everything else found in the preset must come from the table.
    const DawPreset preset(table(), R"(<Preset pluginId="0"><Param id="7" val="8"/></Preset>)", 0);
    EXPECT_EQ(preset.params.at(kInt).rawValues, std::vector<std::string>{rawOf(int32_t{8})});
    EXPECT_EQ(preset.params.at(kFloat).rawValues, std::vector<std::string>{rawOf(0.25f)});
    EXPECT_EQ(preset.params.at(kFloat).dataType, DT_FLOAT);
    EXPECT_EQ(preset.params.count(kProgramName), 0u);
}

TEST(DawPresetReader, BankIndexPicksAPresetAndStopsAtTheLast)
{
    const std::string bank = R"(<Presets><Preset name="a"/><Preset name="b"/><Preset name="c"/></Presets>)";
    // Indexes outside the bank are clamped rather than refused: 7 of three presets gives the last,
    // "c", and -1 gives the first, "a".
    const std::vector<std::pair<int, std::string>> cases = {{0, "a"}, {1, "b"}, {2, "c"}, {7, "c"}, {-1, "a"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ(DawPreset(table(), bank, index).name, name) << "index " << index;
}

TEST(DawPresetReader, OlderFormReadsListsAndSkipsParametersThatKeepTheirValue)
{
    // In the patch-list, repeat="3" writes 2 into three voices and the next entry follows on as
    // the fourth, giving 2, 2, 2, 5. The other two parameters use the plain val attribute of the
    // same form.
    const std::string legacy = R"(<Controller><PatchManager><Parameters>)"
                               R"(<Parameter Handle="7"><patch-list><s repeat="3">2</s><s>5</s></patch-list></Parameter>)"
                               R"(<Parameter Handle="15" val="1"/>)"
                               R"(<Parameter Handle="5" val="0.5"/>)"
                               R"(</Parameters></PatchManager></Controller>)";
    const DawPreset preset(table(), legacy, 0);
    EXPECT_EQ(preset.params.at(kInt).rawValues,
              (std::vector<std::string>{rawOf(int32_t{2}), rawOf(int32_t{2}), rawOf(int32_t{2}), rawOf(int32_t{5})}));
    EXPECT_EQ(preset.params.at(kFloat).rawValues, std::vector<std::string>{rawOf(0.5f)});
    // Skipped, then filled with its default.
    EXPECT_EQ(preset.params.at(kKeep).rawValues, std::vector<std::string>{rawOf(9.0f)});
}

TEST(DawPresetReader, TextThatIsNoPresetGivesAnEmptyPreset)
{
    // Four ways to hold no preset: no text, no XML, a foreign root, and the older form without its
    // Parameters element.
    for (const std::string& text : {std::string(), std::string("not xml"), std::string("<Other/>"),
                                   std::string("<Controller><PatchManager/></Controller>")})
    {
        const DawPreset preset(table(), text, 0);
        // Not even the defaults are filled in, which tells an unreadable text apart from a preset
        // that merely lacks parameters.
        EXPECT_TRUE(preset.params.empty()) << text;
        EXPECT_TRUE(preset.name.empty());
        // A hash of 0 goes with nothing read; the first reader test expects a real preset's hash
        // to differ from it.
        EXPECT_EQ(preset.hash, 0u);
        EXPECT_TRUE(preset.resetUndo);
    }
}

TEST(DawPresetHash, FollowsNameAndValuesAndSurvivesARoundTrip)
{
    const DawPreset read(table(), R"(<Preset name="x"><Param id="5" val="1.5"/><Param id="7" val="4"/></Preset>)", 0);
    // A copy takes the hash along. Changing a field does not refresh it, so calcHash has to be
    // called after each edit below.
    DawPreset copy(read);
    EXPECT_EQ(copy.hash, read.hash);

    copy.params[kFloat].rawValues = {rawOf(1.25f)};
    copy.calcHash();
    EXPECT_NE(copy.hash, read.hash);

    DawPreset renamed(read);
    renamed.name = "y";
    renamed.calcHash();
    EXPECT_NE(renamed.hash, read.hash);

    // Saved under plugin id 1234 although the first text had none: an equal hash shows that the id
    // does not count, and that defaults written out and read back match defaults filled in.
    const DawPreset again(table(), read.toString(1234), 0);
    EXPECT_EQ(again.hash, read.hash);
}
} // namespace

namespace
{
// Host state and preset files come from outside: what they cannot mean is
// left out, never taken as a value.
TEST(DawPresetReader, OutsideTextIsReadDefensively)
{
    // A "Param" without a value sets nothing: the default fills it.
    const DawPreset noValue(table(), R"(<Preset><Param id="5"/><Param id="7" val="4"/><Param id="7"/></Preset>)", 0);
    EXPECT_EQ(noValue.params.at(kFloat).rawValues, std::vector<std::string>{rawOf(0.25f)});
    // The second entry for handle 7 has no value and must not add a voice, neither an empty one
    // nor one with the default.
    EXPECT_EQ(noValue.params.at(kInt).rawValues, std::vector<std::string>{rawOf(int32_t{4})});

    // In the older form too: neither "val" nor "patch-list" values sets nothing.
    const DawPreset legacyNoValue(table(), R"(<Controller><P><Parameters><Parameter Handle="5"/>)"
                                           R"(<Parameter Handle="7"><patch-list/></Parameter>)"
                                           R"(</Parameters></P></Controller>)",
                                  0);
    EXPECT_EQ(legacyNoValue.params.at(kFloat).rawValues, std::vector<std::string>{rawOf(0.25f)});
    EXPECT_EQ(legacyNoValue.params.at(kInt).rawValues, std::vector<std::string>{rawOf(int32_t{3})});

    // Voices stop at 128, however many the text asks for.
    std::string many = "<Preset>";
    // Values 0 to 199 are numbered by voice, so the last one kept must be 127; this shows that the
    // first 128 stay and the rest are dropped.
    for (int i = 0; i < 200; ++i)
        many += "<Param id=\"7\" val=\"" + std::to_string(i) + "\"/>";
    many += "</Preset>";
    const DawPreset capped(table(), many, 0);
    // Stops the test on a wrong size, since back() on an empty vector is undefined.
    ASSERT_EQ(capped.params.at(kInt).rawValues.size(), 128u);
    EXPECT_EQ(capped.params.at(kInt).rawValues.back(), rawOf(int32_t{127}));

    // The first entry alone fills all 128 voices, so the 2 that follows finds no room. The cap has
    // to act while repeating, or two billion strings would be built first.
    const std::string huge = R"(<Controller><P><Parameters><Parameter Handle="7"><patch-list>)"
                             R"(<s repeat="2000000000">1</s><s>2</s></patch-list></Parameter>)"
                             R"(</Parameters></P></Controller>)";
    const DawPreset repeated(table(), huge, 0);
    EXPECT_EQ(repeated.params.at(kInt).rawValues, std::vector<std::string>(128, rawOf(int32_t{1})));

    // Base64 that is no Base64 decodes to some bytes, never past its text.
    const DawPreset blob(table(), R"(<Preset><Param id="11" val="@@=!=*"/></Preset>)", 0);
    // The text has six characters, hence the bound of 6; which bytes come out is left open.
    EXPECT_LE(blob.params.at(kBlob).rawValues.at(0).size(), 6u);
}

// A text value is read as it will be written back, so a saved state restores
// to what was read: malformed UTF-8 must not cut the rest of the text.
TEST(DawPresetReader, TextValuesWithMalformedUtf8SurviveASaveAndRestore)
{
    // The last case encodes the halves D800 and DC00 one by one; joined, they give the character
    // 0x10000. Storing that in a single wchar_t needs a 32-bit wchar_t.
    struct
    {
        const char* name;
        const char* val;
        std::wstring read;
    } const cases[] = {
        {"a stray continuation byte first", "\x82Loud", L"Loud"},
        {"a stray continuation byte inside", "Lo\xbfud", L"Loud"},
        {"a surrogate half", "\xed\xa0\x80Loud", L"Loud"},
        {"two surrogate halves pair up", "\xed\xa0\x80\xed\xb0\x80!", std::wstring{wchar_t(0x10000), L'!'}},
    };
    for (const auto& c : cases)
    {
        // The same bytes go into the value and the sysex text, so both paths are checked. The
        // pluginId is needed for MIDI fields to be read at all, and MIDI="1" for the sysex to be
        // written again.
        const std::string xml = std::string(R"(<Preset pluginId="56543031"><Param id="9" val=")") + c.val +
                                R"(" MIDI="1" MIDI_SYSEX=")" + c.val + R"("/></Preset>)";
        const DawPreset read(table(), xml, 0);
        EXPECT_EQ(read.params.at(kText).rawValues.at(0), wideRaw(c.read)) << c.name;
        EXPECT_EQ(read.params.at(kText).MIDI_SYSEX, c.read) << c.name;
        // The second reading sees text the writer made from already cleaned values, so it must
        // change nothing further.
        const DawPreset restored(table(), read.toString(0x56543031), 0);
        EXPECT_EQ(restored.params.at(kText).rawValues, read.params.at(kText).rawValues) << c.name;
        EXPECT_EQ(restored.params.at(kText).MIDI_SYSEX, c.read) << c.name;
    }
}

TEST(DawPresetReader, RecordsTheWritersPluginIdWhenItIsOne)
{
    // An optional is needed because ffffffff is a valid id and cannot double as a mark for none.
    // Nine hex digits exceed 32 bits and give no id instead of a truncated one.
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
        {R"(<Preset pluginId="56543031"/>)", 0x56543031u},
        {R"(<Preset pluginId="ffffffff"/>)", 0xffffffffu},
        {R"(<Preset pluginId="xyz"/>)", std::nullopt},
        {R"(<Preset pluginId="123456789"/>)", std::nullopt},
        {R"(<Preset pluginId=""/>)", std::nullopt},
        {R"(<Preset/>)", std::nullopt},
    };
    for (const auto& [xml, id] : cases)
        EXPECT_EQ(DawPreset(table(), xml, 0).readPluginId, id) << xml;
    // Written with the id it is given, not the one it read.
    const DawPreset read(table(), R"(<Preset pluginId="12345678"/>)", 0);
    EXPECT_NE(read.toString(0x56543031).find("pluginId=\"56543031\""), std::string::npos);
}

TEST(ParameterTable, LaterEntryOfAHandleWinsAndEnumsAreKeptAsInt)
{
    tinyxml2::XMLDocument description;
    // Handle 1 comes three times. The second entry replaces the first, but the third, the one
    // marked persistant="0", does not replace the second, so the default ends as 3 and not 9.
    description.Parse(R"(<Parameters>)"
                      R"(<Parameter Handle="1" ValueType="6" val="1" ignoreProgramChange="1"/>)"
                      R"(<Parameter Handle="1" ValueType="8" val="3"/>)"
                      R"(<Parameter Handle="1" ValueType="6" val="9" persistant="0"/>)"
                      R"(<Parameter Handle="2" ValueType="0" val="-2"/>)"
                      R"(<Parameter Handle="3" ValueType="0"/>)"
                      R"(</Parameters>)");
    std::map<int, paramInfo> t;
    init(t, description.RootElement());
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t.at(1).ValueType, DT_INT);
    // The first entry set this flag; finding it off shows that the later entry replaced the whole
    // record instead of merging into it.
    EXPECT_FALSE(t.at(1).ignoreProgramChange);
    EXPECT_EQ(t.at(1).defaultRaw, std::vector<std::string>{rawOf(int32_t{3})});
    EXPECT_EQ(t.at(2).ValueType, DT_INT);
    EXPECT_EQ(t.at(2).defaultRaw, std::vector<std::string>{rawOf(int32_t{-2})});
    // No val in the description still gives one raw value, a zero of the datatype's size, not an
    // empty list.
    EXPECT_EQ(t.at(3).defaultRaw, std::vector<std::string>{rawOf(int32_t{0})});
}
// The voice pitch's default is one pitch per key, and only where the
// description gives it the pitch's datatype; each default keeps its
// datatype's size.
TEST(ParameterTable, VoicePitchDefaultsComeOnePerKeyOnlyAsFloats)
{
    // The host control stays the same in all cases and just the datatype varies, so a difference
    // in the number of defaults comes from the datatype alone.
    const struct
    {
        const char* what;
        int datatype;
        size_t values;
        size_t bytes;
    } cases[] = {
        {"float", DT_FLOAT, 128, sizeof(float)},
        {"double", DT_DOUBLE, 1, sizeof(double)},
        {"int", DT_INT, 1, sizeof(int32_t)},
        {"bool", DT_BOOL, 1, 1},
    };
    for (const auto& c : cases)
    {
        tinyxml2::XMLDocument description;
        const std::string text = "<Parameters><Parameter Handle=\"1\" HostControl=\"7\" ValueType=\"" +
                                 std::to_string(c.datatype) + "\"/></Parameters>";
        description.Parse(text.c_str());
        std::map<int, paramInfo> t;
        init(t, description.RootElement());
        ASSERT_EQ(t.count(1), 1u) << c.what;
        const auto& defaults = t.at(1).defaultRaw;
        // Must stop the test on a mismatch, because index 69 below relies on there being 128
        // values.
        ASSERT_EQ(defaults.size(), c.values) << c.what;
        for (const std::string& raw : defaults)
            EXPECT_EQ(raw.size(), c.bytes) << c.what;
        if (c.values == 128)
            EXPECT_EQ(defaults[69], rawOf(5.0f)) << "key 69 is 5 V";
    }
}

} // namespace
