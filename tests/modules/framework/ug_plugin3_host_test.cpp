// The host faces of the classic-module adapter as a module sees them: the
// interfaces it answers, what it tells about the engine, pin iteration,
// shared memory, latency and files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/module_factory.h"
#include "modules/framework/classic_fakes.h"
#include "sdk/zmpi/mp_string.h"

using namespace classic_test;

namespace
{
// Calls the adapter through the host interfaces it implements and checks return codes, out
// parameters and the engine state behind them. Most tests build a ClassicGraph, set hooks on the
// module's Recorder if they need them, open the graph and then call the host pointers the module
// was given. Hooks go in before open, because the open call itself triggers them. Out parameters
// often start from a value no answer could have, so that a call that forgets to write them fails
// the test. Face says which base-class pointer a query must yield, with None for an id the adapter
// refuses.
enum class Face
{
    None,
    Host,
    ProcessorHost,
    FileSupport,
};

struct FaceCase
{
    const char* name;
    zmpi::MpGuid iid;
    Face face;
    // Found by argument-dependent lookup, so a failing case is printed by its name instead of as
    // raw bytes.
    friend void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }
};

class HostFaces : public testing::TestWithParam<FaceCase>
{
};

TEST_P(HostFaces, AnswerTheirIdsOnEveryFace)
{
    const auto& c = GetParam();
    ClassicGraph g;
    ug_plugin3Base* a = g.adapter;
    // Stays null for Face::None, and out is compared with it there too, so a refused query has to
    // clear the caller's pointer.
    void* expected = nullptr;
    switch (c.face)
    {
    case Face::Host:
        expected = static_cast<zmpi::IMpHost*>(a);
        break;
    case Face::ProcessorHost:
        expected = static_cast<zmpi::IZmpiHost*>(a);
        break;
    case Face::FileSupport:
        expected = static_cast<zmpi::IEmbeddedFileSupport*>(a);
        break;
    case Face::None:
        break;
    }
    // The three interfaces are separate bases of one object, so their addresses can differ. Asking
    // through each of them shows that an id leads to the same pointer whichever face is asked.
    zmpi::IMpUnknown* asked[] = {static_cast<zmpi::IMpHost*>(a), static_cast<zmpi::IZmpiHost*>(a),
                                 static_cast<zmpi::IEmbeddedFileSupport*>(a)};
    for (zmpi::IMpUnknown* face : asked)
    {
        // A non-null start makes a refused query that leaves out untouched fail.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(face->queryInterface(c.iid, &out), c.face == Face::None ? -2 : 0);
        EXPECT_EQ(out, expected);
        // addRef and release both answer 1, so a module that counts wrongly cannot end the
        // adapter's life.
        EXPECT_EQ(face->addRef(), 1) << "not reference counted";
        EXPECT_EQ(face->release(), 1);
    }
}

// The unknown id must give the host face from all three bases, since one object should have one
// identity. The last two ids belong to a module and to an iterator, which are other objects than
// the adapter.
INSTANTIATE_TEST_SUITE_P(
    Ids, HostFaces,
    testing::Values(FaceCase{"unknown", zmpi::MP_IID_UNKNOWN, Face::Host},
                    FaceCase{"host", zmpi::MP_IID_HOST, Face::Host},
                    FaceCase{"processor host", zmpi::MP_IID_PROCESSOR_HOST, Face::ProcessorHost},
                    FaceCase{"embedded file support", zmpi::MP_IID_HOST_EMBEDDED_FILE_SUPPORT, Face::FileSupport},
                    FaceCase{"a module's id", zmpi::MP_IID_PLUGIN2, Face::None},
                    FaceCase{"pin iterator", zmpi::MP_IID_PIN_ITERATOR, Face::None}));

