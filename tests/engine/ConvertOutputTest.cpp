// Where ludra-convert writes: replaced files, links, named pipes, standard input and output, batches,
// the audio formats, and what a killed run leaves behind.
#include "ConvertRun.h"
#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace convertrun;

// Loads the whole file and decodes at most `bytes` of its first bytes as UTF-8, so a format
// signature such as "MThd" or "RIFF" can be compared as text. A missing or empty file gives an
// empty string, so the comparison fails without reading past the block.
juce::String headOf(const juce::File& file, int bytes)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()),
                                  std::min(bytes, int(block.getSize())));
}

// Temporary files of unfinished outputs.
int partFilesIn(const juce::File& folder)
{
    // The wildcard matches only names that begin with a dot and contain "part" later on. It looks
    // directly in `folder`, not in its subfolders. A visible name such as "notes.mid.part-1a2b" is
    // not counted.
    return folder.getNumberOfChildFiles(juce::File::findFiles, ".*part*");
}

// Three notes (45, 52, 57), which is why converting this file reports "3 notes found". `channels`
// is handed to writeWav unchanged.
bool writePhrase(const juce::File& file, int channels = 1)
{
    return writeWav(file, signals::phrase({45, 52, 57}, 0.3, 0.2, 44100, 0.5f), 44100, channels);
}
} // namespace

TEST(ConvertOutput, AnExistingFileIsReplacedAndALinkKeepsPointingAtIt)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writePhrase(input));
    const auto real = temp / "real.mid";
    // The target gets a mode other than the default and a link points at it. After converting
    // through the link, the link must still be a link, the target must hold MIDI ("MThd"), and its
    // mode must still be 0640.
    ASSERT_TRUE(real.replaceWithText("old contents"));
    ::chmod(real.getFullPathName().toRawUTF8(), 0640);
    const auto link = temp / "link.mid";
    // The second argument lets createSymbolicLink replace an existing link of that name.
    ASSERT_TRUE(real.createSymbolicLink(link, true));

    const auto r = convert({input.getFullPathName(), "-o", link.getFullPathName()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(headOf(real, 4), "MThd");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(real.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // No hidden temporary file of the conversion may remain beside the output once it has
    // succeeded.
    EXPECT_EQ(partFilesIn(temp.dir.getFile()), 0);
}

TEST(ConvertOutput, ANamedPipeIsWrittenThrough)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writePhrase(input));
    const auto fifo = temp / "pipe.mid";
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

    juce::MemoryBlock received;
    // The reader runs on its own thread and is started before the conversion. Opening a FIFO
    // blocks until its other end is opened too, so without a reader the converter's open for
    // writing would not return.
    std::thread reader(
        [&]
        {
            const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_RDONLY);
            char chunk[4096];
            // read returns 0 once the converter closes its end, which ends the loop. If open
            // failed, fd is negative and nothing is read, so received stays empty and the size
            // check below fails.
            for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof(chunk))) > 0;)
                received.append(chunk, size_t(n));
            if (fd >= 0)
                ::close(fd);
        });
    const auto r = convert({input.getFullPathName(), "-o", fifo.getFullPathName()});
    // Joined before any ASSERT can return from the test, because destroying a joinable std::thread
    // calls std::terminate.
    reader.join();
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_GE(received.getSize(), 4u);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(received.getData()), 4), "MThd");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(fifo.getFullPathName().toRawUTF8(), &info), 0);
    // The pipe must still be a FIFO afterwards, so it was written through and not replaced by a
    // regular file.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(ConvertOutput, TheInputIsNeverAnOutputHoweverNamed)
{
    TempFolder temp;
    const auto input = temp / "take.wav";
    ASSERT_TRUE(writePhrase(input));
    const auto before = input.loadFileAsString();
    const auto sub = temp / "sub";
    ASSERT_TRUE(sub.createDirectory());
    const auto alias = temp / "alias.wav";
    ASSERT_TRUE(input.createSymbolicLink(alias, true));
    const auto hardLink = temp / "hard.wav";
    ASSERT_EQ(::link(input.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);

    // Five spellings of the input: its own path, a path through a subfolder and "..", a symbolic
    // link, a hard link (same inode, other name), and the input as a plot destination. Each must
    // be refused with status 1 and leave the input's bytes unchanged.
    for (const auto& [flag, path] : {std::pair<const char*, juce::String>{"-o", input.getFullPathName()},
                                     {"-o", sub.getFullPathName() + "/../take.wav"},
                                     {"--audio", alias.getFullPathName()},
                                     {"--audio", hardLink.getFullPathName()},
                                     {"--plot", input.getFullPathName()}})
    {
        SCOPED_TRACE(flag + juce::String(" ") + path);
        const auto r = convert({input.getFullPathName(), flag, path});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.contains("is the input")) << r.output;
        EXPECT_EQ(input.loadFileAsString(), before);
    }
    // Two outputs naming one new file are refused with "same file", and the refusal leaves no
    // temporary file.
    const auto twice = convert({input.getFullPathName(), "-o", (temp / "x.mid").getFullPathName(), "--plot",
                                (temp / "x.mid").getFullPathName()});
    EXPECT_EQ(twice.status, 1);
    EXPECT_TRUE(twice.output.contains("same file")) << twice.output;
    EXPECT_EQ(partFilesIn(temp.dir.getFile()), 0);
}

