#include "ConvertOptions.h"
#include "Converter.h"
#include "InputAudio.h"
#include "LibraryMessages.h"
#include "OutputFile.h"
#include "ParameterHelp.h"
#include "PluginCommands.h"
#include "StallWatch.h"

#include "engine/BuildInfo.h"
#include "engine/LudraAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// With several inputs an output option names a folder; each file keeps its name with the extension.
juce::String outputIn(const juce::String& folder, const juce::String& input, const char* extension)
{
    const juce::File in = juce::File::getCurrentWorkingDirectory().getChildFile(input);
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(folder);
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
        // No MIDI file is written unless -o names the folder, as with one input: one beside each input
        // would replace any file of that name there.
        if (options.midiOutput.isNotEmpty())
            job.midiOutput = outputIn(options.midiOutput, input, ".mid");
        if (options.audioOutput.isNotEmpty())
            job.audioOutput = outputIn(options.audioOutput, input, ".wav");
        if (options.plotOutput.isNotEmpty())
            job.plotOutput = outputIn(options.plotOutput, input, ".png");
        jobs.push_back(job);
    }
    return jobs;
}

// A file that may not exist yet, named by its folder's identity and its own name, so two paths to one
// place compare equal.
std::pair<std::pair<unsigned long long, unsigned long long>, juce::String> placeOf(const juce::String& path)
{
    const juce::File file(path);
    const auto folder = FileIdentity::of(file.getParentDirectory().getFullPathName());
    return {{folder.device, folder.inode}, folder.valid ? file.getFileName() : file.getFullPathName()};
}

// Before anything is written: no output named after one input may be another input (or the same
// one), and no two outputs of the batch may be one file.
bool checkBatch(const std::vector<ConvertJob>& jobs, juce::String& error)
{
    std::vector<std::pair<FileIdentity, juce::String>> inputs;
    for (const auto& job : jobs)
        inputs.emplace_back(FileIdentity::of(job.input), job.input);
    std::map<std::pair<std::pair<unsigned long long, unsigned long long>, juce::String>, juce::String>
        planned;
    juce::StringArray clashes;
    for (const auto& job : jobs)
        for (const auto* output : {&job.midiOutput, &job.audioOutput, &job.plotOutput})
        {
            if (output->isEmpty())
                continue;
            const auto identity = FileIdentity::of(*output);
            for (const auto& [inputIdentity, inputPath] : inputs)
                if (identity == inputIdentity)
                    clashes.add("'" + *output + "' (from '" + job.input + "') is the input '" + inputPath +
                                "'");
            const auto [it, fresh] = planned.emplace(placeOf(*output), job.input);
            if (!fresh)
                clashes.add("'" + *output + "' would be written from both '" + it->second + "' and '" +
                            job.input + "'");
        }
    if (clashes.isEmpty())
        return true;
    error = "nothing converted: " + clashes.joinIntoString("; ") +
            "; rename the inputs or convert them separately";
    return false;
}

// Drops the header line of every csv listing after the first, so a batch prints one table.
std::string withoutFirstLine(const std::string& text)
{
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// Ends the process at once when the watchdog finds a decoder or a plug-in stuck: the stuck call can't
// be stopped.
void stopStalled(const char* message)
{
    OutputFile::removeTemporaries();
    const auto length = std::strlen(message);
    if (::write(STDERR_FILENO, message, length) < 0)
    {
    }
    ::_exit(1);
}

int run(int argc, char* argv[]);

// The first error writing standard output, as an errno value; checked when everything is written.
int standardOutputError = 0;

void writeOut(const std::string& text)
{
    errno = 0;
    std::cout.write(text.data(), std::streamsize(text.size()));
    std::cout.flush();
    if ((std::cout.fail() || std::fflush(stdout) != 0) && standardOutputError == 0)
        standardOutputError = errno != 0 ? errno : EIO;
}

bool standardOutputWritten()
{
    writeOut({});
    if (standardOutputError == 0 && !std::cout.fail() && std::ferror(stdout) == 0)
        return true;
    std::cerr << "ludra-convert: cannot write to standard output: "
              << std::strerror(standardOutputError != 0 ? standardOutputError : EIO) << std::endl;
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    InputAudio::checkStandardInput();
    // A closed standard output or error would be the next file opened: an output would receive the
    // listings. Read-only /dev/null there makes every write to them fail instead.
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
        {
            const int opened = ::open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd)
            {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    StallWatch::onStall = stopStalled;
    LibraryMessages::install();
    const int status = run(argc, argv);
    return standardOutputWritten() ? status : 1;
}

namespace
{
int run(int argc, char* argv[])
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
        return PluginCommands::list(std::cout, std::cerr);
    if (options.scanPlugins)
        return PluginCommands::scan(std::cout, std::cerr);
    if (options.showVersion)
    {
        const auto processor = Converter::engine();
        std::cout << "ludra-convert " << buildinfo::version << " (engine " << processor->getVersionText()
                  << ", build " << processor->getBuildIdentifier() << ")" << std::endl;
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
    if (jobs.empty() || (options.isBatch() && !checkBatch(jobs, error)))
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
    const bool json = options.format == ConvertOptions::Format::json &&
                      (options.printNotes || options.printMessages || options.printTrackerEvents);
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
        if (report.listing.empty())
            return;
        if (json && options.isBatch())
            writeOut(firstListing ? "[\n" : ",\n");
        const auto& text = csv && !firstListing ? withoutFirstLine(report.listing) : report.listing;
        writeOut(text);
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
            // This is the message thread: a hosted plug-in is created and destroyed on it, so it
            // serves the workers' requests while it waits.
            while (!done[i].load())
                juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            printReport(i);
        }
        for (auto& w : workers)
            w.join();
    }
    if (json && options.isBatch())
        writeOut(firstListing ? "[]\n" : "]\n");
    const bool listing = options.printNotes || options.printMessages || options.printTrackerEvents;
    const bool writes = options.midiOutput.isNotEmpty() || options.audioOutput.isNotEmpty() ||
                        options.plotOutput.isNotEmpty();
    if (status == 0 && !writes && !listing && !options.calibrate && options.savePresetName.isEmpty())
        std::cerr << "ludra-convert: warning: no output asked for (-o, --audio, --plot, --events): only the "
                     "summary is printed"
                  << std::endl;

    return status;
}
} // namespace
