/*
 * Tests the automatic calibration that picks a trigger delay and an input level. They cover the
 * scoring of detections against a reference, the rule for replacing the best candidate, the
 * analysis of silent, clean, noisy, soft and extreme recordings, and the recording state machine
 * driven by start, recordBlock, prepare and reset. plainAnalysis repeats the search step by step
 * from single offline runs, and the shared-run test requires CalibrationRuns and
 * AutoSetup::analyse to reproduce its detections, result, progress values and states exactly. The
 * last test resets from this thread while another thread keeps feeding blocks.
 */
#include "tracker/AutoSetup.h"
#include "tracker/CalibrationRuns.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kRate = 44100;

// Everything an analysis reports, in order.
struct Trace
{
    std::vector<AutoSetupState> states;
    std::vector<float> progress;
    std::vector<AutoSetupResult> results;
};

// The callbacks capture trace by reference, so trace must outlive every analysis this setup runs.
void listen(AutoSetup& setup, Trace& trace)
{
    setup.onState = [&trace](AutoSetupState s) { trace.states.push_back(s); };
    setup.onProgress = [&trace](float p) { trace.progress.push_back(p); };
    setup.onResult = [&trace](AutoSetupResult r) { trace.results.push_back(r); };
}

// One plain offline run per (delay, level) pair, each computed once.
struct PlainRuns
{
    const AutoSetup& setup;
    // Keyed by the exact float pair, so a run is reused only when the same bit-identical delay and
    // gain are asked again.
    std::map<std::pair<float, float>, std::vector<DetectedNote>> runs;

    const std::vector<DetectedNote>& operator()(float delay, float gain)
    {
        const auto key = std::make_pair(delay, gain);
        auto found = runs.find(key);
        if (found == runs.end())
            found = runs.emplace(key, detectNoteOns(setup, delay, gain)).first;
        return found->second;
    }
};

// The analysis exactly as described, with plain runs, in order.
AutoSetupResult plainAnalysis(PlainRuns& detect, Trace& trace)
{
    const int rate = detect.setup.sampleRate;
    trace.states.push_back(AutoSetupState::Analysing);
    trace.progress.push_back(0.1f);
    // Every candidate is scored against the detections at 20 ms and level 0.3. When these find no
    // note, the fallback is returned and only the progress values 0.1 and 0.2 are reported.
    const auto reference = detect(20.0f, 0.3f);
    trace.progress.push_back(0.2f);
    AutoSetupResult result;
    if (reference.empty())
    {
        result = {AutoSetup::kFallbackDelayMs, AutoSetup::kFallbackGain, false};
    }
    else
    {
        // bestScore starts at -1 so that the first grid point replaces the start values even with
        // a score of 0.
        float bestDelay = AutoSetup::kFallbackDelayMs, bestGain = AutoSetup::kFallbackGain, bestScore = -1.0f;
        auto consider = [&](float delay, float gain)
        {
            const float s = scoreDetections(reference, detect(delay, gain), rate);
            // A candidate replaces the best on a strictly higher score, or on a score at most
            // 0.001 lower with a shorter delay. Grid delays only grow, so in the grid an equal
            // score keeps the earlier point.
            if (s > bestScore || (s >= bestScore - 0.001f && delay < bestDelay))
            {
                bestDelay = delay;
                bestGain = gain;
                bestScore = s;
            }
        };
        int k = 0;
        for (float delay : {2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 12.0f, 15.0f, 20.0f})
            for (float gain : {0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f})
            {
                consider(delay, gain);
                // There are 60 grid points, each reporting k/60 × 0.7 + 0.2, from about 0.2117
                // after the first to 0.9 after the last.
                trace.progress.push_back(float(++k) / 60.0f * 0.7f + 0.2f);
            }
        trace.progress.push_back(0.9f);
        // The fine search tries the best delay ± 0.5, 1 and 1.5 ms at the winning level, skipping
        // delays outside 2–20 ms. Offset 0 rescores the best pair from the cache and cannot
        // replace it, and no progress is reported during this step.
        for (float offset : {-1.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f})
        {
            const float delay = bestDelay + offset;
            if (delay >= 2.0f && delay <= 20.0f)
                consider(delay, bestGain);
        }
        // The result counts as a success only when the best score is above 0.5.
        result = {bestDelay, bestGain, bestScore > 0.5f};
    }
    trace.states.push_back(AutoSetupState::Done);
    trace.results.push_back(result);
    return result;
}

struct NamedRecording
{
    std::string name;
    std::vector<float> samples;
};

void PrintTo(const NamedRecording& recording, std::ostream* os)
{
    *os << recording.name;
}

