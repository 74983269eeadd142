/*
 * Spawns the scanner with posix_spawn, its three standard streams opened on /dev/null, and follows
 * the child by its pid until it is reaped. hasEnded polls without blocking and records whether the
 * child exited or was signalled; kill sends SIGKILL and blocks until the child is reaped. pid
 * returns to -1 once reaped, so later calls of hasEnded or kill change nothing.
 */
#include "hosting/ScannerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

ScannerProcess::~ScannerProcess()
{
    kill();
}

bool ScannerProcess::start(const juce::String& program, const juce::StringArray& arguments)
{
    // A child left running from an earlier start is killed and reaped first, then the recorded
    // ending is cleared.
    kill();
    result = {};

    std::vector<std::string> strings;
    strings.push_back(program.toStdString());
    for (const auto& a : arguments)
        strings.push_back(a.toStdString());
    // argv points into strings, which must therefore live until posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    // argv[0] is used as the path itself: posix_spawn does not search PATH.
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        // The same as a program that cannot be executed.
        result = {false, 255};
        return false;
    }
    pid = child;
    return true;
}

bool ScannerProcess::hasEnded()
{
    if (pid <= 0)
        return true;
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    // 0 means the child still runs.
    if (reaped == 0)
        return false;
    if (reaped == pid)
    {
        if (WIFSIGNALED(status))
            result = {true, WTERMSIG(status)};
        else if (WIFEXITED(status))
            result = {false, WEXITSTATUS(status)};
    }
    else
    {
        result = {false, 255}; // somebody else reaped it: nothing is known
    }
    pid = -1;
    return true;
}

void ScannerProcess::kill()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    // The wait is retried when a signal interrupts it, so the child is reaped before pid is
    // cleared.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    result = {true, SIGKILL};
    pid = -1;
}