TEST(Plugin3Host, ModuleGetsBothHostFacesThroughTheRegistry)
{
    installAdapters();
    ClassicType type;
    ZvModule* built = type.info.BuildSynthOb();
    // The type's registry entry decides which class gets built, so the cast checks that the choice
    // fell on the classic adapter.
    auto* adapter = dynamic_cast<ug_plugin3Classic*>(built);
    ASSERT_NE(adapter, nullptr);
    Recorder& r = ClassicGraph::recorderOf(adapter);
    EXPECT_EQ(r.host.get(), static_cast<zmpi::IMpHost*>(adapter));
    EXPECT_EQ(r.processorHost.get(), static_cast<zmpi::IZmpiHost*>(adapter));
    EXPECT_EQ(adapter->moduleInfo, &type.info);

    // Taken just before the delete and compared as a difference, so recorders that other objects
    // keep alive do not disturb the count.
    const size_t alive = Recorder::made().size();
    delete built;
    EXPECT_EQ(Recorder::made().size(), alive - 1) << "the adapter released the module";
}

TEST(Plugin3Host, TellsTheEngineItRunsIn)
{
    ClassicGraph g(64, 44100.0f);
    g.open();
    zmpi::IMpHost& host = g.host();
    zmpi::IZmpiHost& newer = *g.recorder().processorHost;

    int32_t blockSize = 0;
    float rate = 0.0f;
    int32_t handle = 0;
    int32_t version = 0;
    EXPECT_EQ(host.getBlockSize(blockSize), 0);
    EXPECT_EQ(host.getSampleRate(rate), 0);
    EXPECT_EQ(host.getHandle(handle), 0);
    EXPECT_EQ(host.getHostVersion(version), 0);
    EXPECT_EQ(blockSize, 64);
    EXPECT_EQ(rate, 44100.0f);
    // The adapter in a ClassicGraph has handle 3; the latency test looks its entry up under the
    // same number.
    EXPECT_EQ(handle, 3);
    EXPECT_EQ(version, 160000);
    EXPECT_EQ(newer.getBlockSize(), 64);
    EXPECT_EQ(newer.getSampleRate(), 44100.0f);
    EXPECT_EQ(newer.getHandle(), 3);

    // maxChars includes the terminator: 8 just holds the seven letters of the name, 4 leaves room
    // for three of them, and 1 only for the terminator.
    const struct
    {
        int32_t maxChars;
        std::wstring written;
    } ids[] = {{32, L"Zorvane"}, {8, L"Zorvane"}, {4, L"Zor"}, {1, L""}};
    for (const auto& row : ids)
    {
        wchar_t text[32];
        // A non-zero filler keeps a missing terminator from being hidden by zeros that were
        // already in the array.
        std::fill(std::begin(text), std::end(text), L'#');
        EXPECT_EQ(host.getHostId(row.maxChars, text), 0);
        EXPECT_EQ(std::wstring(text), row.written) << row.maxChars;
    }
}