TEST(ConvertOutput, StandardInputAndOutputCarryTheSameFileAsPaths)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writePhrase(input));
    const auto direct = temp / "direct.mid";
    const auto piped = temp / "piped.mid";
    const auto wavOut = temp / "piped.wav";
    // Converting by paths gives the reference bytes for the standard input and output run below.
    ASSERT_EQ(convert({input.getFullPathName(), "-o", direct.getFullPathName()}).status, 0);

    // "-" stands for standard input as the input and for standard output after -o. The line runs
    // in a shell, where "$CONVERT" names the converter. The MIDI captured this way must equal the
    // file written by path.
    auto r = shell("cat " + quoted(input) + " | \"$CONVERT\" - -o - > " + quoted(piped));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(piped.loadFileAsString(), direct.loadFileAsString());
    // Standard output goes into the file here, so the summary found in r.output comes from another
    // stream than the MIDI bytes.
    EXPECT_TRUE(r.output.contains("3 notes found")) << r.output;

    // --audio - writes the rendered audio to standard output, and its first four bytes must be the
    // WAV signature "RIFF".
    r = shell("\"$CONVERT\" " + quoted(input) + " --audio - --set synthSound=1 > " + quoted(wavOut));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(headOf(wavOut, 4), "RIFF");

    // Two outputs, or an output and a listing, can't share standard output.
    r = convert({input.getFullPathName(), "-o", "-", "--events"});
    // The MIDI file and the --events listing would both need standard output, so the run fails
    // with status 1 and a message naming it.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.contains("standard output")) << r.output;
}

TEST(ConvertOutput, ABatchConvertsEveryGoodFileAndReportsTheBadOne)
{
    TempFolder temp;
    const auto out = temp / "out";
    ASSERT_TRUE(out.createDirectory());
    const auto a = temp / "a.wav", bad = temp / "bad.wav", c = temp / "c.wav";
    ASSERT_TRUE(writePhrase(a));
    ASSERT_TRUE(bad.replaceWithText("not audio"));
    // c gets two channels, so the batch also holds a stereo input, while bad.wav is text with a
    // .wav name.
    ASSERT_TRUE(writePhrase(c, 2));

    // One job and three jobs must give the same files, the same status and the same row order.
    for (const char* jobs : {"1", "3"})
    {
        SCOPED_TRACE(jobs);
        // The folder is emptied before each pass, so MIDI from the first pass can't satisfy the
        // second.
        out.deleteRecursively();
        ASSERT_TRUE(out.createDirectory());
        // wantStdOut captures standard output only, so r.output is the CSV table without the error
        // about bad.wav.
        const auto r = convert({a.getFullPathName(), bad.getFullPathName(), c.getFullPathName(), "-o",
                                out.getFullPathName(), "-j", jobs, "--format", "csv"},
                               juce::ChildProcess::wantStdOut);
        // One bad input makes the batch end with status 1. Both good files are still converted,
        // and no bad.mid is made.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(headOf(out.getChildFile("a.mid"), 4), "MThd");
        EXPECT_EQ(headOf(out.getChildFile("c.mid"), 4), "MThd");
        EXPECT_FALSE(out.getChildFile("bad.mid").exists());
        // One table: a header, then three notes from each good file, in input order.
        const auto lines = juce::StringArray::fromLines(r.output.trim());
        // Seven lines: the header, three notes of a.wav and three of c.wav, with no row for
        // bad.wav. Even with three jobs, the first row must come from a and the last from c.
        ASSERT_EQ(lines.size(), 7) << r.output;
        EXPECT_TRUE(lines[0].startsWith("file,onset,"));
        EXPECT_TRUE(lines[1].startsWith(a.getFullPathName()));
        EXPECT_TRUE(lines[6].startsWith(c.getFullPathName()));
    }
    // Without -o or a listing, the error output still names the failing file.
    const auto errors = convert({a.getFullPathName(), bad.getFullPathName()});
    EXPECT_EQ(errors.status, 1);
    EXPECT_TRUE(errors.output.contains("bad.wav")) << errors.output;
}

