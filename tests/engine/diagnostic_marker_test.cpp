/*
 * Checks how the audio master finds and uses a marker file beside the plug-in bundle. The bundle's
 * path gives the marker's path, and reading that yields the contents, or nothing if there is no
 * file. The optional result then goes to the constructor, where its presence and its timestamp
 * attribute have separate effects.
 */
#include "engine/zv_audio_master.h"

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tools/test_support/case_names.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/scoped_environment.h"

namespace
{
// A trailing slash and the .vst3 ending are dropped before .xml is added; a name without that
// ending is kept whole, and an empty path stays empty.
TEST(DiagnosticMarker, LiesBesideTheBundleUnderItsName)
{
    EXPECT_EQ(ZvAudioMaster::diagnosticMarkerPath("/usr/lib/vst3/Volumetra.vst3"), "/usr/lib/vst3/Volumetra.xml");
    EXPECT_EQ(ZvAudioMaster::diagnosticMarkerPath("/opt/plugins/Volumetra.vst3/"), "/opt/plugins/Volumetra.xml");
    EXPECT_EQ(ZvAudioMaster::diagnosticMarkerPath("/opt/plugins/bin"), "/opt/plugins/bin.xml");
    EXPECT_EQ(ZvAudioMaster::diagnosticMarkerPath(""), "");
}

struct MarkerCase
{
    const char* name;
    const char* content;  // null: no file
    bool exists;
    int64_t snapshotTime;
    friend void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }
};

class DiagnosticMarkerRead : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(DiagnosticMarkerRead, ArmsTheSnapshotOnlyFromAValidAttribute)
{
    const auto& c = GetParam();
    vt_test::TemporaryFolder folder;
    const auto path = folder.file("Volumetra.xml");
    if (c.content)
        std::ofstream(path) << c.content;

    const std::optional<std::string> marker = ZvAudioMaster::readDiagnosticMarker(path);
    // Needed beside the comparison below, which cannot tell an absent file from an empty one.
    EXPECT_EQ(marker.has_value(), c.exists);
    EXPECT_EQ(marker.value_or(""), c.content ? c.content : "");

    // The shell hands the contents to the audio master it makes.
    engine_test::FakeShell shell;
    const ZvAudioMaster master(48000.0f, &shell, 0, marker);
    EXPECT_EQ(shell.cancellationModes, c.exists ? 1 : 0) << "a marker asks for cancellation mode";
    EXPECT_EQ(master.snapshotTimestamp, c.snapshotTime);
}

// A snapshot time of -1 means that none was set. 5000000000 does not fit in 32 bits, so it fails
// if the value is narrowed on the way.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosticMarkerRead,
    ::testing::Values(MarkerCase{"absent", nullptr, false, -1},
                      MarkerCase{"timestamp", "<Marker SnapshotTimestamp=\"1000\"/>", true, 1000},
                      MarkerCase{"large_timestamp", "<M SnapshotTimestamp=\"5000000000\"/>", true, 5000000000LL},
                      MarkerCase{"no_attribute", "<Marker/>", true, -1},
                      MarkerCase{"not_xml", "this is no xml <", true, -1},
                      MarkerCase{"empty_file", "", true, -1}),
    caseName<MarkerCase>);
} // namespace
