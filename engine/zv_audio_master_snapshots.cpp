// Diagnostic snapshots: the marker beside the plug-in that asks for them,
// and the records armed at open and frozen on request.

#include "engine/zv_audio_master.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <tinyxml2.h>

// Finds and reads the marker file beside the plug-in, and takes diagnostic snapshots in two steps.
// armSnapshot does the allocating by measuring a trial run; CancellationFreeze3 later fills those
// buffers at the start of a host block, after requestSnapshot has set the flag.
std::string ZvAudioMaster::diagnosticMarkerPath(const std::string& pluginPath)
{
    if (pluginPath.empty())
        return {};
    std::filesystem::path marker(pluginPath);
    // A trailing slash leaves no file name, so the parent is used: /p/Synth.vst3/ becomes
    // /p/Synth.xml.
    if (!marker.has_filename())
        marker = marker.parent_path();
    return marker.replace_extension("xml").string();
}

std::optional<std::string> ZvAudioMaster::readDiagnosticMarker(const std::string& markerPath)
{
    std::error_code error;
    if (markerPath.empty() || !std::filesystem::exists(markerPath, error))
        return std::nullopt;
    // A file that exists but cannot be opened gives an empty string, not nullopt.
    std::ifstream file(markerPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int64_t ZvAudioMaster::snapshotTimeOf(const std::string& markerContents)
{
    tinyxml2::XMLDocument doc;
    // Text that does not parse, a missing root and a missing attribute all give -1.
    if (doc.Parse(markerContents.data(), markerContents.size()) != tinyxml2::XML_SUCCESS)
        return -1;
    const auto* root = doc.RootElement();
    return root ? root->Int64Attribute("SnapshotTimestamp", -1) : -1;
}

void ZvAudioMaster::armSnapshot()
{
    // The previous snapshot is dropped first, so an empty folder leaves nothing armed.
    armedSnapshot_.reset();
    if (snapshotFolder_.empty())
        return;
    const auto size = static_cast<int32_t>(BlockSize());
    MemorySnapshotSink records;
    MemorySnapshotSink names;
    records.write(&size, sizeof(size));
    snapshotNames_.startFilling();
    WriteCancellationData(BlockSize(), records, &names, &snapshotNames_);
    snapshotNames_.finish();
    // Head room for modules that join the list after the dry run.
    auto roomFor = [](size_t measured) { return 2 * measured + 4096; };
    auto frozen = std::make_unique<FrozenSnapshot>();
    frozen->folder = snapshotFolder_;
    // Twice the measured size plus 4096: 10000 bytes measured give 24096.
    frozen->records.assign(roomFor(records.size()), 0);
    frozen->names.assign(roomFor(names.size()), 0);
    armedSnapshot_ = std::move(frozen);
}

void ZvAudioMaster::CancellationFreeze3()
{
    // With nothing armed, the request is used up without a record.
    FrozenSnapshot* frozen = armedSnapshot_.get();
    if (!frozen)
        return;
    const int blockSize = BlockSize();
    const auto size = static_cast<int32_t>(blockSize);
    MemorySnapshotSink records(frozen->records.data(), frozen->records.size());
    MemorySnapshotSink names(frozen->names.data(), frozen->names.size());
    records.write(&size, sizeof(size));
    WriteCancellationData(blockSize, records, &names, &snapshotNames_);
    // The buffers are larger than their contents, so the lengths actually written are kept beside
    // them.
    frozen->recordsSize = records.size();
    frozen->namesSize = names.size();
    // The tests stop at the first failure: a snapshot that overflowed is counted and never posted.
    if (records.overflowed() || names.overflowed() || !outbox_->post(armedSnapshot_))
        droppedSnapshots_.fetch_add(1, std::memory_order_relaxed);
}

void ZvAudioMaster::requestSnapshot()
{
    // Requests made before the next host block merge into one snapshot.
    snapshotRequested_.exchange(true, std::memory_order_acq_rel);
    interruptPending_.store(true, std::memory_order_release);
}