TEST(ConvertOutput, ABatchWritesNoMidiFileThatMinusONamesNot)
{
    TempFolder temp;
    const auto a = temp / "a.wav", c = temp / "c.wav", plots = temp / "plots";
    ASSERT_TRUE(writePhrase(a));
    ASSERT_TRUE(writePhrase(c, 2));
    ASSERT_TRUE(plots.createDirectory());
    // A file the user already has, at the place a batch would put a.mid by default.
    ASSERT_TRUE((temp / "a.mid").replaceWithText("the user's own"));
    // With only a listing, or only plots, the batch must write no MIDI at all: a.mid keeps its
    // text and c.mid never appears.
    for (const auto& extra :
         {juce::StringArray{"--events"}, juce::StringArray{"--plot", plots.getFullPathName()}})
    {
        SCOPED_TRACE(extra.joinIntoString(" "));
        juce::StringArray args{a.getFullPathName(), c.getFullPathName()};
        args.addArray(extra);
        const auto r = convert(args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ((temp / "a.mid").loadFileAsString(), "the user's own");
        EXPECT_FALSE((temp / "c.mid").exists());
    }
    // Plots go into the given folder and are named after each input, as c.png.
    EXPECT_TRUE(plots.getChildFile("c.png").existsAsFile());
}

TEST(ConvertOutput, TheAudioFormatFollowsTheExtensionAndKeepsTheDepth)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writePhrase(input));
    const auto floatInput = temp / "float.wav";
    {
        // The braces end the writer's life before the conversions run, so the float WAV is
        // complete on disk first.
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(floatInput);
        // With 32 bits the WAV writer stores floating-point samples. The writer takes over the
        // stream only when it is created, so the unique_ptr is released just after the null check;
        // if creation fails, the unique_ptr deletes the stream.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), 44100, 1, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        const auto samples = signals::phrase({45}, 0.3, 0.2, 44100, 0.5f);
        const float* channels[] = {samples.data()};
        ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, int(samples.size())));
    }
    struct Case
    {
        juce::File input;
        const char* name;
        const char* magic;
        // Expected bits per sample of the output once read back; 0 skips the depth checks, as in
        // the Ogg case.
        int bits;
    } cases[] = {{input, "out.flac", "fLaC", 24},
                 {input, "out.aiff", "FORM", 24},
                 {input, "out.ogg", "OggS", 0},
                 {input, "out.wav", "RIFF", 24},
                 {floatInput, "float-out.wav", "RIFF", 32}};
    juce::AudioFormatManager formats;
    // Each output must then open through these registered formats, not just start with its
    // signature.
    formats.registerBasicFormats();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto output = temp / c.name;
        // The same --set values go into every case, so only the input and the extension differ
        // between cases.
        const auto r = convert({c.input.getFullPathName(), "--audio", output.getFullPathName(), "--set",
                                "synthSound=5", "--set", "wet=1"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(headOf(output, 4), c.magic);
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(output));
        ASSERT_NE(reader, nullptr);
        if (c.bits > 0)
        {
            EXPECT_EQ(int(reader->bitsPerSample), c.bits);
            // Only the 32-bit case may be floating point: the float input keeps float output, and
            // the integer input gives 24-bit integer files.
            EXPECT_EQ(reader->usesFloatingPointData, c.bits == 32);
        }
    }
    // An extension with no writer is refused with status 1, the message names it, and no file is
    // created.
    const auto r = convert({input.getFullPathName(), "--audio", (temp / "out.mp3").getFullPathName()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.contains(".mp3")) << r.output;
    EXPECT_FALSE((temp / "out.mp3").exists());
}

