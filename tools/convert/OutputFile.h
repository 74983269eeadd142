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

// One output of a conversion. Everything is first written to a temporary file. A regular file, or a
// new one, is then replaced by renaming the temporary file over it, so a failed run leaves the old file
// as it was; anything else (a device, a named pipe, "-" for standard output) is written through; a
// symbolic link is followed and its target written. Temporary files are removed when the object goes,
// and by SIGINT, SIGTERM, SIGHUP or SIGPIPE (installCleanupHandlers).
class OutputFile
{
  public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Resolves the target and opens the temporary file. False with a one-line reason.
    bool open(const juce::String& path, juce::String& reason);

    // The stream to fill; the caller may hand it to a writer that takes ownership (release()).
    std::unique_ptr<juce::FileOutputStream> stream;

    // Puts the finished temporary file in place. Close or release the stream first.
    bool commit(juce::String& reason);

    // The file written at the end (the link target for a link); empty for standard output.
    juce::File target() const { return destination; }
    bool isStandardOutput() const { return toStandardOutput; }

    // Removes registered temporary files on the signals above, then dies of the signal as usual.
    static void installCleanupHandlers();

  private:
    juce::File destination;
    juce::File temporary;
    bool toStandardOutput = false;
    bool writeThrough = false;
    int slot = -1;
};
