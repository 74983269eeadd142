#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Identity of a file on disk, whatever path names it.
struct FileIdentity
{
    unsigned long long device = 0, inode = 0;
    bool valid = false;

    static FileIdentity of(const juce::String& path);
    bool operator==(const FileIdentity& other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
};

// One output of a conversion. A regular file, or a new one, is written to a nameless temporary file
// in its folder (Linux O_TMPFILE) that is synced and linked into place when complete, so a failed or
// killed run, or a crash of the machine, leaves the old file as it was and nothing beside it. Where the
// folder's file system has no nameless files, a hidden named one is used instead; it is removed when the
// object goes and by the signals of installCleanupHandlers, but a SIGKILL leaves it, for the first output
// opened in that folder by a later run to remove once it is a day old and its writer is gone. Anything else
// (a device, a named pipe, "-" for standard output) is written through as the output is produced; a symbolic
// link is followed and its target written.
class OutputFile
{
  public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Resolves the target and opens the file to fill. False with a one-line reason.
    bool open(const juce::String& path, juce::String& reason);

    // The stream to fill; the caller may hand it to a writer that takes ownership (release()), as long
    // as the writer goes before this object does.
    std::unique_ptr<juce::OutputStream> stream;

    // A WAV writer's header, written to a stream that can't seek back, gets the lengths that mean
    // "until the end" instead of the zero lengths it starts with. Call right after creating the writer.
    void markWavLengthsOpen();

    // Puts the finished file in place. Close or release the stream first.
    bool commit(juce::String& reason);

    // Why the last write failed, after a writer reported a failure.
    juce::String failure() const;

    // The file written at the end (the link target for a link); empty for standard output.
    juce::File target() const { return destination; }
    bool isStandardOutput() const { return toStandardOutput; }

    // Removes registered temporary files on termination signals and crashes, then dies of the signal
    // as usual.
    static void installCleanupHandlers();
    // The same removal, safe from a signal handler or a watchdog about to end the process.
    static void removeTemporaries();

    class DescriptorStream;

  private:
    bool openTemporary(const juce::File& folder, juce::String& reason);

    juce::File destination;
    juce::File temporary; // a named temporary file, when no nameless one could be made
    int descriptor = -1;
    bool ownsDescriptor = false;
    bool nameless = false;
    bool toStandardOutput = false;
    bool writeThrough = false;
    int slot = -1;
    // The first write error of the stream, as an errno value.
    int writeError = 0;
    DescriptorStream* openStream = nullptr;
};
