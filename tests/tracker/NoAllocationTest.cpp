// process() must never allocate: the shared allocation counter of the test
// support replaces the global allocation functions in this binary.
#include "AllocationCounter.h"
#include "TrackerTestSupport.h"
#include "tracker/LearnedTracker.h"
#include "tracker/OfflineEventSource.h"

#include <gtest/gtest.h>

namespace
{
using namespace trackertest;

TEST(NoAllocationTest, CounterSeesAllocations)
{
    // Guards against the replacement not being linked in, which would pass the test below vacuously.
    allocation::Scope counter;
    auto* p = new std::vector<float>(100);
    delete p;
    EXPECT_GE(counter.count(), 2u);
}

TEST(NoAllocationTest, ProcessAllocatesNothingWhilePlaying)
{
    // Every path: attacks, level sustain, pitch sustain with bends, legato changes, releases and
    // re-attacks, at two block sizes; with the filter also its sustain watch and the bass range.
    const Signal signal =
        concat({saw(200, 13000, 0.3f), silence(3000), saw(150, 9000, 0.1f), saw(150, 9000, 0.3f),
                glide(220.0, 3.0, 30000, 0.3f), saw(300, 6000, 0.3f, 0.0), saw(320, 6000, 0.3f),
                noise(20000, 0.01f), sine(25.06, 8000, 0.3f), saw(45.0, 12000, 0.3f), silence(6000)});
    std::vector<Settings> settings = {withSettings(false, false), withSettings(true, false),
                                      withSettings(false, true)};
    for (size_t i = 0; i < 3; ++i)
    {
        Settings filtered = settings[i];
        filtered.filter = true;
        settings.push_back(filtered);
    }
    Settings bass;
    bass.filter = true;
    bass.bass = true;
    settings.push_back(bass);
    for (const Settings& s : settings)
    {
        auto tracker = makeTracker(s);
        std::vector<TrackerEvent> slots(4 * 512);
        int notes = 0;
        long allocations = 0;
        for (int block : {1, 512})
        {
            allocation::Scope counter;
            for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(block))
            {
                const int n =
                    static_cast<int>(std::min<size_t>(static_cast<size_t>(block), signal.size() - start));
                int count = 0;
                // As the engine does: the settings again at every block, on the audio thread.
                tracker->apply(s);
                tracker->process(signal.data() + start, n, slots.data(), count,
                                 static_cast<int>(slots.size()));
                for (int e = 0; e < count; ++e)
                    notes += slots[static_cast<size_t>(e)].status == kNoteOn ? 1 : 0;
                (void)tracker->confidence();
                (void)tracker->levelDb();
            }
            allocations += static_cast<long>(counter.count());
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_GE(notes, 6);
    }
}
// The learned ear: resampling, spectra, the network and the decisions, at the extremes of block size.
TEST(NoAllocationTest, LearnedTrackerAllocatesNothingWhilePlaying)
{
    const Signal signal =
        concat({saw(200, 13000, 0.3f), silence(3000), saw(150, 9000, 0.1f), saw(300, 6000, 0.3f),
                noise(20000, 0.01f), saw(45.0, 12000, 0.3f), silence(6000)});
    LearnedTracker ear;
    ASSERT_TRUE(ear.prepare(kRate));
    std::vector<TrackerEvent> slots(8);
    allocation::Scope counter;
    for (int block : {1, 64, 4096})
        for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(block))
        {
            const int n =
                static_cast<int>(std::min<size_t>(static_cast<size_t>(block), signal.size() - start));
            int count = 0;
            ear.process(signal.data() + start, n, slots.data(), count, static_cast<int>(slots.size()));
            (void)ear.confidence();
            (void)ear.levelDb();
            (void)ear.centsOff();
        }
    EXPECT_EQ(counter.count(), 0u);
}

// The converter's --offline source stands in for the tracker inside the engine's block.
TEST(NoAllocationTest, OfflineEventSourceAllocatesNothingWhilePlaying)
{
    std::vector<OfflineTranscriber::Note> notes(3);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].onset = int64_t(i) * 1000;
        notes[i].offset = notes[i].onset + 800;
        notes[i].note = 50 + int(i);
        notes[i].attackLevel = 0.2f;
        notes[i].pitch = {{notes[i].onset + 100, 0.4f}, {notes[i].onset + 400, -0.3f}};
    }
    OfflineEventSource::Settings settings;
    settings.bends = true;
    OfflineEventSource source(notes, settings);
    TrackerEvent events[8];
    int count = 0;
    allocation::Scope counter;
    for (int block = 0; block < 40; ++block)
        source.process(nullptr, 100, events, count, 8);
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