TEST(Plugin3Host, PinIteratorWalksTheAdaptersPinsOnceOpen)
{
    ClassicGraph g;
    Recorder& r = g.recorder();
    zmpi::IMpPinIterator* early = nullptr;
    // The same request made from inside open must succeed without a message, which the empty list
    // after g.open() confirms.
    r.onOpen = [&](Recorder& m) {
        zmpi::IMpPinIterator* it = nullptr;
        EXPECT_EQ(m.host->createPinIterator(&it), 0);
        ASSERT_NE(it, nullptr);
        it->release();
    };
    EXPECT_EQ(g.host().createPinIterator(&early), 0) << "made all the same";
    ASSERT_NE(early, nullptr);
    early->release();
    // Reading the messages also empties the list, so the check after open sees only what came
    // later.
    EXPECT_EQ(g.messageBoxes(),
              std::vector<std::wstring>{L"Classic: Can't iterate pins in constructor. use open() method instead."});
    g.open();
    EXPECT_TRUE(g.messageBoxes().empty()) << "asked while opening";

    zmpi::IMpPinIterator* it = nullptr;
    ASSERT_EQ(g.host().createPinIterator(&it), 0);
    int32_t count = 0;
    EXPECT_EQ(it->getCount(count), 0);
    EXPECT_EQ(count, Recorder::PinCount);

    struct Pin
    {
        int32_t id, direction, datatype;
        bool operator==(const Pin&) const = default;
    };
    std::vector<Pin> walked;
    // Unlike the clone iterator, first() already stands on a pin, so the loop reads before it
    // calls next(). Both return 0 while there is a pin and -1 at the end.
    for (int32_t more = it->first(); more == 0; more = it->next())
    {
        Pin p{};
        it->getPinId(p.id);
        it->getPinDirection(p.direction);
        it->getPinDatatype(p.datatype);
        walked.push_back(p);
    }
    const std::vector<Pin> expected = {{0, 0, DT_FLOAT}, {1, 0, DT_AUDIO}, {2, 1, DT_AUDIO},
                                       {3, 1, DT_FLOAT}, {4, 0, DT_TEXT},  {5, 1, DT_TEXT}};
    EXPECT_EQ(walked, expected);
    // 77 is no pin's id, so finding it unchanged shows that a failed getter leaves its argument
    // alone.
    int32_t id = 77;
    EXPECT_EQ(it->next(), -1);
    EXPECT_EQ(it->getPinId(id), -1) << "past the end";
    EXPECT_EQ(id, 77);

    expectIteratorFaces(it, zmpi::MP_IID_PIN_ITERATOR, zmpi::MP_IID_CLONE_ITERATOR);
}

TEST(Plugin3Host, PinIteratorOfAModuleWithoutPinsHasNoFirst)
{
    // An empty Audio element declares no pins, which gives the iterator an empty range.
    ClassicType type(R"(<Plugin id="Empty" name="Empty"><Audio /></Plugin>)");
    framework_test::FrameworkRig graph;
    ug_plugin3Base* a = addAdapter(type, graph);
    ASSERT_NE(a, nullptr);
    graph.master.Open();
    zmpi::IMpPinIterator* it = nullptr;
    ASSERT_EQ(a->createPinIterator(&it), 0);
    // Starts at -1 so that the count of 0 must really have been written.
    int32_t count = -1;
    it->getCount(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(it->first(), -1);
    EXPECT_EQ(it->next(), -1);
    it->release();
}

struct LatencyCase
{
    const char* name;
    std::vector<int32_t> reported;
    // Empty means that the shell has no entry for the module at all, which differs from an entry
    // of 0.
    std::optional<int32_t> kept;
    friend void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.name; }
};

class Latency : public testing::TestWithParam<LatencyCase>
{
};

TEST_P(Latency, ReachesTheShellUnderTheModulesHandle)
{
    const auto& c = GetParam();
    ClassicGraph g;
    // All reports of a case are made within one open call, so a later one has to replace the
    // earlier one.
    g.recorder().onOpen = [&](Recorder& r) {
        for (int32_t samples : c.reported)
            EXPECT_EQ(r.processorHost->setLatency(samples), 0);
    };
    g.open();
    const auto& latencies = g.graph.shell.GetModuleLatencies();
    const auto it = latencies.find(3);
    if (c.kept)
    {
        ASSERT_NE(it, latencies.end());
        EXPECT_EQ(it->second, *c.kept);
    }
    else
    {
        EXPECT_EQ(it, latencies.end());
    }
}

// A first report of 0 adds no entry, but 0 after 37 is kept as 0, because the shell must learn
// that the earlier latency is gone.
INSTANTIATE_TEST_SUITE_P(Reports, Latency,
                         testing::Values(LatencyCase{"reported", {37}, 37}, LatencyCase{"changed", {37, 12}, 12},
                                         LatencyCase{"none", {0}, std::nullopt},
                                         LatencyCase{"back to none", {37, 0}, 0}));