namespace
{
// Descriptors the process holds open on files in `folder`, nameless ones included.
int filesOpenIn(pid_t pid, const juce::File& folder)
{
    // Each entry of /proc/<pid>/fd is a link to what that descriptor refers to. Matching the
    // resolved path against the folder plus "/" counts files inside the folder, but not the folder
    // itself or a sibling whose name begins the same way.
    int count = 0;
    for (const auto& fd :
         juce::File("/proc/" + juce::String(pid) + "/fd").findChildFiles(juce::File::findFiles, false))
        if (fd.getLinkedTarget().getFullPathName().startsWith(folder.getFullPathName() + "/"))
            ++count;
    return count;
}
} // namespace

TEST(ConvertOutput, AKilledRunLeavesNoTemporaryFiles)
{
    TempFolder temp;
    const auto input = temp / "long.wav";
    // Long enough that block-by-block conversion of single samples is still running when killed.
    ASSERT_TRUE(writeWav(input, signals::tone(45, 60.0, 8000, 0.3f), 8000));
    // SIGKILL can't be caught, so no cleanup code in the converter can run for it. The default
    // action of each of the other signals also ends the process.
    for (const int signal : {SIGKILL, SIGQUIT, SIGALRM, SIGUSR1, SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        const auto mid = temp / "long.mid";
        const auto wav = temp / "long-out.wav";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // In the child, only descriptors and limits are set up before execl. If execl fails, the
        // child exits with 127, and the WIFSIGNALED check below then fails.
        if (child == 0)
        {
            // The converter's messages go to /dev/null so they don't mix with the test's output.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            // Core dumps are turned off, so SIGQUIT, whose default action dumps core, writes no
            // core file.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execl(LUDRA_CONVERT_PATH, LUDRA_CONVERT_PATH, input.getFullPathName().toRawUTF8(), "-o",
                    mid.getFullPathName().toRawUTF8(), "--audio", wav.getFullPathName().toRawUTF8(),
                    "--block", "1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The input and both outputs are open once the conversion runs.
        for (int i = 0; i < 2000 && filesOpenIn(child, temp.dir.getFile()) < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Three descriptors under the folder mean the conversion is running when the signal is
        // sent. After the wait of at most about 10 s (2000 tries of 5 ms), fewer means the run
        // ended or never started.
        EXPECT_EQ(filesOpenIn(child, temp.dir.getFile()), 3);
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must end by the signal itself; a handler that cleaned up and then exited
        // normally would fail this check.
        EXPECT_TRUE(WIFSIGNALED(status));
        // Even after SIGKILL, no hidden part file may be found and neither output may exist under
        // its final name. So while the run goes on, its unfinished outputs are not visible in the
        // folder under these names.
        EXPECT_EQ(partFilesIn(temp.dir.getFile()), 0);
        EXPECT_FALSE(mid.exists());
        EXPECT_FALSE(wav.exists());
        // Hidden files left by a failed case are removed, so each signal starts from a folder
        // holding only the input.
        for (const auto& leftover : temp.dir.getFile().findChildFiles(juce::File::findFiles, false, ".*"))
            leftover.deleteFile();
    }
}

TEST(ConvertOutput, StaleTemporaryFilesOfEarlierRunsAreRemovedAndNothingElse)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writePhrase(input));
    const auto out = temp / "out";
    ASSERT_TRUE(out.createDirectory());
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::days(2);
    // No process has an id this large: its writer is gone.
    const juce::String gone = "2147483000", alive = juce::String(::getpid());
    // alive is this test's own process id, so that writer is certainly running; old is two days
    // before now.
    struct Case
    {
        const char* name;
        juce::String writer; // "-" for none in the name
        bool stale;          // two days old, else written now
        // The converter must delete a file only if it is stale, its name fits the pattern, and its
        // writer is unnamed or gone. Names with no leading dot, a non-hex or nine-digit suffix,
        // nothing before ".part-", or a trailing extension are kept.
        bool removed;
    } cases[] = {
        {".take.mid.part-1a2b3c4d", "-", true, true},
        {".take.wav.part-", gone, true, true},
        {".fresh.mid.part-1a2b3c4e", "-", false, false},
        {".fresh.mid.part-", gone, false, false},
        {".running.mid.part-", alive, true, false},
        {"notes.mid.part-1a2b", "-", true, false},
        {".notes.mid.part-xyz", "-", true, false},
        {".notes.mid.part-1a2b3c4d5", "-", true, false},
        {".part-1a2b", "-", true, false},
        {".notes.mid.part-1a2b.bak", "-", true, false},
    };
    // With a writer, its id and "-9f" follow ".part-", as in ".take.wav.part-2147483000-9f"; with
    // "-", the name stands as written.
    auto nameOf = [](const Case& c)
    { return juce::String(c.name) + (c.writer == "-" ? juce::String() : c.writer + "-9f"); };
    for (const auto& c : cases)
    {
        const auto file = out.getChildFile(nameOf(c));
        ASSERT_TRUE(file.replaceWithText("partial"));
        // Stale files are dated two days back and the others keep their writing time, so age alone
        // separates the "fresh" cases from the "take" ones.
        if (c.stale)
        {
            ASSERT_TRUE(file.setLastModificationTime(old));
        }
    }
    // A folder and a link of the pattern are never ours.
    const auto folder = out.getChildFile(".folder.mid.part-1a2b");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.setLastModificationTime(old));
    const auto link = out.getChildFile(".link.mid.part-1a2b");
    ASSERT_EQ(::symlink(input.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // lutimes sets the times of the link itself, not of the input it points to, so only the link
    // looks stale. The array holds the access time, then the modification time, in whole seconds.
    const timeval twoDaysAgo[2] = {{long(old.toMilliseconds() / 1000), 0},
                                   {long(old.toMilliseconds() / 1000), 0}};
    ASSERT_EQ(::lutimes(link.getFullPathName().toRawUTF8(), twoDaysAgo), 0);

    // One ordinary conversion into out must sweep that folder.
    const auto r = convert({input.getFullPathName(), "-o", out.getChildFile("in.mid").getFullPathName()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& c : cases)
    {
        // Each case must exist exactly when it is not marked removed.
        EXPECT_EQ(out.getChildFile(nameOf(c)).exists(), !c.removed) << nameOf(c);
    }
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(headOf(out.getChildFile("in.mid"), 4), "MThd");
}

TEST(ConvertOutput, ABatchThatWouldOverwriteAnInputOrOneOfItsOutputsConvertsNothing)
{
    TempFolder temp;
    const auto takes = temp / "takes", takes2 = temp / "takes2", midi = temp / "midi";
    for (const auto& folder : {takes, takes2, midi})
        ASSERT_TRUE(folder.createDirectory());
    const auto x = takes.getChildFile("x.wav"), xAiff = takes.getChildFile("x.aiff"),
               a = takes.getChildFile("a.wav"), a2 = takes2.getChildFile("a.wav");
    // The converter reads by content, so a WAV file named .aiff stands for an AIFF one.
    for (const auto& file : {x, xAiff, a, a2})
        ASSERT_TRUE(writePhrase(file));
    // x's bytes before the runs, to show that no run wrote over it.
    const auto before = x.loadFileAsString();
    // Each case is a batch with one clash: an audio output in takes falling on an input, a.wav
    // from two folders giving one MIDI name, or x.wav and x.aiff giving one plot name. `mentions`
    // is the phrase the error must contain.
    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* mentions;
    } cases[] = {
        {"audio over an input",
         {x.getFullPathName(), xAiff.getFullPathName(), "--audio", takes.getFullPathName()},
         "is the input"},
        {"one name from two folders",
         {a.getFullPathName(), a2.getFullPathName(), "-o", midi.getFullPathName()},
         "from both"},
        {"one name from two extensions",
         {x.getFullPathName(), xAiff.getFullPathName(), "--plot", midi.getFullPathName()},
         "from both"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // One job and two jobs must both refuse before anything is converted.
        for (const char* jobs : {"1", "2"})
        {
            auto args = c.args;
            args.addArray({"-j", jobs});
            const auto r = convert(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
            // The whole batch stops with "nothing converted": midi stays empty and takes gains no
            // .mid file, even for inputs without a clash.
            EXPECT_TRUE(r.output.contains("nothing converted")) << r.output;
            EXPECT_EQ(x.loadFileAsString(), before);
            EXPECT_EQ(midi.getNumberOfChildFiles(juce::File::findFiles), 0);
            EXPECT_EQ(takes.getNumberOfChildFiles(juce::File::findFiles, "*.mid"), 0);
        }
    }
}

TEST(ConvertOutput, AFullDiskIsAnErrorForEveryOutputToStandardOutput)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writePhrase(input));
    // Each option set sends something to standard output. The string goes into the command
    // unquoted, so the shell splits "--format csv" into two arguments.
    for (const char* args : {"--events", "--messages", "--tracker-events", "--format csv", "--format json",
                             "--format json --messages", "-o -", "--audio -", "--plot -"})
    {
        SCOPED_TRACE(args);
        // Every write to /dev/full fails with ENOSPC, whose text is "No space left on device".
        // Each kind of output must report this and end with status 1.
        const auto r = shell("\"$CONVERT\" " + quoted(input) + " " + args + " > /dev/full");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.contains("No space left on device")) << r.output;
    }
}

TEST(ConvertOutput, StandardInputThatIsClosedUnreadableOrTooLongFailsAtOnce)
{
    TempFolder temp;
    const auto mid = temp / "out.mid";
    struct Case
    {
        const char* what;
        juce::String redirection;
        const char* mentions;
    } cases[] = {
        {"closed", "<&-", "closed"},
        {"a folder", "< " + quoted(temp.dir.getFile()), "Is a directory"},
        // Held in memory up to a limit; an endless stream stops there.
        {"endless", "< /dev/zero", "2 GiB"},
    };
    // "<&-" closes standard input, "< folder" opens a directory, whose reads fail with "Is a
    // directory", and /dev/zero never ends.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The bound is for a hang: reading up to the limit takes a minute under a sanitizer on a busy
        // machine.
        const auto r = shell("timeout 300 \"$CONVERT\" - -o " + quoted(mid) + " " + c.redirection);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
        // No output file is left in any of the cases.
        EXPECT_FALSE(mid.exists());
    }
}