std::vector<NamedRecording> comparisonRecordings()
{
    return {
        {"ClearNotes", signals::clearNotes(kRate)},
        // Spurious notes at low level references and late acceptances: many groups split.
        {"NotesInNoise", signals::withNoise(signals::clearNotes(kRate), 0.01f, 5)},
        {"StaccatoInNoise", signals::staccatoInNoise(0.1, 0.225, 0.15, 2.5, kRate, 0.008f)},
        // Soft notes around the note-on threshold of the level references in the grid.
        {"SoftNotes", signals::pluckedPhrase({43, 48, 53, 58, 63, 68, 73, 60}, 0.1, 0.3, 2.5, kRate, 0.035f)},
    };
}
} // namespace

TEST(CalibrationScore, ExamplesAndMatchingRules)
{
    // 4410 samples, that is 100 ms at 44.1 kHz.
    const int tolerance = kRate / 10;
    const std::vector<DetectedNote> reference = {{1000, 40, 90}, {30000, 45, 90}, {60000, 50, 90}};
    struct Case
    {
        const char* what;
        std::vector<DetectedNote> detected;
        float score;
    };
    // These rows fit matched/reference count minus half the unmatched share of the detections. For
    // example, 3/3 − 0.5 × 3/6 = 0.75, and a duplicate at 1010 counts as unmatched: 1/3 − 0.5 ×
    // 1/2.
    const std::vector<Case> cases = {
        {"the reference itself", reference, 1.0f},
        {"each note within 100 ms",
         {{1000 + tolerance, 40, 1}, {30000 - tolerance, 45, 1}, {60000, 50, 1}},
         1.0f},
        {"same notes plus as many false ones",
         {{1000, 40, 1}, {5000, 70, 1}, {30000, 45, 1}, {40000, 71, 1}, {60000, 50, 1}, {90000, 72, 1}},
         0.75f},
        {"nothing found", {}, 0.0f},
        {"one sample beyond the tolerance", {{1001 + tolerance, 40, 1}}, -0.5f},
        {"right time, wrong note", {{1000, 41, 1}, {30000, 45, 1}}, 1.0f / 3.0f - 0.25f},
        {"a reference note matches once", {{1000, 40, 1}, {1010, 40, 1}}, 1.0f / 3.0f - 0.25f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(scoreDetections(reference, c.detected, kRate), c.score) << c.what;
    // With an empty reference, the score is 0 whatever was detected.
    EXPECT_EQ(scoreDetections({}, reference, kRate), 0.0f);
}

TEST(CalibrationScore, CandidateComparison)
{
    struct Case
    {
        float score, delay, bestScore, bestDelay;
        bool replaces;
    };
    const Case cases[] = {
        {0.8f, 10.0f, 0.7f, 5.0f, true},    // strictly better wins whatever the delay
        {0.7f, 10.0f, 0.7f, 5.0f, false},   // grid order: an equal score with a longer delay never wins
        {0.7f, 5.0f, 0.7f, 5.0f, false},    // same delay, another level: the first one stays
        {0.6995f, 4.5f, 0.7f, 5.0f, true},  // fine search: shorter and within the margin
        {0.6985f, 4.5f, 0.7f, 5.0f, false}, // shorter but more than the margin below
        {0.0f, 2.0f, -1.0f, 8.0f, true},    // the first grid point always replaces the start value
    };
    // The rows probe the same 0.001 margin as plainAnalysis: 0.6995 lies within it and 0.6985
    // outside.
    for (const auto& c : cases)
        EXPECT_EQ(replacesBest(c.score, c.delay, c.bestScore, c.bestDelay), c.replaces)
            << c.score << " at " << c.delay << " vs " << c.bestScore << " at " << c.bestDelay;
}

TEST(CalibrationAnalysis, SilenceGivesTheFallbackResult)
{
    AutoSetup setup;
    Trace trace;
    listen(setup, trace);
    setup.recording.assign(size_t(5 * kRate), 0.0f);
    setup.analyse();

    ASSERT_EQ(trace.results.size(), 1u);
    EXPECT_EQ(trace.results[0].latency, TrackerDefaults::triggerDelayMs);
    EXPECT_EQ(trace.results[0].gain, TrackerDefaults::gain);
    EXPECT_FALSE(trace.results[0].success);
    // The grid is skipped, so only the progress around the reference run appears.
    EXPECT_EQ(trace.progress, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(trace.states, (std::vector<AutoSetupState>{AutoSetupState::Analysing, AutoSetupState::Done}));
    EXPECT_EQ(setup.getState(), AutoSetupState::Done);
    EXPECT_FALSE(setup.success);
}

TEST(CalibrationAnalysis, EqualScoresKeepTheFirstGridPointAndTwoMillisecondsIsNeverLowered)
{
    // Every grid point finds exactly the reference notes: the first one visited wins, and the fine
    // search tries nothing below 2 ms.
    AutoSetup setup;
    Trace trace;
    listen(setup, trace);
    setup.recording = signals::clearNotes(kRate);
    setup.analyse();
    ASSERT_EQ(trace.results.size(), 1u);
    EXPECT_EQ(trace.results[0].latency, 2.0f);
    EXPECT_EQ(trace.results[0].gain, 0.15f);
    EXPECT_TRUE(trace.results[0].success);

    // 2 + 60 + 1 values: 0.1, 0.2, one per grid point, then a closing 0.9 that repeats the last
    // grid value, which is why the strict rise stops at index 61.
    ASSERT_EQ(trace.progress.size(), 63u);
    EXPECT_NEAR(trace.progress[2], 0.2117f, 0.0001f);
    EXPECT_FLOAT_EQ(trace.progress[61], 0.9f);
    EXPECT_FLOAT_EQ(trace.progress[62], 0.9f);
    for (size_t i = 1; i < 62; ++i)
        EXPECT_GT(trace.progress[i], trace.progress[i - 1]);
}

class SharedCalibrationRuns : public ::testing::TestWithParam<NamedRecording>
{
};

TEST_P(SharedCalibrationRuns, GiveExactlyThePlainResults)
{
    AutoSetup setup;
    setup.recording = GetParam().samples;
    // PlainRuns holds a reference to setup, so setup must outlive it.
    PlainRuns plain{setup, {}};

    // Every grid pair and a spread of fine-search delays, note by note, velocities included.
    std::vector<std::pair<float, float>> asked;
    for (float delay : AutoSetup::kGridDelaysMs)
        for (float gain : AutoSetup::kGridGains)
            asked.emplace_back(delay, gain);
    // These are off-grid fine-search delays at half-millisecond steps.
    for (float delay : {2.5f, 7.5f, 13.5f, 19.5f})
        asked.emplace_back(delay, 0.25f);
    std::vector<CalibrationRuns::Settings> pairs;
    for (const auto& [delay, gain] : asked)
        pairs.push_back({triggerDelaySamplesFor(kRate, delay), gain});
    CalibrationRuns runs(setup.recording, kRate);
    ASSERT_TRUE(runs.evaluate(pairs, {}));
    EXPECT_FALSE(runs.usedFallback());
    for (size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(runs.detections(pairs[i]), plain(asked[i].first, asked[i].second))
            << asked[i].first << " ms, " << asked[i].second;
    // The shared runs must cover every asked pair in fewer than 40 passes.
    EXPECT_LT(runs.passes(), 40);

    Trace fastTrace, plainTrace;
    listen(setup, fastTrace);
    setup.analyse();
    // plainAnalysis reuses the runs cached in plain above, so it adds only the fine-search delays
    // not yet asked.
    const AutoSetupResult expected = plainAnalysis(plain, plainTrace);
    ASSERT_EQ(fastTrace.results.size(), 1u);
    EXPECT_EQ(fastTrace.results[0].latency, expected.latency);
    EXPECT_EQ(fastTrace.results[0].gain, expected.gain);
    EXPECT_EQ(fastTrace.results[0].success, expected.success);
    // The progress values must match exactly, not just approximately.
    EXPECT_EQ(fastTrace.progress, plainTrace.progress);
    EXPECT_EQ(fastTrace.states, plainTrace.states);
}

INSTANTIATE_TEST_SUITE_P(Recordings, SharedCalibrationRuns, ::testing::ValuesIn(comparisonRecordings()),
                         [](const ::testing::TestParamInfo<NamedRecording>& info)
                         { return info.param.name; });

TEST(CalibrationAnalysis, ExtremeInputGivesASaneResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<NamedRecording> inputs = {
        {"NaN", std::vector<float>(size_t(kRate), nan)},
        {"infinity", std::vector<float>(size_t(kRate), inf)},
        {"full-scale square", {}},
        {"huge values", signals::withNoise(std::vector<float>(size_t(kRate), 0.0f), 1e30f, 3)},
        {"denormals", std::vector<float>(size_t(kRate), 1e-40f)},
    };
    // Builds a full-scale square wave that changes sign every 100 samples, a period of 200.
    for (int i = 0; i < kRate; ++i)
        inputs[2].samples.push_back((i / 100) % 2 == 0 ? 1.0f : -1.0f);
    for (auto& input : inputs)
    {
        SCOPED_TRACE(input.name);
        AutoSetup setup;
        setup.recording = input.samples;
        setup.analyse();
        EXPECT_EQ(setup.getState(), AutoSetupState::Done);
        EXPECT_TRUE(std::isfinite(setup.resultLatency));
        EXPECT_GE(setup.resultLatency, 2.0f);
        EXPECT_LE(setup.resultLatency, 20.0f);
        // The delay must stay within the 2–20 ms search range, and the gain must be the fallback
        // or within the grid's 0.15–0.4.
        EXPECT_TRUE(setup.resultGain == AutoSetup::kFallbackGain ||
                    (setup.resultGain >= 0.15f && setup.resultGain <= 0.4f));
    }
}

TEST(CalibrationRecording, StartIsIgnoredUnlessReadyAndTheFullBlockRunsTheAnalysis)
{
    AutoSetup setup;
    Trace trace;
    listen(setup, trace);
    setup.recordSeconds = 0.5f;
    const float block[512] = {};

    EXPECT_FALSE(setup.recordBlock(block, 512)) << "nothing is recorded while Ready";
    ASSERT_TRUE(setup.start());
    // 0.5 s at the default 44100 Hz is 22050 samples.
    EXPECT_EQ(setup.samplesToRecord.load(), 22050u);
    EXPECT_FALSE(setup.start()) << "a second START while recording is ignored";
    EXPECT_EQ(trace.states, std::vector<AutoSetupState>{AutoSetupState::Recording});

    int blocks = 0;
    while (setup.getState() == AutoSetupState::Recording)
    {
        EXPECT_TRUE(setup.recordBlock(block, 512));
        ++blocks;
    }
    EXPECT_EQ(blocks, 44) << "22050 samples fill 43 blocks and part of the 44th";
    EXPECT_EQ(setup.recording.size(), 22050u) << "the rest of the last block is dropped";
    EXPECT_EQ(setup.getState(), AutoSetupState::Done);
    EXPECT_FALSE(setup.start()) << "Done waits for the reset";
    EXPECT_EQ(trace.results.size(), 1u);

    // The argument false makes the reset report no new state, so the last reported state stays
    // Done.
    setup.reset(false);
    EXPECT_EQ(trace.states.back(), AutoSetupState::Done) << "a silent reset keeps the failure shown";
    EXPECT_TRUE(setup.recording.empty());
    EXPECT_TRUE(setup.start());
}

TEST(CalibrationRecording, PrepareDuringRecordingDiscardsIt)
{
    AutoSetup setup;
    Trace trace;
    listen(setup, trace);
    // Only the first sample is 0.5; the rest are zero.
    const float block[256] = {0.5f};
    ASSERT_TRUE(setup.start());
    setup.recordBlock(block, 256);
    setup.prepare(48000);
    EXPECT_EQ(setup.getState(), AutoSetupState::Ready);
    EXPECT_EQ(trace.states.back(), AutoSetupState::Ready);
    EXPECT_EQ(setup.samplesRecorded.load(), 0u);
    EXPECT_TRUE(setup.recording.empty());
    ASSERT_TRUE(setup.start());
    // 240000 samples is 5 s at the 48000 Hz passed to prepare, so the new rate sets the length.
    EXPECT_EQ(setup.samplesToRecord.load(), 240000u);
}

// The conversion panel's START and cancel reset the calibration from the message thread while the
// audio thread records blocks or runs the analysis inside one.
TEST(CalibrationRecording, ResetWhileTheAudioThreadRecordsOrAnalysesIsSafe)
{
    AutoSetup setup;
    // The low rate and short length keep each recording at 2400 samples, about 37.5 blocks of 64,
    // so many rounds reach the analysis.
    setup.sampleRate = 8000;
    setup.recordSeconds = 0.3f;
    // The counter is atomic because onState is called on the audio thread that finishes the
    // recording.
    std::atomic<int> analyses{0};
    setup.onState = [&analyses](AutoSetupState s)
    {
        if (s == AutoSetupState::Analysing)
            ++analyses;
    };
    const auto input = signals::pluckedPhrase({45, 52, 57}, 0.02, 0.09, 0.3, 8000, 0.5f);
    constexpr int block = 64;
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            // Wrapping modulo size − block keeps every block inside input, which must be longer
            // than one block.
            for (size_t position = 0; !stop.load(); position = (position + block) % (input.size() - block))
                setup.recordBlock(input.data() + position, block);
        });

    for (int round = 0; round < 200; ++round)
    {
        // round % 4 picks the timing: 0 resets at once, 1 after 400 µs, 2 after 800 µs, and 3
        // waits up to 200 ms for the recording to end.
        setup.start();
        // Some rounds reset at once, some while recording, some during or after the analysis.
        if (round % 4 == 3)
            for (int wait = 0; wait < 2000 && setup.getState() == AutoSetupState::Recording; ++wait)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(round % 4 * 400));
        setup.reset(false);
        EXPECT_EQ(setup.getState(), AutoSetupState::Ready);
        EXPECT_TRUE(setup.recording.empty());
    }
    stop.store(true);
    audio.join();
    // At least one round must have reached Analysing, so that some reset met a running or finished
    // analysis.
    EXPECT_GT(analyses.load(), 0) << "no reset met an analysis";
}