TEST(Plugin3Host, SharedMemoryIsOneTablePerNameAndRateFilledByTheFirst)
{
    ClassicGraph g;
    // The second adapter lives in the same graph and so shares the engine, which lets both modules
    // meet in one table.
    ug_plugin3Classic* other = g.addAdapter(5);
    g.open();
    zmpi::IMpHost& first = g.host();
    zmpi::IMpHost& second = *ClassicGraph::recorderOf(other).host;

    struct Request
    {
        const char* name;
        zmpi::IMpHost* host;
        const wchar_t* id;
        float rate;
        int32_t bytes;
        int32_t result;
        int32_t needInitialise;
        int sameAs; // row whose memory this one gets, -1 for new memory or none
    };
    // The rows run in order and build on each other: sameAs counts rows from 0, and row 2 finds
    // the table of row 0 because 48000.7 and 48000 name the same rate. A rate of -1 has a table of
    // its own. A size of 0 only looks for an existing table and fails if there is none.
    const Request rows[] = {
        {"first asker", &first, L"Classic:Table", 48000.0f, 10, 0, 1, -1},
        {"second asker", &second, L"Classic:Table", 48000.0f, 10, 0, 0, 0},
        {"fraction of a rate", &second, L"Classic:Table", 48000.7f, 10, 0, 0, 0},
        {"another rate", &second, L"Classic:Table", 44100.0f, 10, 0, 1, -1},
        {"any rate", &first, L"Classic:Table", -1.0f, 4, 0, 1, -1},
        {"not made by size 0", &first, L"Classic:Missing", 48000.0f, 0, -1, 0, -1},
        {"no name", &first, nullptr, 48000.0f, 4, -1, 0, -1},
    };
    std::vector<void*> memory;
    for (const auto& row : rows)
    {
        void* table = reinterpret_cast<void*>(1);
        // 7 is neither answer, so the flag has to be written even when the request fails.
        int32_t needInitialise = 7;
        EXPECT_EQ(row.host->allocateSharedMemory(row.id, &table, row.rate, row.bytes, needInitialise), row.result)
            << row.name;
        EXPECT_EQ(needInitialise, row.needInitialise) << row.name;
        if (row.result != 0)
            EXPECT_EQ(table, nullptr) << row.name;
        else if (row.sameAs >= 0)
            EXPECT_EQ(table, memory[static_cast<size_t>(row.sameAs)]) << row.name;
        else
            EXPECT_TRUE(std::find(memory.begin(), memory.end(), table) == memory.end()) << row.name;
        // Failed rows store their null too, which keeps the indices in step with the rows.
        memory.push_back(table);
    }
    // Ten bytes round up to three whole floats, all of them usable.
    auto* values = static_cast<float*>(memory[0]);
    std::fill(values, values + 3, 1.5f);
    EXPECT_EQ(static_cast<float*>(memory[1])[2], 1.5f);

    // Another engine (another plug-in instance) has tables of its own.
    ClassicGraph elsewhere;
    elsewhere.open();
    void* table = nullptr;
    int32_t needInitialise = 0;
    // Same name, rate and size as the first row, yet the caller is told to fill the table again.
    EXPECT_EQ(elsewhere.host().allocateSharedMemory(L"Classic:Table", &table, 48000.0f, 10, needInitialise), 0);
    EXPECT_NE(table, memory[0]);
    EXPECT_EQ(needInitialise, 1);
}