TEST(ConvertOutput, AudioToAPipeIsStreamedAndReadsBack)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writePhrase(input));
    const auto piped = temp / "piped.wav";
    // "| cat" makes standard output a pipe rather than a file opened by the shell, so the
    // converter can't seek back into the header.
    auto r =
        shell("\"$CONVERT\" " + quoted(input) + " --audio - --set synthSound=1 | cat > " + quoted(piped));
    ASSERT_EQ(r.status, 0) << r.output;
    juce::MemoryBlock bytes;
    ASSERT_TRUE(piped.loadFileAsData(bytes));
    // More than the 44 bytes of a plain WAV header, so sample data follows.
    ASSERT_GT(bytes.getSize(), 44u);
    const auto* header = static_cast<const juce::uint8*>(bytes.getData());
    // A pipe can't seek back: the lengths are left open.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(header + 4), 0xFFFFFFFFu);
    // The same bytes read back through standard input, with their open lengths, must still convert
    // and report notes.
    r = shell("\"$CONVERT\" - --events < " + quoted(piped));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.contains("notes found")) << r.output;
}

TEST(ConvertOutput, ABatchConvertsPlotsOnSeveralThreadsAtOnce)
{
    TempFolder temp;
    const auto plots = temp / "plots";
    ASSERT_TRUE(plots.createDirectory());
    juce::StringArray args;
    // Eight inputs at 22050 Hz, each with a different first note.
    for (int i = 0; i < 8; ++i)
    {
        const auto file = temp.dir.getFile().getChildFile("take" + juce::String(i) + ".wav");
        ASSERT_TRUE(writeWav(file, signals::phrase({45 + i, 52}, 0.2, 0.1, 22050, 0.5f), 22050));
        args.add(file.getFullPathName());
    }
    // Plots and MIDI share one folder while four jobs run at once.
    args.addArray({"--plot", plots.getFullPathName(), "-o", plots.getFullPathName(), "-j", "4"});
    // The same batch runs four times into the same folder. Each run must succeed and leave exactly
    // eight PNG files, so later runs replace the plots rather than add to them.
    for (int run = 0; run < 4; ++run)
    {
        SCOPED_TRACE(run);
        const auto r = convert(args);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(plots.getNumberOfChildFiles(juce::File::findFiles, "*.png"), 8);
    }
}
