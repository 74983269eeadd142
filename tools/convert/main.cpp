#include "ConvertOptions.h"
#include "Converter.h"
#include "OutputFile.h"
#include "ParameterHelp.h"
#include "PluginCommands.h"

#include "engine/LudraAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
// With several inputs an output option names a folder; each file keeps its name with the extension.
juce::String outputIn(const juce::String& folder, const juce::String& input, const char* extension)
{
    const juce::File in = juce::File::getCurrentWorkingDirectory().getChildFile(input);
    const auto dir = folder.isEmpty() ? in.getParentDirectory()
                                      : juce::File::getCurrentWorkingDirectory().getChildFile(folder);
    return dir.getChildFile(in.getFileNameWithoutExtension() + extension).getFullPathName();
}

std::vector<ConvertJob> jobsFor(const ConvertOptions& options, juce::String& error)
{
    std::vector<ConvertJob> jobs;
    if (!options.isBatch())
    {
        jobs.push_back({options.inputs[0], options.midiOutput, options.audioOutput, options.plotOutput, {}});
        return jobs;
    }
    for (const auto* folder : {&options.midiOutput, &options.audioOutput, &options.plotOutput})
        if (folder->isNotEmpty() &&
            !juce::File::getCurrentWorkingDirectory().getChildFile(*folder).isDirectory())
        {
            error = "with several inputs, '" + *folder + "' must be an existing folder";
            return {};
        }
    for (const auto& input : options.inputs)
    {
        if (input == "-")
        {
            error = "standard input ('-') can't be one of several inputs";
            return {};
        }
        ConvertJob job;
        job.input = input;
        job.label = input;
        job.midiOutput = outputIn(options.midiOutput, input, ".mid");
        if (options.audioOutput.isNotEmpty())
            job.audioOutput = outputIn(options.audioOutput, input, ".wav");
        if (options.plotOutput.isNotEmpty())
            job.plotOutput = outputIn(options.plotOutput, input, ".png");
        jobs.push_back(job);
    }
    return jobs;
}

// Drops the header line of every csv listing after the first, so a batch prints one table.
juce::String withoutFirstLine(const juce::String& text)
{
    const int end = text.indexOfChar('\n');
    return end < 0 ? juce::String() : text.substring(end + 1);
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    OutputFile::installCleanupHandlers();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    ConvertOptions options;
    juce::String error;
    if (!ConvertOptions::parse(args, options, error))
    {
        std::cerr << "ludra-convert: " << error << std::endl;
        return 1;
    }
    if (options.showHelp)
    {
        std::cout << ConvertOptions::helpText();
        return 0;
    }
    if (options.listPlugins)
        return PluginCommands::list(std::cout);
    if (options.scanPlugins)
        return PluginCommands::scan(std::cout, std::cerr);
    if (options.showVersion)
    {
        LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none);
        std::cout << "ludra-convert " << JUCE_STRINGIFY(LUDRA_VERSION) << " (engine " << processor.versionText
                  << ", build " << processor.buildIdentifier << ")" << std::endl;
        return 0;
    }
    if (options.listParameters)
    {
        std::cout << ParameterHelp::listing();
        return 0;
    }
    if (options.inputs.isEmpty())
    {
        const auto report = Converter(options).savePresetOnly();
        std::cerr << report.messages;
        return report.status;
    }

    const auto jobs = jobsFor(options, error);
    if (jobs.empty())
    {
        std::cerr << "ludra-convert: " << error << std::endl;
        return 1;
    }
    // Files are converted by `jobs` workers; reports are printed in input order as they complete.
    std::vector<ConvertReport> reports(jobs.size());
    std::vector<std::atomic<bool>> done(jobs.size());
    std::atomic<size_t> next{0};
    const bool progress = !options.isBatch() && !options.quiet && isatty(STDERR_FILENO) != 0;
    auto worker = [&]
    {
        for (size_t i = next++; i < jobs.size(); i = next++)
        {
            reports[i] = Converter(options).run(jobs[i], progress);
            done[i].store(true);
        }
    };
    std::vector<std::thread> workers;
    if (options.jobs > 1)
        for (int w = 0; w < std::min<int>(options.jobs, int(jobs.size())); ++w)
            workers.emplace_back(worker);

    int status = 0;
    const bool json =
        options.format == ConvertOptions::Format::json && (options.printNotes || options.printMessages);
    const bool csv = options.format == ConvertOptions::Format::csv;
    bool firstListing = true;
    auto printReport = [&](size_t i)
    {
        const auto& report = reports[i];
        std::cerr << report.messages << std::flush;
        if (report.status != 0)
        {
            status = 1;
            return;
        }
        if (report.listing.isEmpty())
            return;
        if (json && options.isBatch())
            std::cout << (firstListing ? "[\n" : ",\n");
        std::cout << (csv && !firstListing ? withoutFirstLine(report.listing) : report.listing) << std::flush;
        firstListing = false;
    };
    if (workers.empty())
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            reports[i] = Converter(options).run(jobs[i], progress);
            printReport(i);
        }
    else
    {
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            while (!done[i].load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            printReport(i);
        }
        for (auto& w : workers)
            w.join();
    }
    if (json && options.isBatch())
        std::cout << (firstListing ? "[]\n" : "]\n");
    const bool listing = options.printNotes || options.printMessages || options.printTrackerEvents;
    const bool writes = options.midiOutput.isNotEmpty() || options.audioOutput.isNotEmpty() ||
                        options.plotOutput.isNotEmpty() || options.isBatch();
    if (status == 0 && !writes && !listing && !options.calibrate && options.savePresetName.isEmpty())
        std::cerr << "ludra-convert: warning: no output asked for (-o, --audio, --plot, --events): only the "
                     "summary is printed"
                  << std::endl;

    return status;
}