// Writes a file on construction and removes it on destruction. The object's address is part of the
// name, so two of them alive at once in a test use different files.
class TempFile
{
public:
    explicit TempFile(const std::string& contents)
        : path_((std::filesystem::path(testing::TempDir()) /
                 ("plugin3_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".bin"))
                    .string())
    {
        // Binary mode keeps the size equal to the string's length. The temporary stream closes at
        // the end of the statement, so the contents are on disk before the test opens the file.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(Plugin3Host, FileNamesGoThroughTheShell)
{
    ClassicGraph g;
    g.open();
    wchar_t resolved[64];
    EXPECT_EQ(g.host().resolveFilename(L"sound.wav", 64, resolved), 0);
    EXPECT_EQ(std::wstring(resolved), L"sound.wav") << "the test shell keeps names as they are";
    // Four characters of room hold three letters and the terminator; cutting the name short still
    // counts as success.
    EXPECT_EQ(g.host().resolveFilename(L"sound.wav", 4, resolved), 0);
    EXPECT_EQ(std::wstring(resolved), L"sou");
    EXPECT_EQ(g.host().resolveFilename(nullptr, 64, resolved), -1);

    zmpi_sdk::MpString text;
    // Both faces have a resolveFilename, and going through this one picks the version with UTF-8
    // text and a string object.
    zmpi::IEmbeddedFileSupport* support = g.adapter;
    // The literal is split because the e of the ending would otherwise be read as another hex
    // digit of \x9f.
    EXPECT_EQ(support->resolveFilename("Gr\xc3\xbc\xc3\x9f" "e.txt", &text), 0);
    EXPECT_EQ(text.str(), "Gr\xc3\xbc\xc3\x9f" "e.txt");
    EXPECT_EQ(support->resolveFilename(nullptr, &text), -1);
}

TEST(Plugin3Host, ProtectedFilesOpenThroughBothFaces)
{
    ClassicGraph g;
    g.open();
    TempFile file("abcdef");
    // Widens char by char, which gives the right name as long as the temporary path is plain
    // ASCII.
    const std::wstring wide(file.path().begin(), file.path().end());

    zmpi::IProtectedFile* legacy = nullptr;
    ASSERT_EQ(g.host().openProtectedFile(wide.c_str(), &legacy), 0);
    ASSERT_NE(legacy, nullptr);
    int32_t size = 0;
    EXPECT_EQ(legacy->getSize32(size), 0);
    EXPECT_EQ(size, 6);
    // The seventh byte stays zero and ends the string for the comparison.
    char bytes[7] = {};
    EXPECT_EQ(legacy->read(bytes, 6), 0);
    EXPECT_STREQ(bytes, "abcdef");
    EXPECT_EQ(legacy->close(), 0);

    zmpi::IMpUnknown* opened = nullptr;
    zmpi::IEmbeddedFileSupport* support = g.adapter;
    ASSERT_EQ(support->openUri(file.path().c_str(), &opened), 0);
    ASSERT_NE(opened, nullptr);
    void* face = nullptr;
    // The file arrives with one reference and the query adds a second, so the two releases below
    // count down to 1 and then to 0.
    ASSERT_EQ(opened->queryInterface(zmpi::MP_IID_PROTECTED_FILE2, &face), 0);
    auto* newer = static_cast<zmpi::IProtectedFile2*>(face);
    int64_t read = 0;
    char two[2] = {};
    EXPECT_EQ(newer->read(two, 2, &read), 0);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_EQ(newer->release(), 1);
    EXPECT_EQ(opened->release(), 0);

    const std::string missing = file.path() + ".missing";
    const std::wstring wideMissing(missing.begin(), missing.end());
    // Set to a non-null value so that the failed open has to clear it; the same is done for
    // opened.
    legacy = reinterpret_cast<zmpi::IProtectedFile*>(1);
    EXPECT_EQ(g.host().openProtectedFile(wideMissing.c_str(), &legacy), -1);
    EXPECT_EQ(legacy, nullptr);
    opened = reinterpret_cast<zmpi::IMpUnknown*>(1);
    EXPECT_EQ(support->openUri(missing.c_str(), &opened), -1);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(support->openUri(nullptr, &opened), -1);
}

TEST(Plugin3Host, RegisteredNameIsNotOffered)
{
    ClassicGraph g;
    // Full of letters up to the terminator, so the empty result shows that the refusal still
    // writes an empty string.
    wchar_t text[8] = L"xxxxxxx";
    EXPECT_EQ(g.host().getRegisteredName(8, text), -1);
    EXPECT_EQ(std::wstring(text), L"");
}
} // namespace
